#include "file_system.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fnmatch.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scan {

namespace {

FileType typeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::Regular;
  if (S_ISDIR(mode)) return FileType::Directory;
  if (S_ISLNK(mode)) return FileType::Link;
  return FileType::Other;
}

FileType typeOfDirent(unsigned char type) {
  switch (type) {
    case DT_REG:
      return FileType::Regular;
    case DT_DIR:
      return FileType::Directory;
    case DT_LNK:
      return FileType::Link;
    case DT_UNKNOWN:
      return FileType::Unknown;
    default:
      return FileType::Other;  // FIFOs, sockets, devices
  }
}

}  // namespace

bool ReadDirectory(const std::string& path, bool followLink, std::vector<DirEntry>* entries,
                   std::string* err, std::string* readError) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW);
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *err = std::strerror(errno);
    return false;
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    *err = std::strerror(errno);
    ::close(fd);
    return false;
  }
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (d == nullptr) break;
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    // The type from the directory saves a stat for most entries.
    entries->push_back({std::string(name), typeOfDirent(d->d_type)});
  }
  const int failure = errno;
  ::closedir(dir);
  if (failure != 0) *readError = std::strerror(failure);
  return true;
}

bool StatPath(const std::string& path, bool followLinks, FileType* type, FileId* id,
              std::string* err) {
  struct stat st {};
  const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) {
    *err = std::strerror(errno);
    return false;
  }
  *type = typeOf(st.st_mode);
  *id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

std::optional<std::uint64_t> FileSize(const std::string& path, bool followLinks) {
  struct stat st {};
  const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool MatchesGlob(const std::string& glob, const std::string& name) {
  return ::fnmatch(glob.c_str(), name.c_str(), 0) == 0;
}

}  // namespace scan

namespace scan {

std::string ParentFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string JoinPath(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::optional<WindowsFolders> HostWindowsFolders() { return std::nullopt; }

}  // namespace scan
