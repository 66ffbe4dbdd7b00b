#include "archive_library.h"

#include "posix/shared_library.h"

namespace scan {

bool LoadArchiveLibrary(std::string* reason) {
  const auto findAll = [](SharedLibrary& library, ArchiveLibrary& table, std::string* err) {
    return true ZEMBREL_ARCHIVE_FUNCTIONS(ZEMBREL_LIBRARY_FIND);
  };
  return LazyLibrary<ArchiveLibrary>::load(ArchiveLibrary::kName, findAll, reason);
}

const ArchiveLibrary& ArchiveFunctions() { return LazyLibrary<ArchiveLibrary>::functions(); }

}  // namespace scan
