#include "hashing_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <tuple>

#include "block_reader.h"
#include "byte_source.h"
#include "name_scanner.h"
#include "scan_file.h"
#include "sha256.h"
#include "target.h"
#include "test_util.h"

namespace {

using namespace std::string_literals;
using scan_test::MemorySource;
using scan_test::RecordingConsumer;
using scan_test::referenceNames;

// Returns the SHA-256 of `data` added in one piece.
std::string sha256Of(const std::string& data) {
  scan::Sha256 hash;
  hash.update(data.data(), data.size());
  std::string err;
  return hash.finish(&err);
}

// Reads `source` to its end through a HashingSource with reads of `readSize`
// bytes and returns the hash, or "error: " and the reason.
std::string hashThrough(scan::ByteSource& source, std::size_t readSize) {
  scan::HashingSource hashing(source);
  std::string buffer(readSize, '\0');
  for (;;) {
    const scan::ByteSource::Result result = hashing.read(buffer.data(), buffer.size());
    if (result.status != scan::ByteSource::Status::Data &&
        result.status != scan::ByteSource::Status::Pending) {
      break;
    }
  }
  std::string hex;
  std::string err;
  return hashing.sha256(&hex, &err) ? hex : "error: " + err;
}

// The test vectors of FIPS 180-2 (appendix B) and the empty input.
struct Vector {
  const char* what;
  std::string input;
  const char* sha256;
};
const Vector kVectors[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"a million a", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, GivesTheKnownVectors) {
  for (const Vector& v : kVectors) {
    EXPECT_EQ(sha256Of(v.input), v.sha256) << v.what;
  }
}

TEST(Sha256, FinishTwiceGivesTheSameAndBytesAfterItAreAnError) {
  scan::Sha256 hash;
  hash.update("abc", 3);
  std::string err;
  EXPECT_EQ(hash.finish(&err), kVectors[1].sha256);
  EXPECT_EQ(hash.finish(&err), kVectors[1].sha256);
  EXPECT_EQ(err, "");
  hash.update("d", 1);
  EXPECT_EQ(hash.finish(&err), "");
  EXPECT_EQ(err, "cannot add bytes to a finished SHA-256");
}

// Read sizes: one byte, around SHA-256's 64-byte block, and around the chunk
// that scans read.
const std::size_t kReadSizes[] = {
    1, 2, 63, 64, 65, scan::ChunkSize - 1, scan::ChunkSize, scan::ChunkSize + 1};
// Sizes of the whole input: empty, shorter than a block, exact multiples of
// a block and of a chunk, and one past them.
const std::size_t kInputSizes[] = {0, 5, 64, 65, 2 * scan::ChunkSize, 2 * scan::ChunkSize + 1};

class HashingSourceSplits
    : public testing::TestWithParam<std::tuple<std::size_t,   // bytes per read of the source
                                               std::size_t,   // bytes asked per read
                                               std::size_t>>  // size of the input
{};

// However the bytes come in pieces, the hash is that of the whole.
TEST_P(HashingSourceSplits, HashesEveryByteOnce) {
  const auto [sourceRead, askedRead, size] = GetParam();
  std::mt19937 rng(static_cast<unsigned>(size));
  const std::string data = scan_test::randomBytes(rng, size);
  MemorySource source(data, sourceRead);
  EXPECT_EQ(hashThrough(source, askedRead), sha256Of(data));
}

INSTANTIATE_TEST_SUITE_P(Splits, HashingSourceSplits,
                         testing::Combine(testing::ValuesIn(kReadSizes),
                                          testing::Values(std::size_t{64}, scan::ChunkSize),
                                          testing::ValuesIn(kInputSizes)));

// Waiting sources hash the same: Pending answers add nothing.
TEST(HashingSource, PendingAnswersAddNothing) {
  MemorySource source("abc"s, 1);
  source.pendingBeforeEachRead(2);
  EXPECT_EQ(hashThrough(source, 64), kVectors[1].sha256);
}

// The scan through a HashingSource finds what it finds without one, and the
// hash covers exactly the bytes it counted.
TEST(HashingSource, ScanThroughItFindsTheSameNames) {
  std::mt19937 rng(5);
  const std::string data = scan_test::randomBytes(rng, 3 * scan::ChunkSize + 11);
  MemorySource source(data, 997);
  scan::HashingSource hashing(source);
  RecordingConsumer rec;
  const scan::ScanResult result = scan::ScanSource(hashing, {}, rec.consumer());
  EXPECT_EQ(result.status, scan::ScanStatus::Completed);
  EXPECT_EQ(result.bytesRead, data.size());
  EXPECT_EQ(rec.found, referenceNames(data));
  std::string hex;
  std::string err;
  ASSERT_TRUE(hashing.sha256(&hex, &err)) << err;
  EXPECT_EQ(hex, sha256Of(data));
}

// A read that fails part way gives no hash: the hash of the bytes before it
// would pass for the file's.
TEST(HashingSource, ReadErrorGivesNoHash) {
  MemorySource source(std::string(30000, 'x'));
  source.failAfter(25000, "Input/output error");
  scan::HashingSource hashing(source);
  RecordingConsumer rec;
  const scan::ScanResult result = scan::ScanSource(hashing, {}, rec.consumer());
  EXPECT_EQ(result.status, scan::ScanStatus::ReadFailed);
  std::string hex = "untouched";
  std::string err;
  EXPECT_FALSE(hashing.sha256(&hex, &err));
  EXPECT_EQ(hex, "untouched");
  EXPECT_EQ(err, "cannot hash a file whose reading failed: Input/output error");
}

// A scan stopped early has not read the whole file: no hash either. The
// source holds more than a reader reading ahead takes in before the stop.
TEST(HashingSource, StoppedScanGivesNoHash) {
  MemorySource source(std::string((scan::kReadAheadBlocks + 2) * scan::kBlockSize, 'x'),
                      scan::kBlockSize);
  scan::HashingSource hashing(source);
  RecordingConsumer rec;
  const scan::ScanResult result =
      scan::ScanSource(hashing, {}, rec.consumer(), [](const auto&) { return false; });
  EXPECT_EQ(result.status, scan::ScanStatus::Stopped);
  std::string hex;
  std::string err;
  EXPECT_FALSE(hashing.sha256(&hex, &err));
  EXPECT_EQ(err, "cannot hash a file not read to its end");
}

// A real file, hashed through FileSource, against the known vector.
TEST(HashingSource, HashesARealFile) {
  scan_test::ScopedFile file(kVectors[2].input);
  std::string err;
  const std::unique_ptr<scan::ByteSource> source =
      scan::OpenTarget(scan::Target{file.path()}, {}, &err);
  ASSERT_TRUE(source) << err;
  EXPECT_EQ(scan::HashingSource(*source).size(), kVectors[2].input.size());
  EXPECT_EQ(hashThrough(*source, scan::ChunkSize), kVectors[2].sha256);
}

}  // namespace
