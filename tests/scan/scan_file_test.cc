// Scans of real files, opened as the programs open them: names across the
// chunk boundary, files that cannot be opened, and files that fail, stall,
// change or never end while they are read. Whatever happens, the scan ends,
// says how, and keeps the names it found.

#include "scan_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "block_reader.h"
#include "posix/fault_files.h"
#include "test_util.h"

namespace {

using scan_test::Found;
using scan_test::MemorySource;
using scan_test::RecordingConsumer;
using scan_test::referenceNames;
using scan_test::ScopedFile;
using scan_test::ScopedTempDir;

using namespace std::string_literals;

constexpr std::uint64_t kChunk = scan::ChunkSize;

// Puts a name whose dot lands at each offset around the first chunk boundary
// (and on the offsets that are 98 to 100 modulo 101) and scans the file.
TEST(ScanFile, FindsNamesAroundTheChunkBoundary) {
  std::vector<std::size_t> dots;
  for (std::size_t d = scan::ChunkSize - 6; d <= scan::ChunkSize + 2; ++d) dots.push_back(d);
  for (std::size_t d : {std::size_t{98}, std::size_t{99}, std::size_t{100}, std::size_t{19998},
                        std::size_t{19897}, std::size_t{20099}, std::size_t{40098}})
    dots.push_back(d);
  for (std::size_t dot : dots) {
    std::string data(dot + 200, '\x01');
    const std::string before = "C:\\LIB\\KERNEL32";
    data.replace(dot - before.size(), before.size(), before);
    data.replace(dot, 5, ".dll\0"s);
    RecordingConsumer rec;
    ScopedFile file(data);
    const scan::ScanResult result = scan::ScanFile(file.path(), rec.consumer());
    EXPECT_EQ(result.status, scan::ScanStatus::Completed);
    EXPECT_EQ(result.bytesRead, data.size());
    EXPECT_EQ(rec.found, (std::vector<Found>{{"C:\\LIB\\KERNEL32.dll", dot - before.size()}}))
        << "dot at " << dot;
  }
}

TEST(ScanFile, MatchesReferenceOnRandomFiles) {
  std::mt19937 rng(7);
  for (std::size_t size : {std::size_t{0}, std::size_t{5}, scan::ChunkSize, scan::ChunkSize + 3,
                           3 * scan::ChunkSize, 3 * scan::ChunkSize + 4321}) {
    const std::string data = scan_test::randomBytes(rng, size);
    RecordingConsumer rec;
    ScopedFile file(data);
    const scan::ScanResult result = scan::ScanFile(file.path(), rec.consumer());
    EXPECT_EQ(result.status, scan::ScanStatus::Completed);
    EXPECT_EQ(result.bytesRead, size);
    EXPECT_EQ(rec.found, referenceNames(data)) << "size " << size;
  }
}

TEST(ScanFile, SecondScanTakesNoBytesOfTheFirst) {
  ScopedFile first(std::string(scan::ChunkSize - 3, 'z') + "ab");
  ScopedFile second("cd.dll\0"s);
  RecordingConsumer rec;
  scan::ScanFile(first.path(), rec.consumer());
  scan::ScanFile(second.path(), rec.consumer());
  EXPECT_EQ(rec.found, (std::vector<Found>{{"cd.dll", 0}}));
}

TEST(ScanFile, ReportsFilesThatCannotBeOpened) {
  struct Case {
    std::string path;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"", "No such file or directory"},
      {"/nonexistent/zembrel/file.bin", "No such file or directory"},
      {"/", "Is a directory"},
  };
  for (const Case& c : cases) {
    RecordingConsumer rec;
    const scan::ScanResult result = scan::ScanFile(c.path, rec.consumer());
    EXPECT_EQ(result.status, scan::ScanStatus::OpenFailed) << c.path;
    EXPECT_EQ(result.error, c.reason) << c.path;
    EXPECT_TRUE(rec.found.empty());
  }
}

