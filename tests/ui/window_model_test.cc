// The window's model without any window: a fake view that takes the news on
// its own thread whenever the model wakes it, as a message loop does.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "report_printer.h"
#include "test_util.h"
#include "window_model.h"

namespace {

using namespace std::chrono_literals;
using scan_test::RecordingSink;
using scan_test::ScopedFile;
using scan_test::ScopedTempDir;

// A view with only a message loop: wakes become messages in a queue, and the
// view's thread (the test's) handles them one at a time.
class FakeView {
 public:
  explicit FakeView(std::size_t lineBreakWidth = 1) : model(lineBreakWidth, [this] { post(); }) {}

  // Handles one wake, waiting up to `limit` for it; returns false when none
  // came. Shows the news as a view would.
  bool handleOneWake(std::chrono::milliseconds limit = 30s) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (!m_posted.wait_for(lock, limit, [this] { return m_queued > 0; })) return false;
      --m_queued;
    }
    WindowModel::News news = model.takeNews();
    if (news.cleared) lines.clear();
    lines.insert(lines.end(), news.lines.begin(), news.lines.end());
    if (news.progress) progress = news.progress;
    if (news.finished) {
      ++finishes;
      progress.reset();
    }
    if (news.closeNow) closeNow = true;
    ++batches;
    return true;
  }

  // Handles wakes until the scan has finished.
  void runUntilFinished() {
    const int before = finishes;
    while (finishes == before) ASSERT_TRUE(handleOneWake()) << "the scan never finished";
  }

  // Handles wakes until the progress window is due.
  void runUntilProgress() {
    while (!progress) ASSERT_TRUE(handleOneWake()) << "no progress window came";
  }

  int wakes() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_wakes;
  }

  std::vector<std::string> lines;
  std::optional<scan::ScanProgress> progress;
  int finishes = 0;
  int batches = 0;
  bool closeNow = false;
  // Last, so that it goes first, before the queue it posts to.
  WindowModel model;

 private:
  void post() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    ++m_queued;
    ++m_wakes;
    m_posted.notify_one();
  }

  std::mutex m_mutex;
  std::condition_variable m_posted;
  int m_queued = 0;
  int m_wakes = 0;
};

// Returns the report of `path` as ScanAndReport writes it, which is what
// zembrel-scan prints.
std::vector<std::string> reportOf(const std::string& path) {
  RecordingSink sink;
  output::ScanAndReport(path, sink);
  return sink.lines;
}

std::string names(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += "name" + std::to_string(i) + ".dll" + '\0';
  return bytes;
}

TEST(WindowModel, OpenShowsTheWholeReport) {
  // Many names, so that a batch boundary may fall anywhere in them.
  const ScopedFile file(names(50000));
  FakeView view;
  EXPECT_FALSE(view.model.scanDone());
  ASSERT_TRUE(view.model.open(file.path()));
  EXPECT_TRUE(view.model.scanning());
  EXPECT_TRUE(view.model.scanDone());
  EXPECT_EQ(view.model.scanPath(), file.path());
  view.runUntilFinished();
  EXPECT_FALSE(view.model.scanning());
  EXPECT_EQ(view.lines, reportOf(file.path()));
  EXPECT_EQ(view.lines.size(), 50005u);
  // A short scan never brings up the progress window.
  EXPECT_EQ(view.progress, std::nullopt);
  EXPECT_FALSE(view.closeNow);
}

TEST(WindowModel, CancelledOpenScansTheLastFileAgain) {
  const ScopedTempDir dir;
  const std::string path = dir.path() + "/growing.bin";
  { std::ofstream(path, std::ios::binary) << std::string("xxONE.dll\0", 10); }
  FakeView view;
  ASSERT_TRUE(view.model.open(path));
  view.runUntilFinished();
  EXPECT_EQ(view.lines, reportOf(path));

  { std::ofstream(path, std::ios::binary) << std::string("xxONE.dll\0xxTWO.dll\0", 20); }
  view.lines = {"typed by hand"};
  ASSERT_TRUE(view.model.open(""));
  EXPECT_EQ(view.model.scanPath(), path);
  view.runUntilFinished();
  EXPECT_EQ(view.lines, reportOf(path));
  EXPECT_EQ(view.lines[4], " 2: xxTWO.dll");
}

TEST(WindowModel, CancelledOpenBeforeAnyFileSaysItCannotOpen) {
  FakeView view;
  ASSERT_TRUE(view.model.open(""));
  EXPECT_TRUE(view.model.scanDone());
  EXPECT_EQ(view.model.scanPath(), "");
  view.runUntilFinished();
  EXPECT_EQ(view.lines, reportOf(""));
  EXPECT_EQ(view.lines.back().rfind(output::kOpenFailedText, 0), 0u) << view.lines.back();
}

