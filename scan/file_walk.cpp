#include "file_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scan {

namespace {

struct Entry {
  std::string name;
  unsigned char type;  // d_type, DT_UNKNOWN when the file system does not tell
};

// A directory the walk is inside, to recognise a way back into it.
struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};

class Walk {
 public:
  Walk(LinkPolicy links, WalkVisitor& visitor) : m_links(links), m_visitor(visitor) {}

  // Walks the directory `path`, whose status is `st`; `followLink` when
  // `path` may be a symbolic link to it.
  void directory(const std::string& path, const struct stat& st, bool followLink) {
    const DirId id{st.st_dev, st.st_ino};
    if (std::find(m_inside.begin(), m_inside.end(), id) != m_inside.end()) {
      m_visitor.onLoop(path);
      return;
    }
    std::vector<Entry> entries;
    if (!readEntries(path, followLink, &entries)) return;
    // Byte order, so that every run and every locale walks alike.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });

    m_inside.push_back(id);
    // "dir/" gives "dir/x", not "dir//x".
    const std::string prefix = path.ends_with('/') ? path : path + '/';
    for (const Entry& entry : entries) this->entry(prefix + entry.name, entry.type);
    m_inside.pop_back();
  }

 private:
  // Reads the names in the directory `path`, "." and ".." left out; reports
  // and returns false when it cannot be read.
  bool readEntries(const std::string& path, bool followLink, std::vector<Entry>* entries) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW);
    int fd;
    do {
      fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      m_visitor.onError(path, std::strerror(errno));
      return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      m_visitor.onError(path, std::strerror(errno));
      ::close(fd);
      return false;
    }
    for (;;) {
      errno = 0;
      const dirent* d = ::readdir(dir);
      if (d == nullptr) break;
      const std::string_view name = d->d_name;
      if (name == "." || name == "..") continue;
      entries->push_back({std::string(name), d->d_type});
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
      // What was read is walked all the same.
      m_visitor.onError(path, std::strerror(readError));
    }
    return true;
  }

  // Walks one entry of a directory.
  void entry(const std::string& path, unsigned char type) {
    // The type from the directory saves a stat for most entries.
    if (type == DT_REG) {
      m_visitor.onFile(path);
      return;
    }
    if (type == DT_LNK && m_links == LinkPolicy::OperandOnly) return;
    if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN) return;  // FIFOs, devices

    struct stat st {};
    const int rc = m_links == LinkPolicy::All ? ::stat(path.c_str(), &st)
                                              : ::lstat(path.c_str(), &st);
    if (rc != 0) {
      m_visitor.onError(path, std::strerror(errno));
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      directory(path, st, m_links == LinkPolicy::All);
    } else if (S_ISREG(st.st_mode)) {
      m_visitor.onFile(path);
    }
  }

  LinkPolicy m_links;
  WalkVisitor& m_visitor;
  std::vector<DirId> m_inside;
};

}  // namespace

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return path != "-" && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void WalkFiles(const std::string& operand, LinkPolicy links, WalkVisitor& visitor) {
  // A link given as the operand is followed whatever the policy, as grep -r
  // does; anything but a directory is scanned as any FILE is.
  struct stat st {};
  if (operand == "-" || ::stat(operand.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    visitor.onOperand(operand);
    return;
  }
  Walk(links, visitor).directory(operand, st, true);
}

}  // namespace scan
