// Hardware H.264 through the first Media Foundation encoder transform, driven
// asynchronously: its requests and outputs are events polled without waiting.
#include <windows.h>

#include <d3d10.h>
#include <d3d11.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>
#include <codecapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "codec/annexb.h"
#include "codec/async_encoder_driver.h"
#include "platform/hw_encoder.h"
#include "platform/parallel_rows.h"
#include "platform/windows/system_error.h"

__CRT_UUID_DECL(ICodecAPI, 0x901db4c7, 0x31ce, 0x41a2, 0x85, 0xdc, 0x8f, 0xa0, 0xbf, 0x41, 0xb8, 0xda)

namespace corvel {
namespace {

using Microsoft::WRL::ComPtr;

constexpr ULONG MF_STARTUP_VERSION = 0x20070;
constexpr DWORD OUTPUT_BUFFER_MIN = 1'048'576;
constexpr UINT D3D_CREATE_FLAGS = D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT;
constexpr UINT32 PROGRESSIVE = 2;
constexpr UINT32 H264_MAIN_PROFILE = 77;
constexpr UINT32 NOMINAL_RANGE_16_235 = 2;

UINT64 pack(UINT32 high, UINT32 low) { return (static_cast<UINT64>(high) << 32) | low; }

HRESULT set_ui4(ICodecAPI* api, const GUID& property, ULONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UI4;
  v.ulVal = value;
  return api->SetValue(&property, &v);
}

HRESULT set_bool(ICodecAPI* api, const GUID& property, bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return api->SetValue(&property, &v);
}

std::unexpected<Error> failure(HRESULT hr) { return std::unexpected(system_error(hr).error()); }

Result<ComPtr<ID3D11Device>> create_d3d_device() {
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
  const HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D_CREATE_FLAGS, nullptr,
                                       0, D3D11_SDK_VERSION, &device, nullptr, &context);
  if (FAILED(hr)) return failure(hr);
  // Media Foundation uses the device from its own threads.
  ComPtr<ID3D10Multithread> multithread;
  if (SUCCEEDED(context.As(&multithread))) multithread->SetMultithreadProtected(TRUE);
  return device;
}

// Balances MFStartup on every path that does not hand it to an encoder.
struct MfStartupGuard {
  bool owned = true;
  ~MfStartupGuard() {
    if (owned) MFShutdown();
  }
};

class MfHwEncoder final : public HwEncoder, private AsyncTransform {
 public:
  ~MfHwEncoder() override {
    if (!streaming_) return;  // creation failed: its own clean-up shuts Media Foundation down
    transform_->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0);
    // Every Media Foundation object goes before the platform shuts down.
    transform_.Reset();
    codec_api_.Reset();
    events_.Reset();
    device_.Reset();
    dxgi_manager_.Reset();
    MFShutdown();
  }

  std::vector<EncodedFrame> encode(std::span<const std::uint8_t> bgra, std::size_t width, std::size_t height,
                                   bool force_keyframe) override {
    return driver_->encode(*this, bgra, width, height, force_keyframe);
  }

  bool set_bitrate(std::uint32_t bits_per_second) override {
    if (!codec_api_) return false;
    const HRESULT hr = set_ui4(codec_api_.Get(), CODECAPI_AVEncCommonMeanBitRate, bits_per_second);
    if (FAILED(hr) && print_error_) {
      print_error_("NVENC SetValue(MeanBitRate=" + std::to_string(bits_per_second) +
                   ") failed: " + system_error(hr).debug_text());
    }
    return SUCCEEDED(hr);
  }

 private:
  friend Result<std::unique_ptr<HwEncoder>> HwEncoder::create(std::uint32_t, std::uint32_t, std::uint32_t,
                                                              std::uint32_t, ErrorLinePrinter);
  MfHwEncoder() = default;

  bool submit(std::span<const std::uint8_t> nv12) override {
    ComPtr<IMFSample> sample;
    ComPtr<IMFMediaBuffer> buffer;
    const DWORD length = static_cast<DWORD>(nv12.size());
    if (FAILED(MFCreateSample(&sample)) || FAILED(MFCreateMemoryBuffer(length, &buffer))) return false;
    BYTE* data = nullptr;
    if (FAILED(buffer->Lock(&data, nullptr, nullptr))) return false;
    std::memcpy(data, nv12.data(), nv12.size());
    const HRESULT set_length = buffer->SetCurrentLength(length);
    buffer->Unlock();
    if (FAILED(set_length) || FAILED(sample->AddBuffer(buffer.Get()))) return false;
    if (FAILED(sample->SetSampleTime(frame_duration_ * frame_index_))) return false;
    if (FAILED(sample->SetSampleDuration(frame_duration_))) return false;
    ++frame_index_;
    return SUCCEEDED(transform_->ProcessInput(0, sample.Get(), 0));
  }

  void request_keyframe() override {
    if (codec_api_) (void)set_ui4(codec_api_.Get(), CODECAPI_AVEncVideoForceKeyFrame, 1);
  }

