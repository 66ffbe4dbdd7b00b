#include "archive_format.h"
#include "archive_walk.h"

// For builds without libarchive: the command line refuses -z there.

namespace scan {

bool ArchivesSupported() { return false; }

const std::vector<const ArchiveFormat*>& ArchiveFormats() {
  static const std::vector<const ArchiveFormat*> none;
  return none;
}

}  // namespace scan
