#ifndef ZEMBREL_SCAN_FOUND_NAMES_H_
#define ZEMBREL_SCAN_FOUND_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace scan {

// Returns the hash under which FoundNames files `name`; public so that tests
// can make names that collide.
std::uint32_t NameHash(std::string_view name);

// The distinct names of one scan in the order found.
//
// Built for the scan's hot path, where most names are repeats: an open-
// addressing table answers "seen before?" mostly with one probe and one
// comparison, and the names sit packed in large blocks instead of one
// allocation each.
class FoundNames {
 public:
  FoundNames() = default;
  FoundNames(const FoundNames&) = delete;
  FoundNames& operator=(const FoundNames&) = delete;

  // Stores `name` unless it is already stored (compared byte by byte).
  // Returns true when it was new.
  bool AddFoundName(std::string_view name);

  // Forgets every name.
  void clear();

  // Returns the number of names stored.
  std::size_t FoundCount() const { return m_names.size(); }

  // Returns the names in the order found; they stay valid until clear().
  const std::vector<std::string_view>& names() const { return m_names; }

 private:
  // A stored name as the table sees it; `text` is null in an empty slot.
  struct Slot {
    const char* text = nullptr;
    std::uint32_t hash = 0;
    std::uint32_t length = 0;
  };

  // Copies `name` into the blocks, which never move, and returns the copy.
  std::string_view store(std::string_view name);
  // Doubles the table and places every stored name again.
  void grow();

  std::vector<std::string_view> m_names;
  // The stored copy of the name of the last call.
  std::string_view m_last;
  std::vector<Slot> m_slots;
  std::vector<std::unique_ptr<char[]>> m_blocks;
  std::size_t m_blockUsed = 0;
  std::size_t m_blockSize = 0;
};

}  // namespace scan

#endif  // ZEMBREL_SCAN_FOUND_NAMES_H_
