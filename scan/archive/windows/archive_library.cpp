#include "archive_library.h"

namespace scan {

namespace {

// libarchive is linked into the Windows programs (Debian has no MinGW build
// of it to load; scripts/windows-libs builds it), so the table holds its
// own functions from the start.
#define ZEMBREL_LINKED_FUNCTION(name) &::name,
const ArchiveLibrary kFunctions = {ZEMBREL_ARCHIVE_FUNCTIONS(ZEMBREL_LINKED_FUNCTION)};
#undef ZEMBREL_LINKED_FUNCTION

}  // namespace

bool LoadArchiveLibrary(std::string* /*reason*/) { return true; }

const ArchiveLibrary& ArchiveFunctions() { return kFunctions; }

}  // namespace scan
