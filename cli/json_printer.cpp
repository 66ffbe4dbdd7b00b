#include "json_printer.h"

#include "json_text.h"

namespace cli {

JsonPrinter::JsonPrinter(std::string& out, bool withEncoding)
    : m_out(out), m_withEncoding(withEncoding) {}

void JsonPrinter::begin(const scan::Target& target) {
  m_pathFields = "\"path\":";
  appendJsonString(m_pathFields, target.shownName());
  if (!isValidUtf8(target.shownName())) {
    m_pathFields += ",\"path_base64\":\"";
    appendBase64(m_pathFields, target.shownName());
    m_pathFields += '"';
  }
}

void JsonPrinter::name(const scan::NewName& found) {
  m_out += "{\"type\":\"name\",";
  m_out += m_pathFields;
  m_out += ",\"name\":";
  appendJsonString(m_out, found.name);
  m_out += ",\"offset\":";
  appendNumber(m_out, found.offset);
  if (m_withEncoding) {
    m_out += found.encoding == scan::Encoding::Utf16le ? ",\"encoding\":\"utf-16le\""
                                                       : ",\"encoding\":\"ascii\"";
  }
  m_out += "}\n";
}

void JsonPrinter::end(const scan::ReportResult& result) {
  const bool complete = result.scan.status == scan::ScanStatus::Completed;
  m_out += "{\"type\":\"summary\",";
  m_out += m_pathFields;
  m_out += ",\"count\":";
  appendNumber(m_out, result.foundCount);
  m_out += ",\"bytes\":";
  appendNumber(m_out, result.scan.bytesRead);
  m_out += complete ? ",\"complete\":true" : ",\"complete\":false,\"error\":";
  if (!complete) appendJsonString(m_out, result.scan.error);
  m_out += "}\n";
}

}  // namespace cli
