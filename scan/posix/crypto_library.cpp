#include "posix/crypto_library.h"

namespace scan {

namespace {

// Null until LoadCryptoLibrary() fills it.
CryptoLibrary g_functions;

}  // namespace

bool LoadCryptoLibrary(std::string* reason) {
  const auto findAll = [](SharedLibrary& library, CryptoLibrary& table, std::string* err) {
    return true ZEMBREL_CRYPTO_FUNCTIONS(ZEMBREL_LIBRARY_FIND);
  };
  return LoadLibraryOnce("libcrypto.so.3", &g_functions, findAll, reason);
}

const CryptoLibrary& CryptoFunctions() { return g_functions; }

}  // namespace scan
