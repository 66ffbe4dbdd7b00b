#include "found_names.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// FoundNames against a plain set, over names of every length from 0 to 120
// (around the word sizes its hash and comparison work in) drawn from a small
// alphabet, so that repeats and near-misses that differ in one byte or only in
// case are frequent, through several growths of its table and a clear().
TEST(FoundNames, AgreesWithAPlainSetAndKeepsTheOrder) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<std::size_t> length(0, 120);
  std::uniform_int_distribution<int> letter(0, 3);
  scan::FoundNames found;
  for (int round = 0; round < 2; ++round) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> order;
    std::string previous;
    for (int i = 0; i < 60000; ++i) {
      // Short names repeat by chance; long ones repeat as copies of earlier
      // names or of the one just before, some with one byte changed or cut
      // short by one.
      std::string name;
      if (!order.empty() && i % 3 == 0) {
        name = i % 9 == 0 ? previous : order[rng() % order.size()];
        if (!name.empty() && i % 2 == 0) name[rng() % name.size()] ^= 0x20;
        if (!name.empty() && i % 5 == 0) name.pop_back();
      } else {
        name.resize(length(rng) % (i % 5 == 0 ? 121 : 8));
        for (char& c : name) c = "aAb."[letter(rng)];
      }
      const bool isNew = seen.insert(name).second;
      if (isNew) order.push_back(name);
      ASSERT_EQ(found.AddFoundName(name), isNew) << "name " << name;
      previous = name;
    }
    ASSERT_EQ(found.FoundCount(), order.size());
    ASSERT_EQ(std::vector<std::string>(found.names().begin(), found.names().end()), order);
    found.clear();
    EXPECT_EQ(found.FoundCount(), 0u);
  }
}

// Two different names of each length that share a hash, found by search:
// the table must tell them apart by their bytes, in each way it compares
// them (below 4 bytes, 4 to 7, whole words and the overlapping last word),
// and keep both through the growth of the table. The names differ anywhere,
// or only in their first or their last three bytes.
TEST(FoundNames, TellsApartNamesWithTheSameHash) {
  std::mt19937 rng(7);
  for (std::size_t length : {3u, 6u, 7u, 8u, 9u, 20u, 99u}) {
    for (const std::size_t from : {std::size_t{0}, length - 3}) {
      for (const std::size_t to : {length, std::size_t{3}}) {
        if (from != 0 && to != length) continue;
        std::string name(length, '\0');
        for (char& c : name) c = static_cast<char>(0x20 + rng() % 0x5B);
        std::unordered_map<std::uint32_t, std::string> byHash;
        std::string first, second;
        for (int tries = 0; second.empty(); ++tries) {
          // Some 80 000 tries, by the birthday bound of a 32-bit hash.
          ASSERT_LT(tries, 4000000) << "no two names share a hash: length " << length << " bytes "
                                    << from << " to " << to;
          for (std::size_t i = from; i < to; ++i) name[i] = static_cast<char>(rng());
          const auto [it, isNew] = byHash.emplace(scan::NameHash(name), name);
          if (!isNew && it->second != name) {
            first = it->second;
            second = name;
          }
        }
        scan::FoundNames found;
        EXPECT_TRUE(found.AddFoundName(first)) << length;
        EXPECT_TRUE(found.AddFoundName(second)) << length;
        for (int i = 0; i < 5000; ++i) found.AddFoundName("filler" + std::to_string(i));
        EXPECT_FALSE(found.AddFoundName(first)) << length;
        EXPECT_FALSE(found.AddFoundName(second)) << length;
        EXPECT_EQ(found.names()[0], first);
        EXPECT_EQ(found.names()[1], second);
      }
    }
  }
}

}  // namespace
