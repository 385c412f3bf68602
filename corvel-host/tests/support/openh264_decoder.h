// OpenH264's decoder for tests that check what the encoders produce.
#pragma once

#include <gtest/gtest.h>
#include <wels/codec_api.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "codec/encoded_frame.h"

namespace corvel {

struct DecodedPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> y;
};

class H264Decoder {
 public:
  H264Decoder() {
    EXPECT_EQ(WelsCreateDecoder(&decoder_), 0);
    SDecodingParam param;
    std::memset(&param, 0, sizeof(param));
    param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
    EXPECT_EQ(decoder_->Initialize(&param), 0);
  }
  ~H264Decoder() {
    decoder_->Uninitialize();
    WelsDestroyDecoder(decoder_);
  }
  H264Decoder(const H264Decoder&) = delete;
  H264Decoder& operator=(const H264Decoder&) = delete;

  std::optional<DecodedPicture> decode(const Bytes& frame) {
    unsigned char* planes[3] = {};
    SBufferInfo info;
    std::memset(&info, 0, sizeof(info));
    const DECODING_STATE state =
        decoder_->DecodeFrameNoDelay(frame.data(), static_cast<int>(frame.size()), planes, &info);
    if (state != dsErrorFree || info.iBufferStatus != 1) return std::nullopt;
    DecodedPicture picture;
    picture.width = info.UsrData.sSystemBuffer.iWidth;
    picture.height = info.UsrData.sSystemBuffer.iHeight;
    const int stride = info.UsrData.sSystemBuffer.iStride[0];
    for (int row = 0; row < picture.height; ++row) {
      picture.y.insert(picture.y.end(), planes[0] + row * stride, planes[0] + row * stride + picture.width);
    }
    return picture;
  }

 private:
  ISVCDecoder* decoder_ = nullptr;
};

}  // namespace corvel