TEST(WindowModel, OpenDuringAScanDoesNothing) {
  const ScopedFile other("xxONE.dll");
  FakeView view;
  ASSERT_TRUE(view.model.open("/dev/zero"));
  EXPECT_FALSE(view.model.open(other.path()));
  EXPECT_EQ(view.model.scanPath(), "/dev/zero");
  view.model.cancel();
  view.runUntilFinished();
  EXPECT_EQ(view.lines.front(), std::string(output::kHeaderText) + "/dev/zero");
}

TEST(WindowModel, CancelKeepsTheNamesFoundSoFar) {
  // A FIFO whose writer stays: the scan waits for more until Cancel.
  const ScopedTempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int writer = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  const std::string bytes("xxKERNEL32.dll\0yyUSER32.dll\0", 28);
  ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));

  FakeView view;
  ASSERT_TRUE(view.model.open(fifo));
  // The names come while the scan still runs, and then the progress window.
  view.runUntilProgress();
  EXPECT_TRUE(view.model.scanning());
  EXPECT_EQ(view.lines.size(), 5u);
  EXPECT_EQ(view.progress->bytesRead, bytes.size());
  EXPECT_EQ(view.model.copySelection(u"anything"), std::nullopt);

  view.model.cancel();
  view.runUntilFinished();
  ::close(writer);
  EXPECT_FALSE(view.model.scanning());
  EXPECT_FALSE(view.closeNow);
  const std::vector<std::string> expected{std::string(output::kHeaderText) + fifo,
                                          "  ",
                                          "  ",
                                          " 1: xxKERNEL32.dll",
                                          " 2: yyUSER32.dll",
                                          " ",
                                          "2" + std::string(output::kStoppedText)};
  EXPECT_EQ(view.lines, expected);
  // The next Open runs as usual.
  ASSERT_TRUE(view.model.open(""));
  view.model.cancel();
  view.runUntilFinished();
  EXPECT_EQ(view.finishes, 2);
}

TEST(WindowModel, CloseDuringAScanStopsItThenCloses) {
  FakeView view;
  EXPECT_TRUE(view.model.requestClose());
  ASSERT_TRUE(view.model.open("/dev/zero"));
  view.runUntilProgress();
  EXPECT_FALSE(view.model.requestClose());
  view.runUntilFinished();
  EXPECT_TRUE(view.closeNow);
  EXPECT_EQ(view.lines.back(), "0" + std::string(output::kStoppedText));
  EXPECT_TRUE(view.model.requestClose());
}

TEST(WindowModel, WakesOnceUntilTheNewsIsTaken) {
  // A view whose message loop is busy: however long, one wake waits for it.
  FakeView view;
  ASSERT_TRUE(view.model.open("/dev/zero"));
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(view.wakes(), 1);
  ASSERT_TRUE(view.handleOneWake());
  // What piled up meanwhile came in that one batch, the progress window too.
  EXPECT_EQ(view.lines.size(), 3u);
  ASSERT_TRUE(view.progress.has_value());
  EXPECT_GT(view.progress->bytesRead, 0u);
  view.model.cancel();
  view.runUntilFinished();
  EXPECT_EQ(view.wakes(), view.batches);
}

TEST(WindowModel, DestroyedDuringAScanStopsIt) {
  // The scan would never end by itself; the destructor must not wait for it.
  auto view = std::make_unique<FakeView>();
  ASSERT_TRUE(view->model.open("/dev/zero"));
  ASSERT_TRUE(view->handleOneWake());
  view.reset();
}

// A file large enough to be read ahead on a second thread shows the same
// report. (The scans of /dev/zero above, cancelled, closed and destroyed
// part way, are read ahead too: a source of unknown size is.)
TEST(WindowModel, LargeFileReadAheadShowsTheWholeReport) {
  std::string bytes = names(50000);
  while (bytes.size() < (std::size_t{12} << 20)) bytes += std::string(1 << 20, '\x01');
  const ScopedFile file(bytes);
  FakeView view;
  ASSERT_TRUE(view.model.open(file.path()));
  view.runUntilFinished();
  EXPECT_EQ(view.lines, reportOf(file.path()));
  EXPECT_EQ(view.lines.size(), 50005u);
}

TEST(WindowModel, RejectsOtherLineBreakWidths) {
  EXPECT_THROW(WindowModel(0, [] {}), std::invalid_argument);
  EXPECT_THROW(WindowModel(3, [] {}), std::invalid_argument);
}

