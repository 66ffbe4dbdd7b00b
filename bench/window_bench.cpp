// Measures the window's time from Open to the last line of the report against
// the time zembrel-scan takes to print the same report to /dev/null, in
// paired rounds whose order turns from round to round.
//
// Usage: window_bench FILE ZEMBREL_SCAN [ROUNDS]   (default 9 rounds)
//
// The window is TForm1 on Qt's offscreen platform (unless QT_QPA_PLATFORM
// says otherwise), driven through Open with its file chooser answering FILE.
// Its time runs from the command to the moment the window shows the whole
// report and takes commands again. zembrel-scan's is the wall-clock time of
// the process, from its start to its end. Prints each round and the medians.

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QString>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "main_window.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Returns the wall-clock seconds of `tool FILE >/dev/null`, or -1 when it
// could not run or failed.
double timeTool(const std::string& tool, const std::string& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>(tool.c_str()), const_cast<char*>(file.c_str()),
                          nullptr};
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = secondsSince(start);
  // 0: names found; 1: none.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
  return seconds;
}

// Returns the seconds from Open to the window's whole report.
double timeWindow(TForm1& form) {
  QEventLoop loop;
  QTimer poll;
  poll.setTimerType(Qt::PreciseTimer);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!form.isScanning()) loop.quit();
  });
  const Clock::time_point start = Clock::now();
  form.findChild<QAction*>(QStringLiteral("Open1"))->trigger();
  poll.start(1);
  loop.exec();
  return secondsSince(start);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: window_bench FILE ZEMBREL_SCAN [ROUNDS]\n");
    return 2;
  }
  const std::string file = argv[1];
  const std::string tool = argv[2];
  const int rounds = argc == 4 ? std::atoi(argv[3]) : 9;
  if (rounds < 1) {
    std::fprintf(stderr, "window_bench: ROUNDS must be at least 1\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TForm1 form;
  form.setFileChooser([&file] { return QString::fromLocal8Bit(file.c_str()); });
  form.show();

  // A first run of each, not counted, so that both start from the same warm
  // page cache and the window has laid out its fonts.
  if (timeTool(tool, file) < 0) {
    std::fprintf(stderr, "window_bench: %s %s failed\n", tool.c_str(), file.c_str());
    return 1;
  }
  timeWindow(form);
  const int lines = form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->blockCount();

  std::vector<double> toolTimes;
  std::vector<double> windowTimes;
  std::vector<double> ratios;
  std::printf(
      "| round | zembrel-scan FILE >/dev/null (s) | window, Open to last line (s) | ratio |\n");
  std::printf("|---:|---:|---:|---:|\n");
  for (int round = 0; round < rounds; ++round) {
    double toolSeconds = 0;
    double windowSeconds = 0;
    if (round % 2 == 0) {
      toolSeconds = timeTool(tool, file);
      windowSeconds = timeWindow(form);
    } else {
      windowSeconds = timeWindow(form);
      toolSeconds = timeTool(tool, file);
    }
    if (toolSeconds < 0) {
      std::fprintf(stderr, "window_bench: %s %s failed\n", tool.c_str(), file.c_str());
      return 1;
    }
    toolTimes.push_back(toolSeconds);
    windowTimes.push_back(windowSeconds);
    ratios.push_back(windowSeconds / toolSeconds);
    std::printf("| %d | %.3f | %.3f | %.2f |\n", round + 1, toolSeconds, windowSeconds,
                windowSeconds / toolSeconds);
  }
  std::printf("| median | %.3f | %.3f | %.2f |\n", median(toolTimes), median(windowTimes),
              median(ratios));
  // The window scans as zembrel-scan does, a large file read ahead on a
  // second thread; it should take at most 1.1 times as long.
  std::printf("\nGoal: the window at most 1.1 times zembrel-scan: %s (%.2f).\n",
              median(ratios) <= 1.1 ? "met" : "MISSED", median(ratios));
  std::printf("The window's report: %d lines.\n", lines);
  return 0;
}
