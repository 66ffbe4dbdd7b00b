#include "archive_scan.h"

// For builds without libarchive: the command line refuses -z there.

namespace scan {

bool ArchivesSupported() { return false; }

ArchiveScanResult ScanWithMembers(const Target& target, const ScanOptions& options,
                                  const ArchiveLimits& /*limits*/, Printer& printer,
                                  ArchiveListener& listener, const ProgressCallback& progress) {
  listener.sniffed(false);
  ArchiveScanResult result;
  result.file = ScanTarget(target, options, printer, progress);
  result.found = result.file.foundCount > 0;
  return result;
}

ArchiveScanResult ScanOpenedWithMembers(const Target& target, ByteSource& source,
                                        const ScanOptions& options,
                                        const ArchiveLimits& /*limits*/, Printer& printer,
                                        ArchiveListener& listener,
                                        const ProgressCallback& progress) {
  listener.sniffed(false);
  ArchiveScanResult result;
  result.file = ScanOpenedTarget(target, source, options, printer, progress);
  result.found = result.file.foundCount > 0;
  return result;
}

}  // namespace scan
