#include "name_scanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using scan_test::Found;
using scan_test::RecordingConsumer;
using scan_test::referenceNames;

using namespace std::string_literals;

// Feeds `data` to a fresh scanner in pieces of `piece` bytes.
std::vector<Found> scanInPieces(std::string_view data, std::size_t piece,
                                scan::SearchIsa isa = scan::bestSearchIsa()) {
  RecordingConsumer rec;
  scan::NameScanner scanner(rec.consumer());
  scanner.setSearchIsa(isa);
  for (std::size_t pos = 0; pos < data.size(); pos += piece)
    scanner.feed(data.data() + pos, std::min(piece, data.size() - pos));
  scanner.finish();
  return rec.found;
}

// Every search this processor can run; each must find exactly the same.
std::vector<scan::SearchIsa> searchIsas() {
  std::vector<scan::SearchIsa> isas;
  for (auto isa : {scan::SearchIsa::Portable, scan::SearchIsa::Avx2, scan::SearchIsa::Avx512})
    if (isa <= scan::bestSearchIsa()) isas.push_back(isa);
  return isas;
}

std::vector<std::string> namesOf(const std::vector<Found>& found) {
  std::vector<std::string> names;
  for (const Found& f : found) names.push_back(f.name);
  return names;
}

TEST(ByteClasses, CoverExactlyTheirRanges) {
  for (int b = 0; b < 256; ++b) {
    const auto u = static_cast<unsigned char>(b);
    EXPECT_EQ(scan::Letter(u), b >= 0x41 && b <= 0x7A) << b;
    EXPECT_EQ(scan::NameByte(u), b == 0x20 || b == 0x2E || (b >= 0x30 && b <= 0x7A)) << b;
  }
}

struct EdgeCase {
  const char* label;
  std::string data;
  std::vector<std::string> names;
};

const std::vector<EdgeCase>& edgeCases() {
  static const std::vector<EdgeCase> cases = {
      {"import name at file start", "xxKERNEL32.dll\0"s, {"xxKERNEL32.dll"}},
      {"one byte before dot", "a.dll\0"s, {}},
      {"nothing before dot", ".dll\0"s, {}},
      {"two bytes before dot", "ab.dll\0"s, {"ab.dll"}},
      {"two spaces before dot", "  .dll\0"s, {"  .dll"}},
      {"four-letter extension", "ab.html\0"s, {}},
      {"two-letter extension", "ab.dl\0"s, {}},
      {"digit in extension", "ab.d1l"s, {}},
      {"digit terminates", "ab.dll5"s, {"ab.dll"}},
      {"high byte terminates", "ab.dll\xE9"s, {"ab.dll"}},
      {"hyphen stops the walk", "a-b.dll\0"s, {}},
      {"slash stops the walk", "a/bc.dll\0"s, {"bc.dll"}},
      {"tilde stops the walk", "a~bc.dll\0"s, {"bc.dll"}},
      {"brackets are Letters", "ab.[_]\0"s, {"ab.[_]"}},
      {"no terminating byte", "ab.dll"s, {}},
      {"dot terminates", "ab.dll."s, {"ab.dll"}},
      {"dot inside failed candidate", "a.b.dll\0"s, {"a.b.dll"}},
      {"terminating dot starts next", "ab.dll.exe "s, {"ab.dll", "ab.dll.exe"}},
      {"space joins names", "foo.dll bar.exe\0"s, {"foo.dll", "foo.dll bar.exe"}},
      {"windows path", "\0C:\\WINDOWS\\SYSTEM\\FOO.DLL\0"s, {"C:\\WINDOWS\\SYSTEM\\FOO.DLL"}},
      {"cut to last 95 bytes", "\0"s + std::string(200, 'a') + ".dll\0"s,
       {std::string(95, 'a') + ".dll"}},
      {"94 bytes kept whole", "\0"s + std::string(94, 'a') + ".dll\0"s,
       {std::string(94, 'a') + ".dll"}},
      {"same name twice", "\0ab.dll\0ab.dll\0"s, {"ab.dll", "ab.dll"}},
      {"case variants differ", "\0KERNEL32.dll\0kernel32.DLL\0"s, {"KERNEL32.dll", "kernel32.DLL"}},
      {"NUL and 0xFF around", "\xFF\0ab.exe\xFF\0"s, {"ab.exe"}},
      {"empty", ""s, {}},
  };
  return cases;
}

class NameScannerEdgeCase : public testing::TestWithParam<std::tuple<EdgeCase, std::size_t>> {};

