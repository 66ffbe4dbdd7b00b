#include "report_printer.h"

#include "scan_target.h"

namespace output {

std::string FormatNameLine(std::size_t number, std::string_view name) {
  std::string line;
  line.reserve(name.size() + 24);
  if (number < 10) line += ' ';
  line += std::to_string(number);
  line += ": ";
  line += name;
  return line;
}

std::string SummaryLine(const scan::ReportResult& result) {
  const std::string count = std::to_string(result.foundCount);
  switch (result.scan.status) {
    case scan::ScanStatus::Completed:
      if (result.foundCount == 0) return std::string(kNothingFoundText);
      return count + std::string(kFoundText);
    case scan::ScanStatus::OpenFailed:
      return std::string(kOpenFailedText) + " (" + result.scan.error + ")";
    case scan::ScanStatus::ReadFailed:
      return count + std::string(kReadFailedText) + " (" + result.scan.error + ")";
    case scan::ScanStatus::Stopped:
      return count + std::string(kStoppedText);
  }
  return {};
}

void ReportPrinter::begin(const scan::Target& target) {
  std::string header(kHeaderText);
  header += scan::DisplayName(target);
  m_sink.AddLine(header);
  m_sink.AddLine(kSpacerLine);
  m_sink.AddLine(kSpacerLine);
}

void ReportPrinter::name(const scan::NewName& found) {
  m_sink.AddLine(FormatNameLine(found.number, found.name));
}

void ReportPrinter::end(const scan::ReportResult& result) {
  m_sink.AddLine(kClosingSpacerLine);
  m_sink.AddLine(SummaryLine(result));
}

scan::ReportResult ScanAndReport(const std::string& path, ReportSink& sink,
                                 const scan::ProgressCallback& progress) {
  ReportPrinter printer(sink);
  return scan::ScanTarget(scan::Target{path}, {}, printer, progress);
}

}  // namespace output
