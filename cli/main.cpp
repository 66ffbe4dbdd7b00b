// zembrel-scan: prints the report of embedded file names for each FILE.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"
#include "file_walk.h"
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

// Scans the files of the command line, and those under its directories with
// -r, printing what the options ask for, and keeps the exit status.
class Run : public scan::WalkVisitor {
 public:
  explicit Run(const Options& options) : m_options(options) {
    // As grep: names get their file in front when more than one file may be
    // scanned, several FILEs or a directory walked.
    m_withFileName = options.fileNames == Options::FileNames::Always;
    if (options.fileNames == Options::FileNames::Auto) {
      m_withFileName = options.files.size() > 1;
      if (options.recursion != Options::Recursion::None) {
        for (const std::string& file : options.files) {
          m_withFileName = m_withFileName || scan::IsDirectory(file);
        }
      }
    }
  }

  void scanAll() {
    const auto links = m_options.recursion == Options::Recursion::Dereference
                           ? scan::LinkPolicy::All
                           : scan::LinkPolicy::OperandOnly;
    for (const std::string& file : m_options.files) {
      if (m_options.recursion == Options::Recursion::None) {
        onOperand(file);
      } else {
        scan::WalkFiles(file, links, *this);
      }
    }
  }

  int exitStatus() const {
    if (m_trouble) return kExitTrouble;
    return m_found ? kExitFound : kExitNoneFound;
  }

  void onOperand(const std::string& path) override {
    scanOne(path, [&](auto&&... args) { return scan::ScanNames(path, args...); },
            [&](scan::ReportSink& sink) {
              return scan::ScanAndReport(path, sink, {}, m_options.scan);
            });
  }

  void onFile(const std::string& path, scan::ByteSource& source) override {
    scanOne(path, [&](auto&&... args) { return scan::ScanNames(source, args...); },
            [&](scan::ReportSink& sink) {
              return scan::ScanAndReport(source, path, sink, {}, m_options.scan);
            });
  }

  void onError(const std::string& path, std::string_view reason) override {
    m_trouble = true;
    printError(path, reason);
  }

  void onLoop(const std::string& path) override {
    // A loop is the tree's shape, not a failure: grep -R warns likewise.
    printError(path, "warning: recursive directory loop");
  }

 private:
  // Scans `file` through `scanNames(onNew, progress, options)` or, for the
  // report, `report(sink)`, the way the options ask.
  template <typename ScanNamesFn, typename ReportFn>
  void scanOne(const std::string& file, ScanNamesFn&& scanNames, ReportFn&& report) {
    scan::ReportResult result;
    switch (m_options.output) {
      case Options::Output::Report: {
        StdoutSink sink;
        result = report(sink);
        break;
      }
      case Options::Output::Names: {
        // As grep -Z does, --null ends the file name with a NUL too.
        const char terminator = m_options.nullTerminated ? '\0' : '\n';
        const char separator = m_options.nullTerminated ? '\0' : ':';
        const scan::NewNameHandler onNew = [&](const scan::NewName& found) {
          if (m_withFileName) {
            writeOut(file);
            putc_unlocked(separator, stdout);
          }
          writeOut(found.name);
          putc_unlocked(terminator, stdout);
        };
        result = scanNames(onNew, scan::ProgressCallback{}, m_options.scan);
        break;
      }
      case Options::Output::Json: {
        cli::JsonRecords records(file, m_options.scan.wide);
        const scan::NewNameHandler onNew = [&](const scan::NewName& found) {
          writeOut(records.nameRecord(found));
        };
        result = scanNames(onNew, scan::ProgressCallback{}, m_options.scan);
        writeOut(records.summaryRecord(result));
        break;
      }
    }
    m_found = m_found || result.foundCount > 0;
    if (result.scan.status != scan::ScanStatus::Completed) {
      m_trouble = true;
      printError(file, result.scan.error);
    }
  }

  const Options& m_options;
  bool m_withFileName = false;
  bool m_found = false;
  bool m_trouble = false;
};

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

  Run run(options);
  run.scanAll();

  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: write error: %s\n", kProgram.data(), std::strerror(errno));
    return kExitTrouble;
  }
  return run.exitStatus();
}
