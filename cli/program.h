#ifndef ZEMBREL_CLI_PROGRAM_H_
#define ZEMBREL_CLI_PROGRAM_H_

#include <string_view>
#include <vector>

namespace cli {

// Runs zembrel-scan with the command-line arguments `args` (the program's
// name left out, each one UTF-8 or the system's bytes) on the standard
// streams; returns the exit status. Each system's main() calls it.
int RunProgram(const std::vector<std::string_view>& args);

}  // namespace cli

#endif  // ZEMBREL_CLI_PROGRAM_H_
