#ifndef ZEMBREL_SCAN_LIBRARY_TABLE_H_
#define ZEMBREL_SCAN_LIBRARY_TABLE_H_

// Declares one member of a table of a library's functions, typed by the
// library's own header: use it in the X-macro list that names them.
#define ZEMBREL_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;

namespace scan {

// A library the engine calls through a table of its functions, and where a
// user finds it: its file and the Debian package that provides it.
struct LibraryName {
  const char* soname;
  const char* package;
};

}  // namespace scan

#endif  // ZEMBREL_SCAN_LIBRARY_TABLE_H_
