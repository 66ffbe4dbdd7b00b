#include "report_printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

using scan_test::MemorySource;
using scan_test::RecordingSink;
using scan_test::ScopedFile;

using namespace std::string_literals;

using Lines = std::vector<std::string>;

TEST(FormatNameLine, PadsOnlyOneDigitNumbers) {
  EXPECT_EQ(output::FormatNameLine(1, "ab.dll"), " 1: ab.dll");
  EXPECT_EQ(output::FormatNameLine(9, "ab.dll"), " 9: ab.dll");
  EXPECT_EQ(output::FormatNameLine(10, "ab.dll"), "10: ab.dll");
  EXPECT_EQ(output::FormatNameLine(100, "ab.dll"), "100: ab.dll");
  EXPECT_EQ(output::FormatNameLine(1001, "ab.dll"), "1001: ab.dll");
}

TEST(ScanAndReport, WritesHeaderDistinctNamesAndCount) {
  ScopedFile file("\0KERNEL32.dll\0USER32.dll\0KERNEL32.dll\0kernel32.dll\0"s);
  RecordingSink sink;
  // The report is added after what the sink holds: emptying it is the
  // window's business, not the printer's.
  sink.AddLine("left over from before");
  const scan::ReportResult result = output::ScanAndReport(file.path(), sink);
  EXPECT_EQ(sink.lines, (Lines{"left over from before", "検索ﾌｧｲﾙ:" + file.path(), "  ", "  ",
                               " 1: KERNEL32.dll", " 2: USER32.dll", " 3: kernel32.dll", " ",
                               "3 個見つかりました !"}));
  EXPECT_EQ(result.foundCount, 3u);
  EXPECT_EQ(result.scan.status, scan::ScanStatus::Completed);
}

// A text met as bytes and as UTF-16LE is one name, numbered once, with the
// offset and encoding of its first occurrence, whichever that is.
TEST(ScanNames, SameTextInBothEncodingsIsOneName) {
  struct Seen {
    std::size_t number;
    std::string name;
    std::uint64_t offset;
    scan::Encoding encoding;
    bool operator==(const Seen&) const = default;
  };
  constexpr auto kAscii = scan::Encoding::Ascii;
  constexpr auto kWide = scan::Encoding::Utf16le;
  // ab.dll first as UTF-16LE at 0 (then as bytes at 15), cd.exe first as
  // bytes at 22 (then as UTF-16LE at 30), and ef.sys only as bytes at 44.
  const std::string data = scan_test::utf16le("ab.dll") + "\0\0\0ab.dll\0cd.exe\x01\0"s +
                           scan_test::utf16le("cd.exe") + "\0\0"s + "ef.sys\0"s;
  for (const bool wide : {false, true}) {
    MemorySource source(data);
    std::vector<Seen> seen;
    scan::ScanOptions options;
    options.wide = wide;
    const scan::ReportResult result = scan::ScanNames(source, options, [&](const scan::NewName& n) {
      seen.push_back({n.number, std::string(n.name), n.offset, n.encoding});
    });
    const std::vector<Seen> want =
        wide ? std::vector<Seen>{{1, "ab.dll", 0, kWide},
                                 {2, "cd.exe", 22, kAscii},
                                 {3, "ef.sys", 44, kAscii}}
             : std::vector<Seen>{
                   {1, "ab.dll", 15, kAscii}, {2, "cd.exe", 22, kAscii}, {3, "ef.sys", 44, kAscii}};
    EXPECT_TRUE(seen == want) << "wide " << wide;
    EXPECT_EQ(result.foundCount, 3u);
  }
}

TEST(ScanAndReport, SaysWhenNothingWasFound) {
  ScopedFile file("a.dll\0-b.exe\0ab.html\0"s);
  RecordingSink sink;
  output::ScanAndReport(file.path(), sink);
  EXPECT_EQ(sink.lines,
            (Lines{"検索ﾌｧｲﾙ:" + file.path(), "  ", "  ", " ", "見つかりませんでした !"}));
}

// Past the table size of early versions: every distinct name is still kept,
// numbered and written, and a second scan numbers from 1 again.
TEST(ScanAndReport, NumbersEveryDistinctNameAndRestartsPerScan) {
  std::string data;
  for (int i = 1; i <= 1205; ++i) data += "nm" + std::to_string(i) + ".dll\0"s;
  data += "nm7.dll\0"s;  // a duplicate leaves no gap
  data += "nm1206.dll\0"s;
  ScopedFile file(data);
  for (int scanNo = 0; scanNo < 2; ++scanNo) {
    RecordingSink sink;
    const scan::ReportResult result = output::ScanAndReport(file.path(), sink);
    ASSERT_EQ(result.foundCount, 1206u);
    ASSERT_EQ(sink.lines.size(), 3u + 1206u + 2u);
    EXPECT_EQ(sink.lines[3], " 1: nm1.dll");
    EXPECT_EQ(sink.lines[3 + 8], " 9: nm9.dll");
    EXPECT_EQ(sink.lines[3 + 9], "10: nm10.dll");
    EXPECT_EQ(sink.lines[3 + 99], "100: nm100.dll");
    EXPECT_EQ(sink.lines[3 + 999], "1000: nm1000.dll");
    EXPECT_EQ(sink.lines[3 + 1000], "1001: nm1001.dll");
    EXPECT_EQ(sink.lines[3 + 1205], "1206: nm1206.dll");
    EXPECT_EQ(sink.lines.back(), "1206 個見つかりました !");
  }
}

TEST(ScanAndReport, ReadErrorKeepsNamesAndSaysTheScanStopped) {
  MemorySource source("\0ab.dll\0ab.dll\0cd.exe\0"s + std::string(40000, 'x') + "\0ef.sys\0"s);
  source.failAfter(30000, "Input/output error");
  RecordingSink sink;
  const scan::ReportResult result = scan_test::reportSource(source, "disk.img", sink);
  EXPECT_EQ(result.scan.status, scan::ScanStatus::ReadFailed);
  EXPECT_EQ(sink.lines,
            (Lines{"検索ﾌｧｲﾙ:disk.img", "  ", "  ", " 1: ab.dll", " 2: cd.exe", " ",
                   "2 個見つかりましたが、読み込みｴﾗｰで中断しました ! (Input/output error)"}));
}

TEST(ScanAndReport, StoppedScanKeepsNamesAndSaysSo) {
  MemorySource source("\0ab.dll\0"s + std::string(50000, 'x'), scan::ChunkSize);
  RecordingSink sink;
  scan_test::reportSource(source, "big.bin", sink, [](const auto&) { return false; });
  EXPECT_EQ(sink.lines, (Lines{"検索ﾌｧｲﾙ:big.bin", "  ", "  ", " 1: ab.dll", " ",
                               "1 個見つかりましたが、ｷｬﾝｾﾙで中断しました !"}));
}

}  // namespace
