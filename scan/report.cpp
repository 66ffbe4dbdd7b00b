#include "report.h"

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

void ReportPrinter::begin(const Target& target) {
  m_sink.Clear();
  std::string header(kHeaderText);
  header += target.shownName();
  m_sink.AddLine(header);
  m_sink.AddLine(kSpacerLine);
  m_sink.AddLine(kSpacerLine);
}

void ReportPrinter::name(const NewName& found) {
  m_sink.AddLine(FormatNameLine(found.number, found.name));
}

void ReportPrinter::end(const ReportResult& result) {
  m_sink.AddLine(kClosingSpacerLine);
  m_sink.AddLine(SummaryLine(result));
}

ReportResult ScanAndReport(const std::string& path, ReportSink& sink,
                           const ProgressCallback& progress) {
  ReportPrinter printer(sink);
  return ScanTarget(Target{path}, {}, printer, progress);
}

}  // namespace scan
