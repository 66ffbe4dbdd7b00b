#ifndef ZEMBREL_CLI_ORDERED_OUTPUT_H_
#define ZEMBREL_CLI_ORDERED_OUTPUT_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace cli {

class OutputStream;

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

// Hands jobs out to the threads that scan them and prints their output in
// the order the jobs were added, whatever order they finish in: the front
// job's output as it comes (in pieces of kSpillBytes, or at once when its
// source stalls), the others' once all before them are printed. So every run
// prints the same, with any number of threads.
//
// The first write that fails ends the run: nothing more is printed, add()
// and takeNext() refuse further jobs, and the scans in progress are told to
// stop through spill() and flush().
class OrderedOutput {
 public:
  // Output of a job is passed on in pieces of about this size.
  static constexpr std::size_t kSpillBytes = 64 * 1024;

  // Prints to `stream`, with at most `limit` jobs added but not yet printed.
  OrderedOutput(OutputStream& stream, std::size_t limit);

  // Adds `job` at the end, waiting while `limit` jobs are ahead of the
  // printer. Returns false, dropping the job, once a write has failed.
  bool add(std::unique_ptr<OutputJob> job);

  // Ends the list: takeNext() returns null once it is used up.
  void close();

  // Returns the next job nobody scans yet, waiting for one; null at the end
  // of the list or once a write has failed.
  OutputJob* takeNext();

  // Prints what `job` holds so far once it is a large piece and the job's
  // turn has come. Returns false once a write has failed: stop the scan.
  bool spill(OutputJob& job);

  // Prints what `job` holds and passes it on at once if the job's turn has
  // come: its source stalls. Returns false once a write has failed.
  bool flush(OutputJob& job);

  // Marks `job` done and prints every done job whose turn has come.
  void finish(OutputJob& job);

  // Returns true once a write has failed.
  bool failed() const { return m_failed.load(std::memory_order_relaxed); }

  // Returns true when a printed job had a name, or had trouble.
  bool found() const;
  bool trouble() const;

 private:
  // Prints what `job` holds: its output, then its errors. Holds m_mutex.
  void print(OutputJob& job);

  OutputStream& m_stream;
  std::size_t m_limit;
  mutable std::mutex m_mutex;
  std::condition_variable m_work;
  std::condition_variable m_room;
  std::deque<std::unique_ptr<OutputJob>> m_jobs;
  // How many of m_jobs are taken by a scanning thread; they come first.
  std::size_t m_taken = 0;
  bool m_closed = false;
  // Some output has gone out.
  bool m_printedAny = false;
  bool m_found = false;
  bool m_trouble = false;
  std::atomic<bool> m_failed{false};
};

}  // namespace cli

#endif  // ZEMBREL_CLI_ORDERED_OUTPUT_H_
