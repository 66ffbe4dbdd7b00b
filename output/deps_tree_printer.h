#ifndef ZEMBREL_OUTPUT_DEPS_TREE_PRINTER_H_
#define ZEMBREL_OUTPUT_DEPS_TREE_PRINTER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "deps_printer.h"

namespace output {

// Prints a closure as an indented tree into `out`, at its end: `FILE:`, then
// each of its names two spaces in, each name with its appendDepLine() text
// and, under a module the walk read, that module's names two spaces further.
// A module is expanded where the tree first shows it; further up or down it
// is marked ` [above]` instead, so that a cycle ends.
class DepsTreePrinter : public DepsPrinter {
 public:
  explicit DepsTreePrinter(std::string& out);

  void begin(const scan::Target& target) override;
  void edge(const scan::DepEdge& edge) override;
  void end(const scan::DepSummary& summary) override;
  bool printedAny() const override { return !m_edges.empty(); }

 private:
  // An edge kept until the end; its line is made at once.
  struct Node {
    std::string line;
    std::size_t from;
    std::size_t to;
  };

  std::string& m_out;
  std::vector<Node> m_edges;
};

}  // namespace output

#endif  // ZEMBREL_OUTPUT_DEPS_TREE_PRINTER_H_
