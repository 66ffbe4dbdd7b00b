#include "deps_report_printer.h"

#include "module_names.h"

namespace output {

DepsReportPrinter::DepsReportPrinter(std::string& out) : m_out(out) {}

void DepsReportPrinter::begin(const scan::Target& target) {
  m_seen.clear();
  m_out += scan::DisplayName(target);
  m_out += ":\n";
}

void DepsReportPrinter::edge(const scan::DepEdge& edge) {
  if (!m_seen.insert(scan::ModuleKey(edge.name)).second) return;
  m_out += '\t';
  appendDepLine(m_out, edge);
  m_out += '\n';
}

}  // namespace output
