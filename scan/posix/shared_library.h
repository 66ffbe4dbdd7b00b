#ifndef ZEMBREL_SCAN_POSIX_SHARED_LIBRARY_H_
#define ZEMBREL_SCAN_POSIX_SHARED_LIBRARY_H_

#include <string>

#include "library_table.h"

// Looks up one function of a table's X-macro list into `table` through
// `library`, ending the lookup with *err set at the first that is missing.
#define ZEMBREL_LIBRARY_FIND(name) &&library.find(#name, &table.name, err)

namespace scan {

// A shared library opened with dlopen() on first use rather than linked, so
// that a run which never needs it neither loads nor maps it. It stays open
// for the life of the process: the functions taken from it may be called
// until the end.
class SharedLibrary {
 public:
  // Opens the library `name`. Returns false and sets *err ("cannot load
  // SONAME (Debian package PACKAGE): reason") when it cannot be loaded.
  bool open(const LibraryName& name, std::string* err);

  // Sets *function to the library's function `name`. Returns false and sets
  // *err when the library lacks it.
  template <class Function>
  bool find(const char* name, Function* function, std::string* err) {
    void* const address = findAddress(name, err);
    // POSIX guarantees that dlsym()'s object pointer converts to a function.
    *function = reinterpret_cast<Function>(address);
    return address != nullptr;
  }

 private:
  void* findAddress(const char* name, std::string* err);

  void* m_handle = nullptr;
  std::string m_failure;
};

// The table of one library's functions, filled on first use: the one loader
// of every library the engine loads lazily.
template <class Table>
class LazyLibrary {
 public:
  // Opens `name` and fills the table through `findAll(library, table, err)`,
  // which returns false at the first function missing, once: C++ runs the
  // initializer of the static once, even with threads, and every caller
  // that gets past it sees the table filled. Returns false and sets *err,
  // on every call, when the library or one of its functions is missing.
  template <class FindAll>
  static bool load(const LibraryName& name, FindAll findAll, std::string* err) {
    static const std::string error = [&] {
      SharedLibrary library;
      std::string reason;
      if (library.open(name, &reason) && findAll(library, s_table, &reason)) reason.clear();
      return reason;
    }();
    if (!error.empty()) *err = error;
    return error.empty();
  }

  // Returns the table; its functions may be called only once load() has
  // returned true.
  static const Table& functions() { return s_table; }

 private:
  static inline Table s_table;
};

}  // namespace scan

#endif  // ZEMBREL_SCAN_POSIX_SHARED_LIBRARY_H_
