// zembrel-scan: prints the report of embedded file names for each FILE.

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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

// Output of a file is passed on in pieces of about this size.
constexpr std::size_t kSpillBytes = 64 * 1024;
// Files handed out ahead of the one being printed, at most, per job: enough
// to keep every thread busy behind a slow file, few enough to hold little.
constexpr std::size_t kQueuedPerJob = 16;

// One thread writes at a time: the stream needs no lock of its own.
void writeOut(std::string_view text) { fwrite_unlocked(text.data(), 1, text.size(), stdout); }

// Returns the message line of a failure, as `zembrel-scan: FILE: reason`.
std::string errorLine(std::string_view file, std::string_view reason) {
  std::string line(kProgram);
  line += ": ";
  line += file;
  line += ": ";
  line += reason;
  line += '\n';
  return line;
}

// One FILE, or one file of a walk, with what its scan prints. Scans run on
// several threads at once, but their output goes out in the order of the
// files, so every run prints the same.
struct FileJob {
  std::string path;
  // Found by the walk: opened only if still a regular file.
  bool walked = false;
  // What the walk itself had to say here instead of a scan, and whether it
  // is a failure.
  std::string notice;
  bool noticeIsFailure = false;
  // What is still to go to stdout and to stderr.
  std::string out;
  std::string err;
  bool found = false;
  bool trouble = false;
  bool done = false;
};

// Hands the files out to the threads that scan them and prints their
// output in order: the first file's output as it comes, the others' once
// all before them are printed.
class OrderedOutput {
 public:
  // Adds `job` at the end; waits while too many are ahead of the printer.
  void add(std::unique_ptr<FileJob> job, std::size_t limit) {
    std::unique_lock lock(m_mutex);
    m_room.wait(lock, [&] { return m_jobs.size() < limit; });
    m_jobs.push_back(std::move(job));
    m_work.notify_one();
  }

