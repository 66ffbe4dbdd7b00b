// The Windows file source behind OpenTarget() and the Windows answers of the
// directory walk: sharing with writers, paths past 260 characters, pipes as
// standard input, truncation, and reparse points.

#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "file_system.h"
#include "scan_file.h"
#include "target.h"
#include "test_util.h"

namespace {

using scan_test::ScopedFile;
using scan_test::ScopedTempDir;

using namespace std::string_literals;

// Returns everything `source` delivers, and the status it ended with.
std::pair<std::string, scan::ByteSource::Result> readAll(scan::ByteSource& source) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const scan::ByteSource::Result result = source.read(buffer, sizeof buffer);
    if (result.status != scan::ByteSource::Status::Data) return {out, result};
    out.append(buffer, result.count);
  }
}

std::wstring wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

TEST(WindowsFileSource, OthersMayWriteAndDeleteTheFileWhileItIsRead) {
  ScopedFile file("\0ab.dll\0"s);
  std::string err;
  const auto source = scan::OpenTarget(scan::Target{file.path()}, {}, &err);
  ASSERT_TRUE(source) << err;
  EXPECT_EQ(source->size(), 8u);

  // A writer that shares reading only gets in because the scan shares writing.
  const HANDLE writer = ::CreateFileW(wide(file.path()).c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE) << ::GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(writer, "cd.exe\0", 7, &written, nullptr));
  ::CloseHandle(writer);

  // What was appended is read too.
  const auto [bytes, end] = readAll(*source);
  EXPECT_EQ(bytes, "\0ab.dll\0cd.exe\0"s);
  EXPECT_EQ(end.status, scan::ByteSource::Status::End);
  // And the file may be deleted while the scan holds it.
  EXPECT_TRUE(::DeleteFileW(wide(file.path()).c_str())) << ::GetLastError();
}

