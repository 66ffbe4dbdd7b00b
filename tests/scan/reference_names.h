#ifndef ZEMBREL_TESTS_SCAN_REFERENCE_NAMES_H_
#define ZEMBREL_TESTS_SCAN_REFERENCE_NAMES_H_

// The yardstick of the scanner's tests and fuzzers; standard C++ only, so that
// any test or fuzz target can include it.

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

// The byte classes, written out here rather than taken from the scanner, so
// that a fault in scan::Letter or scan::NameByte shows as a difference.
inline bool isLetter(unsigned char b) { return b >= 'A' && b <= 'z'; }
inline bool isNameByte(unsigned char b) { return b == ' ' || b == '.' || (b >= '0' && b <= 'z'); }

// The scanning rules applied to the whole stream at once, written as plainly
// as possible: the yardstick for the chunked scanner. With `wide`, names
// written as UTF-16LE too, each character a unit (c, 0x00) at any offset;
// the names of both kinds come in the order of their dots. The bytes of
// `nameBytes` from '!' to '~', but the dot, may stand before a dot too; the
// others in it count for nothing.
inline std::vector<Found> referenceNames(std::string_view data, bool wide = false,
                                         std::string_view nameBytes = {}) {
  std::vector<Found> out;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
  bool extra[256] = {};
  for (const char c : nameBytes)
    if (c >= '!' && c <= '~' && c != '.') extra[static_cast<unsigned char>(c)] = true;
  const auto isNameByte = [&](unsigned char b) { return scan_test::isNameByte(b) || extra[b]; };
  for (std::size_t dot = 0; dot < data.size(); ++dot) {
    if (data[dot] != '.') continue;
    // A byte name: three Letters and a byte that is not one.
    if (dot + 4 < data.size() && isLetter(at(dot + 1)) && isLetter(at(dot + 2)) &&
        isLetter(at(dot + 3)) && !isLetter(at(dot + 4))) {
      std::size_t start = dot;
      while (start > 0 && dot - start < 95 && isNameByte(at(start - 1))) --start;
      if (dot - start >= 2) {
        out.push_back({std::string(data.substr(start, dot + 4 - start)), start});
      }
    }
    if (!wide) continue;
    // A UTF-16LE name: the dot unit, three Letter units and a whole unit
    // that is not a Letter unit.
    const auto isUnit = [&](std::size_t i, const auto& cls) {
      return i + 1 < data.size() && cls(at(i)) && at(i + 1) == 0;
    };
    if (dot + 9 >= data.size() || at(dot + 1) != 0) continue;
    if (!isUnit(dot + 2, isLetter) || !isUnit(dot + 4, isLetter) || !isUnit(dot + 6, isLetter))
      continue;
    if (isUnit(dot + 8, isLetter)) continue;
    std::size_t units = 0;
    while (units < 95 && dot >= 2 * (units + 1) && isUnit(dot - 2 * (units + 1), isNameByte))
      ++units;
    if (units < 2) continue;
    const std::size_t start = dot - 2 * units;
    std::string name;
    for (std::size_t i = start; i < dot + 8; i += 2) name += data[i];
    out.push_back({name, start, scan::Encoding::Utf16le});
  }
  return out;
}

}  // namespace scan_test

#endif  // ZEMBREL_TESTS_SCAN_REFERENCE_NAMES_H_
