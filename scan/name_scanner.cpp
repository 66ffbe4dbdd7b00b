#include "name_scanner.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define ZEMBREL_X86_SEARCH 1
#include <immintrin.h>
#endif

namespace scan {

namespace {

#if defined(ZEMBREL_X86_SEARCH)
// Each vector search is compiled for its own instruction set and chosen at
// run time, so the program runs on any x86-64 processor.
#define ZEMBREL_AVX2 __attribute__((target("avx2")))
#define ZEMBREL_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))

// The vector searches decide a dot only when its four following bytes are in
// the chunk, so they stop this many bytes before its end.
constexpr std::size_t kLookahead = 4;

ZEMBREL_AVX2 inline __m256i load32(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Returns 0xFF in every lane whose byte is a dot.
ZEMBREL_AVX2 inline __m256i dotLanes(const unsigned char* p) {
  return _mm256_cmpeq_epi8(load32(p), _mm256_set1_epi8('.'));
}

// Returns 0xFF in every lane whose byte is a Letter: adding 0x3F moves 0x41 to
// 0x7A onto -128 to -71, the only bytes then below -70 as signed values.
ZEMBREL_AVX2 inline __m256i letterLanes(const unsigned char* p) {
  return _mm256_cmpgt_epi8(_mm256_set1_epi8(-70),
                           _mm256_add_epi8(load32(p), _mm256_set1_epi8(0x3F)));
}

// Returns 0xFF in every lane whose byte is a NameByte: adding 0x50 moves 0x30
// to 0x7A onto -128 to -54; space and dot are compared one by one.
ZEMBREL_AVX2 inline __m256i nameByteLanes(const unsigned char* p) {
  const __m256i bytes = load32(p);
  const __m256i range = _mm256_cmpgt_epi8(_mm256_set1_epi8(-53),
                                          _mm256_add_epi8(bytes, _mm256_set1_epi8(0x50)));
  return _mm256_or_si256(range, _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')),
                                                _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('.'))));
}

// Returns the first byte of the run of NameBytes that ends at `dot`, at most
// 95 bytes before it, 32 bytes at a time. Reads the 96 bytes before `dot`.
ZEMBREL_AVX2 inline const unsigned char* nameStart(const unsigned char* dot) {
  const unsigned char* const limit = dot - (kMaxNameLength - 4);
  for (std::size_t back = 32; back <= 96; back += 32) {
    const unsigned char* const block = dot - back;
    const auto stops = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(nameByteLanes(block)));
    // The last byte that is not a NameByte ends the run.
    if (stops != 0) return std::max(block + 32 - std::countl_zero(stops), limit);
  }
  return limit;
}

// Calls `onName(first, dot)` for each dot marked in `bits`, lowest first, so
// that the names go out in the order of their dots.
template <typename OnName>
ZEMBREL_AVX2 inline void handOver(const unsigned char* block, std::uint64_t bits, OnName& onName) {
  for (; bits != 0; bits &= bits - 1) {
    const unsigned char* const dot = block + std::countr_zero(bits);
    onName(nameStart(dot), dot);
  }
}

// Returns a bit for every byte of the 32 at `p` that is a dot followed by
// three Letters and a byte that is not one: the end of a name, complete.
ZEMBREL_AVX2 inline std::uint64_t extensionBits32(const unsigned char* p) {
  __m256i hit = _mm256_and_si256(dotLanes(p), letterLanes(p + 1));
  hit = _mm256_and_si256(hit, letterLanes(p + 2));
  hit = _mm256_and_si256(hit, letterLanes(p + 3));
  hit = _mm256_andnot_si256(letterLanes(p + 4), hit);
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(hit));
}

// Offsets, from where a search starts, of the stretches that hold a dot. A
// search starts at most four bytes before the chunk, so a chunk has room.
using DottedStretches = std::array<std::uint16_t, ChunkSize / 128 + 2>;

