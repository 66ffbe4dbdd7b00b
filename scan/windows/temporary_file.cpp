#include "temporary_file.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include <windows.h>

#include "windows/system_text.h"

namespace scan {

namespace {

constexpr const char* kCannotCreate = "cannot create a temporary file: ";

}  // namespace

std::FILE* OpenTemporaryFile(std::string* err) {
  // In the user's folder for temporary files (TMP, TEMP, the profile's),
  // under a name of GetTempFileNameW()'s making, which also creates it.
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) {
    *err = kCannotCreate + SystemReason(GetLastError());
    return nullptr;
  }
  wchar_t path[MAX_PATH];
  if (GetTempFileNameW(folder, L"zbr", 0, path) == 0) {
    *err = kCannotCreate + SystemReason(GetLastError());
    return nullptr;
  }
  // Opened again to be deleted with its last handle, so that nothing is
  // left behind, even by a process that is ended from outside; shared with
  // no one meanwhile.
  const HANDLE handle =
      CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *err = kCannotCreate + SystemReason(GetLastError());
    DeleteFileW(path);
    return nullptr;
  }
  // The C runtime's descriptor takes over the handle, and the FILE the
  // descriptor: fclose() closes all three.
  const int descriptor =
      _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (descriptor == -1) {
    *err = std::string(kCannotCreate) + std::strerror(errno);
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(descriptor, "w+b");
  if (file == nullptr) {
    *err = std::string(kCannotCreate) + std::strerror(errno);
    _close(descriptor);
  }
  return file;
}

bool SeekFile(std::FILE* file, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<__int64>::max())) {
    errno = EINVAL;
    return false;
  }
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

}  // namespace scan
