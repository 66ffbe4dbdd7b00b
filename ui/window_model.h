#ifndef ZEMBREL_UI_WINDOW_MODEL_H_
#define ZEMBREL_UI_WINDOW_MODEL_H_

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "scan_file.h"

// The state and the rules of Zembrel's window, with no toolkit: the file last
// chosen (ScanPath), whether Open has run (ScanDone), the scan on a thread of
// its own, Cancel, closing during a scan, and what Copy takes (CopyLimit).
//
// It exists so that every window of Zembrel (Qt's TForm1, a Win32 window) is
// a thin view that forwards the user's commands and shows what the model
// says, with none of this logic written twice.
//
// Threads. Every function is called on the view's thread, the one that runs
// its message loop. A scan runs on a thread of the model's. When the scan has
// news for the view, the model calls the `wake` function the view gave it, on
// the scanning thread; `wake` must only post a message to the view's thread
// (Qt: a queued QMetaObject::invokeMethod; Win32: PostMessage) and return.
// Handling that message, the view calls takeNews() and shows what it gets.
// After a wake, the model calls `wake` again only once takeNews() has been
// called, so the view's queue never fills with wakes.
class WindowModel {
 public:
  // Characters that Copy takes at most from the start of the report, a line
  // break counted as the view's text control counts it (its width).
  static constexpr std::size_t CopyLimit = 20000;

  // A scan that has run this long brings up the progress window.
  static constexpr int kProgressDelayMs = 500;

  // Posts a message to the view's thread; called on the scanning thread.
  using Wake = std::function<void()>;

  // What happened since the view last called takeNews(), in this order.
  struct News {
    // The report was emptied: clear the text area before adding `lines`.
    bool cleared = false;
    // New lines of the report, to append in order; UTF-8, except that the
    // header carries the path's bytes as given.
    std::vector<std::string> lines;
    // Set while the progress window should be up (the scan has run for
    // kProgressDelayMs): show it, or update it with these figures.
    std::optional<scan::ScanProgress> progress;
    // The scan has ended and `lines` completes its report: take the progress
    // window down and enable the commands again.
    bool finished = false;
    // The main window was closed during the scan, which has now stopped:
    // close it for good (requestClose() now says yes).
    bool closeNow = false;
    // What escaped the scan on its thread, for the view to show; null when
    // nothing did.
    std::exception_ptr error;
  };

  // What Copy takes of the view's text.
  //
  // Copy takes the first CopyLimit characters of the text area, counted as
  // the view's text control counts them: a line break as wide as the view's
  // ("\n" one in Qt's, "\r\n" two in a Win32 edit control). The view hands
  // copySelection() its whole text as it stands (the user may have edited
  // it), in UTF-16 with its own line breaks: Qt's toPlainText(), a Win32 edit
  // control's GetWindowTextW(). It then selects the first `length` units of
  // it (Qt: QTextCursor positions; Win32: EM_SETSEL 0, length), puts those
  // units on the clipboard as plain text and, when cut(), tells the user
  // that `copied` of `total` characters were copied. A line break or a
  // surrogate pair is never cut in two.
  struct CopySelection {
    // Units of the view's text to select, from its start, and to copy.
    std::size_t length = 0;
    // Characters that makes.
    std::size_t copied = 0;
    // Characters of the whole text.
    std::size_t total = 0;
    // Returns true when the text is longer than what is copied.
    bool cut() const { return copied < total; }
  };

  // Makes a model for a view whose text area counts a line break as
  // `lineBreakWidth` units: 1 for "\n" (Qt), 2 for "\r\n" (a Win32 edit
  // control). `wake` is described above. Throws std::invalid_argument for
  // another width.
  WindowModel(std::size_t lineBreakWidth, Wake wake);
  // Stops a running scan and waits for its thread; never calls `wake`.
  ~WindowModel();

  WindowModel(const WindowModel&) = delete;
  WindowModel& operator=(const WindowModel&) = delete;

  // Runs Open once the file chooser has answered `chosen` (the file's name as
  // the system takes it): a name becomes ScanPath, an empty one (the chooser
  // was cancelled) keeps the last; then scans ScanPath on the scanning
  // thread. Returns false, doing nothing, while a scan runs.
  bool open(const std::string& chosen);

  // Asks the running scan to stop; its report then ends with the cancelled
  // line. Does nothing when no scan runs.
  void cancel();

  // Returns true when the main window may close now. During a scan, cancels
  // it and returns false: News::closeNow comes once it has stopped.
  bool requestClose();

  // Returns the news since the last call and lets the model wake the view
  // again.
  News takeNews();

  // Returns what Copy takes of `text`, the view's text as it stands, or
  // nothing when Copy must do nothing: before the first Open, or during a
  // scan.
  std::optional<CopySelection> copySelection(std::u16string_view text) const;

  // Returns true from open() until the view has taken the news that the
  // scan finished; the view's commands and drops are off meanwhile.
  bool scanning() const { return m_scanning; }

  // Returns the path of the file last chosen; empty until one was.
  const std::string& scanPath() const { return ScanPath; }

  // Returns true once Open has run.
  bool scanDone() const { return ScanDone; }

  // Returns the progress window's text for `progress` (UTF-8): the bytes
  // read, and the file's size when it is known.
  static std::string progressText(const scan::ScanProgress& progress);

  // Returns how much of the file has been read, in percent (0 to 100), or
  // nothing when its size is not known.
  static std::optional<int> progressPercent(const scan::ScanProgress& progress);

  // Returns the notice that Copy took only the start of the text (UTF-8),
  // with how much it took of how much.
  static std::string cutNotice(const CopySelection& selection);

 private:
  class LineCollector;

  // The scanning thread's body.
  void runScan(std::string path);
  // Hands what `collector` holds (and `progress`, once the progress window
  // is due) to the view's side, and wakes the view unless it was woken and
  // has not taken the news yet.
  void handOver(LineCollector& collector, const scan::ScanProgress* progress, bool finished,
                std::exception_ptr error);

  const std::size_t m_lineBreakWidth;
  const Wake m_wake;

  // The view's thread only.
  std::string ScanPath;
  bool ScanDone = false;
  bool m_scanning = false;
  bool m_closeRequested = false;
  std::thread m_worker;

  std::atomic<bool> m_cancel{false};

  // Guards what the scanning thread hands to the view's.
  std::mutex m_mutex;
  News m_news;
  bool m_woken = false;
  // Set by the destructor: no more wakes.
  bool m_quitting = false;
};

#endif  // ZEMBREL_UI_WINDOW_MODEL_H_
