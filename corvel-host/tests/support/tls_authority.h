// A throw-away certificate authority made in the test's own process with
// OpenSSL, so TLS tests run alike natively and under Wine (no openssl tool).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace corvel::test {

struct PemCertificate {
  std::string cert;  // PEM
  std::string key;  // PEM, unencrypted
};

class TlsAuthority {
 public:
  // A self-signed P-256 authority with `name` as its common name.
  explicit TlsAuthority(const std::string& name);
  ~TlsAuthority();
  TlsAuthority(const TlsAuthority&) = delete;
  TlsAuthority& operator=(const TlsAuthority&) = delete;

  const std::string& cert_pem() const { return own_.cert; }

  // A server certificate signed by this authority for the given subject
  // alternative names, e.g. {"DNS:localhost", "IP:127.0.0.1"}.
  PemCertificate issue(const std::vector<std::string>& names) const;

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  PemCertificate own_;
};

}  // namespace corvel::test
