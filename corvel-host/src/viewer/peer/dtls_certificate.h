// The DTLS certificate of one peer connection: a fresh self-signed ECDSA
// P-256 key and certificate for every connection, so every offer carries a
// fingerprint of its own (the viewer's password proof is bound to it). Made
// in well under 10 ms, where the stack's own RSA-2048 key takes 0.1-0.3 s.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace corvel {

struct DtlsCertificate {
  std::string pem;  // the certificate, then its private key, as the DTLS elements take it
  std::string fingerprint;  // "sha-256 " and the certificate's digest as colon-separated upper-case pairs
};

Result<DtlsCertificate> make_dtls_certificate();

// `sdp` with the value of every "a=fingerprint:" line replaced by `fingerprint`.
std::string with_fingerprint(std::string_view sdp, std::string_view fingerprint);

}  // namespace corvel
