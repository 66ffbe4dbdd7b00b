// zembrel-scan: prints the report of embedded file names for each FILE.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "json_lines.h"
#include "report.h"
#include "version.h"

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
    "  --null      with --names, end each name with a NUL byte instead of a newline\n"
    "  --json      print JSON Lines: an object per distinct name, in the order found,\n"
    "              then a summary object per FILE:\n"
    "                {\"type\":\"name\",\"path\":P,\"name\":N,\"offset\":O}\n"
    "                {\"type\":\"summary\",\"path\":P,\"count\":C,\"bytes\":B,\n"
    "                 \"complete\":true|false[,\"error\":E]}\n"
    "              a path that is not UTF-8 also gets \"path_base64\"\n"
    "  --help      display this help and exit\n"
    "  --version   output version information and exit\n"
    "\n"
    "Exit status is 0 if a name was found, 1 if none was, and 2 if a FILE\n"
    "could not be scanned completely.\n";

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

struct Options {
  enum class Output { Report, Names, Json };
  Output output = Output::Report;
  bool nullTerminated = false;
  std::vector<std::string> files;
};

// Scans one file the way the options ask; returns the scan's outcome.
scan::ReportResult scanOne(const std::string& file, const Options& options) {
  if (options.output == Options::Output::Report) {
    StdoutSink sink;
    return scan::ScanAndReport(file, sink);
  }
  scan::FoundNames found;
  scan::ReportResult result;
  if (options.output == Options::Output::Names) {
    const char terminator = options.nullTerminated ? '\0' : '\n';
    result.scan = scan::ScanFile(file, [&](std::string_view name, std::uint64_t) {
      if (!found.AddFoundName(name)) return;
      writeOut(name);
      putc_unlocked(terminator, stdout);
    });
    result.foundCount = found.FoundCount();
    return result;
  }
  cli::JsonRecords records(file);
  result.scan = scan::ScanFile(file, [&](std::string_view name, std::uint64_t offset) {
    if (found.AddFoundName(name)) writeOut(records.nameRecord(name, offset));
  });
  result.foundCount = found.FoundCount();
  writeOut(records.summaryRecord(result));
  return result;
}

// Prints `message` and the usage to stderr; returns the status for bad usage.
int usageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n%s", kProgram.data(), message.c_str(), kUsage.data());
  return kExitTrouble;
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
    } else if (arg == "--names" || arg == "--json") {
      const auto output = arg == "--json" ? Options::Output::Json : Options::Output::Names;
      if (options.output != Options::Output::Report && options.output != output) {
        return usageError("--names and --json cannot be used together");
      }
      options.output = output;
    } else if (arg == "--null") {
      options.nullTerminated = true;
    } else if (arg == "--help") {
      writeOut(kUsage);
      return std::fflush(stdout) == 0 ? kExitFound : kExitTrouble;
    } else if (arg == "--version") {
      writeOut(scan::VersionText(kProgram));
      return std::fflush(stdout) == 0 ? kExitFound : kExitTrouble;
    } else {
      return usageError("unrecognized option '" + std::string(arg) + "'");
    }
  }
  if (options.nullTerminated && options.output != Options::Output::Names) {
    return usageError("--null works only with --names");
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