  // Ends the list: takeNext() returns null once it is used up.
  void close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_work.notify_all();
  }

  // Returns the next file nobody scans yet, waiting for one; null at the end.
  FileJob* takeNext() {
    std::unique_lock lock(m_mutex);
    m_work.wait(lock, [&] { return m_taken < m_jobs.size() || m_closed; });
    if (m_taken == m_jobs.size()) return nullptr;
    return m_jobs[m_taken++].get();
  }

  // Prints what `job` holds so far once it is a large piece and the job's
  // turn has come.
  void spill(FileJob& job) {
    if (job.out.size() < kSpillBytes) return;
    std::lock_guard lock(m_mutex);
    if (!m_jobs.empty() && m_jobs.front().get() == &job) print(job);
  }

  // Marks `job` done and prints every done file whose turn has come.
  void finish(FileJob& job) {
    std::lock_guard lock(m_mutex);
    job.done = true;
    while (!m_jobs.empty() && m_jobs.front()->done) {
      print(*m_jobs.front());
      m_found = m_found || m_jobs.front()->found;
      m_trouble = m_trouble || m_jobs.front()->trouble;
      m_jobs.pop_front();
      --m_taken;
      m_room.notify_one();
    }
  }

  int exitStatus() const {
    if (m_trouble) return kExitTrouble;
    return m_found ? kExitFound : kExitNoneFound;
  }

 private:
  // Error messages go out after what stdout holds so far, so that the two
  // streams interleave in a terminal as they happened.
  static void print(FileJob& job) {
    writeOut(job.out);
    job.out.clear();
    if (!job.err.empty()) {
      std::fflush(stdout);
      std::fputs(job.err.c_str(), stderr);
      job.err.clear();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_work;
  std::condition_variable m_room;
  std::deque<std::unique_ptr<FileJob>> m_jobs;
  // How many of m_jobs are taken by a scanning thread; they come first.
  std::size_t m_taken = 0;
  bool m_closed = false;
  bool m_found = false;
  bool m_trouble = false;
};

// Writes the report lines of one file into its job.
class JobSink : public scan::ReportSink {
 public:
  JobSink(FileJob& job, OrderedOutput& output) : m_job(job), m_output(output) {}
  void Clear() override {}
  void AddLine(std::string_view text) override {
    m_job.out += text;
    m_job.out += '\n';
    m_output.spill(m_job);
  }

 private:
  FileJob& m_job;
  OrderedOutput& m_output;
};

// Scans the files of the command line, and those under its directories with
// -r, printing what the options ask for.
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

  // Scans everything on `jobs` threads; returns the exit status.
  int scanAll(unsigned jobs) {
    // One file alone needs no second thread.
    if (m_options.recursion == Options::Recursion::None && m_options.files.size() == 1) jobs = 1;
    std::vector<std::thread> threads;
    if (jobs > 1) {
      for (unsigned i = 0; i < jobs; ++i) {
        threads.emplace_back([this] {
          while (FileJob* job = m_output.takeNext()) scanJob(*job);
        });
      }
    }
    m_threaded = !threads.empty();
    m_limit = m_threaded ? kQueuedPerJob * jobs : 1;
    for (const std::string& file : m_options.files) {
      if (m_options.recursion == Options::Recursion::None) {
        onOperand(file);
      } else {
        scan::WalkFiles(file, links(), *this);
      }
    }
    m_output.close();
    for (std::thread& thread : threads) thread.join();
    return m_output.exitStatus();
  }

  void onOperand(const std::string& path) override { add(path, false, {}, false); }
  void onFile(const std::string& path) override { add(path, true, {}, false); }
  void onError(const std::string& path, std::string_view reason) override {
    add(path, false, errorLine(path, reason), true);
  }
  void onLoop(const std::string& path) override {
    // A loop is the tree's shape, not a failure: grep -R warns likewise.
    add(path, false, errorLine(path, "warning: recursive directory loop"), false);
  }

 private:
  scan::LinkPolicy links() const {
    return m_options.recursion == Options::Recursion::Dereference ? scan::LinkPolicy::All
                                                                 : scan::LinkPolicy::OperandOnly;
  }

  // Adds a file to scan, or a notice of the walk, to the list of work;
  // without threads of its own, does it at once.
  void add(const std::string& path, bool walked, std::string notice, bool failure) {
    auto job = std::make_unique<FileJob>();
    job->path = path;
    job->walked = walked;
    job->notice = std::move(notice);
    job->noticeIsFailure = failure;
    m_output.add(std::move(job), m_limit);
    if (!m_threaded) scanJob(*m_output.takeNext());
  }

  // Scans the file of `job`, or says why it cannot, then lets it be printed
  // in its turn.
  void scanJob(FileJob& job) {
    if (!job.notice.empty()) {
      job.err = std::move(job.notice);
      job.trouble = job.noticeIsFailure;
    } else if (!job.walked) {
      scanOne(job, [&](auto&&... args) { return scan::ScanNames(job.path, args...); },
              [&](scan::ReportSink& sink) {
                return scan::ScanAndReport(job.path, sink, {}, m_options.scan);
              });
    } else {
      scan::FileSource source;
      std::string error;
      if (source.openRegular(job.path, links() == scan::LinkPolicy::All, &error)) {
        scanOne(job, [&](auto&&... args) { return scan::ScanNames(source, args...); },
                [&](scan::ReportSink& sink) {
                  return scan::ScanAndReport(source, job.path, sink, {}, m_options.scan);
                });
      } else {
        job.err = errorLine(job.path, error);
        job.trouble = true;
      }
    }
    m_output.finish(job);
  }

  // Scans `job`'s file through `scanNames(onNew, progress, options)` or, for
  // the report, `report(sink)`, the way the options ask.
  template <typename ScanNamesFn, typename ReportFn>
  void scanOne(FileJob& job, ScanNamesFn&& scanNames, ReportFn&& report) {
    scan::ReportResult result;
    std::string& out = job.out;
    switch (m_options.output) {
      case Options::Output::Report: {
        JobSink sink(job, m_output);
        result = report(sink);
        break;
      }
      case Options::Output::Names: {
        // As grep -Z does, --null ends the file name with a NUL too.
        const char terminator = m_options.nullTerminated ? '\0' : '\n';
        const char separator = m_options.nullTerminated ? '\0' : ':';
        const scan::NewNameHandler onNew = [&](const scan::NewName& found) {
          if (m_withFileName) {
            out += job.path;
            out += separator;
          }
          out += found.name;
          out += terminator;
          m_output.spill(job);
        };
        result = scanNames(onNew, scan::ProgressCallback{}, m_options.scan);
        break;
      }
      case Options::Output::Json: {
        cli::JsonRecords records(job.path, m_options.scan.wide);
        const scan::NewNameHandler onNew = [&](const scan::NewName& found) {
          out += records.nameRecord(found);
          m_output.spill(job);
        };
        result = scanNames(onNew, scan::ProgressCallback{}, m_options.scan);
        out += records.summaryRecord(result);
        break;
      }
    }
    job.found = result.foundCount > 0;
    if (result.scan.status != scan::ScanStatus::Completed) {
      job.trouble = true;
      job.err = errorLine(job.path, result.scan.error);
    }
  }

  const Options& m_options;
  bool m_withFileName = false;
  bool m_threaded = false;
  std::size_t m_limit = 1;
  OrderedOutput m_output;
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

  const unsigned jobs =
      options.jobs != 0 ? options.jobs : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  Run run(options);
  const int status = run.scanAll(jobs);

  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: write error: %s\n", kProgram.data(), std::strerror(errno));
    return kExitTrouble;
  }
  return status;
}