// Hands over every name whose dot lies in whole 64-byte blocks from `p` on
// that end at least kLookahead bytes before `end`; returns where it stopped.
//
// Two passes: the first notes which 128-byte stretches hold a dot, without a
// branch on the data (a branch per stretch is mispredicted on nearly every
// stretch with a dot, which in binaries is one in five); the second checks
// those stretches whole, in order.
template <typename OnName>
ZEMBREL_AVX2 const unsigned char* searchAvx2(const unsigned char* p, const unsigned char* end,
                                             OnName& onName) {
  DottedStretches dotted;
  std::size_t count = 0;
  const unsigned char* q = p;
  for (; static_cast<std::size_t>(end - q) >= 128 + kLookahead; q += 128) {
    const __m256i dots = _mm256_or_si256(_mm256_or_si256(dotLanes(q), dotLanes(q + 32)),
                                         _mm256_or_si256(dotLanes(q + 64), dotLanes(q + 96)));
    dotted[count] = static_cast<std::uint16_t>(q - p);
    count += _mm256_testz_si256(dots, dots) ? 0u : 1u;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* const stretch = p + dotted[i];
    handOver(stretch, extensionBits32(stretch) | extensionBits32(stretch + 32) << 32, onName);
    handOver(stretch + 64, extensionBits32(stretch + 64) | extensionBits32(stretch + 96) << 32,
             onName);
  }
  for (p = q; static_cast<std::size_t>(end - p) >= 64 + kLookahead; p += 64) {
    handOver(p, extensionBits32(p) | extensionBits32(p + 32) << 32, onName);
  }
  return p;
}

ZEMBREL_AVX512 inline __m512i load64(const unsigned char* p) { return _mm512_loadu_si512(p); }

// Returns a bit for every dot among the 64 bytes at `p`.
ZEMBREL_AVX512 inline __mmask64 dotMask(const unsigned char* p) {
  return _mm512_cmpeq_epi8_mask(load64(p), _mm512_set1_epi8('.'));
}

// Keeps the bits of `mask` whose byte at `p` is a Letter, or with `letter`
// false, is not one (the same shift as letterLanes).
ZEMBREL_AVX512 inline __mmask64 whereLetter(__mmask64 mask, const unsigned char* p, bool letter) {
  const __m512i shifted = _mm512_add_epi8(load64(p), _mm512_set1_epi8(0x3F));
  const __m512i bound = _mm512_set1_epi8(-70);
  return letter ? _mm512_mask_cmplt_epi8_mask(mask, shifted, bound)
                : _mm512_mask_cmpge_epi8_mask(mask, shifted, bound);
}

// Narrows the dots of the 64 bytes at `p` to those that end a name.
ZEMBREL_AVX512 inline std::uint64_t extensionBits64(const unsigned char* p, __mmask64 dots) {
  dots = whereLetter(dots, p + 1, true);
  dots = whereLetter(dots, p + 2, true);
  dots = whereLetter(dots, p + 3, true);
  return _cvtmask64_u64(whereLetter(dots, p + 4, false));
}

// searchAvx2 with masks and twice the stretch: in the first pass 256 bytes
// cost four loads, four compares and one test, and the dots found are kept
// for the second.
template <typename OnName>
ZEMBREL_AVX512 const unsigned char* searchAvx512(const unsigned char* p, const unsigned char* end,
                                                 OnName& onName) {
  struct Dotted {
    const unsigned char* stretch;
    __mmask64 dots[4];
  };
  std::array<Dotted, ChunkSize / 256 + 2> dotted;
  std::size_t count = 0;
  const unsigned char* q = p;
  for (; static_cast<std::size_t>(end - q) >= 256 + kLookahead; q += 256) {
    Dotted& entry = dotted[count];
    entry = {q, {dotMask(q), dotMask(q + 64), dotMask(q + 128), dotMask(q + 192)}};
    count += _kortestz_mask64_u8(_kor_mask64(entry.dots[0], entry.dots[1]),
                                 _kor_mask64(entry.dots[2], entry.dots[3]))
                 ? 0u
                 : 1u;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Dotted& entry = dotted[i];
    std::uint64_t names[4];
    for (int b = 0; b < 4; ++b) names[b] = extensionBits64(entry.stretch + 64 * b, entry.dots[b]);
    // Few dots end a name: one test passes over all four blocks.
    if ((names[0] | names[1] | names[2] | names[3]) != 0) {
      for (int b = 0; b < 4; ++b) handOver(entry.stretch + 64 * b, names[b], onName);
    }
  }
  for (p = q; static_cast<std::size_t>(end - p) >= 64 + kLookahead; p += 64) {
    handOver(p, extensionBits64(p, dotMask(p)), onName);
  }
  return p;
}
#endif

}  // namespace

