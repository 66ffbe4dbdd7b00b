// The ordered output of zembrel-scan -j, in-process: jobs finish in any
// order on any thread, and their output goes out in the order they came.

#include "ordered_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "output_stream.h"

namespace {

using cli::OrderedOutput;
using cli::OutputJob;

using namespace std::chrono_literals;

// Collects what is written, in one string for both streams so that their
// order shows; fails every write after the first `goodWrites`.
class FakeStream : public cli::OutputStream {
 public:
  explicit FakeStream(int goodWrites = 1 << 30) : m_goodWrites(goodWrites) {}

  bool write(std::string_view text) override {
    std::lock_guard lock(m_mutex);
    ++writes;
    if (writes > m_goodWrites) return false;
    m_text += text;
    return true;
  }
  bool flush() override {
    std::lock_guard lock(m_mutex);
    ++flushes;
    return writes <= m_goodWrites;
  }
  void writeError(std::string_view text) override {
    std::lock_guard lock(m_mutex);
    m_text += "[err]";
    m_text += text;
  }
  std::string error() const override { return "No space left on device"; }

  std::string text() {
    std::lock_guard lock(m_mutex);
    return m_text;
  }

  int writes = 0;
  int flushes = 0;

 private:
  std::mutex m_mutex;
  std::string m_text;
  int m_goodWrites;
};

std::unique_ptr<OutputJob> jobWith(std::string out, std::string err = {}) {
  auto job = std::make_unique<OutputJob>();
  job->out = std::move(out);
  job->err = std::move(err);
  return job;
}

TEST(OrderedOutput, PrintsInTheOrderAddedWhateverOrderJobsFinishIn) {
  FakeStream stream;
  OrderedOutput output(stream, 8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&output, t] {
      std::mt19937 rng(static_cast<unsigned>(t));
      while (OutputJob* job = output.takeNext()) {
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 500));
        job->found = job->out == "7\n";
        output.finish(*job);
      }
    });
  }
  std::string want;
  for (int i = 0; i < 100; ++i) {
    const std::string line = std::to_string(i) + "\n";
    want += line + "[err]e" + line;
    ASSERT_TRUE(output.add(jobWith(line, "e" + line)));
  }
  output.close();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(stream.text(), want);
  EXPECT_TRUE(output.found());
  EXPECT_FALSE(output.trouble());
}

// The front job's large pieces go out as they come; a job behind it that is
// done waits, whole, for its turn; a stalled front job is passed on at once.
TEST(OrderedOutput, FrontJobStreamsWhileLaterOnesWait) {
  FakeStream stream;
  OrderedOutput output(stream, 8);
  output.add(jobWith(""));
  output.add(jobWith("second\n"));
  OutputJob& first = *output.takeNext();
  OutputJob& second = *output.takeNext();
  output.finish(second);
  EXPECT_EQ(stream.text(), "");

  first.out = "small\n";
  EXPECT_TRUE(output.spill(first));
  EXPECT_EQ(stream.text(), "");  // a small piece waits for more
  EXPECT_TRUE(output.flush(first));
  EXPECT_EQ(stream.text(), "small\n");
  EXPECT_EQ(stream.flushes, 1);

  const std::string piece(OrderedOutput::kSpillBytes, 'x');
  first.out = piece;
  EXPECT_TRUE(output.spill(first));
  EXPECT_EQ(stream.text(), "small\n" + piece);

  // Only the front job is passed on early.
  EXPECT_TRUE(output.flush(second));
  EXPECT_EQ(stream.text(), "small\n" + piece);

  first.out = "end\n";
  output.finish(first);
  EXPECT_EQ(stream.text(), "small\n" + piece + "end\nsecond\n");
}

TEST(OrderedOutput, AddWaitsWhileTheQueueIsFull) {
  FakeStream stream;
  OrderedOutput output(stream, 2);
  output.add(jobWith("a\n"));
  output.add(jobWith("b\n"));
  std::future<bool> third =
      std::async(std::launch::async, [&] { return output.add(jobWith("c\n")); });
  EXPECT_EQ(third.wait_for(200ms), std::future_status::timeout);
  output.finish(*output.takeNext());
  EXPECT_TRUE(third.get());
  output.finish(*output.takeNext());
  output.finish(*output.takeNext());
  EXPECT_EQ(stream.text(), "a\nb\nc\n");
}

// After the first failed write nothing more is printed, no job is handed
// out or taken in, and a scan in progress is told to stop.
TEST(OrderedOutput, StopsAtTheFirstWriteError) {
  FakeStream stream(1);
  OrderedOutput output(stream, 4);
  output.add(jobWith("a\n"));
  output.add(jobWith("b\n", "b failed\n"));
  output.add(jobWith("c\n"));
  OutputJob& a = *output.takeNext();
  OutputJob& b = *output.takeNext();
  output.finish(a);
  EXPECT_FALSE(output.failed());
  output.finish(b);
  EXPECT_TRUE(output.failed());
  EXPECT_EQ(stream.text(), "a\n");
  EXPECT_EQ(output.takeNext(), nullptr);
  EXPECT_FALSE(output.add(jobWith("d\n")));
  EXPECT_EQ(stream.writes, 2);

  // A waiting add() is woken by the failure too.
  FakeStream full(0);
  OrderedOutput blocked(full, 1);
  blocked.add(jobWith("x\n"));
  std::future<bool> waiting =
      std::async(std::launch::async, [&] { return blocked.add(jobWith("y\n")); });
  OutputJob& x = *blocked.takeNext();
  x.out.assign(OrderedOutput::kSpillBytes, 'x');
  EXPECT_FALSE(blocked.spill(x));
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(blocked.flush(x));
}

// Reports are set apart by one empty line: between the jobs' reports and
// between the reports of one job (an archive's members), not before the
// first output, not around a report that was taken back, and not for output
// that is no report.
TEST(OrderedOutput, SetsReportsApartByOneEmptyLine) {
  FakeStream stream;
  OrderedOutput output(stream, 8);
  // Each job: its pieces, a report ("R...") or plain text; "-" a report that
  // is begun and taken back.
  const std::vector<std::vector<std::string>> jobs = {
      {"-"}, {"plain\n"}, {"R1\n"}, {"-"}, {"R2\n", "-", "R3\n"}, {"-", "R4\n"}, {"plain\n"}};
  for (const std::vector<std::string>& pieces : jobs) {
    auto job = std::make_unique<OutputJob>();
    for (const std::string& piece : pieces) {
      if (piece == "-") {
        const std::size_t start = job->out.size();
        job->beginReport();
        job->out += "dropped\n";
        job->dropReport(start);
      } else if (piece[0] == 'R') {
        job->beginReport();
        job->out += piece;
      } else {
        job->out += piece;
      }
    }
    output.add(std::move(job));
  }
  output.close();
  while (OutputJob* job = output.takeNext()) output.finish(*job);
  EXPECT_EQ(stream.text(), "plain\n\nR1\n\nR2\n\nR3\n\nR4\nplain\n");
}

}  // namespace
