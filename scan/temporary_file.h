#ifndef ZEMBREL_SCAN_TEMPORARY_FILE_H_
#define ZEMBREL_SCAN_TEMPORARY_FILE_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace scan {

// A file to spool bytes into and read them back, answered once for each
// system (scan/posix, scan/windows): Windows' own tmpfile() makes its files
// in the root of the current drive, where a user may not write, and C's
// fseek() takes a long, 32 bits there.

// Opens a new, empty temporary file for reading and writing, in binary, that
// the system removes once it is closed (or the process ends). Returns null
// with *err set ("cannot create a temporary file: reason") when it cannot.
std::FILE* OpenTemporaryFile(std::string* err);

// Moves the position of `file` to `offset` bytes from its start, past 2 GiB
// too. Returns false, with errno set, when it cannot.
bool SeekFile(std::FILE* file, std::uint64_t offset);

}  // namespace scan

#endif  // ZEMBREL_SCAN_TEMPORARY_FILE_H_
