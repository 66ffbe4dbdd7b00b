#ifndef ZEMBREL_OUTPUT_DEPS_NAMES_PRINTER_H_
#define ZEMBREL_OUTPUT_DEPS_NAMES_PRINTER_H_

#include <vector>

#include "deps_printer.h"

namespace output {

// Stages the paths of the modules found (status found) in `staged`, keyed by
// the path, each ending in a newline or, with `nullTerminated`, a NUL: once
// printed, each path appears once in the whole run, as a packager copies
// them next to a program.
class DepsNamesPrinter : public DepsPrinter {
 public:
  DepsNamesPrinter(std::vector<StagedText>& staged, bool nullTerminated);

  void begin(const scan::Target&) override {}
  void edge(const scan::DepEdge& edge) override;
  void end(const scan::DepSummary&) override {}

 private:
  std::vector<StagedText>& m_staged;
  char m_terminator;
};

}  // namespace output

#endif  // ZEMBREL_OUTPUT_DEPS_NAMES_PRINTER_H_
