#ifndef ZEMBREL_SCAN_FILE_WALK_H_
#define ZEMBREL_SCAN_FILE_WALK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_system.h"
#include "target.h"

namespace scan {

// Which symbolic links a walk follows.
enum class LinkPolicy {
  // Only a link given as the operand itself; links inside are left alone.
  OperandOnly,
  // Every link, inside the directories too.
  All,
};

// Which files and directories a walk skips, with the meaning of grep's
// --include, --exclude and --exclude-dir and ripgrep's --max-filesize: the
// one place that decides it.
struct WalkFilter {
  // An --include (true) or --exclude (false) with its wildcard pattern.
  struct FileRule {
    bool include;
    std::string glob;
  };
  // In the order given: the last rule that matches a file decides; when none
  // does, a file is skipped only if the first rule is an --include.
  std::vector<FileRule> fileRules;
  std::vector<std::string> excludedDirs;
  // Files found in a walk that are larger are skipped; FILE operands never.
  std::optional<std::uint64_t> maxFileSize;

  // Returns true when the file `path` is skipped: an operand (named on the
  // command line) when a rule matches a suffix of its path that starts after
  // a "/", a file found in a walk when a rule matches its base name.
  // Standard input is never skipped.
  bool skipsFile(const std::string& path, bool operand) const;
  // Returns true when the directory `path` is skipped, matched likewise.
  bool skipsDirectory(const std::string& path, bool operand) const;
};

// How a walk goes.
struct WalkOptions {
  // Whether a directory operand is walked; without, it is handed out as a
  // target like any other operand (and its scan says it is a directory).
  bool recursive = true;
  LinkPolicy links = LinkPolicy::OperandOnly;
  WalkFilter filter;
};

// What a walk hands out next.
struct WalkEntry {
  enum class Kind {
    // A target to scan: the operand itself when it is no directory (or
    // cannot be looked at, so its scan says why), or a regular file inside.
    Target,
    // `target.path` inside a directory cannot be walked, for `reason` (the
    // system's); the walk goes on with the next entry.
    Error,
    // `target.path` leads back to a directory the walk is already inside; it
    // is not walked again.
    Loop,
  };
  Kind kind = Kind::Target;
  Target target;
  std::string reason;
};

// Walks one FILE operand as grep -r does, handing out what it meets in order:
// a directory is read recursively, its entries sorted by name (byte order,
// so every run and locale walks alike), and every regular file under it comes
// out as a Walked target, the operand joined to the entries with "/". FIFOs,
// sockets and devices inside are skipped, so the walk never blocks on them;
// symbolic links inside are skipped unless `links` is All; what the filter
// skips is left out. Any other operand, "-" among them, comes out as itself,
// an Operand target, unless the filter skips it. Never throws.
class FileWalk {
 public:
  FileWalk(std::string operand, const WalkOptions& options);

  // Sets *entry to what comes next; returns false when the walk is over.
  bool next(WalkEntry* entry);

 private:
  // A directory being walked: its path with a trailing "/", its entries
  // and how far the walk has come through them.
  struct Frame {
    std::string prefix;
    std::vector<DirEntry> entries;
    std::size_t next = 0;
    FileId id;
  };

  // Enters the directory `path` whose identity is `id`; returns false with
  // *entry set when it cannot (a loop, or it cannot be read).
  bool enter(const std::string& path, const FileId& id, bool followLink, WalkEntry* entry);
  // Looks at the entry `path` of type `type`; returns true with *entry set
  // when it is something to hand out.
  bool visit(const std::string& path, FileType type, WalkEntry* entry);

  std::string m_operand;
  const WalkOptions& m_options;
  bool m_started = false;
  std::vector<Frame> m_stack;
  // A read error met part way through a directory, handed out after it.
  std::vector<WalkEntry> m_pending;
};

// Returns true when `path` names a directory, following links, as FileWalk
// would walk it.
bool IsDirectory(const std::string& path);

}  // namespace scan

#endif  // ZEMBREL_SCAN_FILE_WALK_H_
