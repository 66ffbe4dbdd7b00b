#include "file_system.h"

#include <optional>
#include <string>

#include <windows.h>

#include "windows/system_text.h"

namespace scan {

namespace {

// ERROR_STOPPED_ON_SYMLINK, which MinGW's headers lack: "The create operation
// stopped after reaching a symbolic link".
constexpr DWORD kStoppedOnSymlink = 681;

// Returns whether a reparse point of the tag `tag` leads elsewhere: symbolic
// links and junctions (mount points) do; others, such as files kept in the
// cloud or deduplicated, are the file or folder they stand for.
bool leadsElsewhere(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

FileType typeOf(DWORD attributes, DWORD reparseTag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && leadsElsewhere(reparseTag)) {
    return FileType::Link;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileType::Directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileType::Other;
  return FileType::Regular;
}

// Closes a handle when it goes out of scope.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : m_handle(handle) {}
  ~ScopedHandle() {
    if (m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE get() const { return m_handle; }

 private:
  HANDLE m_handle;
};

// Matches the bracket expression at glob[at] ("[...]") against `c`. Returns
// where the expression ends (past its "]"), or npos when it has none, and
// then the "[" is an ordinary character.
std::size_t matchBracket(const std::string& glob, std::size_t at, unsigned char c, bool* matched) {
  std::size_t i = at + 1;
  const bool negated = i < glob.size() && (glob[i] == '!' || glob[i] == '^');
  if (negated) ++i;
  bool found = false;
  // A "]" right after the "[" (or "[!") is one of the characters.
  for (bool first = true; i < glob.size() && (first || glob[i] != ']'); first = false) {
    if (glob[i] == '\\' && i + 1 < glob.size()) ++i;
    const auto low = static_cast<unsigned char>(glob[i]);
    auto high = low;
    if (i + 2 < glob.size() && glob[i + 1] == '-' && glob[i + 2] != ']') {
      i += 2;
      if (glob[i] == '\\' && i + 1 < glob.size()) ++i;
      high = static_cast<unsigned char>(glob[i]);
    }
    if (c >= low && c <= high) found = true;
    ++i;
  }
  if (i >= glob.size()) return std::string::npos;
  *matched = found != negated;
  return i + 1;
}

// Opens `path` (file or folder) to look at it, through a link if `follow`.
HANDLE openToLook(const std::wstring& path, bool follow) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

}  // namespace

bool ReadDirectory(const std::string& path, bool followLink, std::vector<DirEntry>* entries,
                   std::string* err, std::string* readError) {
  const std::wstring wide = WidePath(path);
  if (!followLink) {
    // The folder itself must not have become a link since the walk looked.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      *err = SystemReason(::GetLastError());
      return false;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      WIN32_FIND_DATAW self{};
      const HANDLE find = ::FindFirstFileW(wide.c_str(), &self);
      if (find != INVALID_HANDLE_VALUE) {
        ::FindClose(find);
        if (leadsElsewhere(self.dwReserved0)) {
          *err = SystemReason(kStoppedOnSymlink);
          return false;
        }
      }
    }
  }
  std::wstring pattern = wide;
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data{};
  const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // The root of a drive with nothing in it has no "." either.
    if (code == ERROR_FILE_NOT_FOUND) return true;
    *err = SystemReason(code);
    return false;
  }
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    // The listing tells the type and the reparse tag, which saves a look at
    // most entries.
    entries->push_back({WideToUtf8(name), typeOf(data.dwFileAttributes, data.dwReserved0)});
  } while (::FindNextFileW(find, &data));
  const DWORD code = ::GetLastError();
  ::FindClose(find);
  if (code != ERROR_NO_MORE_FILES) *readError = SystemReason(code);
  return true;
}

