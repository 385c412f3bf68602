// The signaling tests print the display form of the host ID; this weak
// stand-in serves them until the configuration module's own definition is
// linked, which then takes precedence.
#include <string>
#include <string_view>

namespace corvel {

__attribute__((weak)) std::string format_display_id(std::string_view host_id) {
  if (host_id.size() != 11) return std::string(host_id);
  return std::string(host_id.substr(0, 3)) + "-" + std::string(host_id.substr(3, 4)) + "-" +
         std::string(host_id.substr(7, 4));
}

}  // namespace corvel
