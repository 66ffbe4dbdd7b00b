#ifndef ZEMBREL_TESTS_SCAN_POSIX_FAULT_FILES_H_
#define ZEMBREL_TESTS_SCAN_POSIX_FAULT_FILES_H_

// Files that fail in ways only POSIX systems make easy: paths at the length
// limit, and reads that end in a real I/O error.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scan_test {

// Creates the folders of a path of exactly `length` bytes below `base` and
// returns the path; its last part, the file's name, is left to the caller.
inline std::string deepPath(const std::string& base, std::size_t length) {
  const std::string folder(200, 'd');
  std::string path = base;
  // Stop early enough that the file's name keeps at least one byte.
  while (length - path.size() > folder.size() + 2) {
    path += '/' + folder;
    ::mkdir(path.c_str(), 0700);
  }
  return path + '/' + std::string(length - path.size() - 1, 'f');
}

// Bytes in memory right before an unmapped page: read through /proc/self/mem
// they end in a real read error, EIO, where the hole begins.
class BytesBeforeHole {
 public:
  // Maps `data`, whose size must be a whole number of pages (pageSize()).
  explicit BytesBeforeHole(std::string_view data) : m_size(data.size()) {
    void* const mapped = ::mmap(nullptr, m_size + pageSize(), PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    m_bytes = static_cast<char*>(mapped);
    ::munmap(m_bytes + m_size, pageSize());
    std::copy(data.begin(), data.end(), m_bytes);
    m_fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    rewind();
  }
  ~BytesBeforeHole() {
    if (m_fd >= 0) ::close(m_fd);
    if (m_bytes != nullptr) ::munmap(m_bytes, m_size);
  }
  BytesBeforeHole(const BytesBeforeHole&) = delete;
  BytesBeforeHole& operator=(const BytesBeforeHole&) = delete;

  static std::size_t pageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

  // Returns /proc/self/mem, open and positioned at the first byte, or -1.
  int fd() const { return m_fd; }

  // Positions fd() at the first byte again; returns false when it cannot.
  bool rewind() {
    if (m_fd < 0 || m_bytes == nullptr) return false;
    const auto address = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(m_bytes));
    return ::lseek(m_fd, address, SEEK_SET) == address;
  }

 private:
  std::size_t m_size;
  char* m_bytes = nullptr;
  int m_fd = -1;
};

}  // namespace scan_test

#endif  // ZEMBREL_TESTS_SCAN_POSIX_FAULT_FILES_H_
