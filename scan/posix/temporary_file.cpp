#include "temporary_file.h"

#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace scan {

std::FILE* OpenTemporaryFile(std::string* err) {
  // tmpfile() unlinks the file at once: nothing is left behind, even by a
  // process that is killed.
  std::FILE* file = std::tmpfile();
  if (file == nullptr) {
    *err = std::string("cannot create a temporary file: ") + std::strerror(errno);
  }
  return file;
}

bool SeekFile(std::FILE* file, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    errno = EOVERFLOW;
    return false;
  }
  return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

}  // namespace scan
