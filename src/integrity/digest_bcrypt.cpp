/*
 * Hashes through CNG. Create opens the algorithm provider and asks for its digest length; the
 * CngDigest made from them owns the provider until it is destroyed, while a hash object lives for
 * one Hex call.
 */
#include <windows.h>
#include <bcrypt.h>

#include <new>

#include "digest.h"

namespace orvella {

namespace {

class CngDigest : public Digest {
 public:
  CngDigest(BCRYPT_ALG_HANDLE alg, DWORD length) : alg_(alg), length_(length) {}
  ~CngDigest() override { BCryptCloseAlgorithmProvider(alg_, 0); }
  bool Hex(const void* data, size_t size, char* hex) override {
    BCRYPT_HASH_HANDLE h = 0;
    UCHAR out[32];
    // out fits SHA-256, the longer of the two, and BCryptHashData takes a 32-bit length, so larger
    // input is refused.
    if (length_ > sizeof out || size > 0xFFFFFFFFu) return false;
    // A hash object a chunk: the system allocates it; reusable objects
    // need Windows 8.
    bool ok = BCryptCreateHash(alg_, &h, 0, 0, 0, 0, 0) == 0;
    // After a failed step the later ones are skipped; hex is then left untouched.
    ok = ok && (size == 0 || BCryptHashData(h, static_cast<PUCHAR>(const_cast<void*>(data)),
                                            static_cast<ULONG>(size), 0) == 0);
    ok = ok && BCryptFinishHash(h, out, length_, 0) == 0;
    if (h) BCryptDestroyHash(h);
    if (ok) ToHex(out, length_, hex);
    return ok;
  }

 private:
  BCRYPT_ALG_HANDLE alg_;
  DWORD length_;
};

}  // namespace

std::unique_ptr<Digest> Digest::Create(DigestKind kind) {
  BCRYPT_ALG_HANDLE alg = 0;
  if (BCryptOpenAlgorithmProvider(&alg, kind == DigestKind::kMd5 ? BCRYPT_MD5_ALGORITHM
                                                                 : BCRYPT_SHA256_ALGORITHM,
                                  0, 0) != 0)
    return nullptr;
  DWORD length = 0, got = 0;
  if (BCryptGetProperty(alg, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length,
                        &got, 0) != 0) {
    BCryptCloseAlgorithmProvider(alg, 0);
    return nullptr;
  }
  std::unique_ptr<Digest> d(new (std::nothrow) CngDigest(alg, length));
  // Only a constructed CngDigest closes the provider, so a failed allocation must do it here.
  if (!d) BCryptCloseAlgorithmProvider(alg, 0);
  return d;
}

}  // namespace orvella
