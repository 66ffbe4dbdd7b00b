// zembrel-scan: prints the report of embedded file names for each FILE.

#include <string>
#include <string_view>
#include <vector>

#include "program.h"
#include "windows/system_text.h"

// The arguments come as UTF-16, whatever the console's code page, so that
// every file name can be given; the engine takes them as UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> utf8;
  for (int i = 1; i < argc; ++i) utf8.push_back(scan::WideToUtf8(argv[i]));
  return cli::RunProgram(std::vector<std::string_view>(utf8.begin(), utf8.end()));
}
