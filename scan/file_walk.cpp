#include "file_walk.h"

#include <algorithm>
#include <utility>

namespace scan {

FileWalk::FileWalk(std::string operand, LinkPolicy links)
    : m_operand(std::move(operand)), m_links(links) {}

bool FileWalk::next(WalkEntry* entry) {
  if (!m_started) {
    m_started = true;
    // A link given as the operand is followed whatever the policy, as grep -r
    // does; anything but a directory is scanned as any FILE is.
    FileType type = FileType::Unknown;
    FileId id;
    std::string err;
    if (m_operand == "-" || !StatPath(m_operand, true, &type, &id, &err) ||
        type != FileType::Directory) {
      *entry = {WalkEntry::Kind::Target, Target{m_operand, Target::Kind::Operand}, {}};
      return true;
    }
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

bool FileWalk::enter(const std::string& path, const FileId& id, bool followLink,
                     WalkEntry* entry) {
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
    m_pending.push_back({WalkEntry::Kind::Error, Target{path, Target::Kind::Walked},
                         std::move(readError)});
  }
  return true;
}

bool FileWalk::visit(const std::string& path, FileType type, WalkEntry* entry) {
  const bool followLinks = m_links == LinkPolicy::All;
  const Target file{path, Target::Kind::Walked, followLinks};
  if (type == FileType::Regular) {
    *entry = {WalkEntry::Kind::Target, file, {}};
    return true;
  }
  if (type == FileType::Link && !followLinks) return false;
  if (type == FileType::Other) return false;  // FIFOs, sockets, devices

  FileId id;
  std::string err;
  if (!StatPath(path, followLinks, &type, &id, &err)) {
    // Something is there (a dangling link, say): its scan says what is wrong.
    *entry = {WalkEntry::Kind::Target, file, {}};
    return true;
  }
  if (type == FileType::Directory) {
    if (!enter(path, id, followLinks, entry)) return true;
    return false;
  }
  if (type == FileType::Regular) {
    *entry = {WalkEntry::Kind::Target, file, {}};
    return true;
  }
  return false;
}

bool IsDirectory(const std::string& path) {
  FileType type = FileType::Unknown;
  FileId id;
  std::string err;
  return path != "-" && StatPath(path, true, &type, &id, &err) && type == FileType::Directory;
}

}  // namespace scan