  std::optional<TransformEvent> poll_event() override {
    ComPtr<IMFMediaEvent> event;
    if (FAILED(events_->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event))) return std::nullopt;
    MediaEventType type = 0;
    if (FAILED(event->GetType(&type))) type = 0;
    if (type == METransformNeedInput) return TransformEvent::NeedInput;
    if (type == METransformHaveOutput) return TransformEvent::HaveOutput;
    return TransformEvent::Other;
  }

  std::optional<EncodedFrame> take_output() override {
    ComPtr<IMFSample> sample;
    if (!provides_samples_) {
      ComPtr<IMFMediaBuffer> buffer;
      if (FAILED(MFCreateSample(&sample))) return std::nullopt;
      if (FAILED(MFCreateMemoryBuffer(std::max<DWORD>(output_size_, OUTPUT_BUFFER_MIN), &buffer)))
        return std::nullopt;
      if (FAILED(sample->AddBuffer(buffer.Get()))) return std::nullopt;
    }
    MFT_OUTPUT_DATA_BUFFER output{};
    output.dwStreamID = 0;
    output.pSample = sample.Get();
    DWORD status = 0;
    const HRESULT hr = transform_->ProcessOutput(0, 1, &output, &status);
    if (output.pEvents != nullptr) output.pEvents->Release();
    if (provides_samples_ && output.pSample != nullptr) sample.Attach(output.pSample);  // ours to release
    if (FAILED(hr) || !sample) return std::nullopt;  // MF_E_TRANSFORM_NEED_MORE_INPUT among them

    UINT32 clean_point = 0;
    const bool keyframe =
        SUCCEEDED(sample->GetUINT32(MFSampleExtension_CleanPoint, &clean_point)) && clean_point == 1;
    ComPtr<IMFMediaBuffer> contiguous;
    if (FAILED(sample->ConvertToContiguousBuffer(&contiguous))) return std::nullopt;
    BYTE* data = nullptr;
    DWORD length = 0;
    if (FAILED(contiguous->Lock(&data, nullptr, &length))) return std::nullopt;
    Bytes bytes(data, data + length);
    contiguous->Unlock();

    bytes = length_prefixed_to_annexb(std::move(bytes));
    bytes = prefix_sequence_header(std::move(bytes), keyframe, sequence_header_,
                                   [this] { return fetch_sequence_header(); });
    return EncodedFrame{std::move(bytes), keyframe};
  }

  std::optional<Bytes> fetch_sequence_header() {
    ComPtr<IMFMediaType> type;
    UINT32 size = 0;
    if (FAILED(transform_->GetOutputCurrentType(0, &type))) return std::nullopt;
    if (FAILED(type->GetBlobSize(MF_MT_MPEG_SEQUENCE_HEADER, &size)) || size == 0) return std::nullopt;
    Bytes header(size);
    if (FAILED(type->GetBlob(MF_MT_MPEG_SEQUENCE_HEADER, header.data(), size, &size))) return std::nullopt;
    header.resize(size);
    return header;
  }

  std::optional<AsyncEncoderDriver> driver_;  // the NV12 buffer, input requests and pending key frame
  std::optional<Bytes> sequence_header_;
  ComPtr<IMFTransform> transform_;
  ComPtr<IMFMediaEventGenerator> events_;
  ComPtr<ID3D11Device> device_;
  ComPtr<ICodecAPI> codec_api_;
  ComPtr<IMFDXGIDeviceManager> dxgi_manager_;
  std::int64_t frame_duration_ = 0;
  std::int64_t frame_index_ = 0;
  std::uint32_t output_flags_ = 0;
  std::uint32_t output_size_ = 0;
  bool provides_samples_ = false;
  bool streaming_ = false;
  ErrorLinePrinter print_error_;
};

}  // namespace

