#include "scan_names.h"

#include "found_names.h"

namespace scan {

ReportResult ScanNames(ByteSource& source, const ScanOptions& options, const NewNameHandler& onNew,
                       const ProgressCallback& progress) {
  FoundNames found;
  ReportResult result;
  result.scan = ScanSource(
      source, options,
      [&](std::string_view name, std::uint64_t offset, Encoding encoding) {
        if (found.AddFoundName(name)) onNew(NewName{found.FoundCount(), name, offset, encoding});
      },
      progress);
  result.foundCount = found.FoundCount();
  return result;
}

}  // namespace scan
