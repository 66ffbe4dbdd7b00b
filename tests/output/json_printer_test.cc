// The JSON Lines of zembrel-scan --json, checked byte by byte.

#include "json_printer.h"
#include "json_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace std::string_literals;

// The UTF-8 of U+FFFD, as it appears in the expected strings.
#define REPLACEMENT "\xEF\xBF\xBD"

struct EscapeCase {
  const char* what;
  std::string text;      // bytes given
  std::string expected;  // JSON string written, quotes included
  bool validUtf8;        // whether `text` is well-formed UTF-8
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.what; }

// The ill-formed cases follow the Unicode Standard's practice of one U+FFFD per
// maximal ill-formed subsequence (what Python's "replace" decoding gives).
const EscapeCase kEscapeCases[] = {
    {"empty", "", R"("")", true},
    {"name", "KERNEL32.dll", R"("KERNEL32.dll")", true},
    {"quote and backslash", R"(C:\WIN"DOWS\A.DLL)", R"("C:\\WIN\"DOWS\\A.DLL")", true},
    {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")", true},
    {"other control bytes", "a\0b\x01\x1F\x7F"s, "\"a\\u0000b\\u0001\\u001f\x7F\"", true},
    {"Japanese kept", "検索ﾌｧｲﾙ.exe", "\"検索ﾌｧｲﾙ.exe\"", true},
    {"boundaries of each length kept",
     "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x9F\x98\x80"
     "\xF4\x8F\xBF\xBF",
     "\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x9F\x98\x80"
     "\xF4\x8F\xBF\xBF\"",
     true},
    {"Latin-1 byte", "caf\xE9.exe", "\"caf" REPLACEMENT ".exe\"", false},
    {"lone continuation", "\x80", "\"" REPLACEMENT "\"", false},
    {"bytes that never start a sequence", "\xC0\xC1\xF5\xFF",
     "\"" REPLACEMENT REPLACEMENT REPLACEMENT REPLACEMENT "\"", false},
    {"overlong", "\xC0\xAF\xE0\x80\x80",
     "\"" REPLACEMENT REPLACEMENT REPLACEMENT REPLACEMENT REPLACEMENT "\"", false},
    {"surrogate", "\xED\xA0\x80", "\"" REPLACEMENT REPLACEMENT REPLACEMENT "\"", false},
    {"past U+10FFFF", "\xF4\x90\x80\x80", "\"" REPLACEMENT REPLACEMENT REPLACEMENT REPLACEMENT "\"",
     false},
    {"truncated at the end", "\xE6\x97", "\"" REPLACEMENT "\"", false},
    {"truncated by ASCII",
     "\xF0\x9F\x98"
     "A\"",
     "\"" REPLACEMENT "A\\\"\"", false},
    {"truncated by a lead byte", "\xE6\xE6\x97\xA5", "\"" REPLACEMENT "\xE6\x97\xA5\"", false},
};

class AppendJsonString : public testing::TestWithParam<EscapeCase> {};

TEST_P(AppendJsonString, EscapesAndReplaces) {
  const EscapeCase& c = GetParam();
  std::string out = "prefix:";
  output::appendJsonString(out, c.text);
  EXPECT_EQ(out, "prefix:" + c.expected);
  EXPECT_EQ(output::isValidUtf8(c.text), c.validUtf8);
  EXPECT_TRUE(output::isValidUtf8(out));
}

INSTANTIATE_TEST_SUITE_P(Cases, AppendJsonString, testing::ValuesIn(kEscapeCases),
                         [](const testing::TestParamInfo<EscapeCase>& p) {
                           std::string name;
                           for (const char ch : std::string_view(p.param.what)) {
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           }
                           return name;
                         });

TEST(AppendJsonString, EveryByteValueGivesValidUtf8WithoutRawControls) {
  for (int b = 0; b < 256; ++b) {
    const char text[] = {'a', static_cast<char>(b), 'z'};
    std::string out;
    output::appendJsonString(out, std::string_view(text, sizeof text));
    EXPECT_TRUE(output::isValidUtf8(out)) << b;
    for (std::size_t i = 1; i + 1 < out.size(); ++i) {
      EXPECT_GE(static_cast<unsigned char>(out[i]), 0x20) << b;
      if (out[i] == '"') {
        EXPECT_EQ(out[i - 1], '\\') << b;
      }
    }
  }
}

TEST(AppendBase64, EncodesTheRfcVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFF\xFE\x00"s, "//4A"},
  };
  for (const auto& [data, expected] : cases) {
    std::string out;
    output::appendBase64(out, data);
    EXPECT_EQ(out, expected) << data;
  }
}

scan::NewName nameAt(std::string_view name, std::uint64_t offset,
                     scan::Encoding encoding = scan::Encoding::Ascii) {
  return {1, name, offset, encoding};
}

// Prints one target's records with a JsonPrinter and returns them.
std::string records(std::string_view path, const std::vector<scan::NewName>& names,
                    const scan::ReportResult& result, bool withEncoding = false) {
  std::string out;
  output::JsonPrinter printer(out, withEncoding);
  printer.begin(scan::Target{std::string(path)});
  for (const scan::NewName& name : names) printer.name(name);
  printer.end(result);
  return out;
}

