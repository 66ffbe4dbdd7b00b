#ifndef ZEMBREL_SCAN_VERSION_H_
#define ZEMBREL_SCAN_VERSION_H_

#include <string>
#include <string_view>

namespace scan {

// The release, as CMake's project() gives it.
std::string_view Version();

// Returns what `program --version` prints, in the GNU layout: the program and
// package with the release, the copyright line, then the licence lines. Both
// programs print it, so the licence is stated once.
std::string VersionText(std::string_view program);

}  // namespace scan

#endif  // ZEMBREL_SCAN_VERSION_H_
