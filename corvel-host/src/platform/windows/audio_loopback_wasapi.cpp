// Loopback through WASAPI: the default render endpoint in shared loopback mode.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <mmdeviceapi.h>
#include <audioclient.h>
#include <mmreg.h>

#include <string>

#include "common/trim.h"
#include "common/windows/wide_text.h"
#include "platform/audio_loopback.h"
#include "platform/system_error.h"
#include "platform/windows/core_audio_windows.h"

namespace corvel {
namespace {

constexpr REFERENCE_TIME LOOPBACK_BUFFER_100NS = 2'000'000;  // 200 ms

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    reset();
    return &p_;
  }
  void reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// The failing component's own description, when it left one for this thread.
std::string component_description() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return {};
  BSTR description = nullptr;
  std::string text;
  if (SUCCEEDED(info->GetDescription(&description)) && description != nullptr) text = from_wide(description);
  SysFreeString(description);
  info->Release();
  return text;
}

std::string system_message(HRESULT hr) {
  if (std::string described = component_description(); !described.empty()) {
    return std::string(trim_unicode_space(described));
  }
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(hr), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text = n == 0 || buffer == nullptr ? std::string{} : from_wide(buffer);
  if (buffer != nullptr) LocalFree(buffer);
  return std::string(trim_unicode_space(text));
}

std::unexpected<Error> hresult_failure(HRESULT hr) { return fail(hresult_debug_text(hr)); }

std::optional<std::string> device_id(IMMDevice* device) {
  wchar_t* id = nullptr;
  if (FAILED(device->GetId(&id)) || id == nullptr) return std::nullopt;
  std::string text = from_wide(id);
  CoTaskMemFree(id);
  return text;
}

class WasapiLoopbackClient final : public AudioLoopbackClient {
 public:
  ~WasapiLoopbackClient() override {
    if (mix_format_ != nullptr) CoTaskMemFree(mix_format_);
  }

  Result<LoopbackDevice> activate_default_device() override {
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                  __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(enumerator_.put()));
    if (FAILED(hr)) return hresult_failure(hr);
    hr = enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, device_.put());
    if (FAILED(hr)) return hresult_failure(hr);
    LoopbackDevice found;
    found.id = device_id(device_.get());
    hr = device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                           reinterpret_cast<void**>(audio_client_.put()));
    if (FAILED(hr)) return hresult_failure(hr);
    hr = audio_client_->GetMixFormat(&mix_format_);
    if (FAILED(hr)) return hresult_failure(hr);
    found.mix = mix_format_from_wave(wave_format_fields(mix_format_));
    block_align_ = found.mix.block_align;
    return found;
  }

  Result<void> initialize() override {
    HRESULT hr = audio_client_->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK,
                                           LOOPBACK_BUFFER_100NS, 0, mix_format_, nullptr);
    CoTaskMemFree(mix_format_);
    mix_format_ = nullptr;
    if (FAILED(hr)) return hresult_failure(hr);
    hr = audio_client_->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(capture_.put()));
    if (FAILED(hr)) return hresult_failure(hr);
    return {};
  }

  Result<std::optional<std::string>> default_device_id() override {
    ComPtr<IMMDevice> current;
    if (FAILED(enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, current.put())))
      return std::optional<std::string>{};
    return device_id(current.get());
  }

  Result<void> start() override {
    const HRESULT hr = audio_client_->Start();
    if (FAILED(hr)) return hresult_failure(hr);
    return {};
  }

  void stop() override { (void)audio_client_->Stop(); }

  Result<std::uint32_t> next_packet_size() override {
    UINT32 frames = 0;
    const HRESULT hr = capture_->GetNextPacketSize(&frames);
    if (FAILED(hr)) return hresult_failure(hr);
    return static_cast<std::uint32_t>(frames);
  }

  Result<LoopbackPacket> get_buffer() override {
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    UINT64 position = 0;
    const HRESULT hr = capture_->GetBuffer(&data, &frames, &flags, &position, nullptr);
    if (FAILED(hr)) return hresult_failure(hr);
    LoopbackPacket packet;
    packet.frames = frames;
    if (data != nullptr)
      packet.data = std::span<const std::uint8_t>(data, static_cast<std::size_t>(frames) * block_align_);
    packet.discontinuity = (flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) != 0;
    packet.silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
    packet.device_position = position;
    return packet;
  }

  Result<void> release_buffer(std::uint32_t frames) override {
    const HRESULT hr = capture_->ReleaseBuffer(frames);
    if (FAILED(hr)) return hresult_failure(hr);
    return {};
  }

 private:
  ComPtr<IMMDeviceEnumerator> enumerator_;
  ComPtr<IMMDevice> device_;
  ComPtr<IAudioClient> audio_client_;
  ComPtr<IAudioCaptureClient> capture_;
  WAVEFORMATEX* mix_format_ = nullptr;
  std::uint32_t block_align_ = 0;
};

}  // namespace

std::string hresult_debug_text(HRESULT hr) {
  return system_error_debug_text(static_cast<std::uint32_t>(hr), system_message(hr));
}

WaveFormatFields wave_format_fields(const WAVEFORMATEX* format) {
  WaveFormatFields fields;
  fields.format_tag = format->wFormatTag;
  fields.channels = format->nChannels;
  fields.samples_per_sec = format->nSamplesPerSec;
  fields.block_align = format->nBlockAlign;
  fields.bits_per_sample = format->wBitsPerSample;
  if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= 22) {
    const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
    fields.valid_bits_per_sample = ext->Samples.wValidBitsPerSample;
    fields.channel_mask = ext->dwChannelMask;
    fields.sub_format_data1 = ext->SubFormat.Data1;
  }
  return fields;
}

std::unique_ptr<AudioLoopbackClient> AudioLoopbackClient::create() {
  // The capture thread's multithreaded apartment; joining it again is harmless.
  thread_local const bool com_ready = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  (void)com_ready;
  return std::make_unique<WasapiLoopbackClient>();
}

}  // namespace corvel
