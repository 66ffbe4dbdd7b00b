// zembrel-scan over collections of files: directory walks with -r and -R,
// the file names in front of --names, on a tree made at test time.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "test_util.h"
#include "tool_run.h"

namespace {

using cli_test::runTool;
using cli_test::ToolRun;
using scan_test::ScopedTempDir;
using scan_test::writeFile;

using namespace std::string_literals;

// A tree of every kind of entry a walk meets:
//   top.exe          "top.dll"
//   a dir/b.bin      "b.dll"           (a space in the folder's name)
//   a dir/deep/c     "c1.sys", "c2.sys"
//   line\nbreak      "lb.dll"          (a line break in the name)
//   link-to-file     -> top.exe
//   loop             -> .              (a loop of links)
//   fifo             a FIFO nobody writes to
//   empty            no names
class CollectionTest : public testing::Test {
 protected:
  void SetUp() override {
    root = dir.path() + "/tree";
    std::filesystem::create_directories(root + "/a dir/deep");
    writeFile(root + "/top.exe", "\0top.dll\0"s);
    writeFile(root + "/a dir/b.bin", "\0b1.dll\0"s);
    writeFile(root + "/a dir/deep/c", "\0c1.sys\0c2.sys\0c1.sys\0"s);
    writeFile(root + "/line\nbreak", "\0lb.dll\0"s);
    writeFile(root + "/empty", "nothing here");
    ASSERT_EQ(::symlink("top.exe", (root + "/link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink(".", (root + "/loop").c_str()), 0);
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
  }

  ScopedTempDir dir;
  std::string root;
};

// Sorted by bytes: ' ' < 'e' < 'l' < 't'. -r leaves links, the loop and the
// FIFO alone; -R follows the links and walks the loop once, with a warning.
TEST_F(CollectionTest, WalkPrintsEachFileInNameOrderWithItsName) {
  const std::string walked = root + "/a dir/b.bin:b1.dll\n" + root + "/a dir/deep/c:c1.sys\n" +
                             root + "/a dir/deep/c:c2.sys\n" + root + "/line\nbreak:lb.dll\n";
  const struct {
    const char* option;
    std::string out;
    std::string err;
  } cases[] = {
      {"-r", walked + root + "/top.exe:top.dll\n", ""},
      {"-R", walked + root + "/link-to-file:top.dll\n" + root + "/top.exe:top.dll\n",
       "zembrel-scan: " + root + "/loop: warning: recursive directory loop\n"},
  };
  for (const auto& c : cases) {
    const ToolRun run = runTool({c.option, "--names", root});
    EXPECT_EQ(run.status, 0) << c.option;
    EXPECT_EQ(run.out, c.out) << c.option;
    EXPECT_EQ(run.err, c.err) << c.option;
    // Two runs print the same; "dir/" gives no double slash.
    EXPECT_EQ(runTool({c.option, "--names", root + "/"}).out, run.out) << c.option;
  }
}

TEST_F(CollectionTest, FileNamePrefixFollowsGrep) {
  const std::string top = root + "/top.exe";
  const std::string deep = root + "/a dir/deep/c";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"--names", top}, "top.dll\n"},
      {{"--names", "-H", top}, top + ":top.dll\n"},
      {{"--names", top, deep}, top + ":top.dll\n" + deep + ":c1.sys\n" + deep + ":c2.sys\n"},
      {{"--names", "-h", top, deep}, "top.dll\nc1.sys\nc2.sys\n"},
      {{"--names", "-r", top}, "top.dll\n"},
      {{"--names", "--null", top, deep},
       top + "\0top.dll\0"s + deep + "\0c1.sys\0"s + deep + "\0c2.sys\0"s},
      {{"--names", "--null", top}, "top.dll\0"s},
      {{"--names", "--null", "-rh", root + "/a dir"}, "b1.dll\0c1.sys\0c2.sys\0"s},
  };
  for (const Case& c : cases) {
    const ToolRun run = runTool(c.args);
    EXPECT_EQ(run.status, 0) << testing::PrintToString(c.args);
    EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.args);
  }
}

TEST_F(CollectionTest, LinksGivenOnTheCommandLineAreFollowed) {
  const ToolRun file = runTool({"-r", "--names", "-H", root + "/link-to-file"});
  EXPECT_EQ(file.out, root + "/link-to-file:top.dll\n");

  ASSERT_EQ(::symlink(root.c_str(), (dir.path() + "/tree-link").c_str()), 0);
  const ToolRun tree = runTool({"-r", "--names", dir.path() + "/tree-link"});
  EXPECT_EQ(tree.status, 0);
  EXPECT_NE(tree.out.find(dir.path() + "/tree-link/top.exe:top.dll\n"), std::string::npos);
}

