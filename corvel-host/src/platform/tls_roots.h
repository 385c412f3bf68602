// The root certificate authorities a TLS client trusts.
#pragma once

#include <cstddef>
#include <string_view>

#include <openssl/types.h>

#include "platform/error.h"

namespace corvel {

// Makes `context` trust this system's list of public root authorities: the
// system's own certificate folders where the system keeps one for programs,
// else the list built into the program. An error is permanent: the list is
// missing or unreadable, and the context trusts nothing of it.
Result<void> trust_public_roots(SSL_CTX* context);

// Adds every certificate of the PEM text `pem` to the trusted roots of
// `context`; gives how many it added. Text that holds no certificate, or a
// certificate block that does not parse, is an error.
Result<std::size_t> trust_pem_roots(SSL_CTX* context, std::string_view pem);

}  // namespace corvel
