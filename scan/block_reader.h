#ifndef ZEMBREL_SCAN_BLOCK_READER_H_
#define ZEMBREL_SCAN_BLOCK_READER_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "byte_source.h"
#include "name_scanner.h"

namespace scan {

// Bytes read at most into one block, a whole number of chunks: large reads
// cost a fraction of the system calls of ChunkSize ones, and a block still
// fits in a core's L2 cache, where the scanner's copies of its chunks find it.
inline constexpr std::size_t kBlockChunks = 13;
inline constexpr std::size_t kBlockSize = kBlockChunks * ChunkSize;
// Blocks of a reader that reads ahead on a thread of its own; they bound what
// it holds (1 MB) and let it run that far ahead of the scan.
inline constexpr std::size_t kReadAheadBlocks = 4;
// A source of known size below this is read on the scanning thread: starting
// a thread would cost more than the overlap saves.
inline constexpr std::uint64_t kReadAheadMinBytes = std::uint64_t{4} << 20;

// A run of bytes read from a source, and how the reads that filled it ended.
struct Block {
  const unsigned char* data = nullptr;
  // Bytes at `data`; 0 for a Pending block and possibly for End or Error.
  std::size_t count = 0;
  // Data: more may follow. End or Error (with `error`): the last block.
  // Pending: the source had nothing for a while; the next block follows.
  ByteSource::Status status = ByteSource::Status::Data;
  std::string error;
  // The source's size() once the block was filled.
  std::optional<std::uint64_t> sourceSize;
};

// Reads a ByteSource in blocks of up to kBlockSize bytes, on the caller's
// thread or, with read-ahead, on a thread of its own.
//
// A block is filled until it is full or the source answers End, Error or
// Pending; only End or Error cut a block short that holds bytes, so every
// split of the source into reads gives the same blocks, except that a source
// that stalls has what it delivered so far handed out first.
//
// With read-ahead, the first block is still read on the caller's thread, and
// so is each next one until a read fills a whole block. Then a thread fills a
// fixed pool of kReadAheadBlocks blocks and queues them in order; a full
// queue makes it wait, and the destructor stops and joins it, also when the
// caller gives up part way or unwinds from an exception. The source is then
// read only on that thread until the reader is destroyed; it must be one
// whose reads return (a file, or a source that answers Pending now and then),
// or the destructor waits for them.
class BlockReader {
 public:
  // Reads `source`, which must outlive the reader, ahead on a thread of its
  // own when `readAhead`, else on the caller's.
  BlockReader(ByteSource& source, bool readAhead);
  // Stops and joins the reading thread; never throws.
  ~BlockReader();

  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // Returns the next block, valid until the next call. Not to be called again
  // after a block that was End or Error. Rethrows what a read threw on the
  // reading thread, in its place among the blocks.
  const Block& next();

 private:
  struct Slot {
    std::unique_ptr<unsigned char[]> bytes;
    Block block;
  };

  // Fills `slot` from the source with the reads described above.
  void fill(Slot& slot);
  // The reading thread's body.
  void readAhead();

  ByteSource& m_source;
  std::size_t m_capacity;
  std::vector<Slot> m_slots;

  // Read-ahead only: the reading thread, and the queue between it and next().
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_filledCv;
  std::condition_variable m_freedCv;
  // Slots filled and not yet taken, counted from m_taken on, in order.
  std::size_t m_filled = 0;
  // Index of the next slot next() takes; the one taken last stays the
  // caller's until the next call.
  std::size_t m_taken = 0;
  bool m_holding = false;
  bool m_stop = false;
  // Whether the caller's thread has filled the first slot.
  bool m_filledOnce = false;
  // What the reading thread threw; handed out after the blocks before it.
  std::exception_ptr m_thrown;
};

}  // namespace scan

#endif  // ZEMBREL_SCAN_BLOCK_READER_H_
