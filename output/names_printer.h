#ifndef ZEMBREL_OUTPUT_NAMES_PRINTER_H_
#define ZEMBREL_OUTPUT_NAMES_PRINTER_H_

#include <string>

#include "printer.h"

namespace output {

// Prints the distinct names alone into `out`, one per line, each after its
// target's path and a colon when `withFileName`. With `nullTerminated`, a
// NUL ends each name and each path instead, as grep -Z does.
class NamesPrinter : public scan::Printer {
 public:
  NamesPrinter(std::string& out, bool withFileName, bool nullTerminated);

  void begin(const scan::Target& target) override;
  void name(const scan::NewName& found) override;
  void end(const scan::ReportResult&) override {}

 private:
  std::string& m_out;
  bool m_withFileName;
  char m_terminator;
  // What goes in front of each name of the current target.
  std::string m_prefix;
};

}  // namespace output

#endif  // ZEMBREL_OUTPUT_NAMES_PRINTER_H_
