#ifndef ZEMBREL_SCAN_SCAN_TARGET_H_
#define ZEMBREL_SCAN_SCAN_TARGET_H_

#include "byte_source.h"
#include "printer.h"
#include "report_result.h"
#include "scan_file.h"
#include "target.h"

namespace scan {

// Opens `target` (OpenTarget), scans it for distinct names with `options`
// and prints it with `printer`; a target that cannot be opened is printed as
// an OpenFailed scan. With a progress callback, a stalling source is asked
// about every kWaitMs. With ScanOptions::sha256, the bytes are hashed as they
// are scanned. Never throws for the file's sake; returns how it went.
ReportResult ScanTarget(const Target& target, const ScanOptions& options, Printer& printer,
                        const ProgressCallback& progress = {});

// Scans `source`, already opened for `target`, as ScanTarget() does.
ReportResult ScanOpenedTarget(const Target& target, ByteSource& source, const ScanOptions& options,
                              Printer& printer, const ProgressCallback& progress = {});

}  // namespace scan

#endif  // ZEMBREL_SCAN_SCAN_TARGET_H_
