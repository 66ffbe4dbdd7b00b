// zembrel-scan: prints the report of embedded file names for each FILE.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "report.h"

#ifndef ZEMBREL_VERSION
#define ZEMBREL_VERSION "unknown"
#endif

namespace {

// grep's convention, so scripts can tell "none found" from "failed".
enum ExitStatus {
  kExitFound = 0,
  kExitNoneFound = 1,
  kExitTrouble = 2,
};

constexpr std::string_view kProgram = "zembrel-scan";

constexpr std::string_view kUsage =
    "Usage: zembrel-scan [OPTION]... [FILE]...\n"
    "List the file names with a three-letter extension embedded in each FILE.\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "  --names     print only the distinct names, one per line, in the order found\n"
    "  --help      display this help and exit\n"
    "  --version   output version information and exit\n"
    "\n"
    "Exit status is 0 if a name was found, 1 if none was, and 2 if a FILE\n"
    "could not be scanned completely.\n";

void writeOut(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void writeLine(std::string_view text) {
  writeOut(text);
  std::putc('\n', stdout);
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

struct Options {
  bool namesOnly = false;
  std::vector<std::string> files;
};

// Scans one file the way the options ask; returns the scan's outcome.
scan::ReportResult scanOne(const std::string& file, const Options& options) {
  if (!options.namesOnly) {
    StdoutSink sink;
    return scan::ScanAndReport(file, sink);
  }
  scan::FoundNames found;
  scan::ReportResult result;
  result.scan = scan::ScanFile(file, [&](std::string_view name, std::uint64_t) {
    if (found.AddFoundName(name)) writeLine(name);
  });
  result.foundCount = found.FoundCount();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool endOfOptions = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (endOfOptions || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      options.files.emplace_back(arg);
    } else if (arg == "--") {
      endOfOptions = true;
    } else if (arg == "--names") {
      options.namesOnly = true;
    } else if (arg == "--help") {
      writeOut(kUsage);
      return std::fflush(stdout) == 0 ? kExitFound : kExitTrouble;
    } else if (arg == "--version") {
      writeOut("zembrel-scan " ZEMBREL_VERSION "\n");
      return std::fflush(stdout) == 0 ? kExitFound : kExitTrouble;
    } else {
      std::fprintf(stderr, "%s: unrecognized option '%s'\n%s", kProgram.data(), argv[i],
                   kUsage.data());
      return kExitTrouble;
    }
  }
  if (options.files.empty()) options.files.emplace_back("-");

  // Reports can be long: write them in large blocks, not line by line.
  static char outBuffer[1 << 16];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);

  bool anyFound = false;
  bool anyTrouble = false;
  for (const std::string& file : options.files) {
    const scan::ReportResult result = scanOne(file, options);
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
