#include "archive_format.h"
#include "archive_walk.h"
#include "compound_format.h"
#include "libarchive_format.h"

namespace scan {

bool ArchivesSupported() { return true; }

const std::vector<const ArchiveFormat*>& ArchiveFormats() {
  // Compound files first: told by their first eight bytes, at no cost.
  static const CompoundFormat compound;
  static const LibarchiveFormat libarchive;
  static const std::vector<const ArchiveFormat*> formats = {&compound, &libarchive};
  return formats;
}

}  // namespace scan
