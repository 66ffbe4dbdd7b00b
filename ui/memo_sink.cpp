#include "memo_sink.h"

#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>

MemoSink::MemoSink(QPlainTextEdit* memo) : m_memo(memo) {}

void MemoSink::Clear() {
  m_memo->clear();
  m_pending.clear();
  m_pendingLines = 0;
  m_shownLines = 0;
}

void MemoSink::AddLine(std::string_view text) {
  if (m_pendingLines > 0) m_pending += '\n';
  m_pending.append(text);
  ++m_pendingLines;
}

void MemoSink::flush() {
  if (m_pendingLines == 0) return;
  QString text = QString::fromUtf8(m_pending.data(), static_cast<qsizetype>(m_pending.size()));
  // The text area's own append would merge the batch into the last line when
  // that line and all before it are empty; inserting the break ourselves
  // keeps every line apart.
  if (m_shownLines > 0) text.prepend(QLatin1Char('\n'));
  QTextCursor end(m_memo->document());
  end.movePosition(QTextCursor::End);
  end.insertText(text);
  m_shownLines += m_pendingLines;
  m_pending.clear();
  m_pendingLines = 0;
  // Like a line added by hand, the new text takes the caret and is scrolled
  // into view.
  m_memo->moveCursor(QTextCursor::End);
}