SearchIsa bestSearchIsa() {
#if defined(ZEMBREL_X86_SEARCH)
  static const SearchIsa best = __builtin_cpu_supports("avx512bw") ? SearchIsa::Avx512
                                : __builtin_cpu_supports("avx2")   ? SearchIsa::Avx2
                                                                   : SearchIsa::Portable;
  return best;
#else
  return SearchIsa::Portable;
#endif
}

NameScanner::NameScanner(NameConsumer consumer, ScanOptions options)
    : m_consumer(std::move(consumer)), m_options(options), m_isa(bestSearchIsa()) {
  reset();
}

void NameScanner::setSearchIsa(SearchIsa isa) { m_isa = std::min(isa, bestSearchIsa()); }

void NameScanner::reset() {
  // Zero bytes are not NameBytes, so a walk near the start of the stream stops
  // where the stream begins.
  std::fill_n(m_buffer.begin() + kChunkOffset - HistorySize, HistorySize, 0);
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
  HandOverName(first, dot);
}

void NameScanner::HandOverName(const unsigned char* first, const unsigned char* dot) {
  const std::size_t length = static_cast<std::size_t>(dot + 4 - first);
  if (length < kMinNameLength) return;
  const auto* chunk = m_buffer.data() + kChunkOffset;
  const std::uint64_t offset = m_chunkStart + static_cast<std::uint64_t>(first - chunk);
  m_consumer(std::string_view(reinterpret_cast<const char*>(first), length), offset,
             Encoding::Ascii);
}

const unsigned char* NameScanner::searchVectors(const unsigned char* p, const unsigned char* end) {
#if defined(ZEMBREL_X86_SEARCH)
  // Every dot the vector searches pass has its candidate in the buffer: one
  // in the chunk, or the one kept open in History, at most four bytes before
  // the chunk. So the 96 bytes that nameStart() reads lie in m_buffer too.
  static_assert(kChunkOffset >= 4 + 96, "nameStart() reads 96 bytes before a dot");
  auto onName = [this](const unsigned char* first, const unsigned char* dot) {
    HandOverName(first, dot);
  };
  switch (m_isa) {
    case SearchIsa::Avx512:
      return searchAvx512(p, end, onName);
    case SearchIsa::Avx2:
      return searchAvx2(p, end, onName);
    case SearchIsa::Portable:
      break;
  }
#endif
  static_cast<void>(end);
  return p;
}

void NameScanner::scanChunk(std::size_t count) {
  ChunkCount = std::min(count, ChunkSize);
  unsigned char* const chunk = m_buffer.data() + kChunkOffset;
  const unsigned char* const end = chunk + ChunkCount;

  // A candidate left open by the previous chunk has its dot in History: check
  // it again from there, now that the bytes after it are at hand. Only
  // Letters stand between it and the chunk, so no other dot is passed twice.
  const unsigned char* p = CandidateStep != 0 ? m_buffer.data() + DotPos : chunk;
  CandidateStep = 0;

  // Whole blocks go to a vector search; what it leaves (all of the chunk
  // without one) is searched dot by dot, and there a candidate may run past
  // the chunk's end.
  p = searchVectors(p, end);
  while (p < end) {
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
  std::memmove(m_buffer.data() + kChunkOffset - HistorySize, end - HistorySize, HistorySize);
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
