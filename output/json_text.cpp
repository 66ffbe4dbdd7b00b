#include "json_text.h"

#include <array>
#include <charconv>
#include <cstddef>

namespace output {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// Looks at the UTF-8 sequence that starts text[0]. Returns its length when it
// is well-formed; otherwise returns 0 and sets *badLength to the length of
// its maximal ill-formed prefix (at least 1), following the table of
// well-formed byte sequences in the Unicode Standard, section 3.9.
std::size_t sequenceLength(std::string_view text, std::size_t* badLength) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  std::size_t trailing = 0;
  // Range of the first trailing byte; the later ones are always 80..BF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
  } else if (lead == 0xE0) {  // no overlong three-byte forms
    trailing = 2;
    low = 0xA0;
  } else if (lead == 0xED) {  // no surrogates
    trailing = 2;
    high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    trailing = 2;
  } else if (lead == 0xF0) {  // no overlong four-byte forms
    trailing = 3;
    low = 0x90;
  } else if (lead == 0xF4) {  // nothing past U+10FFFF
    trailing = 3;
    high = 0x8F;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    trailing = 3;
  } else {  // a continuation byte, C0, C1 or F5..FF cannot start a sequence
    *badLength = 1;
    return 0;
  }
  for (std::size_t i = 1; i <= trailing; ++i) {
    const auto b = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    if (i >= text.size() || b < low || b > high) {
      *badLength = i;
      return 0;
    }
    low = 0x80;
    high = 0xBF;
  }
  return trailing + 1;
}

// Returns true for the ASCII bytes that a JSON string holds as they are.
constexpr bool isPlainAscii(unsigned char b) {
  return b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
}

}  // namespace

void appendNumber(std::string& out, std::uint64_t value) {
  std::array<char, 20> digits;
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  out.append(digits.data(), end);
}

bool isValidUtf8(std::string_view text) {
  std::size_t badLength = 0;
  while (!text.empty()) {
    const std::size_t length = sequenceLength(text, &badLength);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr std::string_view kHexDigits = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    // Copy runs of plain ASCII in one go; names are nothing else.
    std::size_t plain = i;
    while (plain < text.size() && isPlainAscii(static_cast<unsigned char>(text[plain]))) ++plain;
    out.append(text, i, plain - i);
    i = plain;
    if (i == text.size()) break;

    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back('\\');
      switch (b) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '\b':
          out.push_back('b');
          break;
        case '\f':
          out.push_back('f');
          break;
        case '\n':
          out.push_back('n');
          break;
        case '\r':
          out.push_back('r');
          break;
        case '\t':
          out.push_back('t');
          break;
        default:
          out.append("u00");
          out.push_back(kHexDigits[b >> 4]);
          out.push_back(kHexDigits[b & 0xF]);
      }
      ++i;
      continue;
    }
    std::size_t badLength = 0;
    const std::size_t length = sequenceLength(text.substr(i), &badLength);
    if (length > 0) {
      out.append(text, i, length);
      i += length;
    } else {
      out.append(kReplacementCharacter);
      i += badLength;
    }
  }
  out.push_back('"');
}

void appendBase64(std::string& out, std::string_view data) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const auto group = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i]) << 16 |
                                                  static_cast<unsigned char>(data[i + 1]) << 8 |
                                                  static_cast<unsigned char>(data[i + 2]));
    out.push_back(kAlphabet[group >> 18]);
    out.push_back(kAlphabet[group >> 12 & 0x3F]);
    out.push_back(kAlphabet[group >> 6 & 0x3F]);
    out.push_back(kAlphabet[group & 0x3F]);
  }
  const std::size_t rest = data.size() - i;
  if (rest == 0) return;
  std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16;
  if (rest == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
  out.push_back(kAlphabet[group >> 18]);
  out.push_back(kAlphabet[group >> 12 & 0x3F]);
  out.push_back(rest == 2 ? kAlphabet[group >> 6 & 0x3F] : '=');
  out.push_back('=');
}

}  // namespace output