TEST(JsonPrinter, WritesNameAndSummaryRecords) {
  scan::ReportResult done;
  done.foundCount = 2;
  done.scan.bytesRead = 40000;
  EXPECT_EQ(records("dir/a b.exe",
                    {nameAt(R"(C:\WINDOWS\SYSTEM\FOO.DLL)", 0),
                     nameAt("KERNEL32.dll", 18446744073709551615u)},
                    done),
            R"({"type":"name","path":"dir/a b.exe","name":"C:\\WINDOWS\\SYSTEM\\FOO.DLL",)"
            R"("offset":0})"
            "\n"
            R"({"type":"name","path":"dir/a b.exe","name":"KERNEL32.dll",)"
            R"("offset":18446744073709551615})"
            "\n"
            R"({"type":"summary","path":"dir/a b.exe","count":2,"bytes":40000,"complete":true})"
            "\n");
}

TEST(JsonPrinter, WideScansNameTheEncodingOfEachName) {
  scan::ReportResult done;
  done.foundCount = 2;
  done.scan.bytesRead = 30;
  EXPECT_EQ(records("x.dll", {nameAt("a.exe", 3), nameAt("ab.exe", 9, scan::Encoding::Utf16le)},
                    done, true),
            R"({"type":"name","path":"x.dll","name":"a.exe","offset":3,"encoding":"ascii"})"
            "\n"
            R"({"type":"name","path":"x.dll","name":"ab.exe","offset":9,"encoding":"utf-16le"})"
            "\n"
            R"({"type":"summary","path":"x.dll","count":2,"bytes":30,"complete":true})"
            "\n");
}

// A PE image's records end with the section and the kind, after the
// encoding; the section's name is escaped like any text of the file, and the
// next target, not an image, has its records as before.
TEST(JsonPrinter, RecordsOfAPeImageSaySectionAndKind) {
  scan::PeImage image;
  image.sections = {{".text", 0x1000, 0x100, 0x200, 0x100},
                    {"\"q\xff", 0x2000, 0x100, 0x300, 0x100}};
  image.imports = {"KERNEL32.dll"};
  image.delayImports = {"Plugin.DLL", "kernel32.DLL"};
  scan::ReportResult done;
  done.foundCount = 4;
  done.scan.bytesRead = 0x500;
  std::string out;
  output::JsonPrinter printer(out, true);
  printer.begin(scan::Target{"app.exe"});
  printer.image(image);
  for (const scan::NewName& name :
       {nameAt("kernel32.DLL", 0x10), nameAt("plugin.dll", 0x2ff, scan::Encoding::Utf16le),
        nameAt("config.ini", 0x300), nameAt("KERNEL32.dll", 0x400)}) {
    printer.name(name);
  }
  printer.end(done);
  printer.begin(scan::Target{"next.txt"});
  printer.name(nameAt("plugin.dll", 0x300));
  printer.end(done);
  EXPECT_EQ(out, R"({"type":"name","path":"app.exe","name":"kernel32.DLL","offset":16,)"
                 R"("encoding":"ascii","section":"header","kind":"import"})"
                 "\n"
                 R"({"type":"name","path":"app.exe","name":"plugin.dll","offset":767,)"
                 R"("encoding":"utf-16le","section":".text","kind":"delay"})"
                 "\n"
                 R"({"type":"name","path":"app.exe","name":"config.ini","offset":768,)"
                 R"("encoding":"ascii","section":"\"q)" REPLACEMENT R"(","kind":"string"})"
                 "\n"
                 R"({"type":"name","path":"app.exe","name":"KERNEL32.dll","offset":1024,)"
                 R"("encoding":"ascii","section":"overlay","kind":"import"})"
                 "\n"
                 R"({"type":"summary","path":"app.exe","count":4,"bytes":1280,"complete":true})"
                 "\n"
                 R"({"type":"name","path":"next.txt","name":"plugin.dll","offset":768,)"
                 R"("encoding":"ascii"})"
                 "\n"
                 R"({"type":"summary","path":"next.txt","count":4,"bytes":1280,"complete":true})"
                 "\n");
}

TEST(JsonPrinter, SummaryOfAnIncompleteScanCarriesTheReason) {
  scan::ReportResult failed;
  failed.foundCount = 1;
  failed.scan.status = scan::ScanStatus::ReadFailed;
  failed.scan.bytesRead = 20000;
  failed.scan.error = "Input/output error";
  EXPECT_EQ(records("-", {}, failed),
            R"({"type":"summary","path":"-","count":1,"bytes":20000,"complete":false,)"
            R"("error":"Input/output error"})"
            "\n");
}

TEST(JsonPrinter, PathThatIsNotUtf8GetsItsExactBytesInBase64) {
  scan::ReportResult done;
  done.foundCount = 1;
  done.scan.bytesRead = 7;
  EXPECT_EQ(
      records("/tmp/caf\xE9.exe", {nameAt("USER32.dll", 7)}, done),
      "{\"type\":\"name\",\"path\":\"/tmp/caf" REPLACEMENT
      ".exe\","
      "\"path_base64\":\"L3RtcC9jYWbpLmV4ZQ==\",\"name\":\"USER32.dll\",\"offset\":7}\n"
      "{\"type\":\"summary\",\"path\":\"/tmp/caf" REPLACEMENT
      ".exe\","
      "\"path_base64\":\"L3RtcC9jYWbpLmV4ZQ==\",\"count\":1,\"bytes\":7,\"complete\":true}\n");

  // A well-formed path needs no second field, whatever its script.
  EXPECT_EQ(records("/tmp/検索.exe", {nameAt("USER32.dll", 7)}, done),
            "{\"type\":\"name\",\"path\":\"/tmp/検索.exe\",\"name\":\"USER32.dll\",\"offset\":7}\n"
            "{\"type\":\"summary\",\"path\":\"/tmp/検索.exe\",\"count\":1,\"bytes\":7,"
            "\"complete\":true}\n");
}

}  // namespace
