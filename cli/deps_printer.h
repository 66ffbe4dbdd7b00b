#ifndef ZEMBREL_CLI_DEPS_PRINTER_H_
#define ZEMBREL_CLI_DEPS_PRINTER_H_

#include <string>
#include <string_view>
#include <vector>

#include "dependencies.h"

namespace cli {

// A piece of output that is printed once in the whole run: the first job, in
// the order of the FILEs, that holds its key prints its text. Kept apart from
// a job's output until the job's turn to print, so that which job that is
// does not depend on the number of threads.
struct StagedText {
  std::string key;
  std::string text;
};

// One output format of --deps, written into a job's output as the walk goes.
// The module problems are not its business: the run puts them on the error
// stream.
class DepsPrinter : public scan::DepListener {
 public:
  void problem(std::string_view, std::string_view) override {}
  // Returns whether anything of a closure was printed (for the quiet files
  // of a walk); true by default.
  virtual bool printedAny() const { return true; }
};

// Appends the text of `edge` after its indentation, as the default output
// and the tree show it: `NAME => PATH`, `=> system PATH`, `=> system`,
// `=> api set` or `=> not found`, then ` (delay)` or ` (string)` for
// those kinds.
void appendDepLine(std::string& out, const scan::DepEdge& edge);

}  // namespace cli

#endif  // ZEMBREL_CLI_DEPS_PRINTER_H_
