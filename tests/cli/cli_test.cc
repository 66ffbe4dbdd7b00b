// Runs the built zembrel-scan the way a user or a script does and checks the
// exact bytes it prints and its exit status.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json_text.h"
#include "tool_run.h"

namespace {

using namespace std::string_literals;

using cli_test::reportOf;
using cli_test::runTool;
using cli_test::ToolRun;

const std::string kFixtures = ZEMBREL_FIXTURES;

const std::string kImportsReport =
    " 1: KERNEL32.dll\n 2: USER32.dll\n 3: msvcrt.DLL\n \n3 個見つかりました !\n";

// Each FILE gets its report, one without names too, with an empty line
// between two reports.
TEST(ZembrelScan, PrintsTheReportOfEachFile) {
  const std::string imports = kFixtures + "/imports.bin";
  const std::string plain = kFixtures + "/plain.txt";
  const ToolRun run = runTool({imports, plain});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, reportOf(imports, kImportsReport) + "\n" +
                         reportOf(plain, " \n見つかりませんでした !\n"));
  EXPECT_EQ(run.err, "");
}

TEST(ZembrelScan, ReadsStandardInput) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-"}}) {
    const ToolRun run = runTool(args, kFixtures + "/imports.bin");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, reportOf("-", kImportsReport));
  }
}

TEST(ZembrelScan, NamesOptionPrintsOnlyDistinctNames) {
  const ToolRun run = runTool({"--names", kFixtures + "/imports.bin"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "KERNEL32.dll\nUSER32.dll\nmsvcrt.DLL\n");
}

TEST(ZembrelScan, ExitStatusFollowsGrep) {
  EXPECT_EQ(runTool({kFixtures + "/plain.txt"}).status, 1);
  EXPECT_EQ(runTool({"--names", kFixtures + "/plain.txt"}).status, 1);

  // A missing file among good ones: the others are still scanned.
  const std::string missing = kFixtures + "/no-such-file.exe";
  const ToolRun run = runTool({"--names", "-h", missing, kFixtures + "/imports.bin"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "KERNEL32.dll\nUSER32.dll\nmsvcrt.DLL\n");
  EXPECT_EQ(run.err, "zembrel-scan: " + missing + ": No such file or directory\n");

  const ToolRun report = runTool({missing});
  EXPECT_EQ(report.status, 2);
  EXPECT_EQ(report.out,
            reportOf(missing, " \nﾌｧｲﾙを開けませんでした ! (No such file or directory)\n"));
}

TEST(ZembrelScan, NullOptionEndsNamesWithNul) {
  const ToolRun run = runTool({"--names", "--null", kFixtures + "/imports.bin"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "KERNEL32.dll\0USER32.dll\0msvcrt.DLL\0"s);
}

std::string pathField(const std::string& path) { return "\"path\":\"" + path + "\""; }

// The records of imports.bin, whose file the `path` fields name; KERNEL32.dll comes
// twice and keeps the offset of its first occurrence.
std::string importsJson(const std::string& path) {
  return "{\"type\":\"name\"," + path + ",\"name\":\"KERNEL32.dll\",\"offset\":8}\n" +
         "{\"type\":\"name\"," + path + ",\"name\":\"USER32.dll\",\"offset\":22}\n" +
         "{\"type\":\"name\"," + path + ",\"name\":\"msvcrt.DLL\",\"offset\":48}\n" +
         "{\"type\":\"summary\"," + path + ",\"count\":3,\"bytes\":59,\"complete\":true}\n";
}

TEST(ZembrelScan, JsonOptionPrintsRecordsAndSummaries) {
  const std::string imports = kFixtures + "/imports.bin";
  const std::string plain = kFixtures + "/plain.txt";
  const std::string missing = kFixtures + "/no-such-file.exe";

  const ToolRun run = runTool({"--json", imports, missing, plain});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, importsJson(pathField(imports)) + "{\"type\":\"summary\"," +
                         pathField(missing) +
                         ",\"count\":0,\"bytes\":0,\"complete\":false,"
                         "\"error\":\"No such file or directory\"}\n"
                         "{\"type\":\"summary\"," +
                         pathField(plain) + ",\"count\":0,\"bytes\":35,\"complete\":true}\n");
  EXPECT_EQ(run.err, "zembrel-scan: " + missing + ": No such file or directory\n");

  const ToolRun stdinRun = runTool({"--json"}, imports);
  EXPECT_EQ(stdinRun.status, 0);
  EXPECT_EQ(stdinRun.out, importsJson(pathField("-")));

  EXPECT_EQ(runTool({"--json", plain}).status, 1);
}

TEST(ZembrelScan, JsonKeepsPathsThatAreNotUtf8) {
  // "caf\xE9" is Latin-1: the path shows U+FFFD and its exact bytes in base64.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("zembrel-cli-json-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "caf\xE9.exe").string();
  std::filesystem::copy_file(kFixtures + "/imports.bin", path);
  const ToolRun run = runTool({"--json", path});
  std::filesystem::remove_all(dir);

  std::string fields = pathField(dir.string() + "/caf\xEF\xBF\xBD.exe") + ",\"path_base64\":\"";
  cli::appendBase64(fields, path);
  fields += '"';
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, importsJson(fields));
}

// wide.bin holds conhost.exe as UTF-16LE, KERNEL32.dll as bytes, then
// RichEd32.dll and KERNEL32.dll again as UTF-16LE at odd offsets: --wide finds
// them in the order of their dots, once each, in every kind of output; without
// it only the byte name shows.
TEST(ZembrelScan, WideFindsUtf16leNamesInEveryOutput) {
  const std::string wide = kFixtures + "/wide.bin";

  const ToolRun report = runTool({"--wide", wide});
  EXPECT_EQ(report.status, 0);
  EXPECT_EQ(report.out, reportOf(wide, " 1: conhost.exe\n 2: KERNEL32.dll\n 3: RichEd32.dll\n"
                                       " \n3 個見つかりました !\n"));
  EXPECT_EQ(report.err, "");

  const ToolRun names = runTool({"--names", "--wide", wide});
  EXPECT_EQ(names.status, 0);
  EXPECT_EQ(names.out, "conhost.exe\nKERNEL32.dll\nRichEd32.dll\n");

  const ToolRun nul = runTool({"--wide", "--names", "--null"}, wide);
  EXPECT_EQ(nul.status, 0);
  EXPECT_EQ(nul.out, "conhost.exe\0KERNEL32.dll\0RichEd32.dll\0"s);

  const ToolRun json = runTool({"--json", "--wide", wide});
  const std::string path = pathField(wide);
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out,
            "{\"type\":\"name\"," + path +
                ",\"name\":\"conhost.exe\",\"offset\":2,\"encoding\":\"utf-16le\"}\n"
                "{\"type\":\"name\"," + path +
                ",\"name\":\"KERNEL32.dll\",\"offset\":26,\"encoding\":\"ascii\"}\n"
                "{\"type\":\"name\"," + path +
                ",\"name\":\"RichEd32.dll\",\"offset\":41,\"encoding\":\"utf-16le\"}\n"
                "{\"type\":\"summary\"," + path +
                ",\"count\":3,\"bytes\":93,\"complete\":true}\n");

  const ToolRun bytesOnly = runTool({"--names", wide});
  EXPECT_EQ(bytesOnly.status, 0);
  EXPECT_EQ(bytesOnly.out, "KERNEL32.dll\n");
  // Files without UTF-16LE names print exactly what they print without it.
  EXPECT_EQ(runTool({"--wide", kFixtures + "/imports.bin"}).out,
            runTool({kFixtures + "/imports.bin"}).out);
}

