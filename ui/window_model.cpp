#include "window_model.h"

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "report_printer.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often a running scan hands its new lines to the view: often enough for
// the report to grow before the user's eyes, rarely enough that appending
// them costs the view next to nothing beside the scan. Each batch is one
// insertion into the text area, which costs far more per call than per line.
constexpr auto kBatchInterval = std::chrono::milliseconds(100);

// Returns true when a line break of `width` units starts at `pos` of `text`.
bool lineBreakAt(std::u16string_view text, std::size_t pos, std::size_t width) {
  if (width == 1) return text[pos] == u'\n';
  return text[pos] == u'\r' && pos + 1 < text.size() && text[pos + 1] == u'\n';
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// Returns `count` with its digits grouped in threes, as in 20,000.
std::string groupDigits(std::uint64_t count) {
  std::string digits = std::to_string(count);
  for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, 1, ',');
  return digits;
}

}  // namespace

// The report's lines as the scan writes them, on the scanning thread, until
// they are handed over. The report's first line, its header, empties the
// view: each scan's report replaces the last one.
class WindowModel::LineCollector : public output::ReportSink {
 public:
  void AddLine(std::string_view text) override {
    if (!m_begun) m_cleared = m_begun = true;
    m_lines.emplace_back(text);
  }

  // Moves what was collected into `news`.
  void moveInto(News& news) {
    if (m_cleared) {
      news.cleared = true;
      news.lines.clear();
      m_cleared = false;
    }
    if (news.lines.empty()) {
      news.lines.swap(m_lines);
    } else {
      for (std::string& line : m_lines) news.lines.push_back(std::move(line));
    }
    m_lines.clear();
  }

 private:
  bool m_begun = false;
  bool m_cleared = false;
  std::vector<std::string> m_lines;
};

WindowModel::WindowModel(std::size_t lineBreakWidth, Wake wake)
    : m_lineBreakWidth(lineBreakWidth), m_wake(std::move(wake)) {
  if (lineBreakWidth != 1 && lineBreakWidth != 2) {
    throw std::invalid_argument("a line break is 1 or 2 units wide");
  }
}

WindowModel::~WindowModel() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_quitting = true;
  }
  m_cancel = true;
  if (m_worker.joinable()) m_worker.join();
}

bool WindowModel::open(const std::string& chosen) {
  if (m_scanning) return false;
  if (!chosen.empty()) ScanPath = chosen;
  ScanDone = true;
  // The thread of the last scan has ended: its finish was taken.
  if (m_worker.joinable()) m_worker.join();
  m_news = News();
  m_woken = false;
  m_cancel = false;
  m_closeRequested = false;
  m_scanning = true;
  m_worker = std::thread(&WindowModel::runScan, this, ScanPath);
  return true;
}

void WindowModel::cancel() {
  if (m_scanning) m_cancel = true;
}

bool WindowModel::requestClose() {
  if (!m_scanning) return true;
  m_closeRequested = true;
  m_cancel = true;
  return false;
}

WindowModel::News WindowModel::takeNews() {
  News news;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    news = std::exchange(m_news, News());
    m_woken = false;
  }
  if (news.finished) {
    // The thread has nothing left to do but return.
    m_worker.join();
    m_scanning = false;
    news.closeNow = m_closeRequested;
  }
  return news;
}

void WindowModel::runScan(std::string path) {
  LineCollector collector;
  const Clock::time_point start = Clock::now();
  // So that the header goes to the view with the first chunk.
  Clock::time_point lastHandOver = start - kBatchInterval;
  bool progressDue = false;
  std::exception_ptr error;
  try {
    // Called after every chunk: mostly one look at the flag and the clock.
    const auto progress = [&](const scan::ScanProgress& figures) {
      if (m_cancel) return false;
      const Clock::time_point now = Clock::now();
      if (now - lastHandOver < kBatchInterval) return true;
      lastHandOver = now;
      progressDue = progressDue || now - start >= std::chrono::milliseconds(kProgressDelayMs);
      handOver(collector, progressDue ? &figures : nullptr, false, nullptr);
      return !m_cancel;
    };
    output::ScanAndReport(path, collector, progress);
  } catch (...) {
    error = std::current_exception();
  }
  handOver(collector, nullptr, true, error);
}

void WindowModel::handOver(LineCollector& collector, const scan::ScanProgress* progress,
                           bool finished, std::exception_ptr error) {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    collector.moveInto(m_news);
    if (progress != nullptr) m_news.progress = *progress;
    if (finished) {
      m_news.progress.reset();
      m_news.finished = true;
      m_news.error = std::move(error);
    }
    const bool nothingNew =
        !m_news.cleared && m_news.lines.empty() && !m_news.progress && !m_news.finished;
    if (nothingNew || m_woken || m_quitting) return;
    m_woken = true;
  }
  m_wake();
}

std::optional<WindowModel::CopySelection> WindowModel::copySelection(
    std::u16string_view text) const {
  if (!ScanDone || m_scanning) return std::nullopt;
  // A line break counts as many characters as the view's text control counts
  // it: one in Qt's, two ("\r\n") in a Win32 edit control, whose selection
  // of CopyLimit characters is what Copy takes on Windows. It is never split.
  CopySelection selection;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t width = lineBreakAt(text, pos, m_lineBreakWidth) ? m_lineBreakWidth : 1;
    if (selection.copied + width > CopyLimit) break;
    pos += width;
    selection.copied += width;
  }
  // Half a surrogate pair is no character: leave the pair out.
  if (pos < text.size() && pos > 0 && isHighSurrogate(text[pos - 1])) {
    --pos;
    --selection.copied;
  }
  selection.length = pos;
  selection.total = selection.copied + (text.size() - pos);
  return selection;
}

std::string WindowModel::progressText(const scan::ScanProgress& progress) {
  std::string text = "ｽｷｬﾝ中: " + groupDigits(progress.bytesRead) + " ﾊﾞｲﾄ";
  if (progressPercent(progress)) text += " / " + groupDigits(*progress.totalBytes) + " ﾊﾞｲﾄ";
  return text;
}

std::optional<int> WindowModel::progressPercent(const scan::ScanProgress& progress) {
  if (!progress.totalBytes || *progress.totalBytes == 0) return std::nullopt;
  const std::uint64_t percent = progress.bytesRead * 100 / *progress.totalBytes;
  return static_cast<int>(percent < 100 ? percent : 100);
}

std::string WindowModel::cutNotice(const CopySelection& selection) {
  return "全 " + groupDigits(selection.total) + " 文字のうち、先頭の " +
         groupDigits(selection.copied) +
         " 文字をｺﾋﾟｰしました。\n"
         "全部をｺﾋﾟｰするには、ﾃｷｽﾄ欄で Ctrl+A を押して全選択し、Ctrl+C を押してください。";
}
