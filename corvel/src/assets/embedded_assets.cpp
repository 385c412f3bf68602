#include "assets/embedded_assets.h"

#include <brotli/decode.h>

#include <memory>

namespace corvel::shell {
namespace {

constexpr std::size_t OUTPUT_STEP = 64 * 1024;

struct ContentType {
  std::string_view extension;
  std::string_view type;
};
constexpr ContentType CONTENT_TYPES[] = {
    {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
    {".png", "image/png"},  {".svg", "image/svg+xml"},
};

struct DecoderFree {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::unique_ptr<BrotliDecoderState, DecoderFree> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return fail("brotli decoder could not be created");
  std::string out;
  std::size_t available_in = asset.data.size();
  const std::uint8_t* next_in = asset.data.data();
  while (true) {
    std::size_t used = out.size();
    out.resize(used + OUTPUT_STEP);
    std::size_t available_out = OUTPUT_STEP;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + used);
    BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                               &available_out, &next_out, nullptr);
    out.resize(used + OUTPUT_STEP - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0) return fail(std::string(asset.path) + ": data after the stream");
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      return fail(std::string(asset.path) + ": stream is incomplete");
    }
    return fail(std::string(asset.path) + ": " +
                BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
  }
}

std::string_view asset_content_type(std::string_view path) {
  for (const ContentType& entry : CONTENT_TYPES) {
    if (path.ends_with(entry.extension)) return entry.type;
  }
  return "application/octet-stream";
}

}  // namespace corvel::shell
