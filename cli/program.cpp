#include "program.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exit_status.h"
#include "options.h"
#include "output_stream.h"
#include "run.h"
#include "version.h"

namespace {

constexpr std::string_view kProgram = "zembrel-scan";

// Writes `text` to `stream`; returns the exit status of --help and --version.
int printAndExit(cli::OutputStream& stream, std::string_view text) {
  if (stream.write(text) && stream.flush()) return cli::kExitFound;
  stream.writeError(std::string(kProgram) + ": write error: " + stream.error() + "\n");
  return cli::kExitTrouble;
}

}  // namespace

int cli::RunProgram(const std::vector<std::string_view>& args) {
  const cli::Parsed parsed = cli::parseOptions(args);
  const std::unique_ptr<cli::OutputStream> stream = cli::StandardStreams();
  switch (parsed.action) {
    case cli::Parsed::Action::Help:
      return printAndExit(*stream, cli::usageText());
    case cli::Parsed::Action::Version:
      return printAndExit(*stream, scan::VersionText(kProgram));
    case cli::Parsed::Action::Error:
      stream->writeError(std::string(kProgram) + ": " + parsed.error + "\nTry '" +
                         std::string(kProgram) + " --help' for more information.\n");
      return cli::kExitTrouble;
    case cli::Parsed::Action::Scan:
      break;
  }
  return cli::RunScan(parsed.options, *stream);
}
