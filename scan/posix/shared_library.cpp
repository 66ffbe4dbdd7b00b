#include "posix/shared_library.h"

#include <dlfcn.h>

namespace scan {

bool SharedLibrary::open(const LibraryName& name, std::string* err) {
  m_failure = std::string("cannot load ") + name.soname + " (Debian package " + name.package + ")";
  // RTLD_LOCAL: the library's symbols are reached through find() only.
  m_handle = ::dlopen(name.soname, RTLD_NOW | RTLD_LOCAL);
  if (m_handle == nullptr) {
    // dlerror() names the file it tried: "/x/libx.so.1: invalid ELF header".
    const char* reason = ::dlerror();
    *err = m_failure + ": " + (reason != nullptr ? reason : "not found");
    return false;
  }
  return true;
}

void* SharedLibrary::findAddress(const char* name, std::string* err) {
  void* address = m_handle != nullptr ? ::dlsym(m_handle, name) : nullptr;
  if (address == nullptr) *err = m_failure + ": it lacks " + name;
  return address;
}

}  // namespace scan
