#ifndef ZEMBREL_OUTPUT_JSON_TEXT_H_
#define ZEMBREL_OUTPUT_JSON_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace output {

// Returns true when `text` is well-formed UTF-8: no stray continuation bytes,
// truncated sequences, overlong forms, surrogates or code points past U+10FFFF.
bool isValidUtf8(std::string_view text);

// Appends `text` to `out` as a JSON string, quotes included. The quote, the
// backslash and the control characters are escaped; well-formed UTF-8 is kept
// as it is; each maximal ill-formed subsequence becomes one U+FFFD, the way
// decoders that replace errors do, so the result is always valid JSON.
void appendJsonString(std::string& out, std::string_view text);

// Appends `value` in decimal.
void appendNumber(std::string& out, std::uint64_t value);

// Appends `data` in base64 with padding (RFC 4648, section 4).
void appendBase64(std::string& out, std::string_view data);

}  // namespace output

#endif  // ZEMBREL_OUTPUT_JSON_TEXT_H_
