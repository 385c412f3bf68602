// What a DTLS certificate-and-key PEM text holds, read with OpenSSL.
#pragma once

#include <string>
#include <string_view>

namespace corvel::test {

struct PemFacts {
  bool p256_key = false;  // the certificate's key is an ECDSA P-256 key
  bool key_matches = false;  // the PEM's private key belongs to that certificate
  std::string fingerprint;  // "sha-256 " and the certificate's DER digest, "AB:CD:..."; empty if none
};

PemFacts pem_facts(std::string_view pem);

}  // namespace corvel::test
