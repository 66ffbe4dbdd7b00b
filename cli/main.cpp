// zembrel-scan: prints the report of embedded file names for each FILE.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "json_lines.h"
#include "options.h"
#include "report.h"
#include "version.h"

namespace {

using cli::Options;

// grep's convention, so scripts can tell "none found" from "failed".
enum ExitStatus {
  kExitFound = 0,
  kExitNoneFound = 1,
  kExitTrouble = 2,
};

constexpr std::string_view kProgram = "zembrel-scan";

// One thread writes: the stream needs no lock for each name.
void writeOut(std::string_view text) { fwrite_unlocked(text.data(), 1, text.size(), stdout); }

void writeLine(std::string_view text) {
  writeOut(text);
  putc_unlocked('\n', stdout);
}

// Error messages go out at once, after what stdout holds so far, so that the
// two streams interleave in a terminal as they happened.
void printError(std::string_view file, std::string_view reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s: %.*s: %.*s\n", static_cast<int>(kProgram.size()), kProgram.data(),
               static_cast<int>(file.size()), file.data(), static_cast<int>(reason.size()),
               reason.data());
}

// Writes the report lines to stdout.
class StdoutSink : public scan::ReportSink {
 public:
  void Clear() override {}
  void AddLine(std::string_view text) override { writeLine(text); }
};

// Scans one file the way the options ask; returns the scan's outcome.
scan::ReportResult scanOne(const std::string& file, const Options& options, bool withFileName) {
  switch (options.output) {
    case Options::Output::Report: {
      StdoutSink sink;
      return scan::ScanAndReport(file, sink, {}, options.scan);
    }
    case Options::Output::Names: {
      // As grep -Z does, --null ends the file name with a NUL too.
      const char terminator = options.nullTerminated ? '\0' : '\n';
      const char separator = options.nullTerminated ? '\0' : ':';
      return scan::ScanNames(
          file,
          [&](const scan::NewName& found) {
            if (withFileName) {
              writeOut(file);
              putc_unlocked(separator, stdout);
            }
            writeOut(found.name);
            putc_unlocked(terminator, stdout);
          },
          {}, options.scan);
    }
    case Options::Output::Json: {
      cli::JsonRecords records(file, options.scan.wide);
      const scan::ReportResult result = scan::ScanNames(
          file, [&](const scan::NewName& found) { writeOut(records.nameRecord(found)); }, {},
          options.scan);
      writeOut(records.summaryRecord(result));
      return result;
    }
  }
  return {};
}

// Writes `text` to stdout; returns the exit status of --help and --version.
int printAndExit(std::string_view text) {
  writeOut(text);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: write error: %s\n", kProgram.data(), std::strerror(errno));
    return kExitTrouble;
  }
  return kExitFound;
}

}  // namespace

int main(int argc, char** argv) {
  const cli::Parsed parsed = cli::parseOptions(std::vector<std::string_view>(argv + 1, argv + argc));
  switch (parsed.action) {
    case cli::Parsed::Action::Help:
      return printAndExit(cli::usageText());
    case cli::Parsed::Action::Version:
      return printAndExit(scan::VersionText(kProgram));
    case cli::Parsed::Action::Error:
      std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram.data(),
                   parsed.error.c_str(), kProgram.data());
      return kExitTrouble;
    case cli::Parsed::Action::Scan:
      break;
  }
  const Options& options = parsed.options;

  // Reports can be long: write them in large blocks, not line by line.
  static char outBuffer[1 << 16];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);

  const bool withFileName =
      options.fileNames == Options::FileNames::Always ||
      (options.fileNames == Options::FileNames::Auto && options.files.size() > 1);
  bool anyFound = false;
  bool anyTrouble = false;
  for (const std::string& file : options.files) {
    const scan::ReportResult result = scanOne(file, options, withFileName);
    anyFound = anyFound || result.foundCount > 0;
    if (result.scan.status != scan::ScanStatus::Completed) {
      anyTrouble = true;
      printError(file, result.scan.error);
    }
  }

  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: write error: %s\n", kProgram.data(), std::strerror(errno));
    return kExitTrouble;
  }
  if (anyTrouble) return kExitTrouble;
  return anyFound ? kExitFound : kExitNoneFound;
}
