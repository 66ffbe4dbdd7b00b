#ifndef ZEMBREL_TESTS_SCAN_REFERENCE_NAMES_H_
#define ZEMBREL_TESTS_SCAN_REFERENCE_NAMES_H_

// The yardstick of the scanner's tests and fuzzers; standard C++ and the byte
// classes only, so that any test or fuzz target can include it.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "name_scanner.h"

namespace scan_test {

struct Found {
  std::string name;
  std::uint64_t offset;
  scan::Encoding encoding = scan::Encoding::Ascii;
  bool operator==(const Found&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Found& f) {
  os << '"' << f.name << "\"@" << f.offset;
  if (f.encoding == scan::Encoding::Utf16le) os << " (UTF-16LE)";
  return os;
}

// The scanning rules applied to the whole stream at once, written as plainly
// as possible: the yardstick for the chunked scanner.
inline std::vector<Found> referenceNames(std::string_view data) {
  std::vector<Found> out;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
  for (std::size_t dot = 0; dot + 4 < data.size(); ++dot) {
    if (data[dot] != '.') continue;
    if (!scan::Letter(at(dot + 1)) || !scan::Letter(at(dot + 2)) || !scan::Letter(at(dot + 3)))
      continue;
    if (scan::Letter(at(dot + 4))) continue;
    std::size_t start = dot;
    while (start > 0 && dot - start < 95 && scan::NameByte(at(start - 1))) --start;
    if (dot - start < 2) continue;
    out.push_back({std::string(data.substr(start, dot + 4 - start)), start});
  }
  return out;
}

}  // namespace scan_test

#endif  // ZEMBREL_TESTS_SCAN_REFERENCE_NAMES_H_