class StdinFrom {
 public:
  explicit StdinFrom(int fd) : m_saved(::dup(STDIN_FILENO)) { ::dup2(fd, STDIN_FILENO); }
  ~StdinFrom() {
    ::dup2(m_saved, STDIN_FILENO);
    ::close(m_saved);
  }
  StdinFrom(const StdinFrom&) = delete;
  StdinFrom& operator=(const StdinFrom&) = delete;

 private:
  int m_saved;
};

// A real read error: /proc/self/mem fails with EIO at every address that is
// not mapped. Read from its start it fails at once; read from a mapping that
// a hole follows, it delivers the mapping and then fails.
// Opened through ScanAndReport: the report says why, with the system's reason.
TEST(ScanAndReport, FileThatCannotBeOpenedIsNotNothingFound) {
  using Lines = std::vector<std::string>;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "ﾌｧｲﾙを開けませんでした ! (No such file or directory)"},
      {"/nonexistent/x.exe", "ﾌｧｲﾙを開けませんでした ! (No such file or directory)"},
      {"/tmp", "ﾌｧｲﾙを開けませんでした ! (Is a directory)"},
  };
  for (const auto& [path, last] : cases) {
    scan_test::RecordingSink sink;
    const scan::ReportResult result = output::ScanAndReport(path, sink);
    EXPECT_EQ(result.scan.status, scan::ScanStatus::OpenFailed);
    EXPECT_EQ(sink.lines, (Lines{"検索ﾌｧｲﾙ:" + path, "  ", "  ", " ", last}));
  }
}

TEST(ScanFile, StopsAtTheSystemsReadError) {
  RecordingConsumer atStart;
  const scan::ScanResult first = scan::ScanFile("/proc/self/mem", atStart.consumer());
  EXPECT_EQ(first.status, scan::ScanStatus::ReadFailed);
  EXPECT_EQ(first.error, "Input/output error");
  EXPECT_EQ(first.bytesRead, 0u);
  EXPECT_TRUE(atStart.found.empty());

  const std::size_t page = scan_test::BytesBeforeHole::pageSize();
  std::mt19937 rng(9);
  std::string data = scan_test::randomBytes(rng, 2 * page);
  // The hole cuts the last name off before its terminating byte.
  data.replace(2 * page - 14, 14, "\0ab.dll\0cd.exe"s);
  scan_test::BytesBeforeHole mapped(data);
  ASSERT_TRUE(mapped.rewind());
  RecordingConsumer rec;
  scan::ScanResult result;
  {
    StdinFrom redirect(mapped.fd());
    result = scan::ScanFile("-", rec.consumer());
  }
  EXPECT_EQ(result.status, scan::ScanStatus::ReadFailed);
  EXPECT_EQ(result.error, "Input/output error");
  EXPECT_EQ(result.bytesRead, 2 * page);
  EXPECT_EQ(rec.found, referenceNames(data));
  ASSERT_FALSE(rec.found.empty());
  EXPECT_EQ(rec.found.back(), (Found{"ab.dll", 2 * page - 13}));
}

std::atomic<int> g_signalsCaught{0};

extern "C" void countSignal(int) { g_signalsCaught.fetch_add(1, std::memory_order_relaxed); }

// Catches SIGUSR1 without SA_RESTART for the life of the object, so that the
// signal interrupts the system call its thread is waiting in.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGUSR1, &action, &m_previous);
  }
  ~InterruptingSignal() { ::sigaction(SIGUSR1, &m_previous, nullptr); }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;

 private:
  struct sigaction m_previous {};
};

