#ifndef ZEMBREL_SCAN_SHA256_H_
#define ZEMBREL_SCAN_SHA256_H_

#include <cstddef>
#include <memory>
#include <string>

namespace scan {

// The SHA-256 of a stream of bytes. An interface of its own so that the
// engine includes no crypto library: scan/posix/sha256.cpp implements it with
// OpenSSL's libcrypto, which uses the processor's SHA instructions where it
// has them, loaded by the first Sha256 constructed (a failure to load it is
// reported by finish()); scan/windows/sha256.cpp with Windows' own
// bcrypt.dll.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Adds `size` bytes to the hash. A failure of the library is kept and
  // reported by finish().
  void update(const void* data, std::size_t size);

  // Returns the hash of every byte added since construction, as 64 lower-case
  // hexadecimal digits. Returns "" and sets *err when the library failed.
  // Calling it again returns the same; adding bytes after it is an error,
  // reported by the next call.
  std::string finish(std::string* err);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace scan

#endif  // ZEMBREL_SCAN_SHA256_H_
