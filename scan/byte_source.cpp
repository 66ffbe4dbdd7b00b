#include "byte_source.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scan {

namespace {

std::string systemReason(int err) { return std::strerror(err); }

// Worded like the system's reasons, which it stands beside in reports.
constexpr const char* kShrankReason = "File shrank while being read";

}  // namespace

FileSource::~FileSource() { close(); }

bool FileSource::open(const std::string& path, std::string* err) {
  return openPath(path, 0, false, err);
}

bool FileSource::openRegular(const std::string& path, bool followLinks, std::string* err) {
  return openPath(path, followLinks ? 0 : O_NOFOLLOW, true, err);
}

bool FileSource::openPath(const std::string& path, int openFlags, bool regularOnly,
                          std::string* err) {
  close();
  if (path == "-" && !regularOnly) {
    m_fd = STDIN_FILENO;
    m_ownsFd = false;
  } else {
    // O_NONBLOCK keeps open() itself from waiting for a FIFO's writer.
    do {
      m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | openFlags);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
      *err = systemReason(errno);
      return false;
    }
    m_ownsFd = true;
  }

  struct stat st {};
  if (::fstat(m_fd, &st) != 0) {
    *err = systemReason(errno);
    close();
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *err = systemReason(EISDIR);
    close();
    return false;
  }
  if (regularOnly && !S_ISREG(st.st_mode)) {
    *err = "Not a regular file";
    close();
    return false;
  }
  m_fileLength.reset();
  m_size.reset();
  m_delivered = 0;
  if (S_ISREG(st.st_mode)) {
    const auto length = static_cast<std::uint64_t>(st.st_size);
    // Standard input may stand part way into its file already.
    const off_t at = m_ownsFd ? 0 : ::lseek(m_fd, 0, SEEK_CUR);
    const auto start = static_cast<std::uint64_t>(at > 0 ? at : 0);
    m_fileLength = length;
    m_size = length > start ? length - start : 0;
  }

  // Files and block devices always have their data at hand; anything else may
  // make a read wait, so it is read without blocking and polled.
  const int flags = ::fcntl(m_fd, F_GETFL);
  const bool mayStall = !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
  if (flags >= 0 && m_ownsFd) {
    const int wanted = mayStall ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags) ::fcntl(m_fd, F_SETFL, wanted);
  }
  // Standard input keeps the flags it was given; it is polled if it may stall
  // so that EAGAIN from an inherited non-blocking descriptor is handled too.
  m_nonBlocking = mayStall;
  return true;
}

void FileSource::close() {
  // Not retried on EINTR: the descriptor is released either way.
  if (m_fd >= 0 && m_ownsFd) ::close(m_fd);
  m_fd = -1;
  m_ownsFd = false;
}

ByteSource::Result FileSource::read(void* buffer, std::size_t size) {
  if (m_fd < 0) return {Status::Error, 0, systemReason(EBADF)};
  for (;;) {
    if (m_nonBlocking) {
      // Wait for data, for the writer's end, or for the wait to run out. A
      // FIFO reports neither while no writer has come yet.
      pollfd pfd{m_fd, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, m_waitMs);
      if (ready < 0) {
        // A wait cut short by a signal counts as a wait that ran out, so a
        // stream of signals cannot keep the caller from being asked again.
        if (errno == EINTR) {
          if (m_waitMs < 0) continue;
          return {Status::Pending, 0, {}};
        }
        return {Status::Error, 0, systemReason(errno)};
      }
      if (ready == 0) return {Status::Pending, 0, {}};
    }
    const ssize_t n = ::read(m_fd, buffer, size);
    if (n > 0) {
      m_delivered += static_cast<std::uint64_t>(n);
      return {Status::Data, static_cast<std::size_t>(n), {}};
    }
    if (n == 0) {
      if (shrank()) return {Status::Error, 0, kShrankReason};
      return {Status::End, 0, {}};
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Standard input may come non-blocking from the caller: poll it too.
      m_nonBlocking = true;
      continue;
    }
    return {Status::Error, 0, systemReason(errno)};
  }
}

std::optional<std::uint64_t> FileSource::size() const {
  if (m_size && m_delivered > *m_size) return std::nullopt;
  return m_size;
}

bool FileSource::shrank() const {
  if (!m_size || m_delivered >= *m_size) return false;
  // Some files deliver less than their length says (those of /sys do); only
  // a length that has gone down since the open means truncation.
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) return false;
  return static_cast<std::uint64_t>(st.st_size) < *m_fileLength;
}

}  // namespace scan