// Copy, for a view whose line break is 1 unit ("\n") or 2 ("\r\n").
struct CopyCase {
  const char* what;
  std::size_t lineBreakWidth;
  std::u16string text;
  std::size_t length;  // units selected and copied
  std::size_t copied;  // characters, a line break as wide as the view's
  std::size_t total;
};

std::u16string repeated(std::u16string_view piece, std::size_t times) {
  std::u16string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

const std::size_t kLimit = WindowModel::CopyLimit;

const CopyCase kCopyCases[] = {
    {"empty, LF", 1, u"", 0, 0, 0},
    {"short, LF", 1, u"a\nb\n", 4, 4, 4},
    {"short, CRLF", 2, u"a\r\nb\r\n", 6, 6, 6},
    // 200 lines of 99 characters and a break: exactly the limit.
    {"exactly the limit, LF", 1, repeated(std::u16string(99, u'x') + u"\n", 200), kLimit, kLimit,
     kLimit},
    // 200 lines of 98 characters and a CRLF: exactly the limit.
    {"exactly the limit, CRLF", 2, repeated(std::u16string(98, u'x') + u"\r\n", 200), kLimit,
     kLimit, kLimit},
    {"longer, LF", 1, repeated(std::u16string(99, u'x') + u"\n", 300), kLimit, kLimit, 30000},
    {"longer, CRLF", 2, repeated(std::u16string(99, u'x') + u"\r\n", 300), kLimit, kLimit, 30300},
    // The break is the last character copied, whole.
    {"line break at the cut, LF", 1, std::u16string(kLimit - 1, u'a') + u"\nbbb", kLimit, kLimit,
     kLimit + 3},
    {"line break at the cut, CRLF", 2, std::u16string(kLimit - 2, u'a') + u"\r\nbbb", kLimit,
     kLimit, kLimit + 3},
    // A CRLF that the limit would cut in two is left out whole.
    {"line break across the cut, CRLF", 2, std::u16string(kLimit - 1, u'a') + u"\r\nbbb",
     kLimit - 1, kLimit - 1, kLimit + 4},
    // A lone CR or LF in a CRLF view is one character of one unit.
    {"lone CR and LF, CRLF", 2, u"a\rb\nc\r\n", 7, 7, 7},
    // "\r\n" in a LF view is two characters.
    {"CR LF in a LF view", 1, u"a\r\n", 3, 3, 3},
    // A character outside the BMP straddling the cut is left out whole.
    {"surrogate pair at the cut", 1, std::u16string(kLimit - 1, u'a') + u"\U0001F600b", kLimit - 1,
     kLimit - 1, kLimit + 2},
};

class WindowModelCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(WindowModelCopy, TakesAtMostCopyLimitCharacters) {
  const CopyCase& c = GetParam();
  FakeView view(c.lineBreakWidth);
  // Copy does nothing before the first Open.
  EXPECT_EQ(view.model.copySelection(c.text), std::nullopt);
  const ScopedFile empty("");
  ASSERT_TRUE(view.model.open(empty.path()));
  view.runUntilFinished();
  const std::optional<WindowModel::CopySelection> selection = view.model.copySelection(c.text);
  ASSERT_TRUE(selection.has_value());
  EXPECT_EQ(selection->length, c.length);
  EXPECT_EQ(selection->copied, c.copied);
  EXPECT_EQ(selection->total, c.total);
  EXPECT_EQ(selection->cut(), c.copied < c.total);
}

INSTANTIATE_TEST_SUITE_P(LineBreakWidths, WindowModelCopy, testing::ValuesIn(kCopyCases),
                         [](const testing::TestParamInfo<CopyCase>& param) {
                           std::string name;
                           for (const char* p = param.param.what; *p != '\0'; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// The texts that every view shows the same way.
TEST(WindowModel, WordsProgressAndCutNotice) {
  EXPECT_EQ(WindowModel::progressText({1234567, std::nullopt}), "ｽｷｬﾝ中: 1,234,567 ﾊﾞｲﾄ");
  EXPECT_EQ(WindowModel::progressText({999, 1000}), "ｽｷｬﾝ中: 999 ﾊﾞｲﾄ / 1,000 ﾊﾞｲﾄ");
  EXPECT_EQ(WindowModel::progressPercent({999, 1000}), 99);
  EXPECT_EQ(WindowModel::progressPercent({0, 0}), std::nullopt);
  EXPECT_EQ(WindowModel::progressPercent({5, std::nullopt}), std::nullopt);
  WindowModel::CopySelection selection;
  selection.copied = 20000;
  selection.total = 1000000;
  const std::string notice = WindowModel::cutNotice(selection);
  EXPECT_EQ(notice.rfind("全 1,000,000 文字のうち、先頭の 20,000 文字をｺﾋﾟｰしました。\n", 0), 0u);
}

}  // namespace
