/*
 * Computes SHA-256 through OpenSSL. Each Sha256 owns one digest context and cannot be copied, so
 * the context is freed once. add feeds bytes, hex finalises the digest, and sha256 does both for a
 * single buffer.
 */
#pragma once
// SHA-256 in hex, for tests that compare whole outputs against recorded digests.
#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace velka::test {

class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(std::string_view bytes) { EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()); }
  std::string hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, md, &n);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
      // Each byte becomes two lowercase hex digits, high nibble first, so the 32-byte digest gives
      // 64 characters.
      out += kHex[md[i] >> 4];
      out += kHex[md[i] & 15];
    }
    return out;
  }

 private:
  EVP_MD_CTX* ctx_;
};

inline std::string sha256(std::string_view bytes) {
  Sha256 h;
  h.add(bytes);
  return h.hex();
}

}  // namespace velka::test
