// The root list built into the Windows program: Mozilla's list, every
// authority of it, whole, and nothing from the build machine's own store.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/tls_roots.h"

namespace corvel {
namespace {

std::string common_name(X509* cert) {
  char text[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, text, sizeof text);
  return text;
}

TEST(TlsRoots, TheBuiltInListIsMozillasWholeList) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  ASSERT_NE(context, nullptr);
  auto trusted = trust_public_roots(context.get());
  ASSERT_TRUE(trusted) << trusted.error().message;

  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(SSL_CTX_get_cert_store(context.get()));
  std::size_t certificates = 0;
  bool isrg = false;
  bool digicert = false;
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    if (cert == nullptr) continue;
    ++certificates;
    isrg = isrg || common_name(cert) == "ISRG Root X1";
    digicert = digicert || common_name(cert) == "DigiCert Global Root G2";
  }
  // One certificate per file of the ca-certificates package's Mozilla folder.
  EXPECT_EQ(certificates, static_cast<std::size_t>(CORVEL_MOZILLA_ROOT_COUNT));
  EXPECT_TRUE(isrg);
  EXPECT_TRUE(digicert);
}

}  // namespace
}  // namespace corvel
