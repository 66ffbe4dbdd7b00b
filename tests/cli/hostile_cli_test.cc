// zembrel-scan on inputs that fail part way, on odd and impossible paths,
// and on a million names: what was found is printed whatever happens, and
// the exit status tells whether every FILE was scanned completely.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "posix/fault_files.h"
#include "test_util.h"
#include "tool_run.h"

namespace {

using cli_test::reportOf;
using cli_test::runTool;
using cli_test::ToolRun;
using cli_test::ToolStreams;
using scan_test::ScopedFile;
using scan_test::ScopedTempDir;

using namespace std::string_literals;

const std::string kFixtures = ZEMBREL_FIXTURES;

// Standard input that fails with EIO after two pages holding three names
// (one twice) and the start of a fourth: every output keeps the names read,
// says the scan did not complete, and the run fails.
TEST(ZembrelScanHostile, ReadErrorKeepsWhatWasFound) {
  const std::size_t page = scan_test::BytesBeforeHole::pageSize();
  std::string data(2 * page, '\0');
  data.replace(100, 7, "ab.dll\0"s);
  data.replace(page - 3, 7, "cd.exe\0"s);
  data.replace(page + 50, 7, "ab.dll\0"s);
  data.replace(2 * page - 6, 6, "ef.sys"s);
  scan_test::BytesBeforeHole input(data);

  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string bytes = std::to_string(2 * page);
  const std::vector<Case> cases = {
      {{},
       reportOf("-",
                " 1: ab.dll\n 2: cd.exe\n \n"
                "2 個見つかりましたが、読み込みｴﾗｰで中断しました ! (Input/output error)\n")},
      {{"--names"}, "ab.dll\ncd.exe\n"},
      {{"--json"},
       "{\"type\":\"name\",\"path\":\"-\",\"name\":\"ab.dll\",\"offset\":100}\n"
       "{\"type\":\"name\",\"path\":\"-\",\"name\":\"cd.exe\",\"offset\":" +
           std::to_string(page - 3) +
           "}\n"
           "{\"type\":\"summary\",\"path\":\"-\",\"count\":2,\"bytes\":" +
           bytes + ",\"complete\":false,\"error\":\"Input/output error\"}\n"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(input.rewind());
    ToolStreams streams;
    streams.stdinFd = input.fd();
    const ToolRun run = runTool(c.args, streams);
    EXPECT_EQ(run.status, 2) << c.out;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "zembrel-scan: -: Input/output error\n");
  }
}

// The header and the error messages show a path's bytes as they are; what
// they look like is the terminal's business.
TEST(ZembrelScanHostile, PrintsPathsAsGiven) {
  ScopedTempDir dir;
  const std::vector<std::string> paths = {
      dir.path() + "/with  spaces .bin",
      dir.path() + "/line\nbreak.bin",
      dir.path() + "/not \xff\xfe UTF-8 \xe6\x97.bin",
      scan_test::deepPath(dir.path(), PATH_MAX - 1),
  };
  for (const std::string& path : paths) {
    ASSERT_TRUE(std::ofstream(path, std::ios::binary) << "\0ab.dll\0"s) << path.size();
    const ToolRun run = runTool({path});
    EXPECT_EQ(run.status, 0) << path.size();
    EXPECT_EQ(run.out, reportOf(path, " 1: ab.dll\n \n1 個見つかりました !\n"));
    EXPECT_EQ(run.err, "");
  }
}

TEST(ZembrelScanHostile, PathsThatCannotBeScannedFailTheRun) {
  ScopedTempDir dir;
  struct Case {
    std::string path;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"", "No such file or directory"},
      {dir.path(), "Is a directory"},
      {scan_test::deepPath(dir.path(), PATH_MAX), "File name too long"},
      {dir.path() + "/" + std::string(NAME_MAX + 1, 'n'), "File name too long"},
  };
  for (const Case& c : cases) {
    // The file after the bad one is still scanned.
    const ToolRun run = runTool({c.path, kFixtures + "/plain.txt"});
    EXPECT_EQ(run.status, 2) << c.path.size();
    EXPECT_EQ(run.out, reportOf(c.path, " \nﾌｧｲﾙを開けませんでした ! (" + c.reason + ")\n") + "\n" +
                           reportOf(kFixtures + "/plain.txt", " \n見つかりませんでした !\n"));
    EXPECT_EQ(run.err, "zembrel-scan: " + c.path + ": " + c.reason + "\n");
  }
}

