#ifndef ZEMBREL_SCAN_READ_AHEAD_H_
#define ZEMBREL_SCAN_READ_AHEAD_H_

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "byte_source.h"
#include "name_scanner.h"

namespace scan {

// A chunk as the reader filled it.
struct FilledChunk {
  ChunkSlot slot;
  FillResult fill;
  // What the source threw, if it did; the chunk has no bytes then.
  std::exception_ptr failure;
};

// Reads a source on a thread of its own, a few chunks ahead of the scan, so
// that the copying of the reads and the scanning of the bytes overlap.
//
// The chunks come out in stream order, filled as the scan on the calling
// thread would fill them; the last one has fill.last End or Error (or a
// failure), and the reader stops after it. The source must not stall.
class ReadAhead {
 public:
  // Chunks in flight: enough to even out the jitter of either side, few
  // enough to stay in the processor's cache.
  static constexpr std::size_t kSlots = 8;

  // Starts reading `source`, which must outlive this object. Throws
  // std::system_error when no thread can be started.
  explicit ReadAhead(ByteSource& source);
  // Stops reading (a read under way is finished first) and ends the thread.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Waits for the next chunk. It stays valid and untouched until release().
  FilledChunk& next();
  // Hands the chunk from next() back to the reader to be filled again.
  void release();

 private:
  void run();
  // Waits until `ready()` holds: spins for a few microseconds, which is as
  // long as the other side usually needs, then sleeps until woken.
  template <typename Ready>
  void waitUntil(const Ready& ready);
  // Wakes whichever side sleeps in waitUntil(), after a change it waits for.
  void wakeSleepers();

  ByteSource& m_source;
  std::array<FilledChunk, kSlots> m_chunks;
  // Chunks filled by the reader and released by the scan since the start;
  // chunk n lives in m_chunks[n % kSlots].
  std::atomic<std::uint64_t> m_filled{0};
  std::atomic<std::uint64_t> m_released{0};
  std::atomic<bool> m_stop{false};
  // Threads asleep in waitUntil(); the sleeping itself is under m_mutex.
  std::atomic<int> m_sleepers{0};
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::thread m_thread;
};

}  // namespace scan

#endif  // ZEMBREL_SCAN_READ_AHEAD_H_
