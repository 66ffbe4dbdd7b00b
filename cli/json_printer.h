#ifndef ZEMBREL_CLI_JSON_PRINTER_H_
#define ZEMBREL_CLI_JSON_PRINTER_H_

#include <string>

#include "printer.h"

namespace cli {

// Prints JSON Lines, one object on a line, into `out`:
//
//   {"type":"name","path":P,"name":N,"offset":O[,"encoding":"ascii"|"utf-16le"]}
//   {"type":"summary","path":P,"count":C,"bytes":B,"complete":true}
//   {"type":"summary","path":P,"count":C,"bytes":B,"complete":false,"error":E}
//
// P is the path as given ("-" for standard input). A path that is not valid
// UTF-8 is shown with U+FFFD in "path" and given exactly, as base64 of its
// bytes, in an extra "path_base64" field right after it. O is the byte offset
// of the name's first byte in the file, B the number of bytes read and E the
// system's reason why the scan is incomplete. "encoding", how the name's first
// occurrence is written, is there only when `withEncoding` is set, which
// --wide does, so that the records of a plain scan stay as they were.
class JsonPrinter : public scan::Printer {
 public:
  JsonPrinter(std::string& out, bool withEncoding);

  void begin(const scan::Target& target) override;
  void name(const scan::NewName& found) override;
  void end(const scan::ReportResult& result) override;

 private:
  std::string& m_out;
  bool m_withEncoding;
  // The path's fields, escaped once per target: `"path":"..."` and, when
  // needed, `,"path_base64":"..."`.
  std::string m_pathFields;
};

}  // namespace cli

#endif  // ZEMBREL_CLI_JSON_PRINTER_H_
