#ifndef ZEMBREL_OUTPUT_REPORT_PRINTER_H_
#define ZEMBREL_OUTPUT_REPORT_PRINTER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "printer.h"
#include "report_result.h"
#include "report_sink.h"
#include "scan_file.h"
#include "target.h"

namespace output {

// The fixed texts of the report, UTF-8.
inline constexpr std::string_view kHeaderText = "検索ﾌｧｲﾙ:";
inline constexpr std::string_view kSpacerLine = "  ";
inline constexpr std::string_view kClosingSpacerLine = " ";
inline constexpr std::string_view kNothingFoundText = "見つかりませんでした !";
inline constexpr std::string_view kFoundText = " 個見つかりました !";
inline constexpr std::string_view kOpenFailedText = "ﾌｧｲﾙを開けませんでした !";
inline constexpr std::string_view kReadFailedText =
    " 個見つかりましたが、読み込みｴﾗｰで中断しました !";
inline constexpr std::string_view kStoppedText = " 個見つかりましたが、ｷｬﾝｾﾙで中断しました !";

// Returns the report line for the `number`th name: numbers below 10 get one
// space in front so that they line up with two-digit ones.
std::string FormatNameLine(std::size_t number, std::string_view name);

// Returns the report's last line for a scan that ended as `result` says.
std::string SummaryLine(const scan::ReportResult& result);

// Prints the report of each target into a sink: header, two spacer lines,
// one numbered line per distinct name as it is found, a spacer and the
// summary. Shared by the window and zembrel-scan.
class ReportPrinter : public scan::Printer {
 public:
  explicit ReportPrinter(ReportSink& sink) : m_sink(sink) {}

  void begin(const scan::Target& target) override;
  void name(const scan::NewName& found) override;
  void end(const scan::ReportResult& result) override;

 private:
  ReportSink& m_sink;
};

// Writes the complete report for the file at `path` ("-" for standard input)
// into `sink`. Never throws for the file's sake; returns how it went.
scan::ReportResult ScanAndReport(const std::string& path, ReportSink& sink,
                                 const scan::ProgressCallback& progress = {});

}  // namespace output

#endif  // ZEMBREL_OUTPUT_REPORT_PRINTER_H_
