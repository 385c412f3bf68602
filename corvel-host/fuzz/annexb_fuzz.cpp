// Converts arbitrary encoder output to a byte stream and puts a sequence
// header in front of it; the first byte chooses the key-frame flag and how
// much of the input serves as the cached header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "codec/annexb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvel;
  if (size == 0) return 0;
  const bool keyframe = (data[0] & 1) != 0;
  const std::size_t header_size = std::min<std::size_t>(data[0] >> 1, size - 1);
  const Bytes header(data + 1, data + 1 + header_size);
  const Bytes input(data + 1, data + size);

  const Bytes stream = length_prefixed_to_annexb(input);
  // Either the bytes as they came, or units behind start codes taken from
  // their lengths: each 4-byte length becomes a 4-byte start code.
  if (stream != input) {
    if (begins_with_start_code(input) || stream.size() > input.size()) std::abort();
    if (stream.size() < 5 || stream[0] != 0 || stream[1] != 0 || stream[2] != 0 || stream[3] != 1)
      std::abort();
  }
  (void)contains_sps_nal(stream);

  std::optional<Bytes> cached;
  int fetched = 0;
  const Bytes framed = prefix_sequence_header(stream, keyframe, cached, [&]() -> std::optional<Bytes> {
    ++fetched;
    return header;
  });
  if (fetched > 1) std::abort();
  if (framed.size() < stream.size()) std::abort();
  if (!std::equal(stream.rbegin(), stream.rend(), framed.rbegin())) std::abort();
  return 0;
}
