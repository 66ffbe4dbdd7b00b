#include "output_job.h"

namespace cli {

void OutputJob::beginReport() {
  if (m_keptReports > 0) out += '\n';
  m_reports = true;
  ++m_keptReports;
}

void OutputJob::dropReport(std::size_t start) {
  out.resize(start);
  --m_keptReports;
}

std::string_view OutputJob::leadIn(bool printedBefore) const {
  return m_reports && printedBefore ? "\n" : "";
}

}  // namespace cli
