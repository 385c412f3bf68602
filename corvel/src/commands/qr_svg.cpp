#include "commands/qr_svg.h"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace corvel::shell {
namespace {

struct QrCodeFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};
struct QrInputFree {
  void operator()(QRinput* input) const { QRinput_free(input); }
};
using QrCode = std::unique_ptr<QRcode, QrCodeFree>;

// The encoder's failure as the page sees it.
std::string encoder_error(int code) {
  switch (code) {
    case ERANGE: return "data too long";
    case EINVAL: return "invalid character";
    default: return std::strerror(code);
  }
}

QrCode encode(std::string_view text) {
  if (text.empty()) {
    // The encoder refuses empty data; a version-1 symbol of no data holds
    // only the terminator and padding.
    std::unique_ptr<QRinput, QrInputFree> input(QRinput_new2(1, QR_ECLEVEL_M));
    if (!input) return nullptr;
    return QrCode(QRcode_encodeInput(input.get()));
  }
  if (text.find('\0') != std::string_view::npos) {
    // The mode-splitting encoder reads C strings: bytes only, whole.
    return QrCode(QRcode_encodeData(static_cast<int>(text.size()),
                                    reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M));
  }
  const std::string terminated(text);
  return QrCode(QRcode_encodeString(terminated.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
}

}  // namespace

Result<std::string> qr_svg(std::string_view text) {
  // Byte mode holds at most 2,331 bytes at level M; the encoder's length is an int.
  constexpr std::size_t FAR_TOO_LONG = 1U << 20;
  if (text.size() > FAR_TOO_LONG) return fail("data too long");
  errno = 0;
  QrCode code = encode(text);
  if (!code) return fail(encoder_error(errno != 0 ? errno : EINVAL));

  const int width = code->width;
  const std::string side = std::to_string(width + 2 * QR_MARGIN);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + side + " " + side +
                    "\" shape-rendering=\"crispEdges\">";
  svg += "<rect width=\"" + side + "\" height=\"" + side + "\" rx=\"1\" fill=\"" + QR_BACKGROUND + "\"/>";
  svg += std::string("<g fill=\"") + QR_DARK + "\">";
  for (int y = 0; y < width; ++y) {
    for (int x = 0; x < width; ++x) {
      if ((code->data[y * width + x] & 1U) == 0) continue;
      svg += "<rect x=\"" + std::to_string(x + QR_MARGIN) + "\" y=\"" + std::to_string(y + QR_MARGIN) +
             "\" width=\"1\" height=\"1\"/>";
    }
  }
  svg += "</g></svg>";
  return svg;
}

}  // namespace corvel::shell
