#include "deps_names_printer.h"

namespace output {

DepsNamesPrinter::DepsNamesPrinter(std::vector<StagedText>& staged, bool nullTerminated)
    : m_staged(staged), m_terminator(nullTerminated ? '\0' : '\n') {}

void DepsNamesPrinter::edge(const scan::DepEdge& edge) {
  if (edge.status != scan::DepStatus::Found) return;
  std::string path(edge.resolved);
  std::string text = path;
  text += m_terminator;
  m_staged.push_back({std::move(path), std::move(text)});
}

}  // namespace output
