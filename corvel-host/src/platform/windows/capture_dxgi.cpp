// Desktop duplication of one display output: the newest desktop image,
// copied into a CPU-readable texture (or mapped directly when the system
// keeps it in memory). A turned display's image comes in its mode's
// orientation and is turned upright into a buffer of the capturer's own.
#include <d3d11.h>
#include <dxgi1_2.h>
#include <windows.h>

#include <optional>
#include <utility>
#include <vector>

#include "platform/capture.h"
#include "platform/capture_rotation.h"
#include "platform/capture_support.h"
#include "platform/windows/system_error.h"

namespace corvel {

static_assert(CODE_ACCESS_LOST == static_cast<std::uint32_t>(DXGI_ERROR_ACCESS_LOST));
static_assert(CODE_WAIT_TIMEOUT == static_cast<std::uint32_t>(DXGI_ERROR_WAIT_TIMEOUT));
static_assert(CODE_INVALID_CALL == static_cast<std::uint32_t>(DXGI_ERROR_INVALID_CALL));
static_assert(CODE_ACCESS_DENIED == static_cast<std::uint32_t>(E_ACCESSDENIED));
static_assert(CODE_UNSUPPORTED == static_cast<std::uint32_t>(DXGI_ERROR_UNSUPPORTED));
static_assert(CODE_NOT_CURRENTLY_AVAILABLE == static_cast<std::uint32_t>(DXGI_ERROR_NOT_CURRENTLY_AVAILABLE));
static_assert(CODE_SESSION_DISCONNECTED == static_cast<std::uint32_t>(DXGI_ERROR_SESSION_DISCONNECTED));

namespace {

// One owned COM reference.
template <class T>
class Com {
 public:
  Com() = default;
  Com(const Com& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Com& operator=(Com other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Com() { reset(); }

  void reset() {
    if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
  }
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

bool failed(HRESULT hr) { return hr < 0; }

CaptureError error_of(HRESULT hr) { return CaptureError{capture_error_kind(static_cast<std::uint32_t>(hr))}; }

// An opening's failure: a kind of its own says enough; any other names the call and the code.
CaptureError open_error(const char* call, HRESULT hr, CaptureErrorKind kind) {
  if (kind != CaptureErrorKind::Other) return CaptureError{kind};
  return CaptureError{kind, std::string(call) + ": " + system_error(hr).display_text()};
}

// One display output; dropping it releases the output and its adapter.
struct CaptureDisplay {
  DXGI_OUTPUT_DESC desc{};
  Com<IDXGIOutput1> output;
  Com<IDXGIAdapter1> adapter;
};

std::optional<CaptureDisplay> next_output(const Com<IDXGIAdapter1>& adapter, UINT n) {
  Com<IDXGIOutput> plain;
  if (failed(adapter->EnumOutputs(n, plain.put()))) return std::nullopt;
  CaptureDisplay display;
  if (failed(plain->GetDesc(&display.desc))) return std::nullopt;
  if (failed(plain->QueryInterface(__uuidof(IDXGIOutput1), display.output.put_void()))) return std::nullopt;
  display.adapter = adapter;
  return display;
}

std::expected<Com<IDXGIFactory1>, CaptureError> create_factory() {
  Com<IDXGIFactory1> factory;
  HRESULT hr = CreateDXGIFactory1(__uuidof(IDXGIFactory1), factory.put_void());
  if (failed(hr)) return std::unexpected(error_of(hr));
  return factory;
}

// Adapter by adapter, output by output. An adapter without outputs ends the
// list, except adapter 0, which is skipped.
std::expected<std::vector<CaptureDisplay>, CaptureError> enumerate_displays() {
  auto factory = create_factory();
  if (!factory) return std::unexpected(factory.error());
  std::vector<CaptureDisplay> displays;
  for (UINT a = 0;; ++a) {
    Com<IDXGIAdapter1> adapter;
    if (failed((*factory)->EnumAdapters1(a, adapter.put()))) break;
    std::size_t before = displays.size();
    for (UINT n = 0;; ++n) {
      std::optional<CaptureDisplay> display = next_output(adapter, n);
      if (!display) break;
      displays.push_back(std::move(*display));
    }
    if (displays.size() == before && a != 0) break;
  }
  return displays;
}

MonitorRect rect_of(const RECT& r) {
  return {static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top),
          static_cast<std::int32_t>(r.right - r.left), static_cast<std::int32_t>(r.bottom - r.top)};
}

class DxgiCapturer final : public Capturer {
 public:
  ~DxgiCapturer() override {
    release_image();
    if (duplication_) duplication_->ReleaseFrame();
  }

  static std::expected<std::unique_ptr<DxgiCapturer>, CaptureError> open(CaptureDisplay display) {
    auto capturer = std::unique_ptr<DxgiCapturer>(new DxgiCapturer());
    const RECT& r = display.desc.DesktopCoordinates;
    HRESULT hr =
        D3D11CreateDevice(display.adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                          D3D11_SDK_VERSION, capturer->device_.put(), nullptr, capturer->context_.put());
    if (failed(hr)) return std::unexpected(open_error("D3D11CreateDevice", hr, CaptureErrorKind::Other));
    hr = display.output->DuplicateOutput(capturer->device_.get(), capturer->duplication_.put());
    if (failed(hr)) return std::unexpected(open_error("DuplicateOutput", hr, error_of(hr).kind));
    DXGI_OUTDUPL_DESC desc{};
    capturer->duplication_->GetDesc(&desc);
    capturer->rotation_ = capture_rotation_of(static_cast<std::uint32_t>(desc.Rotation));
    auto size = captured_size({r.right - r.left, r.bottom - r.top}, capturer->rotation_,
                              {desc.ModeDesc.Width, desc.ModeDesc.Height});
    if (!size) return std::unexpected(size.error());
    capturer->width_ = size->width;
    capturer->height_ = size->height;
    capturer->in_system_memory_ = desc.DesktopImageInSystemMemory != FALSE;
    capturer->system_rows_ = desc.ModeDesc.Height;
    // The image of this first acquisition is handed out by the first next_frame.
    capturer->pending_ = std::holds_alternative<CaptureImage>(capturer->acquire_frame(0));
    return capturer;
  }

  std::int64_t width() const override { return width_; }
  std::int64_t height() const override { return height_; }

  FrameOutcome next_frame() override {
    if (std::exchange(pending_, false)) return CaptureImage{data_, length_};
    release_image();
    duplication_->ReleaseFrame();
    return acquire_frame(0);
  }

 private:
  DxgiCapturer() = default;

  void release_image() {
    if (in_system_memory_) {
      if (duplication_) duplication_->UnMapDesktopSurface();
    } else if (surface_) {
      surface_->Unmap();
      surface_.reset();
    }
  }

  FrameOutcome acquire_frame(UINT timeout_ms) {
    data_ = nullptr;
    length_ = 0;
    DXGI_OUTDUPL_FRAME_INFO info{};
    Com<IDXGIResource> resource;
    HRESULT hr = duplication_->AcquireNextFrame(timeout_ms, &info, resource.put());
    if (failed(hr)) {
      CaptureError error = error_of(hr);
      if (error.kind == CaptureErrorKind::TimedOut) return NoNewImage{};
      return error;
    }
    if (in_system_memory_) {
      DXGI_MAPPED_RECT mapped{};
      hr = duplication_->MapDesktopSurface(&mapped);
      resource.reset();
      if (failed(hr)) return error_of(hr);
      return mapped_image(mapped, system_rows_);
    }
    Com<ID3D11Texture2D> acquired;
    hr = resource->QueryInterface(__uuidof(ID3D11Texture2D), acquired.put_void());
    if (failed(hr)) return error_of(hr);
    D3D11_TEXTURE2D_DESC desc{};
    acquired->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    Com<ID3D11Texture2D> staging;
    hr = device_->CreateTexture2D(&desc, nullptr, staging.put());
    if (failed(hr)) return error_of(hr);
    staging->SetEvictionPriority(DXGI_RESOURCE_PRIORITY_MAXIMUM);
    Com<IDXGISurface> surface;
    hr = staging->QueryInterface(__uuidof(IDXGISurface), surface.put_void());
    if (failed(hr)) return error_of(hr);
    context_->CopyResource(staging.get(), acquired.get());
    DXGI_MAPPED_RECT mapped{};
    hr = surface->Map(&mapped, DXGI_MAP_READ);
    if (failed(hr)) return error_of(hr);
    surface_ = std::move(surface);
    // Rows of the texture itself, so the length never runs past the mapping.
    return mapped_image(mapped, desc.Height);
  }

  FrameOutcome mapped_image(const DXGI_MAPPED_RECT& mapped, UINT rows) {
    if (mapped.pBits == nullptr || mapped.Pitch <= 0) return CaptureError{CaptureErrorKind::InvalidData};
    if (rotation_ == CaptureRotation::Identity) {
      data_ = mapped.pBits;
      length_ = static_cast<std::size_t>(mapped.Pitch) * rows;
      return CaptureImage{data_, length_};
    }
    turned_.resize(static_cast<std::size_t>(width_ * height_) * 4);
    auto turned = turn_to_desktop({mapped.pBits, static_cast<std::size_t>(mapped.Pitch), rows}, rotation_,
                                  {width_, height_}, turned_);
    if (!turned) return turned.error();
    data_ = turned_.data();
    length_ = turned_.size();
    return CaptureImage{data_, length_};
  }

  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  Com<ID3D11Device> device_;
  Com<ID3D11DeviceContext> context_;
  Com<IDXGIOutputDuplication> duplication_;
  Com<IDXGISurface> surface_;
  const std::uint8_t* data_ = nullptr;
  std::size_t length_ = 0;
  UINT system_rows_ = 0;
  CaptureRotation rotation_ = CaptureRotation::Identity;
  std::vector<std::uint8_t> turned_;  // a turned display's upright image, reused frame to frame
  bool in_system_memory_ = false;
  bool pending_ = false;
};

// The outputs in duplication's own order, each with its desktop rectangle of now.
class DxgiOutputs final : public CaptureOutputs {
 public:
  explicit DxgiOutputs(std::vector<CaptureDisplay> displays) : displays_(std::move(displays)) {}

  std::size_t count() const override { return displays_.size(); }
  MonitorRect rect(std::size_t index) const override {
    return rect_of(displays_[index].desc.DesktopCoordinates);
  }

  OpenedCapturer open(std::size_t index) override {
    CaptureDisplay chosen = std::move(displays_[index]);
    displays_.clear();  // every other record is released
    auto capturer = DxgiCapturer::open(std::move(chosen));
    if (!capturer) return std::unexpected(capturer.error());
    return std::move(*capturer);
  }

 private:
  std::vector<CaptureDisplay> displays_;
};

}  // namespace

std::expected<std::unique_ptr<CaptureOutputs>, CaptureError> CaptureOutputs::list() {
  auto displays = enumerate_displays();
  if (!displays) return std::unexpected(displays.error());
  return std::make_unique<DxgiOutputs>(std::move(*displays));
}

}  // namespace corvel
