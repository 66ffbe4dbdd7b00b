#ifndef ZEMBREL_TESTS_CLI_TOOL_RUN_H_
#define ZEMBREL_TESTS_CLI_TOOL_RUN_H_

// Runs the built zembrel-scan in a child process, the way a shell does, and
// collects what it prints and its exit status.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cli_test {

inline const std::string kTool = ZEMBREL_SCAN_PATH;

struct ToolRun {
  int status = -1;  // the exit status, or -1 when the tool did not exit
  std::string out;
  std::string err;
};

// Where the tool's standard streams come from and go to.
struct ToolStreams {
  // Standard input: `stdinFd` as it stands (its read position included)
  // when it is not -1, else the file at `stdinPath`.
  int stdinFd = -1;
  std::string stdinPath = "/dev/null";
  // Standard output goes to this file instead of ToolRun::out when set.
  std::string stdoutPath;
  // The tool's LD_LIBRARY_PATH, when set.
  std::string libraryPath;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the tool with `args` and the standard streams `streams`.
inline ToolRun runTool(const std::vector<std::string>& args, const ToolStreams& streams) {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string outPath = dir / ("zembrel-cli-out-" + std::to_string(::getpid()));
  const std::string errPath = dir / ("zembrel-cli-err-" + std::to_string(::getpid()));
  const std::string& stdoutPath = streams.stdoutPath.empty() ? outPath : streams.stdoutPath;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in =
        streams.stdinFd >= 0 ? streams.stdinFd : ::open(streams.stdinPath.c_str(), O_RDONLY);
    const int out = ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!streams.libraryPath.empty()) ::setenv("LD_LIBRARY_PATH", streams.libraryPath.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(kTool.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(kTool.c_str(), argv.data());
    ::_exit(127);
  }
  ToolRun run;
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  if (streams.stdoutPath.empty()) run.out = slurp(outPath);
  run.err = slurp(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return run;
}

// Runs the tool with `args`, standard input read from `stdinPath`.
inline ToolRun runTool(const std::vector<std::string>& args,
                       const std::string& stdinPath = "/dev/null") {
  ToolStreams streams;
  streams.stdinPath = stdinPath;
  return runTool(args, streams);
}

// Returns the report of a file shown as `shownPath`, from its first name
// line on given by `body`.
inline std::string reportOf(const std::string& shownPath, const std::string& body) {
  return "検索ﾌｧｲﾙ:" + shownPath + "\n  \n  \n" + body;
}

}  // namespace cli_test

#endif  // ZEMBREL_TESTS_CLI_TOOL_RUN_H_
