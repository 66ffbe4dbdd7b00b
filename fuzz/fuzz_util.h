#ifndef ZEMBREL_FUZZ_FUZZ_UTIL_H_
#define ZEMBREL_FUZZ_FUZZ_UTIL_H_

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace scan_fuzz {

// Returns the FNV-1a hash of `data`. The fuzzers draw the choices that are
// not bytes of the stream (splits, padding, where a read fails) from it, so
// that a saved input replays exactly.
inline std::uint64_t hashOf(std::string_view data) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : data) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

// Returns the extra NameBytes (ScanOptions::nameBytes) for a scan of `data`,
// whose hash is `hash`: none for half the inputs, else its first one to four
// bytes, whatever they are, so that the bytes a scan must ignore come too.
inline std::string nameBytesOf(std::string_view data, std::uint64_t hash) {
  const std::uint64_t pick = hash >> 56;
  if (pick % 2 == 0) return {};
  return std::string(data.substr(0, 1 + (pick >> 1) % 4));
}

// Aborts, so that libFuzzer saves the input, unless `got` equals `want`;
// first prints both sides up to a little past their first difference.
template <typename T>
void expectSame(const char* what, const std::vector<T>& got, const std::vector<T>& want,
                void (*print)(const char* side, std::size_t index, const T& item)) {
  if (got == want) return;
  std::fprintf(stderr, "%s: %zu items, expected %zu\n", what, got.size(), want.size());
  std::size_t first = 0;
  while (first < got.size() && first < want.size() && got[first] == want[first]) ++first;
  const std::size_t last = first + 5;
  for (std::size_t i = first; i < std::min(got.size(), last); ++i) print("got", i, got[i]);
  for (std::size_t i = first; i < std::min(want.size(), last); ++i) print("expected", i, want[i]);
  std::abort();
}

// Aborts with `message` unless `condition` holds.
inline void check(bool condition, const char* message) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s\n", message);
  std::abort();
}

}  // namespace scan_fuzz

#endif  // ZEMBREL_FUZZ_FUZZ_UTIL_H_