// Output that cannot be written is a failure too, not a silent loss.
TEST(ZembrelScanHostile, WriteErrorFailsTheRun) {
  ToolStreams streams;
  streams.stdoutPath = "/dev/full";
  const ToolRun run = runTool({"--names", kFixtures + "/imports.bin"}, streams);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "zembrel-scan: write error: No space left on device\n");

  // The run ends at the first failed write: the FIFO after the big file,
  // which nobody writes to, is never waited on, and nothing more is said.
  ScopedTempDir dir;
  std::string names;
  for (int i = 0; i < 20000; ++i) names += "\0name" + std::to_string(i) + ".dll";
  const std::string big = dir.path() + "/big";
  std::ofstream(big, std::ios::binary) << names << '\0';
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const char* jobs : {"-j1", "-j2"}) {
    const ToolRun walk = runTool({jobs, "--names", big, fifo}, streams);
    EXPECT_EQ(walk.status, 2) << jobs;
    EXPECT_EQ(walk.err, "zembrel-scan: write error: No space left on device\n") << jobs;
  }

  // A file large enough to be read ahead on a second thread: the failed
  // write stops that thread too, and the run ends as above.
  std::string many;
  while (many.size() < (std::size_t{8} << 20)) many += names;
  std::ofstream(big, std::ios::binary) << many << '\0';
  for (const char* output : {"--names", "--json"}) {
    const ToolRun alone = runTool({output, big}, streams);
    EXPECT_EQ(alone.status, 2) << output;
    EXPECT_EQ(alone.err, "zembrel-scan: write error: No space left on device\n") << output;
  }
}

// A name that a stalling source has delivered goes out at once, not when
// the source ends: the writer here holds the pipe open until it is seen.
TEST(ZembrelScanHostile, NamesFromAStallingSourceGoOutAtOnce) {
  for (const char* output : {"--names", "--json"}) {
    int in[2];
    int out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::execl(cli_test::kTool.c_str(), cli_test::kTool.c_str(), output, "-", nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ASSERT_EQ(::write(in[1], "\0ab.dll\0", 8), 8);
    // Generous: the name is due within about 100 ms.
    pollfd ready{out[0], POLLIN, 0};
    EXPECT_EQ(::poll(&ready, 1, 10000), 1) << output << ": no output while the source stalls";
    char buffer[256] = {};
    const ssize_t n = ::read(out[0], buffer, sizeof buffer - 1);
    EXPECT_GT(n, 0) << output;
    EXPECT_NE(std::string(buffer).find("ab.dll"), std::string::npos) << output;
    ::close(in[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  }
}

// Compares outputs of megabytes without printing them whole.
::testing::AssertionResult sameText(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure()
         << "sizes " << got.size() << " and " << want.size() << ", first difference at " << at
         << ":\n  got      ..." << got.substr(from, 80) << "\n  expected ..."
         << want.substr(from, 80);
}

// A million distinct names, each found twice: every one is printed once,
// numbered in the order found.
TEST(ZembrelScanHostile, PrintsAMillionDistinctNames) {
  constexpr int kNames = 1000000;
  std::string data;
  std::string names;
  std::string report;
  data.reserve(2 * 11 * kNames + 1);
  for (int i = 0; i < kNames; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%06d.dat", i);
    data += '\0';
    data += name;
    names += name;
    names += '\n';
    char line[32];
    std::snprintf(line, sizeof line, "%2d: %s\n", i + 1, name);
    report += line;
  }
  data += data;
  data += '\0';
  ScopedFile file(data);

  const ToolRun namesRun = runTool({"--names", file.path()});
  EXPECT_EQ(namesRun.status, 0);
  EXPECT_TRUE(sameText(namesRun.out, names));

  const ToolRun reportRun = runTool({file.path()});
  EXPECT_EQ(reportRun.status, 0);
  EXPECT_TRUE(
      sameText(reportRun.out, reportOf(file.path(), report + " \n1000000 個見つかりました !\n")));
}

}  // namespace
