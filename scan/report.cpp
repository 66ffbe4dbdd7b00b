#include "report.h"

#include "byte_source.h"

namespace scan {

std::string FormatNameLine(std::size_t number, std::string_view name) {
  std::string line;
  line.reserve(name.size() + 24);
  if (number < 10) line += ' ';
  line += std::to_string(number);
  line += ": ";
  line += name;
  return line;
}

bool FoundNames::AddFoundName(std::string_view name) {
  if (m_seen.find(name) != m_seen.end()) return false;
  const std::string& stored = m_names.emplace_back(name);
  m_seen.insert(stored);
  return true;
}

void FoundNames::clear() {
  m_seen.clear();
  m_names.clear();
}

std::string SummaryLine(const ReportResult& result) {
  const std::string count = std::to_string(result.foundCount);
  switch (result.scan.status) {
    case ScanStatus::Completed:
      if (result.foundCount == 0) return std::string(kNothingFoundText);
      return count + std::string(kFoundText);
    case ScanStatus::OpenFailed:
      return std::string(kOpenFailedText) + " (" + result.scan.error + ")";
    case ScanStatus::ReadFailed:
      return count + std::string(kReadFailedText) + " (" + result.scan.error + ")";
    case ScanStatus::Stopped:
      return count + std::string(kStoppedText);
  }
  return {};
}

namespace {

void writeHeader(std::string_view path, ReportSink& sink) {
  sink.Clear();
  std::string header(kHeaderText);
  header += path;
  sink.AddLine(header);
  sink.AddLine(kSpacerLine);
  sink.AddLine(kSpacerLine);
}

// Runs `scan` with a consumer that reports every new name at once, then
// writes the closing lines.
template <typename ScanFn>
ReportResult report(std::string_view path, ReportSink& sink, ScanFn&& scan) {
  writeHeader(path, sink);
  FoundNames found;
  ReportResult result;
  result.scan = scan([&](std::string_view name, std::uint64_t) {
    if (found.AddFoundName(name)) sink.AddLine(FormatNameLine(found.FoundCount(), name));
  });
  result.foundCount = found.FoundCount();
  sink.AddLine(kClosingSpacerLine);
  sink.AddLine(SummaryLine(result));
  return result;
}

}  // namespace

ReportResult ScanAndReport(const std::string& path, ReportSink& sink,
                           const ProgressCallback& progress) {
  return report(path, sink, [&](const NameConsumer& consumer) {
    return ScanFile(path, consumer, progress);
  });
}

ReportResult ScanAndReport(ByteSource& source, std::string_view path, ReportSink& sink,
                           const ProgressCallback& progress) {
  return report(path, sink, [&](const NameConsumer& consumer) {
    return ScanSource(source, consumer, progress);
  });
}

}  // namespace scan
