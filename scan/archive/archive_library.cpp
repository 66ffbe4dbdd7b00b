#include "archive_library.h"

namespace scan {

namespace {

// Null until LoadArchiveLibrary() fills it.
ArchiveLibrary g_functions;

}  // namespace

bool LoadArchiveLibrary(std::string* reason) {
  const auto findAll = [](SharedLibrary& library, ArchiveLibrary& table, std::string* err) {
    return true ZEMBREL_ARCHIVE_FUNCTIONS(ZEMBREL_LIBRARY_FIND);
  };
  return LoadLibraryOnce("libarchive.so.13", &g_functions, findAll, reason);
}

const ArchiveLibrary& ArchiveFunctions() { return g_functions; }

}  // namespace scan
