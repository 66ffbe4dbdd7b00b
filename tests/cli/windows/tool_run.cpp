#include "tool_run.h"

#include <io.h>
#include <windows.h>

#include <filesystem>

#include "windows/system_text.h"

namespace cli_test {

namespace {

// Returns `arg` quoted for the command line so that the C runtime's parser
// gives it back as it is: backslashes count only before a quote.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // ... and so are those before the closing quote.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

// Opens `path` for the child, inheritable, to read or to write anew.
HANDLE openInheritable(const std::string& path, bool forWriting) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(scan::Utf8ToWide(path).c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       forWriting ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& args, const ToolStreams& streams) {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string id = std::to_string(::GetCurrentProcessId());
  const std::string outPath = (dir / ("zembrel-cli-out-" + id)).string();
  const std::string errPath = (dir / ("zembrel-cli-err-" + id)).string();
  const std::string& stdoutPath = streams.stdoutPath.empty() ? outPath : streams.stdoutPath;

  ToolRun run;
  HANDLE in = INVALID_HANDLE_VALUE;
  bool ownsIn = true;
  if (streams.stdinFd >= 0) {
    // The descriptor's handle, made inheritable for the child.
    in = reinterpret_cast<HANDLE>(::_get_osfhandle(streams.stdinFd));
    ::SetHandleInformation(in, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    ownsIn = false;
  } else {
    in = openInheritable(streams.stdinPath.empty() ? "NUL" : streams.stdinPath, false);
  }
  const HANDLE out = openInheritable(stdoutPath, true);
  const HANDLE err = openInheritable(errPath, true);
  if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
    std::wstring commandLine = quoted(scan::Utf8ToWide(kTool));
    for (const std::string& a : args) commandLine += L" " + quoted(scan::Utf8ToWide(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(scan::Utf8ToWide(kTool).c_str(), commandLine.data(), nullptr, nullptr,
                         TRUE, 0, nullptr, nullptr, &startup, &process)) {
      ::WaitForSingleObject(process.hProcess, INFINITE);
      DWORD code = 0;
      if (::GetExitCodeProcess(process.hProcess, &code)) run.status = static_cast<int>(code);
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
    }
  }
  for (const HANDLE h : {ownsIn ? in : INVALID_HANDLE_VALUE, out, err}) {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  if (streams.stdoutPath.empty()) run.out = slurp(outPath);
  run.err = slurp(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return run;
}

std::string missingFileReason() { return scan::SystemReason(ERROR_FILE_NOT_FOUND); }

std::string fullDevice() { return {}; }

bool pathsAreBytes() { return false; }

}  // namespace cli_test
