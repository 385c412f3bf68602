#include <openssl/err.h>
#include <openssl/ssl.h>

#include "platform/tls_roots.h"

namespace corvel {

// The distribution's CA folder and bundle (ca-certificates), looked up lazily.
Result<void> trust_public_roots(SSL_CTX* context) {
  if (SSL_CTX_set_default_verify_paths(context) != 1) {
    ERR_clear_error();
    return fail("TLS roots: the system's certificate paths could not be set");
  }
  return {};
}

}  // namespace corvel
