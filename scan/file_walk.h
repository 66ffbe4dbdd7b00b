#ifndef ZEMBREL_SCAN_FILE_WALK_H_
#define ZEMBREL_SCAN_FILE_WALK_H_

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
// symbolic links inside are skipped unless `links` is All. Any other operand,
// "-" among them, comes out as itself, an Operand target. Never throws.
class FileWalk {
 public:
  FileWalk(std::string operand, LinkPolicy links);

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
  LinkPolicy m_links;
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
