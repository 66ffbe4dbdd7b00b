#include "file_walk.h"

#include <algorithm>
#include <utility>

namespace scan {

namespace {

// Returns true when `glob` matches `path` or a part of it that follows a "/"
// and does not start with one, as grep matches the names of operands.
bool matchesSuffix(const std::string& glob, const std::string& path) {
  if (MatchesGlob(glob, path)) return true;
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (slash + 1 < path.size() && path[slash + 1] != '/' &&
        MatchesGlob(glob, path.substr(slash + 1))) {
      return true;
    }
  }
  return false;
}

// Returns true when `glob` matches what grep matches it against: a suffix of
// an operand's path, or the base name of an entry found in a walk.
bool matches(const std::string& glob, const std::string& path, bool operand) {
  if (operand) return matchesSuffix(glob, path);
  const std::size_t slash = path.rfind('/');
  return MatchesGlob(glob, slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

bool WalkFilter::skipsFile(const std::string& path, bool operand) const {
  if (path == "-" && operand) return false;
  for (auto rule = fileRules.rbegin(); rule != fileRules.rend(); ++rule) {
    if (matches(rule->glob, path, operand)) return !rule->include;
  }
  return !fileRules.empty() && fileRules.front().include;
}

bool WalkFilter::skipsDirectory(const std::string& path, bool operand) const {
  for (const std::string& glob : excludedDirs) {
    if (matches(glob, path, operand)) return true;
  }
  return false;
}

FileWalk::FileWalk(std::string operand, const WalkOptions& options)
    : m_operand(std::move(operand)), m_options(options) {}

bool FileWalk::next(WalkEntry* entry) {
  if (!m_started) {
    m_started = true;
    // A link given as the operand is followed whatever the policy, as grep -r
    // does; anything but a directory is scanned as any FILE is.
    FileType type = FileType::Unknown;
    FileId id;
    std::string err;
    const WalkFilter& filter = m_options.filter;
    if (m_operand == "-" || !StatPath(m_operand, true, &type, &id, &err) ||
        type != FileType::Directory || !m_options.recursive) {
      const bool skipped = type == FileType::Directory ? filter.skipsDirectory(m_operand, true)
                                                       : filter.skipsFile(m_operand, true);
      if (skipped) return false;
      *entry = {WalkEntry::Kind::Target, Target{m_operand, Target::Kind::Operand}, {}};
      return true;
    }
    if (filter.skipsDirectory(m_operand, true)) return false;
    if (!enter(m_operand, id, true, entry)) return true;
  }
  for (;;) {
    if (!m_pending.empty()) {
      *entry = std::move(m_pending.back());
      m_pending.pop_back();
      return true;
    }
    if (m_stack.empty()) return false;
    Frame& frame = m_stack.back();
    if (frame.next == frame.entries.size()) {
      m_stack.pop_back();
      continue;
    }
    const DirEntry& dirEntry = frame.entries[frame.next++];
    if (visit(frame.prefix + dirEntry.name, dirEntry.type, entry)) return true;
  }
}

bool FileWalk::enter(const std::string& path, const FileId& id, bool followLink, WalkEntry* entry) {
  const auto inside = [&](const Frame& frame) { return frame.id == id; };
  if (std::any_of(m_stack.begin(), m_stack.end(), inside)) {
    *entry = {WalkEntry::Kind::Loop, Target{path, Target::Kind::Walked}, {}};
    return false;
  }
  Frame frame;
  std::string err;
  std::string readError;
  if (!ReadDirectory(path, followLink, &frame.entries, &err, &readError)) {
    *entry = {WalkEntry::Kind::Error, Target{path, Target::Kind::Walked}, std::move(err)};
    return false;
  }
  std::sort(frame.entries.begin(), frame.entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  // "dir/" gives "dir/x", not "dir//x".
  frame.prefix = path.ends_with('/') ? path : path + '/';
  frame.id = id;
  m_stack.push_back(std::move(frame));
  // What was read is walked all the same, after the error is told.
  if (!readError.empty()) {
    m_pending.push_back(
        {WalkEntry::Kind::Error, Target{path, Target::Kind::Walked}, std::move(readError)});
  }
  return true;
}

bool FileWalk::visit(const std::string& path, FileType type, WalkEntry* entry) {
  const bool followLinks = m_options.links == LinkPolicy::All;
  const Target file{path, Target::Kind::Walked, followLinks};
  const WalkFilter& filter = m_options.filter;
  // A file the filter skips is left out before anything is asked of it.
  const auto handOut = [&] {
    if (filter.skipsFile(path, false)) return false;
    if (filter.maxFileSize) {
      const std::optional<std::uint64_t> size = FileSize(path, followLinks);
      if (size && *size > *filter.maxFileSize) return false;
    }
    *entry = {WalkEntry::Kind::Target, file, {}};
    return true;
  };
  if (type == FileType::Regular) return handOut();
  if (type == FileType::Link && !followLinks) return false;
  if (type == FileType::Other) return false;  // FIFOs, sockets, devices

  FileId id;
  std::string err;
  if (!StatPath(path, followLinks, &type, &id, &err)) {
    // Something is there (a dangling link, say): its scan says what is wrong.
    if (filter.skipsFile(path, false)) return false;
    *entry = {WalkEntry::Kind::Target, file, {}};
    return true;
  }
  if (type == FileType::Directory) {
    if (filter.skipsDirectory(path, false)) return false;
    return !enter(path, id, followLinks, entry);
  }
  if (type == FileType::Regular) return handOut();
  return false;
}

bool IsDirectory(const std::string& path) {
  FileType type = FileType::Unknown;
  FileId id;
  std::string err;
  return path != "-" && StatPath(path, true, &type, &id, &err) && type == FileType::Directory;
}

}  // namespace scan
