#ifndef ZEMBREL_SCAN_POSIX_SHARED_LIBRARY_H_
#define ZEMBREL_SCAN_POSIX_SHARED_LIBRARY_H_

#include <string>

// Declares one member of a table of a library's functions, typed by the
// library's own header: use it in the X-macro list that names them.
#define ZEMBREL_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
// Looks up one function of that list into `table` through `library`,
// ending the lookup with *err set at the first that is missing.
#define ZEMBREL_LIBRARY_FIND(name) &&library.find(#name, &table.name, err)

namespace scan {

// A shared library opened with dlopen() on first use rather than linked, so
// that a run which never needs it neither loads nor maps it. It stays open
// for the life of the process: the functions taken from it may be called
// until the end.
class SharedLibrary {
 public:
  // Opens the library `soname`. Returns false and sets *err ("cannot load
  // SONAME: reason") when it cannot be loaded.
  bool open(const char* soname, std::string* err);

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
  std::string m_soname;
};

// Opens `soname` and fills *table through `findAll(library, *table, err)`,
// which returns false at the first function missing, once per `findAll`
// (one lambda per library): C++ runs the initializer of the static once,
// even with threads, and every caller that gets past it sees the table
// filled. Returns false and sets *reason, on every call, when the library
// or one of its functions is missing.
template <class Table, class FindAll>
bool LoadLibraryOnce(const char* soname, Table* table, FindAll findAll, std::string* reason) {
  static const std::string error = [&] {
    SharedLibrary library;
    std::string err;
    if (library.open(soname, &err) && findAll(library, *table, &err)) err.clear();
    return err;
  }();
  if (!error.empty()) *reason = error;
  return error.empty();
}

}  // namespace scan

#endif  // ZEMBREL_SCAN_POSIX_SHARED_LIBRARY_H_
