/*
 * Hashes through libcrypto's EVP interface. One EvpDigest keeps a single context for its lifetime
 * and starts it afresh on each Hex call, so calls on one object must not overlap.
 */
#include <openssl/evp.h>

#include <new>

#include "digest.h"

namespace orvella {

namespace {

class EvpDigest : public Digest {
 public:
  EvpDigest(const EVP_MD* md, EVP_MD_CTX* ctx) : md_(md), ctx_(ctx) {}
  ~EvpDigest() override { EVP_MD_CTX_free(ctx_); }
  bool Hex(const void* data, size_t size, char* hex) override {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_DigestInit_ex(ctx_, md_, 0) != 1 || (size && EVP_DigestUpdate(ctx_, data, size) != 1) ||
        EVP_DigestFinal_ex(ctx_, out, &n) != 1)
      return false;
    // n is the length libcrypto reported: 16 bytes for MD5, 32 for SHA-256.
    ToHex(out, n, hex);
    return true;
  }

 private:
  const EVP_MD* md_;
  EVP_MD_CTX* ctx_;
};

}  // namespace

std::unique_ptr<Digest> Digest::Create(DigestKind kind) {
  const EVP_MD* md = kind == DigestKind::kMd5 ? EVP_md5() : EVP_sha256();
  EVP_MD_CTX* ctx = md ? EVP_MD_CTX_new() : 0;
  if (!ctx) return nullptr;
  std::unique_ptr<Digest> d(new (std::nothrow) EvpDigest(md, ctx));
  if (!d) EVP_MD_CTX_free(ctx);
  return d;
}

}  // namespace orvella
