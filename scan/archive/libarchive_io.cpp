#include "libarchive_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace scan {

namespace {

// The pieces libarchive is handed from a file or a temporary file.
constexpr std::size_t kBlockBytes = 64 * 1024;

}  // namespace

SourceClient::SourceClient(ByteSource& source) : m_source(source), m_block(kBlockBytes) {}

int SourceClient::open(archive* a, bool seekable) {
  const ArchiveLibrary& lib = ArchiveFunctions();
  lib.archive_read_set_read_callback(a, &SourceClient::readCallback);
  if (seekable) lib.archive_read_set_seek_callback(a, &SourceClient::seekCallback);
  lib.archive_read_set_callback_data(a, this);
  return lib.archive_read_open1(a);
}

la_ssize_t SourceClient::readCallback(archive* a, void* data, const void** buffer) {
  auto* self = static_cast<SourceClient*>(data);
  for (;;) {
    const ByteSource::Result read = self->m_source.read(self->m_block.data(), self->m_block.size());
    switch (read.status) {
      case ByteSource::Status::Data:
        *buffer = self->m_block.data();
        self->m_position += read.count;
        return static_cast<la_ssize_t>(read.count);
      case ByteSource::Status::End:
        return 0;
      case ByteSource::Status::Pending:
        continue;
      case ByteSource::Status::Error:
        ArchiveFunctions().archive_set_error(a, EIO, "%s", read.error.c_str());
        return -1;
    }
  }
}

la_int64_t SourceClient::seekCallback(archive* /*a*/, void* data, la_int64_t offset, int whence) {
  auto* self = static_cast<SourceClient*>(data);
  std::int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<std::int64_t>(self->m_position);
  if (whence == SEEK_END) {
    const std::optional<std::uint64_t> size = self->m_source.size();
    if (!size) return ARCHIVE_FATAL;
    base = static_cast<std::int64_t>(*size);
  }
  const std::int64_t to = base + offset;
  if (to < 0 || !self->m_source.seek(static_cast<std::uint64_t>(to))) return ARCHIVE_FATAL;
  self->m_position = static_cast<std::uint64_t>(to);
  return to;
}

EntryData::EntryData(archive* a)
    : m_archive(a), m_start(ArchiveFunctions().archive_filter_bytes(a, -1)) {}

EntryData::Result EntryData::read(void* buffer, std::size_t size) {
  const ArchiveLibrary& lib = ArchiveFunctions();
  // The blocks libarchive decodes, handed on in the pieces asked for. A
  // block may come with a warning (a bad CRC at the end of a member): its
  // bytes count, and the warning is the error after them.
  while (m_left == 0) {
    if (m_warning) return {Status::Error, 0, *m_warning};
    const void* block = nullptr;
    std::size_t length = 0;
    la_int64_t offset = 0;
    const int status = lib.archive_read_data_block(m_archive, &block, &length, &offset);
    if (status == ARCHIVE_EOF) return {Status::End, 0, {}};
    if (status < ARCHIVE_WARN) {
      m_fatal = status == ARCHIVE_FATAL;
      return {Status::Error, 0, errorText()};
    }
    if (status == ARCHIVE_WARN) m_warning = errorText();
    m_block = static_cast<const unsigned char*>(block);
    m_left = length;
  }
  const std::size_t n = std::min(size, m_left);
  std::memcpy(buffer, m_block, n);
  m_block += n;
  m_left -= n;
  return {Status::Data, n, {}};
}

std::uint64_t EntryData::compressedBytes() const {
  const la_int64_t consumed = ArchiveFunctions().archive_filter_bytes(m_archive, -1) - m_start;
  return static_cast<std::uint64_t>(std::max<la_int64_t>(consumed, 0));
}

std::string EntryData::errorText() const {
  const char* why = ArchiveFunctions().archive_error_string(m_archive);
  return why != nullptr ? why : "damaged archive";
}

}  // namespace scan
