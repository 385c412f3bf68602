#include "support/dtls_pem.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>
#include <cstdio>

namespace corvel::test {

PemFacts pem_facts(std::string_view pem) {
  PemFacts facts;
  BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
  (void)BIO_reset(in);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  if (cert != nullptr) {
    EVP_PKEY* pub = X509_get0_pubkey(cert);
    std::array<char, 64> curve{};
    facts.p256_key = pub != nullptr && EVP_PKEY_is_a(pub, "EC") &&
                     EVP_PKEY_get_utf8_string_param(pub, OSSL_PKEY_PARAM_GROUP_NAME, curve.data(),
                                                    curve.size(), nullptr) == 1 &&
                     std::string_view(curve.data()) == "prime256v1";
    facts.key_matches = key != nullptr && pub != nullptr && EVP_PKEY_eq(pub, key) == 1;
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int length = 0;
    if (X509_digest(cert, EVP_sha256(), md.data(), &length) == 1) {
      facts.fingerprint = "sha-256";
      for (unsigned int i = 0; i < length; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%c%02X", i == 0 ? ' ' : ':', md[i]);
        facts.fingerprint += pair;
      }
    }
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return facts;
}

}  // namespace corvel::test
