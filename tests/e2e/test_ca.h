// A throw-away certificate authority for TLS services of the tests, made
// with the openssl tool in a folder of the test's own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvel::e2e {

struct TestCertificate {
  std::filesystem::path cert_file;  // PEM
  std::filesystem::path key_file;  // PEM, unencrypted
};

class TestCa {
 public:
  TestCa(std::filesystem::path dir, std::string name);
  const std::filesystem::path& cert_file() const { return ca_.cert_file; }

  // A server certificate signed by this authority for the given subject
  // alternative names, e.g. {"DNS:localhost", "IP:127.0.0.1"}.
  TestCertificate issue(const std::string& stem, const std::vector<std::string>& names) const;

 private:
  std::filesystem::path dir_;
  TestCertificate ca_;
};

}  // namespace corvel::e2e
