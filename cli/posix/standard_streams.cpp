#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output_stream.h"

namespace cli {

namespace {

// Output is written in blocks of this size: reports can be long. It is also
// the most that a stopped reader can keep waiting in the buffer.
constexpr std::size_t kOutputBufferBytes = 64 * 1024;

class StdioStreams : public OutputStream {
 public:
  StdioStreams() { std::setvbuf(stdout, m_buffer, _IOFBF, sizeof m_buffer); }

  // Only one thread writes at a time (OrderedOutput sees to it), so the
  // stream needs no lock of its own.
  bool write(std::string_view text) override {
    if (fwrite_unlocked(text.data(), 1, text.size(), stdout) == text.size() &&
        !ferror_unlocked(stdout)) {
      return true;
    }
    m_errno = errno;
    return false;
  }

  bool flush() override {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    m_errno = errno;
    return false;
  }

  void writeError(std::string_view text) override {
    std::fflush(stdout);
    // Messages hold no NUL: paths and the system's reasons cannot.
    std::fprintf(stderr, "%.*s", static_cast<int>(text.size()), text.data());
  }

  std::string error() const override { return std::strerror(m_errno); }

 private:
  char m_buffer[kOutputBufferBytes];
  int m_errno = 0;
};

}  // namespace

std::unique_ptr<OutputStream> StandardStreams() { return std::make_unique<StdioStreams>(); }

}  // namespace cli
