#include "printer.h"

#include <memory>

namespace scan {

ReportResult ScanTarget(const Target& target, const ScanOptions& options, Printer& printer,
                        const ProgressCallback& progress) {
  ReportResult result;
  printer.begin(target);
  // Without a callback nobody could give up, so wait for data as long as it
  // takes; with one, come back to it regularly.
  const OpenOptions open{progress ? kWaitMs : -1};
  const std::unique_ptr<ByteSource> source = OpenTarget(target, open, &result.scan.error);
  if (!source) {
    result.scan.status = ScanStatus::OpenFailed;
  } else {
    result = ScanNames(*source, options, [&](const NewName& found) { printer.name(found); },
                       progress);
  }
  printer.end(result);
  return result;
}

}  // namespace scan
