#include "sha256.h"

#include "posix/crypto_library.h"

namespace scan {

namespace {

// libcrypto, loaded by the first Sha256 constructed; the rest of Sha256 runs
// only when that succeeded.
const CryptoLibrary& lib = CryptoFunctions();

// Returns the reason of the library's latest error, and clears its queue.
std::string libraryReason(const char* what) {
  std::string reason = std::string("cannot ") + what + " the SHA-256";
  const unsigned long code = lib.ERR_get_error();
  lib.ERR_clear_error();
  if (code != 0) {
    char text[256];
    lib.ERR_error_string_n(code, text, sizeof text);
    reason += ": ";
    reason += text;
  }
  return reason;
}

}  // namespace

// The EVP interface, not SHA256_Init and the like: those are deprecated since
// OpenSSL 3, and EVP picks the provider's fastest code (SHA-NI, AVX2).
struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  bool finished = false;
  std::string hex;
  std::string error;
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
  if (!LoadCryptoLibrary(&m_state->error)) return;
  m_state->context = lib.EVP_MD_CTX_new();
  if (m_state->context == nullptr) {
    m_state->error = libraryReason("start");
  } else if (lib.EVP_DigestInit_ex(m_state->context, lib.EVP_sha256(), nullptr) != 1) {
    m_state->error = libraryReason("start");
  }
}

Sha256::~Sha256() {
  if (m_state->context != nullptr) lib.EVP_MD_CTX_free(m_state->context);
}

void Sha256::update(const void* data, std::size_t size) {
  // Once failed, the hash stays failed: the first reason is the one told.
  if (!m_state->error.empty() || size == 0) return;
  if (m_state->finished) {
    m_state->error = "cannot add bytes to a finished SHA-256";
  } else if (lib.EVP_DigestUpdate(m_state->context, data, size) != 1) {
    m_state->error = libraryReason("compute");
  }
}

std::string Sha256::finish(std::string* err) {
  if (m_state->error.empty() && !m_state->finished) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    m_state->finished = true;
    if (lib.EVP_DigestFinal_ex(m_state->context, digest, &length) != 1 || length != 32) {
      m_state->error = libraryReason("finish");
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      for (unsigned int i = 0; i < length; ++i) {
        m_state->hex += kHex[digest[i] >> 4];
        m_state->hex += kHex[digest[i] & 0xf];
      }
    }
  }
  if (!m_state->error.empty()) {
    *err = m_state->error;
    return {};
  }
  return m_state->hex;
}

}  // namespace scan
