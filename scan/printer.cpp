#include "printer.h"

#include <memory>

namespace scan {

ReportResult ScanTarget(const Target& target, const ScanOptions& options, Printer& printer,
                        const ProgressCallback& progress) {
  ReportResult result;
  // Without a callback nobody could give up, so wait for data as long as it
  // takes; with one, come back to it regularly.
  const OpenOptions open{progress ? kWaitMs : -1};
  const std::unique_ptr<ByteSource> source = OpenTarget(target, open, &result.scan.error);
  if (source) return ScanOpenedTarget(target, *source, options, printer, progress);
  result.scan.status = ScanStatus::OpenFailed;
  printer.begin(target);
  printer.end(result);
  return result;
}

ReportResult ScanOpenedTarget(const Target& target, ByteSource& source, const ScanOptions& options,
                              Printer& printer, const ProgressCallback& progress) {
  printer.begin(target);
  const ReportResult result =
      ScanNames(source, options, [&](const NewName& found) { printer.name(found); }, progress);
  printer.end(result);
  return result;
}

}  // namespace scan
