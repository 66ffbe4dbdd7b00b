#ifndef ZEMBREL_SCAN_ARCHIVE_LIBARCHIVE_IO_H_
#define ZEMBREL_SCAN_ARCHIVE_LIBARCHIVE_IO_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive_library.h"
#include "byte_source.h"

namespace scan {

// Feeds libarchive from a ByteSource, seeking it when it can.
class SourceClient {
 public:
  explicit SourceClient(ByteSource& source);

  // Opens `a` over the source, with seeking when `seekable`; returns the
  // libarchive status.
  int open(archive* a, bool seekable);

 private:
  static la_ssize_t readCallback(archive* a, void* data, const void** buffer);
  static la_int64_t seekCallback(archive* a, void* data, la_int64_t offset, int whence);

  ByteSource& m_source;
  std::vector<unsigned char> m_block;
  std::uint64_t m_position = 0;
};

// The data of the entry a libarchive reader stands at, as a ByteSource.
class EntryData : public ByteSource {
 public:
  explicit EntryData(archive* a);

  Result read(void* buffer, std::size_t size) override;
  std::optional<std::uint64_t> size() const override { return std::nullopt; }

  // Returns the bytes of the archive (compressed) read for this entry so far.
  std::uint64_t compressedBytes() const;

  // Returns true when reading failed for good: the archive cannot go on.
  // libarchive may still hand out a next header then (cab does), whose data
  // it cannot read safely, so nothing more is asked of it.
  bool fatal() const { return m_fatal; }

 private:
  std::string errorText() const;

  archive* m_archive;
  la_int64_t m_start;
  const unsigned char* m_block = nullptr;
  std::size_t m_left = 0;
  std::optional<std::string> m_warning;
  bool m_fatal = false;
};

}  // namespace scan

#endif  // ZEMBREL_SCAN_ARCHIVE_LIBARCHIVE_IO_H_