TEST(ZembrelScan, HelpVersionAndBadOptions) {
  const ToolRun help = runTool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: zembrel-scan"), std::string::npos);
  EXPECT_EQ(help.err, "");

  const ToolRun version = runTool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.substr(0, version.out.find('\n')), "zembrel-scan (Zembrel) " ZEMBREL_VERSION);
  EXPECT_NE(version.out.find("\nLicense MIT"), std::string::npos);

  // A bad command line scans nothing and says so in GNU's two lines.
  const ToolRun bad = runTool({"--frobnicate", kFixtures + "/imports.bin"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "zembrel-scan: unrecognized option '--frobnicate'\n"
            "Try 'zembrel-scan --help' for more information.\n");
  const ToolRun refused = runTool({"--json", "--null", kFixtures + "/imports.bin"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "zembrel-scan: --null works only with --names\n"
            "Try 'zembrel-scan --help' for more information.\n");
}

TEST(ZembrelScan, HelpAndVersionThatCannotBeWrittenFailTheRun) {
  for (const char* option : {"--help", "--version"}) {
    cli_test::ToolStreams streams;
    streams.stdoutPath = "/dev/full";
    const ToolRun run = runTool({option}, streams);
    EXPECT_EQ(run.status, 2) << option;
    EXPECT_EQ(run.err, "zembrel-scan: write error: No space left on device\n") << option;
  }
}

}  // namespace
