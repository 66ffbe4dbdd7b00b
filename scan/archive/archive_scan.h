#ifndef ZEMBREL_SCAN_ARCHIVE_ARCHIVE_SCAN_H_
#define ZEMBREL_SCAN_ARCHIVE_ARCHIVE_SCAN_H_

#include <cstdint>
#include <string_view>

#include "printer.h"
#include "target.h"

namespace scan {

// How expansion is judged: a member that has grown to more than this many
// times the compressed bytes it came from, and an archive whose members have
// grown to more than this many times the archive's size.
inline constexpr std::uint64_t kExpansionRatio = 100;

// How far the members of archives are followed, so that a decompression bomb
// ends within seconds while honest archives are read whole. 0 lifts a limit.
struct ArchiveLimits {
  // Archives are opened down to this many levels: the FILE's members are
  // level 1, the members of an archive among them level 2, and so on.
  unsigned maxDepth = 8;
  // A member that has expanded past this many bytes at more than
  // kExpansionRatio times its compressed size is ended there.
  std::uint64_t maxMember = std::uint64_t{512} << 20;
  // An archive whose members, with all of theirs, have expanded past this
  // many bytes and past kExpansionRatio times the archive's own size is
  // ended there.
  std::uint64_t maxTotal = std::uint64_t{1} << 30;
};

// Hears what ScanWithMembers() finds besides names. Abstract so that the
// command line can route it into its ordered output and tests can record it.
class ArchiveListener {
 public:
  virtual ~ArchiveListener() = default;
  // Called once, before anything is printed: whether the target is an
  // archive or a compressed stream whose members will follow its own output.
  virtual void sniffed(bool isArchive) = 0;
  // Called after the output of `at` (a member, or the archive holding the
  // members) when it could not be read whole: damage, an encrypted member, a
  // limit. `reason` is one line of text.
  virtual void problem(const Target& at, std::string_view reason) = 0;
};

// How a scan with members went.
struct ArchiveScanResult {
  // The scan of the target's own bytes, as ScanTarget() returns it.
  ReportResult file;
  // Whether the target or any member had a name.
  bool found = false;
  // Whether the listener was told of a problem.
  bool trouble = false;
};

// Returns whether this build reads archives; where it does not,
// ScanWithMembers() is ScanTarget().
bool ArchivesSupported();

// Scans `target` as ScanTarget() does; then, when it is an archive or a
// compressed stream that libarchive recognises by its content, scans each
// regular member as a target of its own (its Target::members naming it),
// in the archive's order, and the members of a member that is an archive
// right after it, depth first, all with `printer`. Members are streamed, and
// a member that is an archive is kept in a temporary file (in memory when
// small) until its members are read. Stops when `progress` says so. Never
// throws for the file's sake. libarchive is loaded by the first call; where
// it cannot be, the target is scanned alone and the listener told why.
ArchiveScanResult ScanWithMembers(const Target& target, const ScanOptions& options,
                                  const ArchiveLimits& limits, Printer& printer,
                                  ArchiveListener& listener, const ProgressCallback& progress = {});

// As ScanWithMembers(), on `source`, already opened for `target` and at its
// start.
ArchiveScanResult ScanOpenedWithMembers(const Target& target, ByteSource& source,
                                        const ScanOptions& options, const ArchiveLimits& limits,
                                        Printer& printer, ArchiveListener& listener,
                                        const ProgressCallback& progress = {});

}  // namespace scan

#endif  // ZEMBREL_SCAN_ARCHIVE_ARCHIVE_SCAN_H_