// Every edge case gives the expected names, and the same ones whatever the
// size of the pieces it is fed in.
TEST_P(NameScannerEdgeCase, FindsExpectedNamesInAnySplit) {
  const auto& [edge, piece] = GetParam();
  EXPECT_EQ(namesOf(referenceNames(edge.data)), edge.names) << "reference disagrees";
  EXPECT_EQ(namesOf(scanInPieces(edge.data, piece)), edge.names);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NameScannerEdgeCase,
    testing::Combine(testing::ValuesIn(edgeCases()),
                     // piece sizes: single bytes, pairs, a whole chunk
                     testing::Values<std::size_t>(1, 2, 3, scan::ChunkSize)),
    [](const auto& testInfo) {
      std::string label = std::get<0>(testInfo.param).label;
      for (char& c : label)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return label + "_" + std::to_string(std::get<1>(testInfo.param));
    });

// A name placed at every offset around a piece boundary, with a long run of
// NameBytes before its dot so that the walk has to reach back into the bytes
// kept from earlier pieces; and the same with a fourth Letter, which is no
// name. The dots range from inside the whole blocks that a vector search
// decides, through the bytes left to the dot-by-dot search, to a candidate
// kept open in History for the next piece, which the tail fills so that its
// search starts at that dot.
TEST(NameScanner, FindsNamesStraddlingEveryBoundaryOffset) {
  const std::string tail = std::string(300, '\x01') + "\0ab.exe\0"s;
  for (const std::string& ending : {"\0"s, "x\0"s}) {
    const std::string name = std::string(120, 'p') + "KERNEL32.dll" + ending;
    for (scan::SearchIsa isa : searchIsas()) {
      for (std::size_t piece : {std::size_t{101}, std::size_t{150}, std::size_t{1000}, scan::ChunkSize}) {
        for (std::size_t lead = piece > 268 ? piece - 268 : 0; lead <= piece + 8; ++lead) {
          const std::string data = std::string(lead, '\x01') + name + tail;
          ASSERT_EQ(scanInPieces(data, piece, isa), referenceNames(data))
              << "isa " << static_cast<int>(isa) << " piece " << piece << " lead " << lead
              << " ending " << ending.size();
        }
      }
    }
  }
}

// Every byte value in each place around a dot, including the edges of the
// 95 bytes a name may reach back: the vector searches sort bytes into Letters
// and NameBytes with arithmetic, and must agree with the plain rules.
TEST(NameScanner, SortsEveryByteAroundADotLikeTheReference) {
  const std::string data = std::string(30, '\x01') + std::string(100, 'q') + "KERNEL32.dll\0"s +
                           std::string(200, '\x01');
  const std::size_t dot = data.find('.');
  for (scan::SearchIsa isa : searchIsas()) {
    for (int place : {-97, -96, -95, -94, -64, -33, -32, -31, -2, -1, 1, 2, 3, 4, 5}) {
      for (int b = 0; b < 256; ++b) {
        std::string changed = data;
        changed[dot + static_cast<std::size_t>(place)] = static_cast<char>(b);
        ASSERT_EQ(scanInPieces(changed, scan::ChunkSize, isa), referenceNames(changed))
            << "isa " << static_cast<int>(isa) << " place " << place << " byte " << b;
      }
    }
  }
}

// Names, their order and their offsets match the whole-buffer rules on seeded
// random bytes fed in many different splits, with every search.
TEST(NameScanner, MatchesReferenceOnRandomBytes) {
  std::mt19937 rng(20261212);
  for (int round = 0; round < 40; ++round) {
    const std::size_t size = round < 30 ? 3000 : 45000;
    const std::string data = scan_test::randomBytes(rng, size);
    const auto expected = referenceNames(data);
    for (scan::SearchIsa isa : searchIsas()) {
      // 67, 131 and 259 bytes leave exactly one byte too few for the last
      // whole block of each vector search, which must then not decide it.
      for (std::size_t piece : {std::size_t{1}, std::size_t{4}, std::size_t{67}, std::size_t{99},
                                std::size_t{101}, std::size_t{131}, std::size_t{259},
                                std::size_t{977}, scan::ChunkSize - 1, scan::ChunkSize}) {
        if (piece < 4 && size > 3000) continue;
        ASSERT_EQ(scanInPieces(data, piece, isa), expected)
            << "round " << round << " isa " << static_cast<int>(isa) << " piece " << piece;
      }
    }
  }
}

TEST(NameScanner, ResetForgetsThePreviousStream) {
  RecordingConsumer rec;
  scan::NameScanner scanner(rec.consumer());
  const std::string first = "\0"s + std::string(90, 'q') + "ab.";  // open candidate
  scanner.feed(first.data(), first.size());
  scanner.reset();
  const std::string second = "xy.dll\0"s;
  scanner.feed(second.data(), second.size());
  scanner.finish();
  EXPECT_EQ(rec.found, (std::vector<Found>{{"xy.dll", 0}}));
  EXPECT_EQ(scanner.bytesScanned(), second.size());
}

}  // namespace
