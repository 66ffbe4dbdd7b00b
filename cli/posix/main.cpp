// zembrel-scan: prints the report of embedded file names for each FILE.

#include <string_view>
#include <vector>

#include "program.h"

int main(int argc, char** argv) {
  return cli::RunProgram(std::vector<std::string_view>(argv + 1, argv + argc));
}
