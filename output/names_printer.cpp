#include "names_printer.h"

namespace output {

NamesPrinter::NamesPrinter(std::string& out, bool withFileName, bool nullTerminated)
    : m_out(out), m_withFileName(withFileName), m_terminator(nullTerminated ? '\0' : '\n') {}

void NamesPrinter::begin(const scan::Target& target) {
  m_prefix.clear();
  if (!m_withFileName) return;
  m_prefix = scan::DisplayName(target);
  m_prefix += m_terminator == '\0' ? '\0' : ':';
}

void NamesPrinter::name(const scan::NewName& found) {
  m_out += m_prefix;
  m_out += found.name;
  m_out += m_terminator;
}

}  // namespace output
