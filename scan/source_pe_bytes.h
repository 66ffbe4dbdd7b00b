#ifndef ZEMBREL_SCAN_SOURCE_PE_BYTES_H_
#define ZEMBREL_SCAN_SOURCE_PE_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "pe_image.h"

namespace scan {

class ByteSource;

// The PE reader's view of a source that can seek and knows its size (a
// regular file): each readAt() moves to the offset and reads until the
// count is filled. Lets one opened file serve both the PE reader and the
// scan, which then seeks back to the start.
class SourcePeBytes : public PeBytes {
 public:
  // Reads from `source`, which must outlive this object.
  explicit SourcePeBytes(ByteSource& source);

  std::uint64_t size() const override;
  bool readAt(std::uint64_t offset, void* buffer, std::size_t count, std::string* err) override;

 private:
  ByteSource& m_source;
  std::uint64_t m_size;
};

}  // namespace scan

#endif  // ZEMBREL_SCAN_SOURCE_PE_BYTES_H_
