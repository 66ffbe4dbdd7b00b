#ifndef ZEMBREL_SCAN_FILE_WALK_H_
#define ZEMBREL_SCAN_FILE_WALK_H_

#include <functional>
#include <string>
#include <string_view>

namespace scan {

// Which symbolic links a walk follows.
enum class LinkPolicy {
  // Only a link given as the operand itself; links inside are left alone.
  OperandOnly,
  // Every link, inside the directories too.
  All,
};

// Receives what a walk meets, in the order of the walk, on the caller's
// thread. Abstract so that the command line and the tests each take the
// walk's findings their own way.
class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // The operand is not a directory (or cannot be looked at): scan it as any
  // FILE, by its path, so the scan reports what is wrong with it.
  virtual void onOperand(const std::string& path) = 0;
  // `path` is a regular file found inside a directory. Open it with
  // FileSource::openRegular (following links only with LinkPolicy::All), so
  // that whatever may have taken its place since is not waited on.
  virtual void onFile(const std::string& path) = 0;
  // `path` inside a directory cannot be walked, for `reason` (the system's);
  // the walk goes on with the next entry.
  virtual void onError(const std::string& path, std::string_view reason) = 0;
  // `path` leads back to a directory the walk is already inside; it is not
  // walked again.
  virtual void onLoop(const std::string& path) = 0;
};

// Walks `operand` as grep -r does: a directory is read recursively, its
// entries sorted by name, and every regular file under it is named to
// `visitor.onFile` as the operand joined to the entries with "/". FIFOs,
// sockets and devices inside are skipped, so the walk never blocks on them;
// symbolic links inside are skipped unless `links` is All. Any other
// operand, "-" among them, goes to onOperand. Never throws.
void WalkFiles(const std::string& operand, LinkPolicy links, WalkVisitor& visitor);

// Returns true when `path` names a directory, following links, as WalkFiles
// would walk it.
bool IsDirectory(const std::string& path);

}  // namespace scan

#endif  // ZEMBREL_SCAN_FILE_WALK_H_
