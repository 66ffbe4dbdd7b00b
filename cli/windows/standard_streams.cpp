#include <algorithm>
#include <string>

#include <windows.h>

#include "output_stream.h"
#include "windows/system_text.h"

namespace cli {

namespace {

// Output is written in blocks of this size: reports can be long.
constexpr std::size_t kOutputBufferBytes = 64 * 1024;

// Returns how many bytes at the start of `text` end on a whole UTF-8
// sequence: a sequence cut by the end of a block waits for its rest.
std::size_t wholeSequences(std::string_view text) {
  std::size_t end = text.size();
  // Step back over at most three continuation bytes to the sequence's lead.
  std::size_t lead = end;
  while (lead > 0 && end - lead < 4 &&
         (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
    --lead;
  }
  if (lead == 0) return end;
  const auto first = static_cast<unsigned char>(text[lead - 1]);
  const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  // The last sequence is whole, or ill-formed anyway: write it all.
  if (length == 1 || end - (lead - 1) >= length) return end;
  return lead - 1;
}

// One of the standard handles. Redirected to a file or a pipe it gets the
// bytes as they are, the same as on other systems (UTF-8, "\n" alone). A
// console gets the text through WriteConsoleW() as UTF-16, so that the
// Japanese of the reports shows whatever the console's code page.
class StandardHandle {
 public:
  explicit StandardHandle(DWORD which) : m_handle(::GetStdHandle(which)) {
    DWORD mode = 0;
    m_console = m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE &&
                ::GetConsoleMode(m_handle, &mode);
  }

  // Writes the whole UTF-8 sequences of `text`, and keeps a cut one in
  // *carry for the next write to a console. Returns false with
  // GetLastError() set when it could not.
  bool write(std::string_view text, std::string* carry) {
    if (m_handle == nullptr || m_handle == INVALID_HANDLE_VALUE) {
      // No such stream at all: what goes there is lost, as into NUL.
      return true;
    }
    if (!m_console) return writeBytes(text);
    std::string joined = *carry;
    joined.append(text);
    const std::size_t whole = wholeSequences(joined);
    carry->assign(joined, whole, std::string::npos);
    const std::wstring wide = scan::Utf8ToWide(std::string_view(joined).substr(0, whole));
    std::size_t done = 0;
    while (done < wide.size()) {
      DWORD written = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 16384));
      if (!::WriteConsoleW(m_handle, wide.data() + done, chunk, &written, nullptr)) return false;
      done += written;
    }
    return true;
  }

 private:
  bool writeBytes(std::string_view text) {
    while (!text.empty()) {
      DWORD written = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
      if (!::WriteFile(m_handle, text.data(), chunk, &written, nullptr)) return false;
      text.remove_prefix(written);
    }
    return true;
  }

  HANDLE m_handle;
  bool m_console = false;
};

class WindowsStreams : public OutputStream {
 public:
  WindowsStreams() : m_out(STD_OUTPUT_HANDLE), m_err(STD_ERROR_HANDLE) {
    m_buffer.reserve(kOutputBufferBytes);
  }

  // Only one thread writes at a time (OrderedOutput sees to it).
  bool write(std::string_view text) override {
    if (m_buffer.size() + text.size() > kOutputBufferBytes && !flush()) return false;
    if (text.size() >= kOutputBufferBytes) return put(text);
    m_buffer.append(text);
    return true;
  }

  bool flush() override {
    const bool ok = put(m_buffer);
    m_buffer.clear();
    return ok;
  }

  void writeError(std::string_view text) override {
    flush();
    std::string carry;
    m_err.write(text, &carry);
  }

  std::string error() const override { return scan::SystemReason(m_error); }

 private:
  bool put(std::string_view text) {
    if (m_out.write(text, &m_outCarry)) return true;
    m_error = ::GetLastError();
    return false;
  }

  StandardHandle m_out;
  StandardHandle m_err;
  std::string m_buffer;
  // The start of a UTF-8 sequence that a block cut off, for the console.
  std::string m_outCarry;
  DWORD m_error = 0;
};

}  // namespace

std::unique_ptr<OutputStream> StandardStreams() { return std::make_unique<WindowsStreams>(); }

}  // namespace cli
