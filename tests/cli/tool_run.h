#ifndef ZEMBREL_TESTS_CLI_TOOL_RUN_H_
#define ZEMBREL_TESTS_CLI_TOOL_RUN_H_

// Runs the built zembrel-scan in a child process, the way a shell does, and
// collects what it prints and its exit status. One implementation for each
// system: posix/tool_run.cpp (fork and exec), windows/tool_run.cpp
// (CreateProcessW).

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
  // Standard input: the C runtime's descriptor `stdinFd` as it stands (its
  // read position included) when it is not -1, else the file at
  // `stdinPath`, else the system's null device.
  int stdinFd = -1;
  std::string stdinPath;
  // Standard output goes to this file instead of ToolRun::out when set.
  std::string stdoutPath;
  // The tool's LD_LIBRARY_PATH, when set (POSIX only).
  std::string libraryPath;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the tool with `args` and the standard streams `streams`.
ToolRun runTool(const std::vector<std::string>& args, const ToolStreams& streams);

// Runs the tool with `args`, standard input read from `stdinPath` (the null
// device when empty).
inline ToolRun runTool(const std::vector<std::string>& args, const std::string& stdinPath = {}) {
  ToolStreams streams;
  streams.stdinPath = stdinPath;
  return runTool(args, streams);
}

// Returns the system's reason for a file that is not there, as the tool
// reports it.
std::string missingFileReason();

// Returns a file that takes no writes ("/dev/full"), or an empty string
// where the system has none.
std::string fullDevice();

// Returns whether a path may hold any bytes, as on Linux, rather than text
// only, as on Windows.
bool pathsAreBytes();

// Returns the report of a file shown as `shownPath`, from its first name
// line on given by `body`.
inline std::string reportOf(const std::string& shownPath, const std::string& body) {
  return "検索ﾌｧｲﾙ:" + shownPath + "\n  \n  \n" + body;
}

}  // namespace cli_test

#endif  // ZEMBREL_TESTS_CLI_TOOL_RUN_H_
