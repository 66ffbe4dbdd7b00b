#ifndef ZEMBREL_SCAN_ARCHIVE_COMPOUND_FORMAT_H_
#define ZEMBREL_SCAN_ARCHIVE_COMPOUND_FORMAT_H_

#include "archive_format.h"

namespace scan {

// Compound files (.msi, .msp, .msm, .doc, .xls, .msg) as archives: their
// streams are the members, under the names and in the order CompoundFile
// gives them. They are told by their first bytes, so load() needs no
// library: the reader's own is loaded by the first one opened, and a
// failure to do so is the compound file's problem, not every target's.
class CompoundFormat : public ArchiveFormat {
 public:
  bool load(std::string* err) const override;
  Sniff sniff(const unsigned char* head, std::size_t size) const override;
  Sniff sniff(ByteSource& source) const override;
  std::unique_ptr<MemberList> open(ByteSource& source, std::string_view name) const override;
};

}  // namespace scan

#endif  // ZEMBREL_SCAN_ARCHIVE_COMPOUND_FORMAT_H_
