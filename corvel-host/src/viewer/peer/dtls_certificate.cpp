#include "viewer/peer/dtls_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>
#include <memory>

namespace corvel {
namespace {

constexpr long VALID_BEFORE_S = 24L * 3600;  // clocks of the two ends may differ
constexpr long VALID_FOR_S = 30L * 24 * 3600;
constexpr std::string_view FINGERPRINT_KEY = "a=fingerprint:";

struct FreeKey {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct FreeCert {
  void operator()(X509* c) const { X509_free(c); }
};
struct FreeBio {
  void operator()(BIO* b) const { BIO_free(b); }
};

std::string digest_text(const X509& cert) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int length = 0;
  if (X509_digest(&cert, EVP_sha256(), md.data(), &length) != 1) return {};
  constexpr char HEX[] = "0123456789ABCDEF";
  std::string text = "sha-256 ";
  for (unsigned int i = 0; i < length; ++i) {
    if (i > 0) text += ':';
    text += HEX[md[i] >> 4];
    text += HEX[md[i] & 0x0F];
  }
  return text;
}

bool random_serial(X509& cert) {
  std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), BN_free);
  return serial && BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
         BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(&cert)) != nullptr;
}

}  // namespace

Result<DtlsCertificate> make_dtls_certificate() {
  std::unique_ptr<EVP_PKEY, FreeKey> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509, FreeCert> cert(X509_new());
  if (!key || !cert) return fail("could not make a DTLS key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  const bool made =
      X509_set_version(cert.get(), 2) == 1 && random_serial(*cert) &&
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), -VALID_BEFORE_S) != nullptr &&
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), VALID_FOR_S) != nullptr &&
      X509_set_pubkey(cert.get(), key.get()) == 1 &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("corvel"),
                                 -1, -1, 0) == 1 &&
      X509_set_issuer_name(cert.get(), name) == 1 && X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
  if (!made) return fail("could not make a DTLS certificate");

  std::unique_ptr<BIO, FreeBio> out(BIO_new(BIO_s_mem()));
  if (!out || PEM_write_bio_X509(out.get(), cert.get()) != 1 ||
      PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return fail("could not write the DTLS certificate");
  char* data = nullptr;
  const long size = BIO_get_mem_data(out.get(), &data);
  DtlsCertificate result{std::string(data, static_cast<std::size_t>(size)), digest_text(*cert)};
  if (result.fingerprint.empty()) return fail("could not take the DTLS certificate's fingerprint");
  return result;
}

std::string with_fingerprint(std::string_view sdp, std::string_view fingerprint) {
  std::string out;
  out.reserve(sdp.size() + fingerprint.size());
  std::size_t pos = 0;
  while (pos < sdp.size()) {
    std::size_t end = sdp.find('\n', pos);
    end = end == std::string_view::npos ? sdp.size() : end + 1;
    std::string_view line = sdp.substr(pos, end - pos);
    if (line.starts_with(FINGERPRINT_KEY)) {
      std::size_t body = line.size();
      while (body > 0 && (line[body - 1] == '\n' || line[body - 1] == '\r')) --body;
      out.append(FINGERPRINT_KEY).append(fingerprint).append(line.substr(body));
    } else {
      out.append(line);
    }
    pos = end;
  }
  return out;
}

}  // namespace corvel
