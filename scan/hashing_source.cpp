#include "hashing_source.h"

namespace scan {

namespace {

// Worded like the other reasons of scan/, which stand beside them.
constexpr const char* kNotAtEnd = "cannot hash a file not read to its end";
constexpr const char* kFailedRead = "cannot hash a file whose reading failed";

}  // namespace

ByteSource::Result HashingSource::read(void* buffer, std::size_t size) {
  Result result = m_inner.read(buffer, size);
  switch (result.status) {
    case Status::Data:
      // A source may have more after an End (a file that grows).
      m_ended = false;
      // A read failed before: the hash is lost anyway, so skip the work.
      if (m_readError.empty()) m_hash.update(buffer, result.count);
      break;
    case Status::End:
      m_ended = true;
      break;
    case Status::Error:
      if (m_readError.empty()) m_readError = result.error;
      break;
    case Status::Pending:
      break;
  }
  return result;
}

bool HashingSource::sha256(std::string* hex, std::string* err) {
  if (!m_readError.empty()) {
    *err = std::string(kFailedRead) + ": " + m_readError;
    return false;
  }
  if (!m_ended) {
    *err = kNotAtEnd;
    return false;
  }
  *hex = m_hash.finish(err);
  return !hex->empty();
}

}  // namespace scan
