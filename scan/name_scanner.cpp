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

// The vector searches decide a dot only when the bytes that follow it up to
// its terminator are in the chunk, so they stop this many bytes before its
// end: four for a byte name, nine for a UTF-16LE one.
template <bool kWide>
constexpr std::size_t kLookahead = kWide ? 9 : 4;

ZEMBREL_AVX2 inline __m256i load32(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Returns 0xFF in every lane whose byte is a dot.
ZEMBREL_AVX2 inline __m256i dotLanes(const unsigned char* p) {
  return _mm256_cmpeq_epi8(load32(p), _mm256_set1_epi8('.'));
}

// Returns 0xFF in every lane whose byte is zero.
ZEMBREL_AVX2 inline __m256i zeroLanes(const unsigned char* p) {
  return _mm256_cmpeq_epi8(load32(p), _mm256_setzero_si256());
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
  const __m256i range =
      _mm256_cmpgt_epi8(_mm256_set1_epi8(-53), _mm256_add_epi8(bytes, _mm256_set1_epi8(0x50)));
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

// Returns the first byte of the run of NameByte units that ends at `dot`, at
// most 95 units before it, 16 units at a time. Reads the 192 bytes before
// `dot`.
ZEMBREL_AVX2 inline const unsigned char* wideNameStart(const unsigned char* dot) {
  const unsigned char* const limit = dot - 2 * (kMaxNameLength - 4);
  for (std::size_t back = 32; back <= 192; back += 32) {
    const unsigned char* const block = dot - back;
    // The units end at the dot, so they start on the block's even lanes.
    const auto units = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(nameByteLanes(block), zeroLanes(block + 1))));
    const std::uint32_t stops = ~units & 0x55555555u;
    // The last unit that is not a NameByte unit ends the run.
    if (stops != 0) return std::max(block + 33 - std::countl_zero(stops), limit);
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

// handOver for the dots of both kinds, still in the order of their dots:
// `wides` marks the dots of UTF-16LE names, which `onWide` takes.
template <typename OnName, typename OnWide>
ZEMBREL_AVX2 inline void handOverBoth(const unsigned char* block, std::uint64_t names,
                                      std::uint64_t wides, OnName& onName, OnWide& onWide) {
  if (wides == 0) return handOver(block, names, onName);
  for (std::uint64_t bits = names | wides; bits != 0; bits &= bits - 1) {
    const int at = std::countr_zero(bits);
    const unsigned char* const dot = block + at;
    if ((wides >> at) & 1) {
      onWide(wideNameStart(dot), dot);
    } else {
      onName(nameStart(dot), dot);
    }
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

// Returns 0xFF in every lane of the 32 at `p` that holds a dot followed by a
// zero and a Letter: the first three bytes of a UTF-16LE name's end.
ZEMBREL_AVX2 inline __m256i wideStartLanes(const unsigned char* p) {
  return _mm256_and_si256(_mm256_and_si256(dotLanes(p), zeroLanes(p + 1)), letterLanes(p + 2));
}

// Returns a bit for every byte of the 32 at `p` that is a dot unit followed
// by three Letter units and a whole unit that is not one; `starts` is
// wideStartLanes(p).
ZEMBREL_AVX2 inline std::uint64_t wideBits32(const unsigned char* p, __m256i starts) {
  __m256i hit = _mm256_and_si256(starts, zeroLanes(p + 3));
  for (int unit = 2; unit <= 3; ++unit) {
    hit = _mm256_and_si256(hit, letterLanes(p + 2 * unit));
    hit = _mm256_and_si256(hit, zeroLanes(p + 2 * unit + 1));
  }
  hit = _mm256_andnot_si256(_mm256_and_si256(letterLanes(p + 8), zeroLanes(p + 9)), hit);
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(hit));
}

// Hands over the names whose dots lie in the 64 bytes at `block`, UTF-16LE
// names too with `kWide`.
template <bool kWide, typename OnName, typename OnWide>
ZEMBREL_AVX2 inline void checkBlock(const unsigned char* block, OnName& onName, OnWide& onWide) {
  const std::uint64_t names = extensionBits32(block) | extensionBits32(block + 32) << 32;
  if constexpr (kWide) {
    // The rest of a UTF-16LE name is looked for only where one may start,
    // which is rare.
    const __m256i low = wideStartLanes(block);
    const __m256i high = wideStartLanes(block + 32);
    const __m256i any = _mm256_or_si256(low, high);
    std::uint64_t wides = 0;
    if (!_mm256_testz_si256(any, any)) {
      wides = wideBits32(block, low) | wideBits32(block + 32, high) << 32;
    }
    handOverBoth(block, names, wides, onName, onWide);
  } else {
    static_cast<void>(onWide);
    handOver(block, names, onName);
  }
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
// those stretches whole, in order, for byte names and, with `kWide`, for
// UTF-16LE names too: both kinds start at a dot, so the first pass serves
// both.
template <bool kWide, typename OnName, typename OnWide>
ZEMBREL_AVX2 const unsigned char* searchAvx2(const unsigned char* p, const unsigned char* end,
                                             OnName& onName, OnWide& onWide) {
  constexpr std::size_t kAhead = kLookahead<kWide>;
  DottedStretches dotted;
  std::size_t count = 0;
  const unsigned char* q = p;
  for (; static_cast<std::size_t>(end - q) >= 128 + kAhead; q += 128) {
    const __m256i dots = _mm256_or_si256(_mm256_or_si256(dotLanes(q), dotLanes(q + 32)),
                                         _mm256_or_si256(dotLanes(q + 64), dotLanes(q + 96)));
    dotted[count] = static_cast<std::uint16_t>(q - p);
    count += _mm256_testz_si256(dots, dots) ? 0u : 1u;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* const stretch = p + dotted[i];
    checkBlock<kWide>(stretch, onName, onWide);
    checkBlock<kWide>(stretch + 64, onName, onWide);
  }
  for (p = q; static_cast<std::size_t>(end - p) >= 64 + kAhead; p += 64) {
    checkBlock<kWide>(p, onName, onWide);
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

// Keeps the bits of `mask` whose byte at `p` is zero.
ZEMBREL_AVX512 inline __mmask64 whereZero(__mmask64 mask, const unsigned char* p) {
  const __m512i bytes = load64(p);
  return _mm512_mask_testn_epi8_mask(mask, bytes, bytes);
}

// Narrows the dots of the 64 bytes at `p` to those followed by a zero and a
// Letter: the first three bytes of a UTF-16LE name's end.
ZEMBREL_AVX512 inline __mmask64 wideStarts64(const unsigned char* p, __mmask64 dots) {
  return whereLetter(whereZero(dots, p + 1), p + 2, true);
}

// Narrows wideStarts64() to the dot units of UTF-16LE names: three Letter
// units follow, then a whole unit that is not one.
ZEMBREL_AVX512 inline std::uint64_t wideBits64(const unsigned char* p, __mmask64 starts) {
  starts = whereZero(starts, p + 3);
  for (int unit = 2; unit <= 3; ++unit) {
    starts = whereLetter(starts, p + 2 * unit, true);
    starts = whereZero(starts, p + 2 * unit + 1);
  }
  const __mmask64 longer = whereZero(whereLetter(starts, p + 8, true), p + 9);
  return _cvtmask64_u64(starts) & ~_cvtmask64_u64(longer);
}

// searchAvx2 with masks and twice the stretch: in the first pass 256 bytes
// cost four loads, four compares and one test, and the dots found are kept
// for the second.
template <bool kWide, typename OnName, typename OnWide>
ZEMBREL_AVX512 const unsigned char* searchAvx512(const unsigned char* p, const unsigned char* end,
                                                 OnName& onName, OnWide& onWide) {
  constexpr std::size_t kAhead = kLookahead<kWide>;
  struct Dotted {
    const unsigned char* stretch;
    __mmask64 dots[4];
  };
  std::array<Dotted, ChunkSize / 256 + 2> dotted;
  std::size_t count = 0;
  const unsigned char* q = p;
  for (; static_cast<std::size_t>(end - q) >= 256 + kAhead; q += 256) {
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
    if constexpr (kWide) {
      // A dot, a zero and a Letter are rare (one in 15 KB of binaries, hardly
      // any in text): only then is the rest of a UTF-16LE name looked for.
      __mmask64 starts[4];
      for (int b = 0; b < 4; ++b) starts[b] = wideStarts64(entry.stretch + 64 * b, entry.dots[b]);
      std::uint64_t wides[4] = {0, 0, 0, 0};
      if (!_kortestz_mask64_u8(_kor_mask64(starts[0], starts[1]),
                               _kor_mask64(starts[2], starts[3]))) {
        for (int b = 0; b < 4; ++b) wides[b] = wideBits64(entry.stretch + 64 * b, starts[b]);
      }
      if ((names[0] | names[1] | names[2] | names[3] | wides[0] | wides[1] | wides[2] | wides[3]) !=
          0) {
        for (int b = 0; b < 4; ++b)
          handOverBoth(entry.stretch + 64 * b, names[b], wides[b], onName, onWide);
      }
    } else {
      // Few dots end a name: one test passes over all four blocks.
      if ((names[0] | names[1] | names[2] | names[3]) != 0) {
        for (int b = 0; b < 4; ++b) handOver(entry.stretch + 64 * b, names[b], onName);
      }
    }
  }
  for (p = q; static_cast<std::size_t>(end - p) >= 64 + kAhead; p += 64) {
    const __mmask64 dots = dotMask(p);
    if constexpr (kWide) {
      handOverBoth(p, extensionBits64(p, dots), wideBits64(p, wideStarts64(p, dots)), onName,
                   onWide);
    } else {
      handOver(p, extensionBits64(p, dots), onName);
    }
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
    : m_consumer(std::move(consumer)), m_options(std::move(options)), m_isa(bestSearchIsa()) {
  for (std::size_t b = 0; b < m_nameBytes.size(); ++b)
    m_nameBytes[b] = NameByte(static_cast<unsigned char>(b));
  for (const char c : m_options.nameBytes) {
    const auto b = static_cast<unsigned char>(c);
    if (!isAllowedExtraNameByte(b) || m_nameBytes[b]) continue;
    m_nameBytes[b] = true;
    m_extraNameBytes = true;
  }
  reset();
}

void NameScanner::setSearchIsa(SearchIsa isa) { m_isa = std::min(isa, bestSearchIsa()); }

void NameScanner::reset() {
  // Zero bytes are not NameBytes, so a walk near the start of the stream stops
  // where the stream begins.
  std::fill_n(m_buffer.begin(), kChunkOffset, 0);
  ChunkCount = 0;
  m_chunkStart = 0;
  CandidateStep = 0;
  DotPos = 0;
}

NameScanner::Check NameScanner::CheckCandidate(const unsigned char* dot, const unsigned char* end) {
  // Three Letters, then a byte that is not one; a fourth Letter means the
  // extension is too long.
  for (int step = 1; step <= 4; ++step) {
    if (dot + step == end) return Check::NeedMore;
    if (Letter(dot[step]) != (step < 4)) return Check::NoName;
  }
  return Check::Name;
}

NameScanner::Check NameScanner::CheckWideCandidate(const unsigned char* dot,
                                                   const unsigned char* end) {
  // The dot unit's zero byte, then three Letter units, each byte decided as
  // soon as it is at hand.
  for (int at = 1; at <= 7; ++at) {
    if (dot + at == end) return Check::NeedMore;
    if (at % 2 == 1 ? dot[at] != 0 : !Letter(dot[at])) return Check::NoName;
  }
  // Then a whole unit that is not a Letter unit; half a unit decides nothing.
  if (end - dot < 10) return Check::NeedMore;
  return Letter(dot[8]) && dot[9] == 0 ? Check::NoName : Check::Name;
}

template <bool kExtra>
void NameScanner::WalkBackName(const unsigned char* dot) {
  // The dot and the Letters are NameBytes; walk back over the bytes before the
  // dot, at most 95 of them. History guarantees they are all in m_buffer.
  const unsigned char* const limit = dot - (kMaxNameLength - 4);
  const unsigned char* first = dot;
  while (first > limit && NameByte(first[-1])) --first;
  if constexpr (kExtra) first = extendNameStart(first, dot);
  HandOverName(first, dot);
}

template <bool kExtra>
void NameScanner::WalkBackWideName(const unsigned char* dot) {
  // The same walk over units: at most 95 of them, 190 bytes, which History
  // holds in front of the chunk with wide.
  const unsigned char* const limit = dot - 2 * (kMaxNameLength - 4);
  const unsigned char* first = dot;
  while (first > limit && first[-1] == 0 && NameByte(first[-2])) first -= 2;
  if constexpr (kExtra) first = extendWideNameStart(first, dot);
  HandOverWideName(first, dot);
}

// The extra NameBytes only add to the fixed ones, so a run of NameBytes with
// them holds the run without them: the walk goes on from where that one
// stopped, one byte at a time, and the vector searches keep their fixed
// classes.
const unsigned char* NameScanner::extendNameStart(const unsigned char* first,
                                                  const unsigned char* dot) const {
  const unsigned char* const limit = dot - (kMaxNameLength - 4);
  while (first > limit && m_nameBytes[first[-1]]) --first;
  return first;
}

const unsigned char* NameScanner::extendWideNameStart(const unsigned char* first,
                                                      const unsigned char* dot) const {
  const unsigned char* const limit = dot - 2 * (kMaxNameLength - 4);
  while (first > limit && first[-1] == 0 && m_nameBytes[first[-2]]) first -= 2;
  return first;
}

void NameScanner::HandOverWideName(const unsigned char* first, const unsigned char* dot) {
  const std::size_t length = static_cast<std::size_t>(dot - first) / 2 + 4;
  if (length < kMinNameLength) return;
  // The name's characters are every other byte: gather them.
  std::array<char, kMaxNameLength> text;
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(first[2 * i]);
  const auto* chunk = m_buffer.data() + kChunkOffset;
  const std::uint64_t offset = m_chunkStart + static_cast<std::uint64_t>(first - chunk);
  m_consumer(std::string_view(text.data(), length), offset, Encoding::Utf16le);
}

void NameScanner::HandOverName(const unsigned char* first, const unsigned char* dot) {
  const std::size_t length = static_cast<std::size_t>(dot + 4 - first);
  if (length < kMinNameLength) return;
  const auto* chunk = m_buffer.data() + kChunkOffset;
  const std::uint64_t offset = m_chunkStart + static_cast<std::uint64_t>(first - chunk);
  m_consumer(std::string_view(reinterpret_cast<const char*>(first), length), offset,
             Encoding::Ascii);
}

template <bool kWide, bool kExtra>
const unsigned char* NameScanner::searchVectors(const unsigned char* p, const unsigned char* end) {
#if defined(ZEMBREL_X86_SEARCH)
  // Every dot the vector searches pass has its candidate in the buffer: one
  // in the chunk, or the one kept open in History, at most four bytes (nine
  // with wide) before the chunk. So the 96 bytes that nameStart() and the
  // 192 that wideNameStart() read before it lie in m_buffer too.
  static_assert(kChunkOffset >= 4 + 96, "nameStart() reads 96 bytes before a dot");
  static_assert(kChunkOffset >= 9 + 192, "wideNameStart() reads 192 bytes before a dot");
  auto onName = [this](const unsigned char* first, const unsigned char* dot) {
    if constexpr (kExtra) first = extendNameStart(first, dot);
    HandOverName(first, dot);
  };
  auto onWide = [this](const unsigned char* first, const unsigned char* dot) {
    if constexpr (kExtra) first = extendWideNameStart(first, dot);
    HandOverWideName(first, dot);
  };
  switch (m_isa) {
    case SearchIsa::Avx512:
      return searchAvx512<kWide>(p, end, onName, onWide);
    case SearchIsa::Avx2:
      return searchAvx2<kWide>(p, end, onName, onWide);
    case SearchIsa::Portable:
      break;
  }
#endif
  static_cast<void>(end);
  return p;
}

void NameScanner::scanChunk(std::size_t count) {
  // Four copies of the scan, so that the default one carries nothing of the
  // UTF-16LE search or of the extra NameBytes.
  if (m_options.wide) {
    if (m_extraNameBytes) {
      scanChunkAs<true, true>(count);
    } else {
      scanChunkAs<true, false>(count);
    }
  } else if (m_extraNameBytes) {
    scanChunkAs<false, true>(count);
  } else {
    scanChunkAs<false, false>(count);
  }
}

template <bool kWide, bool kExtra>
void NameScanner::scanChunkAs(std::size_t count) {
  ChunkCount = std::min(count, ChunkSize);
  unsigned char* const chunk = m_buffer.data() + kChunkOffset;
  const unsigned char* const end = chunk + ChunkCount;

  // A candidate left open by the previous chunk has its dot in History: check
  // it again from there, now that the bytes after it are at hand. Nothing
  // after it was handed over, so no name is handed over twice.
  const unsigned char* p = CandidateStep != 0 ? m_buffer.data() + DotPos : chunk;
  CandidateStep = 0;

  // Whole blocks go to a vector search; what it leaves (all of the chunk
  // without one) is searched dot by dot, and there a candidate may run past
  // the chunk's end.
  p = searchVectors<kWide, kExtra>(p, end);
  while (p < end) {
    const auto* dot =
        static_cast<const unsigned char*>(std::memchr(p, '.', static_cast<std::size_t>(end - p)));
    if (dot == nullptr) break;
    // A zero byte after the dot can only start a UTF-16LE name, anything
    // else only a byte name.
    const bool wide = kWide && dot + 1 < end && dot[1] == 0;
    const Check check = wide ? CheckWideCandidate(dot, end) : CheckCandidate(dot, end);
    if (check == Check::NeedMore) {
      // Keep this dot open for the next chunk and stop: the dots after it
      // (a byte name has none, a UTF-16LE one may have its terminator's) go
      // out after it, so they wait too.
      CandidateStep = static_cast<int>(end - dot);
      DotPos = static_cast<std::size_t>(dot - m_buffer.data());
      break;
    }
    if (check == Check::Name) {
      if (wide) {
        WalkBackWideName<kExtra>(dot);
      } else {
        WalkBackName<kExtra>(dot);
      }
    }
    // A dot inside a failed candidate, or a dot that terminates a name,
    // starts a check of its own.
    p = dot + 1;
  }

  // Keep the last bytes of the stream in front of the next chunk.
  constexpr std::size_t kKept = kWide ? kWideHistorySize : HistorySize;
  std::memmove(chunk - kKept, end - kKept, kKept);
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
