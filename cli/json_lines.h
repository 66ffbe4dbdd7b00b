#ifndef ZEMBREL_CLI_JSON_LINES_H_
#define ZEMBREL_CLI_JSON_LINES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "report.h"

namespace cli {

// Returns true when `text` is well-formed UTF-8: no stray continuation bytes,
// truncated sequences, overlong forms, surrogates or code points past U+10FFFF.
bool isValidUtf8(std::string_view text);

// Appends `text` to `out` as a JSON string, quotes included. The quote, the
// backslash and the control characters are escaped; well-formed UTF-8 is kept
// as it is; each maximal ill-formed subsequence becomes one U+FFFD, the way
// decoders that replace errors do, so the result is always valid JSON.
void appendJsonString(std::string& out, std::string_view text);

// Appends `data` in base64 with padding (RFC 4648, section 4).
void appendBase64(std::string& out, std::string_view data);

// Builds the JSON Lines records of one file's scan, each one object on a line:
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
class JsonRecords {
 public:
  explicit JsonRecords(std::string_view path, bool withEncoding = false);

  // Returns the record of a distinct name, with its newline. The text is
  // valid until the next call.
  std::string_view nameRecord(const scan::NewName& name);

  // Returns the summary record of the scan, with its newline. The text is
  // valid until the next call.
  std::string_view summaryRecord(const scan::ReportResult& result);

 private:
  // The path's fields, escaped once per file: `"path":"..."` and, when
  // needed, `,"path_base64":"..."`.
  std::string m_pathFields;
  std::string m_record;
  bool m_withEncoding;
};

}  // namespace cli

#endif  // ZEMBREL_CLI_JSON_LINES_H_
