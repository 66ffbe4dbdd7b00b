#include "archive_format.h"
#include "archive_walk.h"
#include "libarchive_format.h"

namespace scan {

bool ArchivesSupported() { return true; }

const std::vector<const ArchiveFormat*>& ArchiveFormats() {
  static const LibarchiveFormat libarchive;
  static const std::vector<const ArchiveFormat*> formats = {&libarchive};
  return formats;
}

}  // namespace scan
