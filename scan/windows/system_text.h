#ifndef ZEMBREL_SCAN_WINDOWS_SYSTEM_TEXT_H_
#define ZEMBREL_SCAN_WINDOWS_SYSTEM_TEXT_H_

// Windows only: the engine keeps paths and texts in UTF-8, and Win32's W
// functions take UTF-16. These convert at the calls, in both directions.

#include <string>
#include <string_view>

namespace scan {

// Returns `text` (UTF-8) as UTF-16; ill-formed bytes become U+FFFD.
std::wstring Utf8ToWide(std::string_view text);

// Returns `text` (UTF-16) as UTF-8; a lone surrogate becomes U+FFFD.
std::string WideToUtf8(std::wstring_view text);

// Returns the path `path` (UTF-8) for a W file function. A path too long for
// the classic limit of 260 characters is made absolute and given the prefix
// \\?\ (which lifts the limit on every Windows version, without the
// longPathAware manifest and the registry switch that also needs).
std::wstring WidePath(const std::string& path);

// Returns the system's text for the error code `code` (GetLastError()), in
// UTF-8, without the trailing period and line break, so that it reads like
// the reasons strerror() gives on other systems.
std::string SystemReason(unsigned long code);

}  // namespace scan

#endif  // ZEMBREL_SCAN_WINDOWS_SYSTEM_TEXT_H_
