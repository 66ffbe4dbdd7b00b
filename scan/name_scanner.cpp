#include "name_scanner.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace scan {

NameScanner::NameScanner(NameConsumer consumer) : m_consumer(std::move(consumer)) {
  reset();
}

void NameScanner::reset() {
  // Zero bytes are not NameBytes, so a walk near the start of the stream stops
  // where the stream begins.
  std::fill_n(m_buffer.begin(), HistorySize, 0);
  ChunkCount = 0;
  m_chunkStart = 0;
  CandidateStep = 0;
  DotPos = 0;
}

NameScanner::Check NameScanner::CheckCandidate(const unsigned char* dot,
                                               const unsigned char* end) {
  // Three Letters, then a byte that is not one; a fourth Letter means the
  // extension is too long.
  for (int step = 1; step <= 4; ++step) {
    if (dot + step == end) return Check::NeedMore;
    if (Letter(dot[step]) != (step < 4)) return Check::NoName;
  }
  return Check::Name;
}

void NameScanner::WalkBackName(const unsigned char* dot) {
  // The dot and the Letters are NameBytes; walk back over the bytes before the
  // dot, at most 95 of them. History guarantees they are all in m_buffer.
  const unsigned char* const limit = dot - (kMaxNameLength - 4);
  const unsigned char* first = dot;
  while (first > limit && NameByte(first[-1])) --first;
  const std::size_t length = static_cast<std::size_t>(dot + 4 - first);
  if (length < kMinNameLength) return;
  const auto* chunk = m_buffer.data() + HistorySize;
  const std::uint64_t offset = m_chunkStart + static_cast<std::uint64_t>(first - chunk);
  m_consumer(std::string_view(reinterpret_cast<const char*>(first), length), offset);
}

void NameScanner::scanChunk(std::size_t count) {
  ChunkCount = std::min(count, ChunkSize);
  unsigned char* const chunk = m_buffer.data() + HistorySize;
  const unsigned char* const end = chunk + ChunkCount;

  // A candidate left open by the previous chunk has its dot in History: check
  // it again from there, now that the bytes after it are at hand.
  const unsigned char* p = CandidateStep != 0 ? m_buffer.data() + DotPos : chunk;
  CandidateStep = 0;

  while (p < end) {
    // Jump to the next dot; nothing else can start a name.
    const auto* dot = static_cast<const unsigned char*>(
        std::memchr(p, '.', static_cast<std::size_t>(end - p)));
    if (dot == nullptr) break;
    switch (CheckCandidate(dot, end)) {
      case Check::Name:
        WalkBackName(dot);
        break;
      case Check::NeedMore:
        // Only Letters follow this dot up to the chunk's end, so it is the
        // last dot of the chunk: keep it open for the next one.
        CandidateStep = static_cast<int>(end - dot);
        DotPos = static_cast<std::size_t>(dot - m_buffer.data());
        break;
      case Check::NoName:
        break;
    }
    // A dot inside a failed candidate, or a dot that terminates a name,
    // starts a check of its own.
    p = dot + 1;
  }

  // Keep the last HistorySize bytes of the stream in front of the next chunk.
  std::memmove(m_buffer.data(), m_buffer.data() + ChunkCount, HistorySize);
  if (CandidateStep != 0) DotPos -= ChunkCount;
  m_chunkStart += ChunkCount;
}

void NameScanner::feed(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const std::size_t n = std::min(size, ChunkSize);
    std::memcpy(chunkBuffer(), bytes, n);
    scanChunk(n);
    bytes += n;
    size -= n;
  }
}

void NameScanner::finish() {
  // A candidate cut off by the end of the stream has no terminating byte.
  CandidateStep = 0;
}

}  // namespace scan
