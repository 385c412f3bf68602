#include <string_view>

#include "platform/tls_roots.h"
#include "tls_root_list.h"

namespace corvel {

// Windows keeps no root list that OpenSSL reads, and the system's store is
// not used: the program carries Mozilla's list (Debian's ca-certificates),
// built in when it is compiled.
Result<void> trust_public_roots(SSL_CTX* context) {
  std::span<const EmbeddedFile> table = tls::root_list();
  if (table.empty()) return fail("TLS roots: the built-in list is missing");
  std::span<const std::uint8_t> bytes = table.front().data;
  auto added =
      trust_pem_roots(context, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!added) return std::unexpected(added.error());
  return {};
}

}  // namespace corvel
