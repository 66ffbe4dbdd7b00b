#include "scan_file.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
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

// A source that never stalls is read ahead of the scan on a thread of its
// own. However the stream ends (complete, at a read error, at an exception
// from a read, in the middle of a chunk or on its edge), the scan must find
// what reading in turn finds, in the same order, and end the same way.
TEST(ScanSource, ReadingAheadEndsLikeReadingInTurn) {
  std::mt19937 rng(23);
  std::string data = scan_test::randomBytes(rng, 12 * scan::ChunkSize + 555);
  // Names across chunk edges, with their dots before and after the edge.
  data.replace(scan::ChunkSize - 11, 14, "\0KERNEL32.dll\0"s);
  data.replace(9 * scan::ChunkSize - 3, 11, "\0ab\\cd.exe\0"s);
  enum class End { Complete, Error, Exception };
  struct Case {
    End end;
    std::size_t at;
  };
  const std::vector<Case> cases = {
      {End::Complete, 0},
      {End::Error, 0},
      {End::Error, 20001},
      {End::Error, 9 * scan::ChunkSize},
      {End::Error, 11 * scan::ChunkSize + 7},
      {End::Exception, 0},
      {End::Exception, 3 * scan::ChunkSize},
      {End::Exception, 10 * scan::ChunkSize + 1},
  };
  for (const Case& c : cases) {
    struct Outcome {
      scan::ScanResult result;
      std::vector<Found> found;
      bool threw = false;
    };
    auto scanWith = [&](bool mayStall) {
      MemorySource source(data, 4096);
      source.setMayStall(mayStall);
      if (c.end == End::Error) source.failAfter(c.at, "Input/output error");
      if (c.end == End::Exception) source.throwAfter(c.at);
      RecordingConsumer rec;
      Outcome out;
      try {
        out.result = scan::ScanSource(source, rec.consumer());
      } catch (const std::runtime_error&) {
        out.threw = true;
      }
      out.found = rec.found;
      return out;
    };
    const Outcome inTurn = scanWith(true);
    const Outcome ahead = scanWith(false);
    const std::size_t at = static_cast<std::size_t>(&c - cases.data());
    EXPECT_EQ(ahead.threw, c.end == End::Exception) << "case " << at;
    EXPECT_EQ(ahead.threw, inTurn.threw) << "case " << at;
    EXPECT_EQ(ahead.result.status, inTurn.result.status) << "case " << at;
    EXPECT_EQ(ahead.result.error, inTurn.result.error) << "case " << at;
    EXPECT_EQ(ahead.result.bytesRead, inTurn.result.bytesRead) << "case " << at;
    EXPECT_EQ(ahead.found, inTurn.found) << "case " << at;
    // Reading in turn is held to the reference elsewhere; here the ends that
    // keep names are checked against it too.
    const std::size_t kept = c.end == End::Complete    ? data.size()
                             : c.end == End::Error     ? c.at
                                                       : c.at / scan::ChunkSize * scan::ChunkSize;
    EXPECT_EQ(ahead.found, referenceNames(std::string_view(data).substr(0, kept))) << "case " << at;
  }
}

// A consumer that throws ends the scan with its exception while the reader
// runs ahead; the reader is stopped, not left reading.
TEST(ScanSource, ConsumerExceptionStopsTheReadingAhead) {
  std::mt19937 rng(29);
  std::string data = scan_test::randomBytes(rng, 40 * scan::ChunkSize);
  data.replace(scan::ChunkSize + 100, 8, "\0ab.dll\0"s);
  MemorySource source(data, scan::ChunkSize);
  source.setMayStall(false);
  int names = 0;
  EXPECT_THROW(scan::ScanSource(source,
                                [&](std::string_view, std::uint64_t) {
                                  ++names;
                                  throw std::runtime_error("consumer threw");
                                }),
               std::runtime_error);
  EXPECT_EQ(names, 1);
  // The reader may have run a few chunks ahead, never to the end.
  EXPECT_LT(source.delivered(), data.size());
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
