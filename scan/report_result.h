#ifndef ZEMBREL_SCAN_REPORT_RESULT_H_
#define ZEMBREL_SCAN_REPORT_RESULT_H_

#include <cstddef>

#include "scan_file.h"

namespace scan {

// How a scan for distinct names ended, and how many it found.
struct ReportResult {
  ScanResult scan;
  std::size_t foundCount = 0;
};

}  // namespace scan

#endif  // ZEMBREL_SCAN_REPORT_RESULT_H_
