#include "posix/crypto_library.h"

#include "posix/shared_library.h"

namespace scan {

bool LoadCryptoLibrary(std::string* reason) {
  const auto findAll = [](SharedLibrary& library, CryptoLibrary& table, std::string* err) {
    return true ZEMBREL_CRYPTO_FUNCTIONS(ZEMBREL_LIBRARY_FIND);
  };
  return LazyLibrary<CryptoLibrary>::load(CryptoLibrary::kName, findAll, reason);
}

const CryptoLibrary& CryptoFunctions() { return LazyLibrary<CryptoLibrary>::functions(); }

}  // namespace scan
