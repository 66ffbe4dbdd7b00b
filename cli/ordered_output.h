#ifndef ZEMBREL_CLI_ORDERED_OUTPUT_H_
#define ZEMBREL_CLI_ORDERED_OUTPUT_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "output_job.h"

namespace cli {

class OutputStream;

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
