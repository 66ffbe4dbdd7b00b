#ifndef ZEMBREL_SCAN_ARCHIVE_SPOOL_H_
#define ZEMBREL_SCAN_ARCHIVE_SPOOL_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "byte_source.h"

namespace scan {

// The bytes of something read ahead to tell whether it is an archive. The
// widest look of a libarchive bidder is the 7-Zip one's search for a
// self-extractor, up to 0x60000 bytes into an executable.
inline constexpr std::size_t kSniffBytes = 512 * 1024;

// Passes on the bytes of another source, having read the first kSniffBytes
// of them ahead, and keeps a copy of all it passes on once asked to: in
// memory when they all fit in that first piece, else in a temporary file.
class SpoolingSource : public ByteSource {
 public:
  // Reads ahead into `head`, kSniffBytes long, which must outlive the bytes
  // kept().
  SpoolingSource(ByteSource& inner, unsigned char* head);
  ~SpoolingSource() override;

  // Reads ahead up to kSniffBytes, or until the source ends, fails or
  // stalls.
  void prime();

  // Returns the bytes read ahead.
  const unsigned char* head() const { return m_head; }
  std::size_t headSize() const { return m_headSize; }

  // Returns true when the bytes read ahead are all there is.
  bool whole() const { return m_ended; }

  // Returns true when the bytes read ahead start as an executable does
  // (Windows' MZ, ELF).
  bool executableHead() const;

  // Moves the inner source back to where reading ahead left it, once
  // something else has read it. Returns false when it cannot seek; reads
  // past the head then fail.
  bool restore();

  // Keeps a copy of every byte passed on. Returns false with the reason when
  // no temporary file can be had.
  bool keep(std::string* err);

  Result read(void* buffer, std::size_t size) override;
  std::optional<std::uint64_t> size() const override { return m_inner.size(); }

  // Returns the kept bytes, read back from their start, once all were read;
  // null, with *err set when they cannot be read back, or when none were
  // kept.
  std::unique_ptr<ByteSource> kept(std::string* err);

 private:
  struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  bool write(const void* data, std::size_t size, std::string* err);

  ByteSource& m_inner;
  unsigned char* m_head;
  std::size_t m_headSize = 0;
  std::size_t m_at = 0;
  bool m_ended = false;
  std::optional<Result> m_failure;
  bool m_keep = false;
  std::unique_ptr<std::FILE, FileClose> m_file;
  std::uint64_t m_written = 0;
};

}  // namespace scan

#endif  // ZEMBREL_SCAN_ARCHIVE_SPOOL_H_
