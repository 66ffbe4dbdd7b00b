#ifndef ZEMBREL_SCAN_REPORT_H_
#define ZEMBREL_SCAN_REPORT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "printer.h"

namespace scan {

// The fixed texts of the report, UTF-8.
inline constexpr std::string_view kHeaderText = "検索ﾌｧｲﾙ:";
inline constexpr std::string_view kSpacerLine = "  ";
inline constexpr std::string_view kClosingSpacerLine = " ";
inline constexpr std::string_view kNothingFoundText = "見つかりませんでした !";
inline constexpr std::string_view kFoundText = " 個見つかりました !";
inline constexpr std::string_view kOpenFailedText = "ﾌｧｲﾙを開けませんでした !";
inline constexpr std::string_view kReadFailedText = " 個見つかりましたが、読み込みｴﾗｰで中断しました !";
inline constexpr std::string_view kStoppedText = " 個見つかりましたが、ｷｬﾝｾﾙで中断しました !";

// Where the report goes, line by line.
//
// ReportPrinter calls Clear() once, then AddLine() for every line in order,
// each name line as soon as the name is found, on the scanning thread. The
// text passed to AddLine() has no line terminator and is valid only during the
// call. It is UTF-8, except that the header line carries the path's bytes as
// given, which need not be. The window's text area and the command line's
// output are the real sinks.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  // Empties the report.
  virtual void Clear() = 0;
  // Appends `text` as the new last line.
  virtual void AddLine(std::string_view text) = 0;
};

// Returns the report line for the `number`th name: numbers below 10 get one
// space in front so that they line up with two-digit ones.
std::string FormatNameLine(std::size_t number, std::string_view name);

// Returns the report's last line for a scan that ended as `result` says.
std::string SummaryLine(const ReportResult& result);

// Prints the report of each target into a sink: header, two spacer lines,
// one numbered line per distinct name as it is found, a spacer and the
// summary. Shared by the window and zembrel-scan.
class ReportPrinter : public Printer {
 public:
  explicit ReportPrinter(ReportSink& sink) : m_sink(sink) {}

  void begin(const Target& target) override;
  void name(const NewName& found) override;
  void end(const ReportResult& result) override;

 private:
  ReportSink& m_sink;
};

// Writes the complete report for the file at `path` ("-" for standard input)
// into `sink`. Never throws for the file's sake; returns how it went.
ReportResult ScanAndReport(const std::string& path, ReportSink& sink,
                           const ProgressCallback& progress = {});

}  // namespace scan

#endif  // ZEMBREL_SCAN_REPORT_H_
