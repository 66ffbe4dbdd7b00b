#ifndef ZEMBREL_CLI_OUTPUT_STREAM_H_
#define ZEMBREL_CLI_OUTPUT_STREAM_H_

#include <memory>
#include <string>
#include <string_view>

namespace cli {

// Where zembrel-scan's output goes: standard output and standard error.
// Abstract so that tests can collect the output and make writes fail;
// StandardStreams() is the real one, written once for each system.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Writes `text` to the output; returns false when it could not, with the
  // reason in error().
  virtual bool write(std::string_view text) = 0;
  // Passes on what write() has buffered; returns false when it could not.
  virtual bool flush() = 0;
  // Writes `text` to the error stream, after what the output holds so far,
  // so that the two interleave in a terminal as they happened.
  virtual void writeError(std::string_view text) = 0;
  // Returns the system's reason why the last write or flush failed.
  virtual std::string error() const = 0;
};

// Returns the process's standard output and error, the output written in
// large blocks. Call once.
std::unique_ptr<OutputStream> StandardStreams();

}  // namespace cli

#endif  // ZEMBREL_CLI_OUTPUT_STREAM_H_
