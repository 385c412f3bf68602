#include "platform/tls_roots.h"

#include <memory>
#include <string>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace corvel {
namespace {

constexpr std::string_view PEM_BEGIN = "-----BEGIN CERTIFICATE-----";

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};

std::string openssl_reason() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no reason given";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

Result<std::size_t> trust_pem_roots(SSL_CTX* context, std::string_view pem) {
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  ERR_clear_error();
  std::size_t added = 0;
  // One certificate block at a time, so a block that does not parse is seen
  // and not taken for the end of the text.
  for (std::size_t at = pem.find(PEM_BEGIN); at != std::string_view::npos; at = pem.find(PEM_BEGIN, at + 1)) {
    std::string_view rest = pem.substr(at);
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(rest.data(), static_cast<int>(rest.size())));
    if (!bio) return fail("TLS roots: " + openssl_reason());
    std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) return fail("TLS roots: certificate " + std::to_string(added + 1) + ": " + openssl_reason());
    // The same authority twice is no error.
    if (X509_STORE_add_cert(store, cert.get()) != 1) ERR_clear_error();
    ++added;
  }
  if (added == 0) return fail("TLS roots: no certificate in the list");
  return added;
}

}  // namespace corvel
