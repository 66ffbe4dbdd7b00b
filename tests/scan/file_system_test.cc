// MatchesGlob, answered by each system (fnmatch() on POSIX systems, a
// matcher of its own on Windows), held to one table so that --include and
// --exclude pick the same files everywhere.

#include "file_system.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct GlobCase {
  const char* glob;
  const char* name;
  bool matches;
};

const GlobCase kGlobCases[] = {
    {"*.dll", "a.dll", true},
    {"*.dll", "a.DLL", false},  // bytes, case and all
    {"?.exe", "a.exe", true},
    {"?.exe", "ab.exe", false},
    {"a*b*c", "axxbyyc", true},
    {"a*b*c", "axxbyy", false},
    {"*", "", true},
    {"", "", true},
    {"", "a", false},
    {"**", "abc", true},
    {"*/x", "a/b/x", true},
    {"a?c", "a/c", true},  // "/" is no special byte
    {"[abc]*", "b1", true},
    {"[!abc]*", "b1", false},
    {"[^a]x", "bx", true},
    {"[a-c]", "b", true},
    {"[a-c]", "d", false},
    {"*.[ch]", "x.h", true},
    {"[]]", "]", true},
    {"[!]]", "a", true},  // "]" first is a member
    {"\\*", "*", true},
    {"\\*", "a", false},  // "\" quotes
    {"[a", "[a", true},
    {"a[", "a[", true},  // no "]": a plain "["
    {"*.tar.*", "x.tar.gz", true},
    {"*.tar.*", "x.tgz", false},
};

TEST(MatchesGlob, AgreesWithFnmatchWithoutFlags) {
  for (const GlobCase& c : kGlobCases) {
    EXPECT_EQ(scan::MatchesGlob(c.glob, c.name), c.matches)
        << "glob \"" << c.glob << "\", name \"" << c.name << "\"";
  }
}

}  // namespace
