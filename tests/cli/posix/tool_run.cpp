#include "tool_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace cli_test {

ToolRun runTool(const std::vector<std::string>& args, const ToolStreams& streams) {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string outPath = dir / ("zembrel-cli-out-" + std::to_string(::getpid()));
  const std::string errPath = dir / ("zembrel-cli-err-" + std::to_string(::getpid()));
  const std::string& stdoutPath = streams.stdoutPath.empty() ? outPath : streams.stdoutPath;
  const std::string stdinPath = streams.stdinPath.empty() ? "/dev/null" : streams.stdinPath;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = streams.stdinFd >= 0 ? streams.stdinFd : ::open(stdinPath.c_str(), O_RDONLY);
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

std::string missingFileReason() { return "No such file or directory"; }

std::string fullDevice() { return "/dev/full"; }

bool pathsAreBytes() { return true; }

}  // namespace cli_test
