#ifndef ZEMBREL_SCAN_BYTE_SOURCE_H_
#define ZEMBREL_SCAN_BYTE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace scan {

// Where a scan reads its bytes from. Abstract so that tests can feed the scan
// from memory and inject faults; FileSource is the real one.
class ByteSource {
 public:
  enum class Status {
    Data,     // `count` bytes were delivered (at least one)
    End,      // the data is exhausted
    Pending,  // nothing yet; the source waited a while and may be asked again
    Error,    // reading failed; `error` holds the reason
  };
  struct Result {
    Status status;
    std::size_t count = 0;
    std::string error;
  };

  virtual ~ByteSource() = default;

  // Reads up to `size` bytes into `buffer`; may deliver fewer before the end.
  virtual Result read(void* buffer, std::size_t size) = 0;

  // Returns the total number of bytes, when it is known. It is asked again as
  // the scan goes on and may become unknown, e.g. when a file grows.
  virtual std::optional<std::uint64_t> size() const { return std::nullopt; }
};

// Reads a file, a device, a FIFO or standard input through a POSIX descriptor.
//
// Regular files are read with blocking reads, up to the end they have when the
// reads reach it: bytes appended during the scan are read too. A file that
// turns out shorter than it was when opened has been truncated under the scan,
// and its end is an Error, not End, so the scan is not taken for complete.
// Anything that may stall (a FIFO without a writer, a terminal, a socket) is
// read without blocking: read() then waits at most `waitMs` for data and
// answers Pending, so the caller can stay responsive and give up. Interrupted
// reads are retried.
class FileSource : public ByteSource {
 public:
  FileSource() = default;
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Opens `path`, or standard input when `path` is "-". Returns false and sets
  // *err to the system's reason when it cannot be opened or is a directory.
  bool open(const std::string& path, std::string* err);

  // Opens `path` only if it is a regular file, and not through a symbolic
  // link unless `followLinks`: for files met in a directory walk, which must
  // never block on a FIFO or device put in their place. Returns false and
  // sets *err otherwise.
  bool openRegular(const std::string& path, bool followLinks, std::string* err);

  // Closes the file; a failure to close a file only read is of no consequence.
  void close();

  // Sets how long read() waits for data from a stalling source before it
  // answers Pending; a negative value waits as long as it takes.
  void setWaitMs(int waitMs) { m_waitMs = waitMs; }

  Result read(void* buffer, std::size_t size) override;

  // Returns the bytes a regular file had to deliver when it was opened; none
  // once more than that has been delivered, since the file has grown.
  std::optional<std::uint64_t> size() const override;

 private:
  // Opens `path` with the extra open(2) flags `openFlags`; `regularOnly`
  // refuses anything but a regular file.
  bool openPath(const std::string& path, int openFlags, bool regularOnly, std::string* err);
  // Tells whether the end just reached lies short of the end the file had
  // when it was opened, because the file has been truncated since.
  bool shrank() const;

  int m_fd = -1;
  bool m_ownsFd = false;
  bool m_nonBlocking = false;
  int m_waitMs = -1;
  // For a regular file: its length at open, and the bytes from the read
  // position to that end.
  std::optional<std::uint64_t> m_fileLength;
  std::optional<std::uint64_t> m_size;
  std::uint64_t m_delivered = 0;
};

}  // namespace scan

#endif  // ZEMBREL_SCAN_BYTE_SOURCE_H_