bool StatPath(const std::string& path, bool followLinks, FileType* type, FileId* id,
              std::string* err) {
  const ScopedHandle handle(openToLook(WidePath(path), followLinks));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    *err = SystemReason(::GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle.get(), &info)) {
    // Devices (NUL, CON) have no such information: they are neither files
    // nor folders.
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) {
      *type = FileType::Other;
      *id = {};
      return true;
    }
    *err = SystemReason(::GetLastError());
    return false;
  }
  DWORD tag = 0;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tagInfo{};
    if (::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tagInfo,
                                       sizeof tagInfo)) {
      tag = tagInfo.ReparseTag;
    }
  }
  *type = ::GetFileType(handle.get()) == FILE_TYPE_DISK ? typeOf(info.dwFileAttributes, tag)
                                                        : FileType::Other;
  // The volume's serial number and the file's index identify it while it
  // is open, as device and inode do.
  *id = {info.dwVolumeSerialNumber,
         (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

std::optional<std::uint64_t> FileSize(const std::string& path, bool followLinks) {
  const ScopedHandle handle(openToLook(WidePath(path), followLinks));
  LARGE_INTEGER size{};
  if (handle.get() == INVALID_HANDLE_VALUE || !::GetFileSizeEx(handle.get(), &size) ||
      size.QuadPart < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(size.QuadPart);
}

// As fnmatch() with no flags in the C locale, which the other systems use:
// bytes, "*" and "?" match "/" too, "\\" quotes the next character.
// Character classes such as [[:digit:]] are not known here.
bool MatchesGlob(const std::string& glob, const std::string& name) {
  std::size_t g = 0;
  std::size_t n = 0;
  // Where to go on after the last "*" when what follows it fails.
  std::size_t starGlob = std::string::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    if (g < glob.size()) {
      const char c = glob[g];
      if (c == '*') {
        starGlob = ++g;
        starName = n;
        continue;
      }
      if (c == '?') {
        ++g;
        ++n;
        continue;
      }
      if (c == '[') {
        bool matched = false;
        const std::size_t end =
            matchBracket(glob, g, static_cast<unsigned char>(name[n]), &matched);
        if (end != std::string::npos) {
          if (matched) {
            g = end;
            ++n;
            continue;
          }
        } else if (name[n] == '[') {
          ++g;
          ++n;
          continue;
        }
      } else {
        const std::size_t literal = c == '\\' && g + 1 < glob.size() ? g + 1 : g;
        if (glob[literal] == name[n]) {
          g = literal + 1;
          ++n;
          continue;
        }
      }
    }
    // A mismatch: let the last "*" take one more character, if there is one.
    if (starGlob == std::string::npos) return false;
    g = starGlob;
    n = ++starName;
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

}  // namespace scan

namespace scan {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Returns the folder a W function of the system folders fills in, as UTF-8;
// empty when it fails.
template <typename Call>
std::string systemFolder(Call call) {
  wchar_t buffer[MAX_PATH + 1];
  const UINT length = call(buffer, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return {};
  return WideToUtf8(std::wstring_view(buffer, length));
}

}  // namespace

std::string ParentFolder(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/:");
  if (cut == std::string::npos) return ".";
  // "C:app.exe" lies in the drive's working folder, "C:\app.exe" and
  // "\app.exe" in a root.
  if (path[cut] == ':') return path.substr(0, cut + 1);
  if (cut == 0 || (cut == 2 && path[1] == ':')) return path.substr(0, cut + 1);
  return path.substr(0, cut);
}

std::string JoinPath(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && !isSeparator(path.back()) && path.back() != ':') {
    // Keep the folder's own style: a path written with '/' gets '/'.
    path += folder.find('\\') == std::string::npos && folder.find('/') != std::string::npos ? '/'
                                                                                            : '\\';
  }
  path += name;
  return path;
}

std::optional<WindowsFolders> HostWindowsFolders() {
  WindowsFolders folders;
  folders.windows = systemFolder(GetSystemWindowsDirectoryW);
  folders.system = systemFolder(GetSystemDirectoryW);
  // Fails on 32-bit Windows, which has no SysWOW64: empty, as it should be.
  folders.system32Bit = systemFolder(GetSystemWow64DirectoryW);
  if (folders.windows.empty() || folders.system.empty()) return std::nullopt;
  return folders;
}

}  // namespace scan
