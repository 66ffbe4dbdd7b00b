#include "archive_scan.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive_library.h"
#include "byte_source.h"
#include "name_scanner.h"

namespace scan {

namespace {

// libarchive, loaded by ScanOpenedWithMembers() before anything here runs.
const ArchiveLibrary& lib = ArchiveFunctions();

// The bytes of a member read ahead to tell whether it is an archive. The
// widest look of a libarchive bidder is the 7-Zip one's search for a
// self-extractor, up to 0x60000 bytes into an executable.
constexpr std::size_t kSniffBytes = 512 * 1024;

// The pieces libarchive is handed from a file or a temporary file.
constexpr std::size_t kBlockBytes = 64 * 1024;

// Consecutive damaged headers after which an archive is given up.
constexpr int kMaxHeaderRetries = 64;

struct ArchiveFree {
  void operator()(archive* a) const { lib.archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

// Returns a reader of the archive formats and compression filters that are
// recognised by their content. mtree and the empty format are left out, and
// the raw format (anything at all) counts only under a compression filter:
// ordinary text and binaries are never taken for archives. With `rawOnly`,
// only compressed streams are read, each as a whole.
ArchivePtr newReader(bool rawOnly = false) {
  ArchivePtr a(lib.archive_read_new());
  archive* r = a.get();
  lib.archive_read_support_filter_bzip2(r);
  lib.archive_read_support_filter_compress(r);
  lib.archive_read_support_filter_gzip(r);
  lib.archive_read_support_filter_lz4(r);
  lib.archive_read_support_filter_lzma(r);
  lib.archive_read_support_filter_xz(r);
  lib.archive_read_support_filter_zstd(r);
  lib.archive_read_support_filter_rpm(r);
  lib.archive_read_support_format_raw(r);
  if (rawOnly) return a;
  lib.archive_read_support_format_7zip(r);
  lib.archive_read_support_format_ar(r);
  lib.archive_read_support_format_cab(r);
  lib.archive_read_support_format_cpio(r);
  lib.archive_read_support_format_iso9660(r);
  lib.archive_read_support_format_lha(r);
  lib.archive_read_support_format_rar(r);
  lib.archive_read_support_format_rar5(r);
  lib.archive_read_support_format_tar(r);
  lib.archive_read_support_format_xar(r);
  lib.archive_read_support_format_zip(r);
  return a;
}

// Returns true when the reader, after its first header, holds something to
// list: any format but raw, or raw under a compression filter.
bool holdsMembers(archive* a) {
  return lib.archive_format(a) != ARCHIVE_FORMAT_RAW || lib.archive_filter_count(a) > 1;
}

// Returns true when the members of `a` are compressed together (a
// compressed tar, 7z, rar), so that skipping one means decompressing it.
bool compressedAsAWhole(archive* a) {
  const int format = lib.archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
  return lib.archive_filter_count(a) > 1 || format == ARCHIVE_FORMAT_7ZIP ||
         format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5;
}

// Feeds libarchive from a ByteSource, seeking it when it can.
class SourceClient {
 public:
  explicit SourceClient(ByteSource& source) : m_source(source), m_block(kBlockBytes) {}

  // Opens `a` over the source, with seeking when `seekable`; returns the
  // libarchive status.
  int open(archive* a, bool seekable) {
    lib.archive_read_set_read_callback(a, &SourceClient::readCallback);
    if (seekable) lib.archive_read_set_seek_callback(a, &SourceClient::seekCallback);
    lib.archive_read_set_callback_data(a, this);
    return lib.archive_read_open1(a);
  }

 private:
  static la_ssize_t readCallback(archive* a, void* data, const void** buffer) {
    auto* self = static_cast<SourceClient*>(data);
    for (;;) {
      const ByteSource::Result read = self->m_source.read(self->m_block.data(),
                                                          self->m_block.size());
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
          lib.archive_set_error(a, EIO, "%s", read.error.c_str());
          return -1;
      }
    }
  }

  static la_int64_t seekCallback(archive* /*a*/, void* data, la_int64_t offset, int whence) {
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

  ByteSource& m_source;
  std::vector<unsigned char> m_block;
  std::uint64_t m_position = 0;
};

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
class FileSpan : public ByteSource {
 public:
  FileSpan(FilePtr file, std::uint64_t size) : m_file(std::move(file)), m_size(size) {}

  Result read(void* buffer, std::size_t size) override {
    const std::size_t n = std::fread(buffer, 1, size, m_file.get());
    if (n > 0) return {Status::Data, n, {}};
    if (std::ferror(m_file.get())) return {Status::Error, 0, std::strerror(errno)};
    return {Status::End, 0, {}};
  }
  std::optional<std::uint64_t> size() const override { return m_size; }
  bool seek(std::uint64_t offset) override {
    return offset <= m_size && ::fseeko(m_file.get(), static_cast<off_t>(offset), SEEK_SET) == 0;
  }

 private:
  FilePtr m_file;
  std::uint64_t m_size;
};

// What the first bytes of something say about it.
enum class Sniff { NotArchive, Archive, Maybe };

// Returns what the first header of the opened reader `a` says.
Sniff firstHeader(archive* a) {
  archive_entry* entry = nullptr;
  const int status = lib.archive_read_next_header(a, &entry);
  // Compressed zeros read as an empty tar; they are a compressed stream.
  if (status == ARCHIVE_EOF) return lib.archive_filter_count(a) > 1 ? Sniff::Archive
                                                                : Sniff::NotArchive;
  if (status >= ARCHIVE_WARN) return holdsMembers(a) ? Sniff::Archive : Sniff::NotArchive;
  // A format took it, but its header needs more than was at hand (7z keeps
  // its header at the end) or is damaged: opening the whole will tell.
  const int format = lib.archive_format(a);
  return format != 0 && format != ARCHIVE_FORMAT_RAW ? Sniff::Maybe : Sniff::NotArchive;
}

// Asks libarchive whether `source`, at its start, holds members.
Sniff sniff(ByteSource& source) {
  const ArchivePtr a = newReader();
  SourceClient client(source);
  if (client.open(a.get(), true) != ARCHIVE_OK) return Sniff::NotArchive;
  return firstHeader(a.get());
}

// Asks libarchive whether the `size` bytes at `data`, the start of something
// or all of it, hold members. Read in place: libarchive looks up to 384 KiB
// into an executable for a self-extractor, and copying that for every member
// would cost as much as the member's scan.
Sniff sniff(const unsigned char* data, std::size_t size) {
  const ArchivePtr a = newReader();
  if (lib.archive_read_open_memory(a.get(), data, size) != ARCHIVE_OK) return Sniff::NotArchive;
  return firstHeader(a.get());
}

// Passes on the bytes of another source, having read the first kSniffBytes
// of them ahead, and keeps a copy of all it passes on once asked to: in
// memory when they all fit in that first piece, else in a temporary file.
class SpoolingSource : public ByteSource {
 public:
  // Reads ahead into `head`, kSniffBytes long, which must outlive the bytes
  // kept().
  SpoolingSource(ByteSource& inner, unsigned char* head) : m_inner(inner), m_head(head) {}

  // Reads ahead up to kSniffBytes, or until the source ends, fails or
  // stalls.
  void prime() {
    std::size_t have = 0;
    while (have < kSniffBytes) {
      ByteSource::Result read = m_inner.read(m_head + have, kSniffBytes - have);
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

  // Returns what the bytes read ahead say about the source.
  Sniff sniffHead() const { return sniff(m_head, m_headSize); }

  // Returns true when the bytes read ahead start as an executable does
  // (Windows' MZ, ELF).
  bool executableHead() const {
    const std::string_view head(reinterpret_cast<const char*>(m_head), m_headSize);
    return head.starts_with("MZ") || head.starts_with("\x7f" "ELF");
  }

  // Keeps a copy of every byte passed on. Returns false with the reason when
  // no temporary file can be had.
  bool keep(std::string* err) {
    m_keep = true;
    if (m_ended) return true;
    m_file.reset(std::tmpfile());
    if (!m_file) {
      *err = std::string("cannot create a temporary file: ") + std::strerror(errno);
      m_keep = false;
      return false;
    }
    return write(m_head, m_headSize, err);
  }

  Result read(void* buffer, std::size_t size) override {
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

  std::optional<std::uint64_t> size() const override { return m_inner.size(); }

  // Returns the kept bytes, read back from their start, once all were read.
  std::unique_ptr<ByteSource> kept(std::string* err) {
    if (!m_keep) return nullptr;
    if (!m_file) return std::make_unique<MemorySpan>(m_head, m_headSize);
    if (std::fflush(m_file.get()) != 0 || ::fseeko(m_file.get(), 0, SEEK_SET) != 0) {
      *err = std::string("cannot read back a temporary file: ") + std::strerror(errno);
      return nullptr;
    }
    return std::make_unique<FileSpan>(std::move(m_file), m_written);
  }

 private:
  bool write(const void* data, std::size_t size, std::string* err) {
    if (std::fwrite(data, 1, size, m_file.get()) != size) {
      *err = std::string("cannot write a temporary file: ") + std::strerror(errno);
      return false;
    }
    m_written += size;
    return true;
  }

  ByteSource& m_inner;
  unsigned char* m_head;
  std::size_t m_headSize = 0;
  std::size_t m_at = 0;
  bool m_ended = false;
  std::optional<Result> m_failure;
  bool m_keep = false;
  FilePtr m_file;
  std::uint64_t m_written = 0;
};

// One archive being listed, with the archives that hold it.
struct Level {
  const Level* outer = nullptr;
  unsigned depth = 1;
  // Bytes its members (and theirs) have expanded to, and where it must end.
  mutable std::uint64_t expanded = 0;
  std::uint64_t budget = 0;  // 0: no end
  mutable bool exceeded = false;
  // Its name, as shown.
  std::string name;

  // Returns true once this archive or one holding it has gone past its
  // budget: the rest of it is not read.
  bool ended() const {
    for (const Level* level = this; level != nullptr; level = level->outer) {
      if (level->exceeded) return true;
    }
    return false;
  }
};

// Returns `bytes` as the largest whole unit (KiB, MiB, GiB) that holds it.
std::string sizeText(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  while (unit < 4 && bytes >= 1024 && bytes % 1024 == 0) {
    bytes /= 1024;
    ++unit;
  }
  return std::to_string(bytes) + " " + kUnits[unit];
}

// The data of the member the reader stands at, checked against the limits
// as it comes.
class MemberData : public ByteSource {
 public:
  MemberData(archive* a, const Level& level, const ArchiveLimits& limits)
      : m_archive(a), m_level(level), m_limits(limits), m_start(lib.archive_filter_bytes(a, -1)) {}

  Result read(void* buffer, std::size_t size) override {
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
    const auto count = static_cast<std::uint64_t>(n);
    m_bytes += count;
    // A member that keeps expanding far beyond what it was compressed from.
    const la_int64_t consumed = lib.archive_filter_bytes(m_archive, -1) - m_start;
    const auto compressed = static_cast<std::uint64_t>(std::max<la_int64_t>(consumed, 1));
    if (m_limits.maxMember != 0 && m_bytes > m_limits.maxMember &&
        m_bytes / compressed > kExpansionRatio) {
      m_limited = true;
      return {Status::Error, 0,
              "member ended at " + sizeText(m_limits.maxMember) + ", expanding more than " +
                  std::to_string(kExpansionRatio) +
                  " times its compressed size (--max-member raises the limit)"};
    }
    // The members of an archive, all told, against the archive's own size.
    for (const Level* level = &m_level; level != nullptr; level = level->outer) {
      level->expanded += count;
      if (level->budget != 0 && level->expanded > level->budget) {
        level->exceeded = true;
        return {Status::Error, 0,
                "archive " + level->name + " ended: its members expanded past " +
                    sizeText(level->budget) + " (--max-total raises the limit)"};
      }
    }
    return {Status::Data, n, {}};
  }

  std::optional<std::uint64_t> size() const override { return std::nullopt; }

  std::uint64_t bytes() const { return m_bytes; }

  // Returns true when reading failed for good: the archive cannot go on.
  // libarchive may still hand out a next header then (cab does), whose data
  // it cannot read safely, so nothing more is asked of it.
  bool fatal() const { return m_fatal; }

  // Returns true when the member was ended for expanding too far.
  bool limited() const { return m_limited; }

 private:
  bool m_fatal = false;
  bool m_limited = false;
  std::string errorText() const {
    const char* why = lib.archive_error_string(m_archive);
    return why != nullptr ? why : "damaged archive";
  }

  const unsigned char* m_block = nullptr;
  std::size_t m_left = 0;
  std::optional<std::string> m_warning;
  archive* m_archive;
  const Level& m_level;
  const ArchiveLimits& m_limits;
  la_int64_t m_start;
  std::uint64_t m_bytes = 0;
};

// Returns the budget of an archive of `size` bytes: the larger of maxTotal
// and kExpansionRatio times its size, or 0 for none.
std::uint64_t budgetFor(const ArchiveLimits& limits, std::uint64_t size) {
  if (limits.maxTotal == 0) return 0;
  const std::uint64_t bySize = size > UINT64_MAX / kExpansionRatio ? UINT64_MAX
                                                                    : size * kExpansionRatio;
  return std::max(limits.maxTotal, bySize);
}

// Returns the member name of `entry` as it is shown: its path without a
// leading "./" or "/".
std::string memberName(archive_entry* entry) {
  const char* path = lib.archive_entry_pathname(entry);
  if (path == nullptr) path = lib.archive_entry_pathname_utf8(entry);
  std::string_view name = path != nullptr ? path : "";
  for (;;) {
    if (name.starts_with("./")) {
      name.remove_prefix(2);
    } else if (name.starts_with('/')) {
      name.remove_prefix(1);
    } else {
      break;
    }
  }
  return std::string(name);
}

// Returns `reason` as one line: libarchive's texts may end in a line break or
// hold several.
std::string oneLine(std::string_view reason) {
  while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.back()))) {
    reason.remove_suffix(1);
  }
  std::string line(reason);
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  return line.empty() ? "damaged archive" : line;
}

// Returns the name of the one member of a compressed stream that holds no
// archive: the stream's own name without the suffix of its compression
// (`changelog.gz` holds `changelog`), or "data" when it has no such suffix.
std::string streamMemberName(archive* a, const Target& stream) {
  struct Suffix {
    int filter;
    std::string_view suffix;
  };
  static constexpr Suffix kSuffixes[] = {
      {ARCHIVE_FILTER_GZIP, ".gz"},   {ARCHIVE_FILTER_BZIP2, ".bz2"}, {ARCHIVE_FILTER_XZ, ".xz"},
      {ARCHIVE_FILTER_LZMA, ".lzma"}, {ARCHIVE_FILTER_ZSTD, ".zst"},  {ARCHIVE_FILTER_LZ4, ".lz4"},
      {ARCHIVE_FILTER_COMPRESS, ".Z"},
  };
  std::string_view name = stream.members.empty() ? stream.path : stream.members.back();
  name = name.substr(name.rfind('/') + 1);
  for (const Suffix& suffix : kSuffixes) {
    if (lib.archive_filter_code(a, 0) == suffix.filter && name.size() > suffix.suffix.size() &&
        name.ends_with(suffix.suffix)) {
      return std::string(name.substr(0, name.size() - suffix.suffix.size()));
    }
  }
  return "data";
}

class MemberScan {
 public:
  MemberScan(const Target& target, const ScanOptions& options, const ArchiveLimits& limits,
             Printer& printer, ArchiveListener& listener, const ProgressCallback& progress,
             ArchiveScanResult& result)
      : m_target(target), m_options(options), m_limits(limits), m_printer(printer),
        m_listener(listener), m_progress(progress), m_result(result) {
    // A member is decompressed on this thread, the one that holds the
    // archive, between the chunks of its scan.
    m_options.readAhead = false;
  }

  // Lists the archive in `source` (at its start, seekable), whose name is
  // `chain` under the target, as level `depth`. Returns false once the scan
  // was told to stop.
  bool list(ByteSource& source, const std::vector<std::string>& chain, const Level& level,
            bool rawOnly = false) {
    const ArchivePtr a = newReader(rawOnly);
    SourceClient client(source);
    archive_entry* entry = nullptr;
    if (client.open(a.get(), true) != ARCHIVE_OK) return true;
    std::string lastError;
    int retries = 0;
    for (bool first = true;; first = false) {
      const int status = lib.archive_read_next_header(a.get(), &entry);
      // Compressed zeros read as an empty tar: read them as one stream.
      if (first && status == ARCHIVE_EOF && !rawOnly && lib.archive_filter_count(a.get()) > 1) {
        return source.seek(0) && list(source, chain, level, true);
      }
      if (status == ARCHIVE_EOF) return true;
      // Something that only looked like an archive at first sight.
      if (first && (status < ARCHIVE_WARN || !holdsMembers(a.get()))) return true;
      if (status < ARCHIVE_WARN) {
        const char* why = lib.archive_error_string(a.get());
        const std::string reason = why != nullptr ? why : "damaged archive";
        if (reason != lastError) problem(chain, reason);
        lastError = reason;
        if (status == ARCHIVE_FATAL || ++retries > kMaxHeaderRetries) return true;
        continue;
      }
      retries = 0;
      lastError.clear();
      if (lib.archive_entry_filetype(entry) != AE_IFREG) continue;
      if (lib.archive_entry_hardlink(entry) != nullptr && lib.archive_entry_size(entry) == 0) continue;
      std::vector<std::string> inner = chain;
      // A compressed stream that holds no archive has one member: its data.
      if (lib.archive_format(a.get()) == ARCHIVE_FORMAT_RAW) {
        Target stream = m_target;
        stream.members = chain;
        inner.push_back(streamMemberName(a.get(), stream));
      } else {
        inner.push_back(memberName(entry));
      }
      if (lib.archive_entry_is_encrypted(entry)) {
        problem(inner, "encrypted member skipped");
        continue;
      }
      bool fatal = false;
      if (!member(a.get(), inner, level, &lastError, &fatal)) return false;
      if (fatal || level.ended()) return true;
    }
  }

 private:
  // Scans the member the reader stands at, then its own members if it is an
  // archive. Returns false once the scan was told to stop.
  bool member(archive* a, const std::vector<std::string>& chain, const Level& level,
              std::string* lastError, bool* fatal) {
    Target target = m_target;
    target.members = chain;
    MemberData data(a, level, m_limits);
    SpoolingSource source(data, headFor(level.depth));
    source.prime();
    const bool mayNest = m_limits.maxDepth == 0 || level.depth < m_limits.maxDepth;
    // libarchive searches an executable for a self-extractor's archive for
    // about 3 ms (7z, cab and lha each look, through up to 384 KiB), more
    // than scanning a 1 MiB member takes; the members of a package are
    // mostly executables, so those are scanned as they are. A self-extractor
    // given as FILE is opened.
    const Sniff kind = source.executableHead() ? Sniff::NotArchive : source.sniffHead();
    bool keep = mayNest && kind != Sniff::NotArchive;
    std::string keepError;
    if (keep && !source.keep(&keepError)) keep = false;
    const ReportResult result = ScanOpenedTarget(target, source, m_options, m_printer, m_progress);
    m_result.found = m_result.found || result.foundCount > 0;
    if (result.scan.status == ScanStatus::Stopped) return false;
    if (result.scan.status != ScanStatus::Completed) {
      // Going on past a member ended for its size would mean decompressing
      // the rest of it, where the archive is compressed as a whole.
      *fatal = data.fatal() || (data.limited() && compressedAsAWhole(a));
      problem(chain, result.scan.error);
      *lastError = result.scan.error;
      return true;
    }
    if (!keepError.empty()) problem(chain, keepError);
    if (!mayNest && kind == Sniff::Archive) {
      problem(chain, "archive not opened: nested more than " + std::to_string(m_limits.maxDepth) +
                         " levels deep (--max-depth raises the limit)");
    }
    if (!keep) return true;
    std::string err;
    const std::unique_ptr<ByteSource> kept = source.kept(&err);
    if (!kept) {
      problem(chain, err);
      return true;
    }
    const Level nested{&level, level.depth + 1, 0, budgetFor(m_limits, data.bytes()), false,
                       DisplayName(target)};
    return list(*kept, chain, nested);
  }

  // Returns the read-ahead area of the members of level `depth`, one per
  // level, kept from member to member: a fresh one would be page-faulted in
  // for each.
  unsigned char* headFor(unsigned depth) {
    if (m_heads.size() <= depth) m_heads.resize(depth + 1);
    if (!m_heads[depth]) m_heads[depth] = std::make_unique_for_overwrite<unsigned char[]>(kSniffBytes);
    return m_heads[depth].get();
  }

  void problem(const std::vector<std::string>& chain, std::string_view reason) {
    Target at = m_target;
    at.members = chain;
    m_result.trouble = true;
    m_listener.problem(at, oneLine(reason));
  }

  const Target& m_target;
  ScanOptions m_options;
  const ArchiveLimits& m_limits;
  Printer& m_printer;
  ArchiveListener& m_listener;
  const ProgressCallback& m_progress;
  ArchiveScanResult& m_result;
  std::vector<std::unique_ptr<unsigned char[]>> m_heads;
};

}  // namespace

bool ArchivesSupported() { return true; }

ArchiveScanResult ScanWithMembers(const Target& target, const ScanOptions& options,
                                  const ArchiveLimits& limits, Printer& printer,
                                  ArchiveListener& listener, const ProgressCallback& progress) {
  ArchiveScanResult result;
  std::string error;
  const OpenOptions open{progress ? kWaitMs : -1};
  const std::unique_ptr<ByteSource> source = OpenTarget(target, open, &error);
  if (!source) {
    listener.sniffed(false);
    result.file = ScanTarget(target, options, printer, progress);
    return result;
  }
  return ScanOpenedWithMembers(target, *source, options, limits, printer, listener, progress);
}

ArchiveScanResult ScanOpenedWithMembers(const Target& target, ByteSource& opened,
                                        const ScanOptions& options, const ArchiveLimits& limits,
                                        Printer& printer, ArchiveListener& listener,
                                        const ProgressCallback& progress) {
  ArchiveScanResult result;
  std::string error;
  // Without libarchive the file's own bytes are still scanned; its members
  // are its trouble, told after its output.
  if (!LoadArchiveLibrary(&error)) {
    listener.sniffed(false);
    result.file = ScanOpenedTarget(target, opened, options, printer, progress);
    result.found = result.file.foundCount > 0;
    result.trouble = true;
    listener.problem(target, error);
    return result;
  }
  ByteSource* const source = &opened;
  MemberScan members(target, options, limits, printer, listener, progress, result);
  if (source->seek(0)) {
    // A file: asked as it is, with seeking, then read again from its start.
    const bool isArchive = sniff(*source) == Sniff::Archive;
    if (!source->seek(0)) {
      result.file.scan.status = ScanStatus::ReadFailed;
      result.file.scan.error = std::strerror(errno);
      printer.begin(target);
      printer.end(result.file);
      return result;
    }
    listener.sniffed(isArchive);
    result.file = ScanOpenedTarget(target, *source, options, printer, progress);
    result.found = result.file.foundCount > 0;
    if (!isArchive || result.file.scan.status != ScanStatus::Completed || !source->seek(0)) {
      return result;
    }
    const Level level{nullptr, 1, 0, budgetFor(limits, result.file.scan.bytesRead), false,
                      target.path};
    members.list(*source, {}, level);
    return result;
  }
  // A pipe or a terminal: its first bytes say whether to keep a copy.
  const auto head = std::make_unique_for_overwrite<unsigned char[]>(kSniffBytes);
  SpoolingSource spool(opened, head.get());
  spool.prime();
  const Sniff kind = spool.sniffHead();
  listener.sniffed(kind == Sniff::Archive);
  std::string keepError;
  const bool keep = kind != Sniff::NotArchive && spool.keep(&keepError);
  result.file = ScanOpenedTarget(target, spool, options, printer, progress);
  result.found = result.file.foundCount > 0;
  if (!keepError.empty()) {
    result.trouble = true;
    listener.problem(target, keepError);
  }
  if (!keep || result.file.scan.status != ScanStatus::Completed) return result;
  const std::unique_ptr<ByteSource> kept = spool.kept(&error);
  if (!kept) {
    result.trouble = true;
    listener.problem(target, error);
    return result;
  }
  const Level level{nullptr, 1, 0, budgetFor(limits, result.file.scan.bytesRead), false,
                    target.path};
  members.list(*kept, {}, level);
  return result;
}

}  // namespace scan