// A real pipe that a slow writer fills in pieces of 1 to 64 bytes, signalling
// the scanning thread after every piece: the short reads and interrupted
// waits still add up to the whole stream, whether the scan waits for data
// without a limit (no progress callback) or in short waits.
TEST(ScanFile, ReadsAPipeThroughShortReadsAndSignals) {
  std::mt19937 rng(21);
  const std::string data = scan_test::randomBytes(rng, 2 * kChunk + 333);
  InterruptingSignal interrupting;
  for (const bool withProgress : {false, true}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pthread_t scanning = ::pthread_self();
    std::thread writer([&data, scanning, out = fds[1]] {
      std::mt19937 pieces(5);
      for (std::size_t pos = 0; pos < data.size();) {
        const std::size_t n = std::min<std::size_t>(1 + pieces() % 64, data.size() - pos);
        const ssize_t written = ::write(out, data.data() + pos, n);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) break;
        pos += static_cast<std::size_t>(written);
        ::pthread_kill(scanning, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      ::close(out);
    });
    const int signalsBefore = g_signalsCaught.load();
    scan::ProgressCallback progress;
    if (withProgress) progress = [](const scan::ScanProgress&) { return true; };
    RecordingConsumer rec;
    const scan::ScanResult result =
        scan_test::scanOpened("/proc/self/fd/" + std::to_string(fds[0]), rec.consumer(), progress);
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(result.status, scan::ScanStatus::Completed) << withProgress;
    EXPECT_EQ(result.error, "") << withProgress;
    EXPECT_EQ(result.bytesRead, data.size()) << withProgress;
    EXPECT_EQ(rec.found, referenceNames(data)) << withProgress;
    EXPECT_GT(g_signalsCaught.load(), signalsBefore);
  }
}

// A file cut short while it is scanned, behind the read position, exactly at
// it, or ahead of it: the names read so far stay, and the scan is not taken
// for complete. The file is read a block at a time, so the cut comes after
// the first block.
TEST(ScanFile, FileTruncatedUnderTheScanIsAReadError) {
  constexpr std::uint64_t kBlock = scan::kBlockSize;
  std::mt19937 rng(13);
  const std::string data = scan_test::randomBytes(rng, 3 * kBlock);
  for (const std::uint64_t cutTo : {kBlock / 4, kBlock, kBlock + kBlock / 2}) {
    ScopedFile file(data);
    RecordingConsumer rec;
    const scan::ScanResult result =
        scan_test::scanOpened(file.path(), rec.consumer(), [&](const scan::ScanProgress& p) {
          if (p.bytesRead == kChunk) {
            EXPECT_EQ(::truncate(file.path().c_str(), static_cast<off_t>(cutTo)), 0);
          }
          return true;
        });
    const std::uint64_t kept = std::max(cutTo, kBlock);
    EXPECT_EQ(result.status, scan::ScanStatus::ReadFailed) << cutTo;
    EXPECT_EQ(result.error, "File shrank while being read") << cutTo;
    EXPECT_EQ(result.bytesRead, kept) << cutTo;
    EXPECT_EQ(rec.found, referenceNames(std::string_view(data).substr(0, kept))) << cutTo;
  }
}

// Files of /sys give a length of a page and deliver less; their length has
// not changed, so their early end is no truncation.
TEST(ScanFile, FileShorterThanItsLengthSaysIsComplete) {
  const std::string path = "/sys/devices/system/cpu/online";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) GTEST_SKIP() << path << " is not there";
  RecordingConsumer rec;
  const scan::ScanResult result = scan::ScanFile(path, rec.consumer());
  EXPECT_EQ(result.status, scan::ScanStatus::Completed);
  EXPECT_LT(result.bytesRead, static_cast<std::uint64_t>(st.st_size));
}