TEST_F(CollectionTest, UnreadableEntriesAreReportedAndTheWalkGoesOn) {
  // A dangling link: on the command line it cannot be opened; inside the
  // tree -r leaves it alone, and -R cannot follow it.
  const std::string dangling = root + "/dangling";
  ASSERT_EQ(::symlink("no-such-target", dangling.c_str()), 0);

  const ToolRun named = runTool({"-r", "--names", dangling, root + "/top.exe"});
  EXPECT_EQ(named.status, 2);
  EXPECT_EQ(named.out, root + "/top.exe:top.dll\n");
  EXPECT_EQ(named.err, "zembrel-scan: " + dangling + ": No such file or directory\n");

  EXPECT_EQ(runTool({"-r", "--names", root}).status, 0);

  const ToolRun followed = runTool({"-R", "--names", root});
  EXPECT_EQ(followed.status, 2);
  EXPECT_NE(followed.out.find(root + "/top.exe:top.dll\n"), std::string::npos);
  EXPECT_NE(followed.err.find("zembrel-scan: " + dangling + ": No such file or directory\n"),
            std::string::npos);

  // A walked file that cannot be opened gets what an operand gets: its
  // report, its JSON summary.
  const ToolRun report = runTool({"-R", root});
  EXPECT_NE(report.out.find(cli_test::reportOf(
                dangling, " \nﾌｧｲﾙを開けませんでした ! (No such file or directory)\n")),
            std::string::npos);
  const ToolRun json = runTool({"-R", "--json", root});
  EXPECT_NE(json.out.find("{\"type\":\"summary\",\"path\":\"" + dangling +
                          "\",\"count\":0,\"bytes\":0,\"complete\":false,"
                          "\"error\":\"No such file or directory\"}\n"),
            std::string::npos);
}

TEST_F(CollectionTest, WithoutRecursionADirectoryIsAnError) {
  const ToolRun run = runTool({"--names", root, root + "/top.exe"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, root + "/top.exe:top.dll\n");
  EXPECT_EQ(run.err, "zembrel-scan: " + root + ": Is a directory\n");
}

TEST_F(CollectionTest, ReportAndJsonNameEveryFileOfTheWalk) {
  const ToolRun report = runTool({"-r", root + "/a dir"});
  EXPECT_EQ(report.status, 0);
  EXPECT_EQ(report.out,
            cli_test::reportOf(root + "/a dir/b.bin", " 1: b1.dll\n \n1 個見つかりました !\n") +
                "\n" +
                cli_test::reportOf(root + "/a dir/deep/c",
                                   " 1: c1.sys\n 2: c2.sys\n \n2 個見つかりました !\n"));

  const ToolRun json = runTool({"-r", "--json", root + "/a dir/deep"});
  const std::string path = "\"path\":\"" + root + "/a dir/deep/c\"";
  EXPECT_EQ(json.out, "{\"type\":\"name\"," + path + ",\"name\":\"c1.sys\",\"offset\":1}\n" +
                          "{\"type\":\"name\"," + path + ",\"name\":\"c2.sys\",\"offset\":8}\n" +
                          "{\"type\":\"summary\"," + path +
                          ",\"count\":2,\"bytes\":22,\"complete\":true}\n");
}

// As grep prints nothing for a file without a match, a walked file without
// names says nothing in the report and --names; an operand still gets its
// report, and --json still sums up every file scanned.
TEST_F(CollectionTest, WalkedFilesWithoutNamesSayNothingButInJson) {
  const std::string empty = root + "/empty";
  const ToolRun walked = runTool({"-r", root});
  EXPECT_EQ(walked.out.find(empty), std::string::npos);
  EXPECT_NE(walked.out.find(cli_test::reportOf(root + "/top.exe", " 1: top.dll\n")),
            std::string::npos);

  const ToolRun named = runTool({"-r", empty});
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.out, cli_test::reportOf(empty, " \n見つかりませんでした !\n"));

  const ToolRun json = runTool({"-r", "--json", root});
  EXPECT_NE(json.out.find("{\"type\":\"summary\",\"path\":\"" + empty +
                          "\",\"count\":0,\"bytes\":12,\"complete\":true}\n"),
            std::string::npos);
}

