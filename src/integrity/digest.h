// MD5 or SHA-256 of a run of bytes, by the system's own hashing: libcrypto
// on POSIX, CNG (bcrypt.dll) on Windows.
#ifndef ORVELLA_INTEGRITY_DIGEST_H
#define ORVELLA_INTEGRITY_DIGEST_H

#include <stddef.h>
#include <stdint.h>

#include <memory>

namespace orvella {

enum class DigestKind { kMd5, kSha256 };

class Digest {
 public:
  virtual ~Digest() {}
  // Null when the system has no such hash or memory ran out.
  static std::unique_ptr<Digest> Create(DigestKind kind);
  // The lowercase hex digest of size bytes (none for size 0) and a NUL
  // into hex (at least 65 bytes). False when the system failed.
  virtual bool Hex(const void* data, size_t size, char* hex) = 0;
};

// Lowercase hex of n bytes into out (2n + 1 bytes).
inline void ToHex(const uint8_t* bytes, size_t n, char* out) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  out[2 * n] = 0;
}

}  // namespace orvella

#endif