Result<std::unique_ptr<HwEncoder>> HwEncoder::create(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t fps, std::uint32_t bitrate,
                                                     ErrorLinePrinter print_error) {
  (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HRESULT hr = MFStartup(MF_STARTUP_VERSION, MFSTARTUP_FULL);
  if (FAILED(hr)) return failure(hr);
  MfStartupGuard startup;

  MFT_REGISTER_TYPE_INFO output_info{MFMediaType_Video, MFVideoFormat_H264};
  IMFActivate** activates = nullptr;
  UINT32 count = 0;
  hr = MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_SORTANDFILTER, nullptr,
                 &output_info, &activates, &count);
  if (FAILED(hr)) return failure(hr);
  ComPtr<IMFActivate> activate;
  if (count > 0) activate.Attach(activates[0]);
  for (UINT32 i = 1; i < count; ++i) activates[i]->Release();
  CoTaskMemFree(activates);
  if (!activate) return std::unique_ptr<HwEncoder>{};

  std::unique_ptr<MfHwEncoder> encoder(new MfHwEncoder());
  hr = activate->ActivateObject(IID_PPV_ARGS(&encoder->transform_));
  if (FAILED(hr)) return failure(hr);
  if (!encoder->transform_) return failure(E_POINTER);
  IMFTransform* transform = encoder->transform_.Get();

  // With a device manager the transform may work on the GPU's own memory; without
  // one it still encodes, so a failing manager step only costs the manager.
  Result<ComPtr<ID3D11Device>> device = create_d3d_device();
  bool managed = false;
  if (device) {
    UINT reset_token = 0;
    ComPtr<IMFDXGIDeviceManager> manager;
    managed = SUCCEEDED(MFCreateDXGIDeviceManager(&reset_token, &manager)) &&
              SUCCEEDED(manager->ResetDevice(device->Get(), reset_token)) &&
              SUCCEEDED(transform->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER,
                                                  reinterpret_cast<ULONG_PTR>(manager.Get())));
    if (managed) {
      encoder->device_ = *device;
      encoder->dxgi_manager_ = manager;
    }
  }
  if (!managed) {
    device = create_d3d_device();
    if (!device) return std::unexpected(device.error());
    encoder->device_ = *device;
  }

  ComPtr<IMFAttributes> attributes;
  hr = transform->GetAttributes(&attributes);
  if (FAILED(hr)) return failure(hr);
  (void)attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, TRUE);

  hr = encoder->transform_.As(&encoder->events_);
  if (FAILED(hr)) return failure(hr);

  if (SUCCEEDED(encoder->transform_.As(&encoder->codec_api_))) {
    ICodecAPI* api = encoder->codec_api_.Get();
    (void)set_bool(api, CODECAPI_AVLowLatencyMode, true);
    (void)set_ui4(api, CODECAPI_AVEncCommonRateControlMode, 0);  // constant bitrate
    (void)set_ui4(api, CODECAPI_AVEncCommonMeanBitRate, bitrate);
  } else {
    encoder->codec_api_.Reset();
  }

  ComPtr<IMFMediaType> output_type;
  hr = MFCreateMediaType(&output_type);
  if (SUCCEEDED(hr)) hr = output_type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  if (SUCCEEDED(hr)) hr = output_type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264);
  if (SUCCEEDED(hr)) hr = output_type->SetUINT32(MF_MT_AVG_BITRATE, bitrate);
  if (SUCCEEDED(hr)) hr = output_type->SetUINT64(MF_MT_FRAME_SIZE, pack(width, height));
  if (SUCCEEDED(hr)) hr = output_type->SetUINT64(MF_MT_FRAME_RATE, pack(fps, 1));
  if (SUCCEEDED(hr)) hr = output_type->SetUINT32(MF_MT_INTERLACE_MODE, PROGRESSIVE);
  if (SUCCEEDED(hr)) hr = output_type->SetUINT32(MF_MT_MPEG2_PROFILE, H264_MAIN_PROFILE);
  if (SUCCEEDED(hr)) hr = output_type->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, pack(1, 1));
  if (SUCCEEDED(hr)) hr = transform->SetOutputType(0, output_type.Get(), 0);
  if (FAILED(hr)) return failure(hr);

  ComPtr<IMFMediaType> input_type;
  hr = MFCreateMediaType(&input_type);
  if (SUCCEEDED(hr)) hr = input_type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  if (SUCCEEDED(hr)) hr = input_type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
  if (SUCCEEDED(hr)) hr = input_type->SetUINT64(MF_MT_FRAME_SIZE, pack(width, height));
  if (SUCCEEDED(hr)) hr = input_type->SetUINT64(MF_MT_FRAME_RATE, pack(fps, 1));
  if (SUCCEEDED(hr)) hr = input_type->SetUINT32(MF_MT_INTERLACE_MODE, PROGRESSIVE);
  if (SUCCEEDED(hr)) (void)input_type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, NOMINAL_RANGE_16_235);
  if (SUCCEEDED(hr)) hr = transform->SetInputType(0, input_type.Get(), 0);
  if (FAILED(hr)) return failure(hr);

  MFT_OUTPUT_STREAM_INFO stream_info{};
  hr = transform->GetOutputStreamInfo(0, &stream_info);
  if (FAILED(hr)) return failure(hr);

  hr = transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
  if (SUCCEEDED(hr)) hr = transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
  if (FAILED(hr)) return failure(hr);

  encoder->driver_.emplace(width, height, parallel_rows);
  encoder->frame_duration_ = 10'000'000 / std::int64_t{fps == 0 ? 1 : fps};
  encoder->output_flags_ = stream_info.dwFlags;
  encoder->output_size_ = stream_info.cbSize;
  encoder->provides_samples_ = (stream_info.dwFlags & MFT_OUTPUT_STREAM_PROVIDES_SAMPLES) != 0;
  encoder->print_error_ = std::move(print_error);
  encoder->streaming_ = true;
  startup.owned = false;
  return std::unique_ptr<HwEncoder>(std::move(encoder));
}

}  // namespace corvel