// A file that grows while it is scanned is read to its new end, and its
// size at open stops being given as the total once the reads pass it.
TEST(ScanFile, FileGrowingUnderTheScanIsReadToItsNewEnd) {
  constexpr std::uint64_t kBlock = scan::kBlockSize;
  std::mt19937 rng(17);
  const std::string data = scan_test::randomBytes(rng, 3 * kBlock - kChunk / 2);
  const std::size_t atOpen = kBlock + kBlock / 2;
  ScopedFile file(data.substr(0, atOpen));
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
  RecordingConsumer rec;
  const scan::ScanResult result =
      scan_test::scanOpened(file.path(), rec.consumer(), [&](const scan::ScanProgress& p) {
        if (progress.empty())
          std::ofstream(file.path(), std::ios::binary | std::ios::app) << data.substr(atOpen);
        progress.emplace_back(p.bytesRead, p.totalBytes);
        return true;
      });
  EXPECT_EQ(result.status, scan::ScanStatus::Completed);
  EXPECT_EQ(result.bytesRead, data.size());
  EXPECT_EQ(rec.found, referenceNames(data));
  // Every whole chunk is told of (the last, cut short by the end, is not);
  // the first block's with the size at open, those read after the file
  // passed it without a size.
  ASSERT_EQ(progress.size(), data.size() / kChunk);
  for (std::size_t i = 0; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i].first, (i + 1) * kChunk);
    const std::optional<std::uint64_t> total =
        progress[i].first <= kBlock ? std::optional<std::uint64_t>(atOpen) : std::nullopt;
    EXPECT_EQ(progress[i].second, total) << i;
  }
}

// Opening a FIFO never waits for its writer. With a progress callback, the
// scan waits for data only as long as the callback lets it, and keeps what a
// writer delivered before it went away or stalled.
TEST(ScanFile, FifoEndsWithItsWriterOrWhenTheCallbackStops) {
  enum class Writer { NeverComes, WritesAndLeaves, WritesAndStalls };
  struct Case {
    Writer writer;
    scan::ScanStatus status;
    std::uint64_t bytesRead;
  };
  // The name after the first one is cut off by the end of what is sent.
  const std::string sent = "\0ab.dll\0cd.exe"s;
  const std::vector<Case> cases = {
      {Writer::NeverComes, scan::ScanStatus::Stopped, 0},
      {Writer::WritesAndLeaves, scan::ScanStatus::Completed, sent.size()},
      {Writer::WritesAndStalls, scan::ScanStatus::Stopped, sent.size()},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int writerFd = -1;
    int calls = 0;
    RecordingConsumer rec;
    const scan::ScanResult result =
        scan_test::scanOpened(fifo, rec.consumer(), [&](const scan::ScanProgress& p) {
          ++calls;
          EXPECT_FALSE(p.totalBytes.has_value());
          if (calls == 1 && c.writer != Writer::NeverComes) {
            // The scan holds the FIFO open for reading, so a writer gets in.
            writerFd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            EXPECT_EQ(::write(writerFd, sent.data(), sent.size()),
                      static_cast<ssize_t>(sent.size()));
            if (c.writer == Writer::WritesAndLeaves) ::close(std::exchange(writerFd, -1));
          }
          // A bound on the waits keeps a broken scan from hanging the test.
          if (c.writer == Writer::NeverComes) return calls < 3;
          return p.bytesRead < sent.size() && calls < 200;
        });
    if (writerFd >= 0) ::close(writerFd);
    const int writer = static_cast<int>(c.writer);
    EXPECT_EQ(result.status, c.status) << writer;
    EXPECT_EQ(result.bytesRead, c.bytesRead) << writer;
    if (c.writer == Writer::NeverComes) {
      EXPECT_EQ(calls, 3);
      EXPECT_TRUE(rec.found.empty());
    } else {
      EXPECT_EQ(rec.found, (std::vector<Found>{{"ab.dll", 1}})) << writer;
    }
  }
}

TEST(ScanFile, EndlessDeviceRunsUntilTheCallbackStopsIt) {
  RecordingConsumer rec;
  const scan::ScanResult result =
      scan_test::scanOpened("/dev/zero", rec.consumer(), [](const scan::ScanProgress& p) {
        EXPECT_FALSE(p.totalBytes.has_value());
        return p.bytesRead < 5 * kChunk;
      });
  EXPECT_EQ(result.status, scan::ScanStatus::Stopped);
  EXPECT_EQ(result.bytesRead, 5 * kChunk);
  EXPECT_TRUE(rec.found.empty());
}

}  // namespace
