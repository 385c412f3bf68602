// The replay driver's own test target: an input that begins with "over-read"
// reads one byte past its end, as a fault a fuzzer finds would.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr char OVER_READ[] = "over-read";
  if (size >= sizeof OVER_READ - 1 && std::memcmp(data, OVER_READ, sizeof OVER_READ - 1) == 0) {
    std::printf("the byte past the input: %d\n", data[size]);
  }
  return 0;
}
