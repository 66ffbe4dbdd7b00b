#include "scan_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "byte_source.h"
#include "test_util.h"

namespace {

using scan_test::Found;
using scan_test::MemorySource;
using scan_test::RecordingConsumer;
using scan_test::referenceNames;
using scan_test::ScopedFile;

using namespace std::string_literals;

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

// A source that delivers a few bytes per read, like a pipe, still yields full
// chunks and the names of the whole stream.
TEST(ScanSource, FillsChunksFromShortReads) {
  std::mt19937 rng(11);
  const std::string data = scan_test::randomBytes(rng, 2 * scan::ChunkSize + 77);
  MemorySource source(data, 13);
  RecordingConsumer rec;
  std::vector<std::uint64_t> progress;
  const scan::ScanResult result = scan::ScanSource(source, rec.consumer(), [&](const auto& p) {
    progress.push_back(p.bytesRead);
    return true;
  });
  EXPECT_EQ(result.status, scan::ScanStatus::Completed);
  EXPECT_EQ(rec.found, referenceNames(data));
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{scan::ChunkSize, 2 * scan::ChunkSize}));
}

TEST(ScanSource, ReadErrorKeepsTheNamesBeforeIt) {
  const std::string data = "\0ab.dll\0cd.exe\0"s + std::string(30000, '\x01') + "ef.sys\0"s;
  MemorySource source(data);
  source.failAfter(25000, "Input/output error");
  RecordingConsumer rec;
  const scan::ScanResult result = scan::ScanSource(source, rec.consumer());
  EXPECT_EQ(result.status, scan::ScanStatus::ReadFailed);
  EXPECT_EQ(result.error, "Input/output error");
  EXPECT_EQ(result.bytesRead, 25000u);
  EXPECT_EQ(rec.found, (std::vector<Found>{{"ab.dll", 1}, {"cd.exe", 8}}));
}

TEST(ScanSource, ProgressCanStopTheScan) {
  const std::string data = "\0ab.dll\0"s + std::string(3 * scan::ChunkSize, 'x') + "\0cd.dll\0"s;
  MemorySource source(data, scan::ChunkSize);
  RecordingConsumer rec;
  const scan::ScanResult result =
      scan::ScanSource(source, rec.consumer(), [](const auto& p) { return p.bytesRead < 2 * scan::ChunkSize; });
  EXPECT_EQ(result.status, scan::ScanStatus::Stopped);
  EXPECT_EQ(result.bytesRead, 2 * scan::ChunkSize);
  EXPECT_EQ(rec.found, (std::vector<Found>{{"ab.dll", 1}}));
}

// While a source has nothing to deliver, the progress callback is asked again
// and again, so a caller can give up on a FIFO whose writer never comes.
TEST(ScanSource, PendingSourceAsksProgressAndCanBeStopped) {
  MemorySource source("\0ab.dll\0"s);
  source.pendingBeforeEachRead(1000000);
  RecordingConsumer rec;
  int calls = 0;
  const scan::ScanResult result =
      scan::ScanSource(source, rec.consumer(), [&](const auto&) { return ++calls < 5; });
  EXPECT_EQ(result.status, scan::ScanStatus::Stopped);
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(source.reads, 5);
  EXPECT_TRUE(rec.found.empty());
}

// Names that a stalling pipe has already delivered are handed over while
// the scan waits for more, not only when a chunk fills or the scan ends.
TEST(ScanSource, StallingSourceHandsOverWhatArrivedWhileWaiting) {
  MemorySource source("\0ab.dll\0cd"s);
  source.pendingBeforeEachRead(1);
  RecordingConsumer rec;
  std::vector<std::size_t> namesAtProgress;
  const scan::ScanResult result = scan::ScanSource(source, rec.consumer(), [&](const auto&) {
    namesAtProgress.push_back(rec.found.size());
    return true;
  });
  EXPECT_EQ(result.status, scan::ScanStatus::Completed);
  EXPECT_EQ(rec.found, (std::vector<Found>{{"ab.dll", 1}}));
  ASSERT_FALSE(namesAtProgress.empty());
  EXPECT_EQ(namesAtProgress.front(), 0u);
  EXPECT_EQ(namesAtProgress.back(), 1u);
}

}  // namespace
