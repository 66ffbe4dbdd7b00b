#include "version.h"

#ifndef ZEMBREL_VERSION
#define ZEMBREL_VERSION "unknown"
#endif

namespace scan {

std::string_view Version() { return ZEMBREL_VERSION; }

std::string VersionText(std::string_view program) {
  std::string text(program);
  text += " (Zembrel) ";
  text += Version();
  text +=
      "\n"
      "Copyright (c) 2026 The Zembrel developers\n"
      "License MIT: <https://opensource.org/license/mit>.\n"
      "This is free software: you are free to change and redistribute it.\n"
      "There is NO WARRANTY, to the extent permitted by law.\n";
  return text;
}

}  // namespace scan
