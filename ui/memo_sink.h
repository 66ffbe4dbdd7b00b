#ifndef ZEMBREL_UI_MEMO_SINK_H_
#define ZEMBREL_UI_MEMO_SINK_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "report_sink.h"

class QPlainTextEdit;

// Writes a scan's report into a text area.
//
// Lines are collected and appended in batches by flush(): appending each name
// on its own would update the document and the view once per line, which
// makes a report of many thousands of names take seconds to appear. The owner
// calls flush() while the scan runs and once after it, so the text area shows
// every line, in order, when the scan has ended.
class MemoSink : public output::ReportSink {
 public:
  explicit MemoSink(QPlainTextEdit* memo);

  // Empties the text area and forgets the lines not yet appended: before
  // the report of a new scan.
  void Clear();

  // Collects `text` (UTF-8) as the next line of the report.
  void AddLine(std::string_view text) override;

  // Appends the lines collected since the last flush and moves the text
  // area's caret after them; does nothing when there are none.
  void flush();

 private:
  QPlainTextEdit* m_memo;
  // The collected lines, joined by '\n'.
  std::string m_pending;
  std::size_t m_pendingLines = 0;
  // Lines of this report already in the text area.
  std::size_t m_shownLines = 0;
};

#endif  // ZEMBREL_UI_MEMO_SINK_H_