TEST(WindowsFileSource, FileTruncatedUnderTheScanIsAReadError) {
  ScopedFile file(std::string(100000, 'x'));
  std::string err;
  const auto source = scan::OpenTarget(scan::Target{file.path()}, {}, &err);
  ASSERT_TRUE(source) << err;
  char buffer[1000];
  ASSERT_EQ(source->read(buffer, sizeof buffer).status, scan::ByteSource::Status::Data);
  const HANDLE writer =
      ::CreateFileW(wide(file.path()).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  LARGE_INTEGER at{};
  at.QuadPart = 5000;
  ::SetFilePointerEx(writer, at, nullptr, FILE_BEGIN);
  ::SetEndOfFile(writer);
  ::CloseHandle(writer);
  const auto [bytes, end] = readAll(*source);
  EXPECT_EQ(end.status, scan::ByteSource::Status::Error);
  EXPECT_EQ(end.error, scan::kShrankReason);
}

TEST(WindowsFileSource, ReadsPathsLongerThanTheClassicLimit) {
  const ScopedTempDir dir;
  // Folders made through the \\?\ form, which has no limit of its own.
  char full[MAX_PATH];
  ASSERT_NE(::GetFullPathNameA(dir.path().c_str(), MAX_PATH, full, nullptr), 0u);
  std::string path = full;
  for (int i = 0; i < 3; ++i) {
    path += "\\" + std::string(120, 'd');
    ASSERT_TRUE(::CreateDirectoryW(wide("\\\\?\\" + path).c_str(), nullptr)) << ::GetLastError();
  }
  path += "\\imports.bin";
  ASSERT_GT(path.size(), 260u);
  const HANDLE file = ::CreateFileW(wide("\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(file, "\0ab.dll\0", 8, &written, nullptr);
  ::CloseHandle(file);

  // Given as it is, with "/" or "\", absolute or from the working folder.
  std::string slashes = path;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  for (const std::string& given : {path, slashes}) {
    std::string err;
    const auto source = scan::OpenTarget(scan::Target{given}, {}, &err);
    ASSERT_TRUE(source) << given << ": " << err;
    EXPECT_EQ(readAll(*source).first, "\0ab.dll\0"s);
    scan::FileType type{};
    scan::FileId id;
    EXPECT_TRUE(scan::StatPath(given, false, &type, &id, &err)) << err;
    EXPECT_EQ(type, scan::FileType::Regular);
  }
  // The walk lists the deep folder too.
  std::vector<scan::DirEntry> entries;
  std::string err;
  std::string readError;
  ASSERT_TRUE(
      scan::ReadDirectory(path.substr(0, path.rfind('\\')), false, &entries, &err, &readError))
      << err;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "imports.bin");
  EXPECT_EQ(entries[0].type, scan::FileType::Regular);
  // Clean up through \\?\ as well: the temporary folder's removal cannot.
  ::DeleteFileW(wide("\\\\?\\" + path).c_str());
  for (int i = 0; i < 3; ++i) {
    path.resize(path.rfind('\\'));
    ::RemoveDirectoryW(wide("\\\\?\\" + path).c_str());
  }
}

TEST(WindowsFileSource, RefusesDirectoriesAndWhatIsNoFileInAWalk) {
  const ScopedTempDir dir;
  std::string err;
  EXPECT_FALSE(scan::OpenTarget(scan::Target{dir.path()}, {}, &err));
  EXPECT_EQ(err, "Is a directory");
  // The null device is no file on disk: a walk does not scan it.
  err.clear();
  EXPECT_FALSE(scan::OpenTarget(scan::Target{"NUL", scan::Target::Kind::Walked}, {}, &err));
  EXPECT_EQ(err, scan::kNotRegularReason);
  // Given by the user, it is read, and is empty.
  const auto source = scan::OpenTarget(scan::Target{"NUL"}, {}, &err);
  ASSERT_TRUE(source) << err;
  EXPECT_EQ(readAll(*source).second.status, scan::ByteSource::Status::End);
}

TEST(WindowsFileSource, ReadsAPipeAsStandardInputAndWaitsOnlyAsLongAsAsked) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  const HANDLE savedStdin = ::GetStdHandle(STD_INPUT_HANDLE);
  ::SetStdHandle(STD_INPUT_HANDLE, readEnd);
  std::string err;
  const auto source = scan::OpenTarget(scan::Target{"-"}, {scan::kWaitMs}, &err);
  ASSERT_TRUE(source) << err;
  EXPECT_EQ(source->size(), std::nullopt);

  // Nothing written yet: the read comes back Pending instead of blocking.
  char buffer[64];
  EXPECT_EQ(source->read(buffer, sizeof buffer).status, scan::ByteSource::Status::Pending);

  std::thread writer([&] {
    DWORD written = 0;
    ::WriteFile(writeEnd, "\0ab.dll\0", 8, &written, nullptr);
    ::Sleep(100);
    ::WriteFile(writeEnd, "cd.exe\0", 7, &written, nullptr);
    ::CloseHandle(writeEnd);
  });
  std::string bytes;
  scan::ByteSource::Result result{};
  do {
    result = source->read(buffer, sizeof buffer);
    if (result.status == scan::ByteSource::Status::Data) bytes.append(buffer, result.count);
  } while (result.status == scan::ByteSource::Status::Data ||
           result.status == scan::ByteSource::Status::Pending);
  writer.join();
  // The writer's end closing is the end of the data, not an error.
  EXPECT_EQ(result.status, scan::ByteSource::Status::End) << result.error;
  EXPECT_EQ(bytes, "\0ab.dll\0cd.exe\0"s);
  ::SetStdHandle(STD_INPUT_HANDLE, savedStdin);
  ::CloseHandle(readEnd);
}

TEST(WindowsFileSystem, JunctionIsALinkAndLeadsToItsFolder) {
  const ScopedTempDir dir;
  const std::string target = dir.path() + "\\real";
  const std::string junction = dir.path() + "\\junction";
  ASSERT_TRUE(::CreateDirectoryW(wide(target).c_str(), nullptr));
  // mklink /J, by hand: a mount point reparse point on an empty folder.
  ASSERT_TRUE(::CreateDirectoryW(wide(junction).c_str(), nullptr));
  const HANDLE handle =
      ::CreateFileW(wide(junction).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  char full[MAX_PATH];
  ::GetFullPathNameA(target.c_str(), MAX_PATH, full, nullptr);
  const std::wstring substitute = L"\\??\\" + wide(full);
  const std::wstring print = wide(full);
  // REPARSE_DATA_BUFFER's mount point form: tag, lengths, then both names.
  std::vector<char> data(8 + 8 + (substitute.size() + print.size() + 2) * 2);
  auto put16 = [&](std::size_t at, std::size_t value) {
    data[at] = static_cast<char>(value & 0xFF);
    data[at + 1] = static_cast<char>(value >> 8);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(data.data(), &tag, 4);
  put16(4, data.size() - 8);
  put16(8, 0);
  put16(10, substitute.size() * 2);
  put16(12, (substitute.size() + 1) * 2);
  put16(14, print.size() * 2);
  std::memcpy(data.data() + 16, substitute.c_str(), (substitute.size() + 1) * 2);
  std::memcpy(data.data() + 16 + (substitute.size() + 1) * 2, print.c_str(),
              (print.size() + 1) * 2);
  DWORD returned = 0;
  const bool made =
      ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, data.data(),
                        static_cast<DWORD>(data.size()), nullptr, 0, &returned, nullptr);
  ::CloseHandle(handle);
  if (!made) GTEST_SKIP() << "no junctions here: " << ::GetLastError();

  scan::FileType type{};
  scan::FileId linkId;
  scan::FileId targetId;
  std::string err;
  ASSERT_TRUE(scan::StatPath(junction, false, &type, &linkId, &err)) << err;
  EXPECT_EQ(type, scan::FileType::Link);
  ASSERT_TRUE(scan::StatPath(junction, true, &type, &linkId, &err)) << err;
  EXPECT_EQ(type, scan::FileType::Directory);
  ASSERT_TRUE(scan::StatPath(target, true, &type, &targetId, &err)) << err;
  // Through the junction it is the same folder: the walk's loop check.
  EXPECT_EQ(linkId, targetId);

  std::vector<scan::DirEntry> entries;
  std::string readError;
  ASSERT_TRUE(scan::ReadDirectory(dir.path(), false, &entries, &err, &readError)) << err;
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "junction");
  EXPECT_EQ(entries[0].type, scan::FileType::Link);
  EXPECT_EQ(entries[1].type, scan::FileType::Directory);
  // Not followed, it is not read.
  entries.clear();
  EXPECT_FALSE(scan::ReadDirectory(junction, false, &entries, &err, &readError));
  ::RemoveDirectoryW(wide(junction).c_str());
}

}  // namespace
