#ifndef ZEMBREL_CLI_OUTPUT_JOB_H_
#define ZEMBREL_CLI_OUTPUT_JOB_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// The output of one target, filled by the thread that scans it.
struct OutputJob {
  virtual ~OutputJob() = default;
  // Called when the job's turn to print has come, before each print of its
  // output, with the output's lock held: the place for what depends on the
  // jobs printed before it.
  virtual void beforePrint() {}
  // What is still to go to the output and to the error stream.
  std::string out;
  std::string err;
  // Whether the target had a name, and whether it had trouble.
  bool found = false;
  bool trouble = false;

  // Starts a report (of a file, a member or a closure) at the end of `out`.
  // Reports are set apart by an empty line: from the job's reports before
  // it, here, and from the output of the jobs printed before the job, when
  // the ordered output prints it (leadIn()). The one place of that rule.
  void beginReport();
  // Takes back the report begun last, which started at `start` (the size of
  // `out` before beginReport()): it says nothing after all.
  void dropReport(std::size_t start);

 private:
  friend class OrderedOutput;
  // Returns what goes before the job's output the first time it is printed,
  // when `printedBefore` says that other output went before it.
  std::string_view leadIn(bool printedBefore) const;

  // Whether the job's output starts with a report, and how many reports it
  // holds.
  bool m_reports = false;
  std::size_t m_keptReports = 0;
  bool m_done = false;
  // Some of the job's output has gone out.
  bool m_begun = false;
};

}  // namespace cli

#endif  // ZEMBREL_CLI_OUTPUT_JOB_H_