// --include, --exclude and --exclude-dir match as grep's do: the base names
// of a walk's files and directories, any trailing part of an operand's path,
// the last matching --include or --exclude winning; --max-filesize skips the
// larger files of a walk, never an operand.
TEST_F(CollectionTest, FiltersLeaveOutWhatGrepWould) {
  const std::string b = root + "/a dir/b.bin:b1.dll\n";
  const std::string c = root + "/a dir/deep/c:c1.sys\n" + root + "/a dir/deep/c:c2.sys\n";
  const std::string lb = root + "/line\nbreak:lb.dll\n";
  const std::string top = root + "/top.exe:top.dll\n";
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--include=*.exe"}, top},
      {{"--include=*.bin", "--include=*.exe"}, b + top},
      {{"--exclude=*.exe"}, b + c + lb},
      {{"--exclude=*", "--include=c"}, c},
      {{"--include=c", "--exclude=*"}, ""},
      {{"--exclude-dir=deep"}, b + lb + top},
      {{"--exclude-dir=a dir", "--exclude=line*"}, top},
      // Directory patterns are matched against base names, not paths.
      {{"--exclude-dir=a dir/deep"}, b + c + lb + top},
      {{"--max-filesize=14"}, b + lb + top},
      {{"--max-filesize=1K"}, b + c + lb + top},
  };
  for (const auto& [filters, out] : cases) {
    std::vector<std::string> args = filters;
    args.insert(args.end(), {"-r", "--names", root});
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.out, out) << testing::PrintToString(filters);
    EXPECT_EQ(run.status, out.empty() ? 1 : 0) << testing::PrintToString(filters);
  }

  // Operands: the patterns match a trailing part of the path; standard input
  // is never left out; --max-filesize spares them.
  const std::string deep = root + "/a dir/deep";
  EXPECT_EQ(
      runTool({"-r", "--names", "-H", "--exclude=deep/c", root + "/top.exe", deep + "/c"}).out,
      top);
  EXPECT_EQ(runTool({"-r", "--names", "--exclude-dir=deep", deep, root + "/top.exe"}).out, top);
  EXPECT_EQ(runTool({"--names", "--exclude=*", "-"}, root + "/top.exe").out, "top.dll\n");
  EXPECT_EQ(runTool({"--names", "--max-filesize=1", root + "/top.exe"}).out, "top.dll\n");
}

// --label names standard input wherever its name is shown.
TEST_F(CollectionTest, LabelNamesStandardInput) {
  const std::string top = root + "/top.exe";
  EXPECT_EQ(runTool({"--label=app.exe", "-H", "--names"}, top).out, "app.exe:top.dll\n");
  EXPECT_EQ(runTool({"--label=app.exe"}, top).out,
            cli_test::reportOf("app.exe", " 1: top.dll\n \n1 個見つかりました !\n"));
  EXPECT_EQ(
      runTool({"--label=app.exe", "--json", "-", top}, top).out,
      "{\"type\":\"name\",\"path\":\"app.exe\",\"name\":\"top.dll\",\"offset\":1}\n"
      "{\"type\":\"summary\",\"path\":\"app.exe\",\"count\":1,\"bytes\":9,\"complete\":true}\n"
      "{\"type\":\"name\",\"path\":\"" +
          top +
          "\",\"name\":\"top.dll\",\"offset\":1}\n"
          "{\"type\":\"summary\",\"path\":\"" +
          top + "\",\"count\":1,\"bytes\":9,\"complete\":true}\n");
}

// Files are scanned on several threads, yet every output, messages
// included, is the same as on one: a big file's output comes in pieces while
// the files behind it wait, whole, for their turn.
TEST_F(CollectionTest, JobsChangeNothingInTheOutput) {
  const std::string many = dir.path() + "/many";
  for (int d = 0; d < 4; ++d) {
    const std::string folder = many + "/d" + std::to_string(d);
    std::filesystem::create_directories(folder);
    for (int f = 0; f < 40; ++f) {
      writeFile(folder + "/f" + std::to_string(f), "\0n" + std::to_string(d * 100 + f) + ".dll\0");
    }
  }
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "\0big" + std::to_string(i) + ".exe";
  writeFile(many + "/d1/big", big + '\0');
  ASSERT_EQ(::symlink("nowhere", (many + "/d2/dangling").c_str()), 0);
  ASSERT_EQ(::symlink("..", (many + "/d3/up").c_str()), 0);

  for (const char* output : {"--names", "--json"}) {
    const ToolRun one = runTool({"-R", "-j1", output, many, root});
    ASSERT_EQ(one.status, 2) << output;
    EXPECT_GT(one.out.size(), 20000u * 8) << output;
    EXPECT_NE(one.err.find("dangling: No such file or directory"), std::string::npos);
    EXPECT_NE(one.err.find("up: warning: recursive directory loop"), std::string::npos);
    for (const char* jobs : {"-j2", "-j7"}) {
      const ToolRun several = runTool({"-R", jobs, output, many, root});
      EXPECT_EQ(several.status, one.status) << output << jobs;
      EXPECT_TRUE(several.out == one.out) << output << jobs;
      EXPECT_EQ(several.err, one.err) << output << jobs;
    }
  }
}

}  // namespace
