#ifndef ZEMBREL_OUTPUT_DEPS_JSON_PRINTER_H_
#define ZEMBREL_OUTPUT_DEPS_JSON_PRINTER_H_

#include <string>

#include "deps_printer.h"

namespace output {

// Prints a closure as JSON Lines into `out`, an object per edge, then a
// summary:
//
//   {"type":"dep","path":P,"from":F,"name":N,"kind":K,"status":S[,"resolved":R]}
//   {"type":"summary","path":P,"modules":M,"missing":X,"complete":true}
//   {"type":"summary","path":P,"modules":M,"missing":X,"complete":false,"error":E}
//
// P is the FILE as given, with "path_base64" after it when it is not UTF-8,
// as in the records of names; F and R likewise get "from_base64" and
// "resolved_base64". F is P for the FILE's own names and the module's path
// otherwise; R is there when a file is known.
class DepsJsonPrinter : public DepsPrinter {
 public:
  explicit DepsJsonPrinter(std::string& out);

  void begin(const scan::Target& target) override;
  void edge(const scan::DepEdge& edge) override;
  void end(const scan::DepSummary& summary) override;

 private:
  std::string& m_out;
  // `"path":"..."` and, when needed, `,"path_base64":"..."`, made once.
  std::string m_pathFields;
};

}  // namespace output

#endif  // ZEMBREL_OUTPUT_DEPS_JSON_PRINTER_H_
