// A scripted video encoder and the pieces the encoder loop shares, for the
// encoder loop's and the video pipeline's tests.
#pragma once

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "media/encoder_thread.h"

namespace corvel::test {

using TimePoint = std::chrono::steady_clock::time_point;

struct EncodeCall {
  std::size_t width, height;
  bool force;
  bool repeat = false;  // asked as a repeat of the previous call's bytes
  std::uint8_t first_byte = 0;
};

// Records what the loop asks; answers with scripted frames (or a key frame when forced).
class FakeEncoder : public VideoEncoder {
 public:
  explicit FakeEncoder(TimePoint* clock) : clock_(clock) {}
  std::vector<EncodedFrame> encode(std::span<const std::uint8_t> bgra, std::size_t width, std::size_t height,
                                   bool force) override {
    EXPECT_EQ(bgra.size(), width * height * 4);
    calls.push_back({width, height, force, false, bgra.empty() ? std::uint8_t{0} : bgra[0]});
    *clock_ += encode_time;
    if (!scripted.empty()) {
      auto frames = std::move(scripted.front());
      scripted.pop_front();
      return frames;
    }
    if (force && key_when_forced) return {EncodedFrame{{0, 0, 0, 1, 0x65, 0x88}, true}};
    return {EncodedFrame{{0, 0, 0, 1, 0x41, 0x9A}, false}};
  }
  std::vector<EncodedFrame> encode_repeat(std::span<const std::uint8_t> bgra, std::size_t width,
                                          std::size_t height, bool force) override {
    auto frames = encode(bgra, width, height, force);
    calls.back().repeat = true;
    return frames;
  }
  bool set_bitrate(std::uint32_t bits_per_second) override {
    bitrates.push_back(bits_per_second);
    return takes_bitrate;
  }

  std::vector<EncodeCall> calls;
  std::vector<std::uint32_t> bitrates;
  std::deque<std::vector<EncodedFrame>> scripted;
  bool key_when_forced = true;
  bool takes_bitrate = true;
  std::chrono::steady_clock::duration encode_time{};

 private:
  TimePoint* clock_;
};

inline EncoderShared make_shared_members() {
  return EncoderShared{std::make_shared<JpegLatest>(),
                       std::make_shared<EncodedVideoSlot>(),
                       std::make_shared<std::atomic<bool>>(false),
                       std::make_shared<std::atomic<bool>>(false),
                       std::make_shared<std::atomic<std::size_t>>(0),
                       std::make_shared<std::atomic<std::uint32_t>>(2'500'000)};
}

// The width and height a JPEG image says it has; -1, -1 when it is none.
inline std::pair<int, int> jpeg_size(const Bytes& jpeg) {
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  const int result = tjDecompressHeader3(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width,
                                         &height, &subsampling, &colourspace);
  tjDestroy(handle);
  return result == 0 ? std::pair{width, height} : std::pair{-1, -1};
}

}  // namespace corvel::test
