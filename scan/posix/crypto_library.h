#ifndef ZEMBREL_SCAN_POSIX_CRYPTO_LIBRARY_H_
#define ZEMBREL_SCAN_POSIX_CRYPTO_LIBRARY_H_

#include <openssl/err.h>
#include <openssl/evp.h>

#include <string>

#include "library_table.h"

// The functions of OpenSSL's libcrypto that sha256.cpp calls, each named once.
#define ZEMBREL_CRYPTO_FUNCTIONS(X) \
  X(ERR_clear_error)                \
  X(ERR_error_string_n)             \
  X(ERR_get_error)                  \
  X(EVP_DigestFinal_ex)             \
  X(EVP_DigestInit_ex)              \
  X(EVP_DigestUpdate)               \
  X(EVP_MD_CTX_free)                \
  X(EVP_MD_CTX_new)                 \
  X(EVP_sha256)

namespace scan {

// libcrypto's functions, typed by its own headers and called through this
// table, so that only a run that hashes (--sha256) loads the library.
struct CryptoLibrary {
  static constexpr LibraryName kName{"libcrypto.so.3", "libssl3"};
  ZEMBREL_CRYPTO_FUNCTIONS(ZEMBREL_LIBRARY_MEMBER)
};

// Loads libcrypto.so.3 on the first call, from any thread. Returns false and
// sets *err with the reason when it cannot be loaded, on every call.
bool LoadCryptoLibrary(std::string* err);

// Returns the table LoadCryptoLibrary() fills; its functions may be called
// only once that has returned true.
const CryptoLibrary& CryptoFunctions();

}  // namespace scan

#endif  // ZEMBREL_SCAN_POSIX_CRYPTO_LIBRARY_H_
