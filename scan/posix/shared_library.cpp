#include "posix/shared_library.h"

#include <dlfcn.h>

namespace scan {

bool SharedLibrary::open(const char* soname, std::string* err) {
  m_soname = soname;
  // RTLD_LOCAL: the library's symbols are reached through find() only.
  m_handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (m_handle == nullptr) {
    // dlerror() names the library: "libx.so.1: cannot open shared object file: ...".
    const char* reason = ::dlerror();
    *err = "cannot load " + (reason != nullptr ? std::string(reason) : m_soname);
    return false;
  }
  return true;
}

void* SharedLibrary::findAddress(const char* name, std::string* err) {
  void* address = m_handle != nullptr ? ::dlsym(m_handle, name) : nullptr;
  if (address == nullptr) {
    *err = "cannot load " + m_soname + ": it lacks " + name;
  }
  return address;
}

}  // namespace scan
