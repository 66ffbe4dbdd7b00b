#ifndef ZEMBREL_OUTPUT_REPORT_SINK_H_
#define ZEMBREL_OUTPUT_REPORT_SINK_H_

#include <string_view>

namespace output {

// Where the report goes, line by line.
//
// ReportPrinter calls AddLine() for every line in order, each name line as
// soon as the name is found, on the scanning thread. The text passed to
// AddLine() has no line terminator and is valid only during the call. It is
// UTF-8, except that the header line carries the path's bytes as given, which
// need not be. Lines, not text, because the window shows each as a line of
// its text area whatever bytes it holds; zembrel-scan ends each with a
// newline. Emptying the window's report before a scan is the window's own
// business.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  // Appends `text` as the new last line.
  virtual void AddLine(std::string_view text) = 0;
};

}  // namespace output

#endif  // ZEMBREL_OUTPUT_REPORT_SINK_H_
