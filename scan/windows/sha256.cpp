#include "sha256.h"

#include <algorithm>
#include <vector>

#include <windows.h>
#include <bcrypt.h>
#include <winternl.h>

#include "windows/system_text.h"

namespace scan {

namespace {

// Returns the reason of the NTSTATUS `status`, after "cannot <what> the
// SHA-256".
std::string libraryReason(const char* what, NTSTATUS status) {
  return std::string("cannot ") + what +
         " the SHA-256: " + SystemReason(::RtlNtStatusToDosError(status));
}

bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

// Windows' own CNG (bcrypt.dll), which every Windows since Vista ships and
// which uses the processor's SHA instructions where it has them; no library
// goes with the program.
struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // The hash object's memory, which Windows 7 wants from the caller.
  std::vector<UCHAR> object;
  bool finished = false;
  std::string hex;
  std::string error;
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
  State& s = *m_state;
  NTSTATUS status =
      ::BCryptOpenAlgorithmProvider(&s.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  DWORD objectLength = 0;
  ULONG got = 0;
  if (succeeded(status)) {
    status =
        ::BCryptGetProperty(s.algorithm, BCRYPT_OBJECT_LENGTH,
                            reinterpret_cast<PUCHAR>(&objectLength), sizeof objectLength, &got, 0);
  }
  if (succeeded(status)) {
    s.object.resize(objectLength);
    status = ::BCryptCreateHash(s.algorithm, &s.hash, s.object.data(), objectLength, nullptr, 0, 0);
  }
  if (!succeeded(status)) s.error = libraryReason("start", status);
}

Sha256::~Sha256() {
  if (m_state->hash != nullptr) ::BCryptDestroyHash(m_state->hash);
  if (m_state->algorithm != nullptr) ::BCryptCloseAlgorithmProvider(m_state->algorithm, 0);
}

void Sha256::update(const void* data, std::size_t size) {
  // Once failed, the hash stays failed: the first reason is the one told.
  if (!m_state->error.empty() || size == 0) return;
  if (m_state->finished) {
    m_state->error = "cannot add bytes to a finished SHA-256";
    return;
  }
  // BCryptHashData takes a ULONG count: large blocks go in pieces.
  auto* bytes = static_cast<const UCHAR*>(data);
  while (size > 0) {
    const auto piece = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
    const NTSTATUS status = ::BCryptHashData(m_state->hash, const_cast<PUCHAR>(bytes), piece, 0);
    if (!succeeded(status)) {
      m_state->error = libraryReason("compute", status);
      return;
    }
    bytes += piece;
    size -= piece;
  }
}

std::string Sha256::finish(std::string* err) {
  if (m_state->error.empty() && !m_state->finished) {
    UCHAR digest[32];
    m_state->finished = true;
    const NTSTATUS status = ::BCryptFinishHash(m_state->hash, digest, sizeof digest, 0);
    if (!succeeded(status)) {
      m_state->error = libraryReason("finish", status);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      for (const UCHAR byte : digest) {
        m_state->hex += kHex[byte >> 4];
        m_state->hex += kHex[byte & 0xf];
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
