#include "spool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "temporary_file.h"

namespace scan {

namespace {

// Bytes in memory, seekable.
class MemorySpan : public ByteSource {
 public:
  MemorySpan(const unsigned char* bytes, std::size_t size) : m_bytes(bytes), m_size(size) {}

  Result read(void* buffer, std::size_t size) override {
    if (m_at >= m_size) return {Status::End, 0, {}};
    const std::size_t n = std::min(size, m_size - m_at);
    std::memcpy(buffer, m_bytes + m_at, n);
    m_at += n;
    return {Status::Data, n, {}};
  }
  std::optional<std::uint64_t> size() const override { return m_size; }
  bool seek(std::uint64_t offset) override {
    if (offset > m_size) return false;
    m_at = static_cast<std::size_t>(offset);
    return true;
  }

 private:
  const unsigned char* m_bytes;
  std::size_t m_size;
  std::size_t m_at = 0;
};

// A temporary file, written once and then read back from its start.
template <class File>
class FileSpan : public ByteSource {
 public:
  FileSpan(File file, std::uint64_t size) : m_file(std::move(file)), m_size(size) {}

  Result read(void* buffer, std::size_t size) override {
    const std::size_t n = std::fread(buffer, 1, size, m_file.get());
    if (n > 0) return {Status::Data, n, {}};
    if (std::ferror(m_file.get())) return {Status::Error, 0, std::strerror(errno)};
    return {Status::End, 0, {}};
  }
  std::optional<std::uint64_t> size() const override { return m_size; }
  bool seek(std::uint64_t offset) override {
    return offset <= m_size && SeekFile(m_file.get(), offset);
  }

 private:
  File m_file;
  std::uint64_t m_size;
};

}  // namespace

SpoolingSource::SpoolingSource(ByteSource& inner, unsigned char* head)
    : m_inner(inner), m_head(head) {}

SpoolingSource::~SpoolingSource() = default;

void SpoolingSource::prime() {
  std::size_t have = 0;
  while (have < kSniffBytes) {
    Result read = m_inner.read(m_head + have, kSniffBytes - have);
    if (read.status == Status::Data) {
      have += read.count;
      continue;
    }
    if (read.status == Status::End) m_ended = true;
    if (read.status == Status::Error) m_failure = std::move(read);
    break;
  }
  m_headSize = have;
}

bool SpoolingSource::executableHead() const {
  const std::string_view head(reinterpret_cast<const char*>(m_head), m_headSize);
  return head.starts_with("MZ") || head.starts_with(
                                       "\x7f"
                                       "ELF");
}

bool SpoolingSource::restore() {
  if (m_ended || m_failure || m_inner.seek(m_headSize)) return true;
  m_failure = Result{Status::Error, 0, "cannot seek back into the file"};
  return false;
}

bool SpoolingSource::keep(std::string* err) {
  m_keep = true;
  if (m_ended) return true;
  m_file.reset(OpenTemporaryFile(err));
  if (!m_file) {
    m_keep = false;
    return false;
  }
  return write(m_head, m_headSize, err);
}

SpoolingSource::Result SpoolingSource::read(void* buffer, std::size_t size) {
  if (m_at < m_headSize) {
    const std::size_t n = std::min(size, m_headSize - m_at);
    std::memcpy(buffer, m_head + m_at, n);
    m_at += n;
    return {Status::Data, n, {}};
  }
  if (m_failure) return *m_failure;
  if (m_ended) return {Status::End, 0, {}};
  Result read = m_inner.read(buffer, size);
  if (read.status == Status::Data && m_file) {
    std::string err;
    if (!write(buffer, read.count, &err)) return {Status::Error, 0, err};
  }
  return read;
}

std::unique_ptr<ByteSource> SpoolingSource::kept(std::string* err) {
  if (!m_keep) return nullptr;
  if (!m_file) return std::make_unique<MemorySpan>(m_head, m_headSize);
  if (std::fflush(m_file.get()) != 0 || !SeekFile(m_file.get(), 0)) {
    *err = std::string("cannot read back a temporary file: ") + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<FileSpan<decltype(m_file)>>(std::move(m_file), m_written);
}

bool SpoolingSource::write(const void* data, std::size_t size, std::string* err) {
  if (std::fwrite(data, 1, size, m_file.get()) != size) {
    *err = std::string("cannot write a temporary file: ") + std::strerror(errno);
    return false;
  }
  m_written += size;
  return true;
}

}  // namespace scan
