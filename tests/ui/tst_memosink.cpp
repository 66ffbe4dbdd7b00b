// MemoSink collects report lines and appends them in batches; whatever the
// batches, the text area must end up with exactly the lines, in order.

#include <QList>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTest>

#include "memo_sink.h"

using Batches = QList<QStringList>;

class TestMemoSink : public QObject {
  Q_OBJECT

 private slots:
  void linesStayInOrderAcrossBatches_data();
  void linesStayInOrderAcrossBatches();
  void clearDropsEverything();
};

void TestMemoSink::linesStayInOrderAcrossBatches_data() {
  QTest::addColumn<Batches>("batches");
  QTest::newRow("one batch") << Batches{{"header", "  ", "  ", " 1: ab.dll"}};
  QTest::newRow("a line per batch") << Batches{{"a"}, {"b"}, {"c"}};
  QTest::newRow("empty lines at batch edges") << Batches{{""}, {"", "x"}, {""}, {"", ""}};
  QTest::newRow("flush with nothing new") << Batches{{}, {"a"}, {}, {"b"}};
  QTest::newRow("UTF-8 text") << Batches{{"検索ﾌｧｲﾙ:/tmp/名前.bin", "  "},
                                         {"3 個見つかりました !"}};
}

void TestMemoSink::linesStayInOrderAcrossBatches() {
  QFETCH(Batches, batches);
  QPlainTextEdit memo;
  MemoSink sink(&memo);
  sink.Clear();
  QStringList shown;
  for (const QStringList& batch : batches) {
    for (const QString& line : batch) sink.AddLine(line.toStdString());
    QCOMPARE(memo.toPlainText(), shown.join('\n'));  // nothing appears before flush()
    sink.flush();
    shown += batch;
    QCOMPARE(memo.toPlainText(), shown.join('\n'));
    if (!shown.isEmpty()) QCOMPARE(memo.blockCount(), shown.size());
    QVERIFY(memo.textCursor().atEnd());
  }
}

void TestMemoSink::clearDropsEverything() {
  QPlainTextEdit memo;
  memo.setPlainText("typed by hand");
  MemoSink sink(&memo);
  sink.AddLine("old");
  sink.Clear();
  QCOMPARE(memo.toPlainText(), QString());
  sink.AddLine("new");
  sink.flush();
  QCOMPARE(memo.toPlainText(), QString("new"));
}

QTEST_MAIN(TestMemoSink)
#include "tst_memosink.moc"
