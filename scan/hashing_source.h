#ifndef ZEMBREL_SCAN_HASHING_SOURCE_H_
#define ZEMBREL_SCAN_HASHING_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "byte_source.h"
#include "sha256.h"

namespace scan {

// Wraps a ByteSource and hashes every byte it delivers with SHA-256, in the
// same pass and over the same chunks as the scan that reads through it, so
// that `--sha256` costs no second read of the file.
//
// The hash is only told for a source read to its End: after an Error, or
// while bytes may still come (a scan stopped or cancelled early), sha256()
// gives none, since a hash of part of a file would pass for the whole file's.
class HashingSource : public ByteSource {
 public:
  // Reads from `inner`, which must outlive this source and be read only
  // through it.
  explicit HashingSource(ByteSource& inner) : m_inner(inner) {}

  // Forwards to the wrapped source and hashes the bytes of each Data answer.
  Result read(void* buffer, std::size_t size) override;

  // Returns the wrapped source's size.
  std::optional<std::uint64_t> size() const override { return m_inner.size(); }

  // Returns true and sets *hex to the SHA-256 of every byte delivered, as 64
  // lower-case hexadecimal digits, once the wrapped source has answered End.
  // Returns false and sets *err otherwise: before the End, after an Error,
  // or when the hash library failed.
  bool sha256(std::string* hex, std::string* err);

 private:
  ByteSource& m_inner;
  Sha256 m_hash;
  bool m_ended = false;
  std::string m_readError;
};

}  // namespace scan

#endif  // ZEMBREL_SCAN_HASHING_SOURCE_H_
