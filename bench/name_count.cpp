// name_count: prints how many bytes, name hits and distinct names a file has,
// to describe the corpora that bench/compare measures.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "found_names.h"
#include "scan_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: name_count FILE\n");
    return 2;
  }
  std::uint64_t hits = 0;
  scan::FoundNames found;
  const scan::ScanResult result =
      scan::ScanFile(argv[1], [&](std::string_view name, std::uint64_t, scan::Encoding) {
        ++hits;
        found.AddFoundName(name);
      });
  if (result.status != scan::ScanStatus::Completed) {
    std::fprintf(stderr, "name_count: %s: %s\n", argv[1], result.error.c_str());
    return 2;
  }
  std::printf("%llu %llu %zu\n", static_cast<unsigned long long>(result.bytesRead),
              static_cast<unsigned long long>(hits), found.FoundCount());
  return 0;
}
