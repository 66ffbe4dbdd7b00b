#include "found_names.h"

#include <algorithm>
#include <cstring>

namespace scan {

namespace {

// Names are stored in blocks of this size; a longer name gets one of its own.
constexpr std::size_t kNameBlockSize = 64 * 1024;
// The table starts with this many slots and is kept at most three quarters
// full: hits take two probes on average, and the table stays small.
constexpr std::size_t kInitialSlots = 1024;

std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint64_t load32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Returns true when the `n` bytes at `a` and `b` are the same, word by word
// like NameHash(); a call to memcmp would cost more than the comparison.
[[gnu::always_inline]] inline bool sameBytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (load64(a + i) != load64(b + i)) return false;
    }
    return load64(a + n - 8) == load64(b + n - 8);
  }
  if (n >= 4) return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
  return std::memcmp(a, b, n) == 0;
}

// Multiplies and folds over 8-byte words, the last word overlapping the one
// before, so that no byte is read one by one. Inlined into the table's hot
// path; NameHash() is the same for tests.
[[gnu::always_inline]] inline std::uint32_t hashName(std::string_view text) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::uint64_t h = n * kMul;
  const auto mix = [&](std::uint64_t word) {
    h = (h ^ word) * kMul;
    h ^= h >> 32;
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) mix(load64(p + i));
    mix(load64(p + n - 8));
  } else if (n >= 4) {
    mix(load32(p) | load32(p + n - 4) << 32);
  } else {
    for (std::size_t i = 0; i < n; ++i) mix(static_cast<unsigned char>(p[i]));
  }
  // The last word of a name sits high in `h`, where a product spreads it
  // little: fold it down and multiply once more.
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<std::uint32_t>(h >> 32);
}

}  // namespace

std::uint32_t NameHash(std::string_view name) { return hashName(name); }

bool FoundNames::AddFoundName(std::string_view name) {
  // Names come in runs, as a page names the same file again and again: the
  // last one settles a third of all calls on text without the table.
  if (name.size() == m_last.size() && sameBytes(name.data(), m_last.data(), name.size())) {
    return false;
  }
  if (m_slots.empty()) m_slots.resize(kInitialSlots);
  const std::uint32_t hash = hashName(name);
  const std::size_t mask = m_slots.size() - 1;
  // Linear probing from the slot the hash picks; the hash and the length
  // settle almost every mismatch without a look at the stored bytes.
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = m_slots[i];
    if (slot.text == nullptr) {
      const std::string_view stored = store(name);
      m_names.push_back(stored);
      m_last = stored;
      slot = {stored.data(), hash, static_cast<std::uint32_t>(stored.size())};
      if (m_names.size() * 4 > m_slots.size() * 3) grow();
      return true;
    }
    if (slot.hash == hash && slot.length == name.size() &&
        sameBytes(slot.text, name.data(), name.size())) {
      m_last = {slot.text, name.size()};
      return false;
    }
  }
}

std::string_view FoundNames::store(std::string_view name) {
  if (m_blockSize - m_blockUsed < name.size()) {
    m_blockSize = std::max(kNameBlockSize, name.size());
    m_blocks.push_back(std::make_unique_for_overwrite<char[]>(m_blockSize));
    m_blockUsed = 0;
  }
  char* const copy = m_blocks.back().get() + m_blockUsed;
  std::memcpy(copy, name.data(), name.size());
  m_blockUsed += name.size();
  return {copy, name.size()};
}

void FoundNames::grow() {
  std::vector<Slot> slots(m_slots.size() * 2);
  const std::size_t mask = slots.size() - 1;
  for (const Slot& slot : m_slots) {
    if (slot.text == nullptr) continue;
    std::size_t i = slot.hash & mask;
    while (slots[i].text != nullptr) i = (i + 1) & mask;
    slots[i] = slot;
  }
  m_slots = std::move(slots);
}

void FoundNames::clear() {
  m_last = {};
  m_names.clear();
  m_slots.clear();
  m_blocks.clear();
  m_blockUsed = 0;
  m_blockSize = 0;
}

}  // namespace scan
