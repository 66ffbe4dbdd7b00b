#include "source_pe_bytes.h"

#include "byte_source.h"
#include "target.h"

namespace scan {

SourcePeBytes::SourcePeBytes(ByteSource& source)
    : m_source(source), m_size(source.size().value_or(0)) {}

std::uint64_t SourcePeBytes::size() const { return m_size; }

bool SourcePeBytes::readAt(std::uint64_t offset, void* buffer, std::size_t count,
                           std::string* err) {
  if (!m_source.seek(offset)) {
    *err = "cannot seek in the file";
    return false;
  }
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t filled = 0;
  while (filled < count) {
    const ByteSource::Result got = m_source.read(out + filled, count - filled);
    switch (got.status) {
      case ByteSource::Status::Data:
        filled += got.count;
        break;
      case ByteSource::Status::Pending:
        break;
      case ByteSource::Status::End:
        *err = kShrankReason;
        return false;
      case ByteSource::Status::Error:
        *err = got.error;
        return false;
    }
  }
  return true;
}

}  // namespace scan
