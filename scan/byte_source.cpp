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

}  // namespace

FileSource::~FileSource() { close(); }

bool FileSource::open(const std::string& path, std::string* err) {
  close();
  if (path == "-") {
    m_fd = STDIN_FILENO;
    m_ownsFd = false;
  } else {
    // O_NONBLOCK keeps open() itself from waiting for a FIFO's writer.
    do {
      m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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
  m_size.reset();
  if (S_ISREG(st.st_mode)) m_size = static_cast<std::uint64_t>(st.st_size);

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
        if (errno == EINTR) continue;
        return {Status::Error, 0, systemReason(errno)};
      }
      if (ready == 0) return {Status::Pending, 0, {}};
    }
    const ssize_t n = ::read(m_fd, buffer, size);
    if (n > 0) return {Status::Data, static_cast<std::size_t>(n), {}};
    if (n == 0) return {Status::End, 0, {}};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (m_nonBlocking) continue;
      m_nonBlocking = true;  // an inherited non-blocking descriptor
      continue;
    }
    return {Status::Error, 0, systemReason(errno)};
  }
}

}  // namespace scan
