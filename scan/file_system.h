#ifndef ZEMBREL_SCAN_FILE_SYSTEM_H_
#define ZEMBREL_SCAN_FILE_SYSTEM_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scan {

// The few questions a directory walk asks of the file system, answered once
// for each system (scan/posix, scan/windows), so that the walk itself is
// written once.

// What an entry is. Link is a symbolic link, or on Windows any reparse point
// that leads elsewhere (a junction too).
enum class FileType { Regular, Directory, Link, Other, Unknown };

// Identifies a directory, to recognise a way back into one the walk is
// inside: device and inode, or volume serial number and file ID.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

// An entry of a directory; `type` is Unknown where the directory listing
// does not tell.
struct DirEntry {
  std::string name;
  FileType type = FileType::Unknown;
};

// Reads the entries of the directory `path`, "." and ".." left out, through
// a symbolic link only if `followLink`. Returns false with the system's
// reason in *err when it cannot be opened; when reading fails part way,
// returns true with the entries read so far and the reason in *readError.
bool ReadDirectory(const std::string& path, bool followLink, std::vector<DirEntry>* entries,
                   std::string* err, std::string* readError);

// Looks at `path`, through a symbolic link if `followLinks`. Returns false
// with the system's reason in *err when it cannot.
bool StatPath(const std::string& path, bool followLinks, FileType* type, FileId* id,
              std::string* err);

// Returns the size of the file at `path`, through a symbolic link if
// `followLinks`; nothing when it cannot be looked at.
std::optional<std::uint64_t> FileSize(const std::string& path, bool followLinks);

// Returns true when `name` matches the shell wildcard pattern `glob` (*, ?
// and [...]), as grep's --include and --exclude match.
bool MatchesGlob(const std::string& glob, const std::string& name);

// Returns the folder that holds the file at `path`, as the path writes it:
// the text before its last separator ('/', and on Windows also '\' and a
// drive's ':'), the separator kept where it is the root ("/", "C:\"), or "."
// for a bare file name.
std::string ParentFolder(const std::string& path);

// Returns the path of `name` inside `folder`, joined with the system's
// separator unless `folder` ends in one.
std::string JoinPath(const std::string& folder, std::string_view name);

// The folders the running system loads its own DLLs from.
struct WindowsFolders {
  std::string windows;      // the Windows folder (C:\Windows)
  std::string system;       // the system folder of native modules (System32)
  std::string system32Bit;  // of 32-bit modules on 64-bit Windows (SysWOW64); empty elsewhere
};

// Returns the running Windows' own folders, from the Windows API; nothing on
// other systems, or when the API does not answer.
std::optional<WindowsFolders> HostWindowsFolders();

}  // namespace scan

#endif  // ZEMBREL_SCAN_FILE_SYSTEM_H_
