#include "ordered_output.h"

#include "output_stream.h"

namespace cli {

OrderedOutput::OrderedOutput(OutputStream& stream, std::size_t limit)
    : m_stream(stream), m_limit(limit == 0 ? 1 : limit) {}

bool OrderedOutput::add(std::unique_ptr<OutputJob> job) {
  std::unique_lock lock(m_mutex);
  m_room.wait(lock, [&] { return m_jobs.size() < m_limit || failed(); });
  if (failed()) return false;
  m_jobs.push_back(std::move(job));
  m_work.notify_one();
  return true;
}

void OrderedOutput::close() {
  std::lock_guard lock(m_mutex);
  m_closed = true;
  m_work.notify_all();
}

OutputJob* OrderedOutput::takeNext() {
  std::unique_lock lock(m_mutex);
  m_work.wait(lock, [&] { return m_taken < m_jobs.size() || m_closed || failed(); });
  if (failed() || m_taken == m_jobs.size()) return nullptr;
  return m_jobs[m_taken++].get();
}

bool OrderedOutput::spill(OutputJob& job) {
  // Most calls end here, without the lock.
  if (job.out.size() < kSpillBytes) return !failed();
  std::lock_guard lock(m_mutex);
  if (!m_jobs.empty() && m_jobs.front().get() == &job) print(job);
  return !failed();
}

bool OrderedOutput::flush(OutputJob& job) {
  std::lock_guard lock(m_mutex);
  if (!failed() && !m_jobs.empty() && m_jobs.front().get() == &job) {
    print(job);
    if (!failed() && !m_stream.flush()) m_failed = true;
  }
  return !failed();
}

void OrderedOutput::finish(OutputJob& job) {
  std::lock_guard lock(m_mutex);
  job.m_done = true;
  while (!m_jobs.empty() && m_jobs.front()->m_done) {
    OutputJob& front = *m_jobs.front();
    print(front);
    m_found = m_found || front.found;
    m_trouble = m_trouble || front.trouble;
    m_jobs.pop_front();
    --m_taken;
    m_room.notify_one();
  }
}

bool OrderedOutput::found() const {
  std::lock_guard lock(m_mutex);
  return m_found;
}

bool OrderedOutput::trouble() const {
  std::lock_guard lock(m_mutex);
  return m_trouble;
}

void OrderedOutput::print(OutputJob& job) {
  if (failed()) return;
  job.beforePrint();
  if (!job.out.empty()) {
    const std::string_view lead = job.m_begun ? std::string_view() : job.leadIn(m_printedAny);
    if ((!lead.empty() && !m_stream.write(lead)) || !m_stream.write(job.out)) {
      m_failed = true;
      // Wake every thread that waits, so that the run ends at once.
      m_work.notify_all();
      m_room.notify_all();
      return;
    }
    job.m_begun = true;
    m_printedAny = true;
  }
  job.out.clear();
  if (!job.err.empty()) {
    m_stream.writeError(job.err);
    job.err.clear();
  }
}

}  // namespace cli
