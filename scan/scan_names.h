#ifndef ZEMBREL_SCAN_SCAN_NAMES_H_
#define ZEMBREL_SCAN_SCAN_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "report_result.h"
#include "scan_file.h"

namespace scan {

class ByteSource;

// A distinct name, as ScanNames hands it out at its first occurrence.
struct NewName {
  // 1 for the first distinct name of the scan, then 2, 3, ... without gaps.
  std::size_t number;
  // The name's text; valid only during the call.
  std::string_view name;
  // Where the first occurrence starts in the file, and how it is written.
  std::uint64_t offset;
  Encoding encoding;
};

// Receives each distinct name of a scan once, in the order found, on the
// scanning thread, while the scan goes on.
using NewNameHandler = std::function<void(const NewName&)>;

// Scans everything `source` delivers and hands every distinct name to `onNew`
// once, numbered in the order found: the one way in to the engine for every
// output of both programs. Two occurrences are the same name when their texts
// are the same byte for byte, whatever their encodings (FoundNames decides).
// Never throws; returns how the scan ended and how many names it found.
ReportResult ScanNames(ByteSource& source, const ScanOptions& options, const NewNameHandler& onNew,
                       const ProgressCallback& progress = {});

}  // namespace scan

#endif  // ZEMBREL_SCAN_SCAN_NAMES_H_
