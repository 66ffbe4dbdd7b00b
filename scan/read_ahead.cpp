#include "read_ahead.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace scan {

namespace {

// A read or a scan of one chunk takes a few microseconds; a wait longer than
// this means the other side is held up, and the waiting side sleeps.
constexpr std::chrono::microseconds kSpinTime{50};

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

ReadAhead::ReadAhead(ByteSource& source) : m_source(source), m_thread([this] { run(); }) {}

ReadAhead::~ReadAhead() {
  m_stop.store(true);
  wakeSleepers();
  m_thread.join();
}

FilledChunk& ReadAhead::next() {
  const std::uint64_t n = m_released.load(std::memory_order_relaxed);
  waitUntil([&] { return m_filled.load() > n; });
  return m_chunks[n % kSlots];
}

void ReadAhead::release() {
  m_released.fetch_add(1);
  wakeSleepers();
}

void ReadAhead::run() {
  const auto keepWaiting = [this] { return !m_stop.load(); };
  for (std::uint64_t n = 0;; ++n) {
    waitUntil([&] { return m_stop.load() || n - m_released.load() < kSlots; });
    if (m_stop.load()) return;
    FilledChunk& chunk = m_chunks[n % kSlots];
    try {
      chunk.fill = FillBuffer(m_source, chunk.slot.chunk(), ChunkSize, keepWaiting);
    } catch (...) {
      chunk.fill = {0, ByteSource::Status::Error, {}};
      chunk.failure = std::current_exception();
    }
    m_filled.store(n + 1);
    wakeSleepers();
    if (chunk.fill.last != ByteSource::Status::Data) return;
  }
}

template <typename Ready>
void ReadAhead::waitUntil(const Ready& ready) {
  const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
  for (unsigned spins = 1;; ++spins) {
    if (ready()) return;
    cpuRelax();
    if (spins % 64 == 0 && std::chrono::steady_clock::now() >= deadline) break;
  }
  // A change made after this thread counts itself among the sleepers is seen
  // by the wait's own check or wakes it: the side that changes the state
  // looks at m_sleepers only after the change (all of it sequentially
  // consistent), and notifies under the mutex.
  std::unique_lock lock(m_mutex);
  m_sleepers.fetch_add(1);
  m_wake.wait(lock, ready);
  m_sleepers.fetch_sub(1);
}

void ReadAhead::wakeSleepers() {
  if (m_sleepers.load() == 0) return;
  std::lock_guard lock(m_mutex);
  m_wake.notify_all();
}

}  // namespace scan
