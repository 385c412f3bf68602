#include "media/jpeg.h"

#include <turbojpeg.h>

#include <memory>
#include <string>

namespace corvel {
namespace {

struct HandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
struct BufferFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

}  // namespace

Result<Bytes> encode_jpeg(const std::uint8_t* bgra, std::uint16_t width, std::uint16_t height, int quality) {
  std::unique_ptr<void, HandleCloser> handle(tjInitCompress());
  if (!handle) return fail(std::string("jpeg encoder: ") + tjGetErrorStr2(nullptr));
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int result = tjCompress2(handle.get(), bgra, width, 0, height, TJPF_BGRA, &out, &size, TJSAMP_420,
                                 quality, TJFLAG_FASTDCT);
  std::unique_ptr<unsigned char, BufferFree> owned(out);
  if (result != 0) return fail(std::string("jpeg encoder: ") + tjGetErrorStr2(handle.get()));
  return Bytes(out, out + size);
}

}  // namespace corvel
