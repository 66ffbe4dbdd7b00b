#include "compound_file.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <optional>

namespace scan {

namespace {

// An installer database keeps the names of its tables and streams in a
// compact form: each of the characters 0-9, A-Z, a-z, '.' and '_' is a number
// from 0 to 63, and a pair of them is stored as one character U+3800 + first
// + 64 * second, a lone one as U+4800 + it. A table's stream starts with
// U+4840, which no such pair or single uses. This keeps the names within the
// 31 characters a compound file allows.
constexpr char32_t kPairBase = 0x3800;
constexpr char32_t kSingleBase = 0x4800;
constexpr char32_t kTableMark = 0x4840;

char digitChar(unsigned digit) {
  static constexpr char kDigits[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz._";
  return kDigits[digit & 63];
}

// Appends the code point `c` to `out` in UTF-8.
void appendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Reads one UTF-8 sequence of `text` at *at, moving past it. Returns the code
// point, or nothing for an ill-formed byte, which is passed over alone.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t* at) {
  const auto lead = static_cast<unsigned char>(text[*at]);
  std::size_t length = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    ++*at;
    return lead;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    c = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    c = lead & 0x07u;
  } else {
    ++*at;
    return std::nullopt;
  }
  if (text.size() - *at < length) {
    ++*at;
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[*at + i]);
    if ((next & 0xC0) != 0x80) {
      ++*at;
      return std::nullopt;
    }
    c = (c << 6) | (next & 0x3Fu);
  }
  *at += length;
  return c;
}

void appendEscaped(unsigned char byte, std::string* out) {
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02X", byte);
  out->append(hex);
}

}  // namespace

bool LooksLikeCompoundFile(std::string_view head) { return head.starts_with(kCompoundFileMagic); }

bool InstallerClass(const unsigned char* clsid) {
  // {000C108x-0000-0000-C000-000000000046}, Data1 little-endian: x is 4 for
  // a database or merge module, 6 for a patch, 2 for a transform.
  static constexpr unsigned char kTail[] = {0x0C, 0x00, 0x00, 0x00, 0x00, 0x00,
                                            0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  const bool kind = clsid[0] == 0x84 || clsid[0] == 0x86 || clsid[0] == 0x82;
  return kind && clsid[1] == 0x10 && std::equal(std::begin(kTail), std::end(kTail), clsid + 2);
}

std::string ShownStreamName(std::string_view raw, bool installer, bool* table) {
  std::string shown;
  *table = false;
  std::size_t at = 0;
  bool first = true;
  while (at < raw.size()) {
    const std::size_t start = at;
    const std::optional<char32_t> c = nextCodePoint(raw, &at);
    if (!c) {
      // Passed on as it is: the printers take names as bytes.
      shown.push_back(raw[start]);
    } else if (*c < 0x20 || *c == 0x7F) {
      appendEscaped(static_cast<unsigned char>(*c), &shown);
    } else if (installer && first && *c == kTableMark) {
      *table = true;
    } else if (installer && *c >= kPairBase && *c < kSingleBase) {
      shown.push_back(digitChar(static_cast<unsigned>(*c - kPairBase)));
      shown.push_back(digitChar(static_cast<unsigned>(*c - kPairBase) >> 6));
    } else if (installer && *c >= kSingleBase && *c < kTableMark) {
      shown.push_back(digitChar(static_cast<unsigned>(*c - kSingleBase)));
    } else {
      appendUtf8(*c, &shown);
    }
    first = false;
  }
  if (*table) shown = "[" + shown + "]";
  return shown;
}

void CompoundFile::setStreams(std::vector<Found> found, bool installer) {
  m_installer = installer;
  std::vector<CompoundStream> streams;
  streams.reserve(found.size());
  for (const Found& f : found) {
    CompoundStream stream;
    stream.size = f.size;
    for (std::size_t i = 0; i < f.path.size(); ++i) {
      bool table = false;
      if (i > 0) stream.name += '/';
      stream.name += ShownStreamName(f.path[i], installer, &table);
      // Only a stream itself can be a table; a storage so named is not.
      if (i + 1 == f.path.size()) stream.table = table;
    }
    streams.push_back(std::move(stream));
  }
  // In the byte order of the names shown, whatever order the system's
  // library walks the directory in; equal names keep the reader's order.
  std::vector<std::size_t> order(streams.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return streams[a].name < streams[b].name;
  });
  m_streams.clear();
  m_tokens.clear();
  for (const std::size_t i : order) {
    m_streams.push_back(std::move(streams[i]));
    m_tokens.push_back(found[i].token);
  }
}

bool CompoundFile::tokenOf(std::size_t index, std::size_t* token, std::string* err) const {
  if (index >= m_tokens.size()) {
    *err = "no stream " + std::to_string(index);
    return false;
  }
  *token = m_tokens[index];
  return true;
}

}  // namespace scan
