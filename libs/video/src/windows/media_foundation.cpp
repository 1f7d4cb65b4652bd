// VideoBackend::open on Windows: Media Foundation's media engine on the window's Direct3D 11
// device, NV12 pictures copied into one shared texture per backend.
#include <d3d11_4.h>
#include <dxgi.h>

#include <atomic>
#include <memory>
#include <string>

#include "video/engine/engine_backend.h"
#include "video/source.h"
#include "windows/media_engine_abi.h"
#include "xlog/log.h"

namespace video::windows {

namespace {

constexpr xlog::Target kLog{"video::windows::video"};
constexpr ULONG kMediaFoundationVersion = 0x20070;
// Passed to MFStartup so that Media Foundation starts without its socket library.
constexpr DWORD kStartupNoSockets = 1;
constexpr UINT32 kNv12 = 103;  // DXGI_FORMAT_NV12

// One COM reference, released with the holder.
template <typename T>
class Com {
 public:
  Com() = default;
  // Adopts a reference the caller already owns and adds none. A borrowed pointer needs its own
  // AddRef as well, as open does for the window's device, or the destructor gives back a reference
  // that belongs to someone else.
  explicit Com(T* raw) : raw_(raw) {}
  Com(const Com& o) : raw_(o.raw_) {
    if (raw_) raw_->AddRef();
  }
  Com(Com&& o) noexcept : raw_(o.raw_) { o.raw_ = nullptr; }
  // The argument is taken by value, so this one operator serves copies and moves. After the swap
  // the old pointer leaves with `o` and is released there, which also makes self-assignment
  // harmless.
  Com& operator=(Com o) noexcept {
    std::swap(raw_, o.raw_);
    return *this;
  }
  ~Com() {
    if (raw_) raw_->Release();
  }
  T* get() const { return raw_; }
  T* operator->() const { return raw_; }
  // For out-parameters: whatever is held is released first, so filling the same holder twice leaks
  // nothing. The callee's pointer arrives with its own reference, which the holder then owns.
  T** put() {
    if (raw_) raw_->Release();
    raw_ = nullptr;
    return &raw_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  explicit operator bool() const { return raw_ != nullptr; }

 private:
  T* raw_ = nullptr;
};

// The cast to unsigned makes a failing HRESULT print as its usual hex form, E_POINTER as
// 0x80004003 and not as a negative number. The width of 10 counts the 0x, leaving eight digits.
xstd::Error step_error(const char* step, HRESULT hr) {
  return xstd::make_error(fmt::format("HRESULT {:#010x}", static_cast<std::uint32_t>(hr))).context(step);
}

// A plane view as the renderer takes it: an ID3D11ShaderResourceView, released with the last copy.
TextureView view_of(ID3D11ShaderResourceView* view) {
  // Takes over the caller's reference without adding one. The deleter gets a const void pointer,
  // so the constness has to be cast away before Release can be called.
  return TextureView(view, [](const void* v) { static_cast<ID3D11ShaderResourceView*>(const_cast<void*>(v))->Release(); });
}

// [Notify] The engine's event callback: free-threaded, holding only the shared state.
class Notify final : public abi::IMFMediaEngineNotify, public IAgileObject {
 public:
  // The callback keeps its own share of the state, so an event that arrives while the backend is
  // going away still writes to live memory.
  explicit Notify(std::shared_ptr<engine::SharedState> state) : state_(std::move(state)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // Both bases derive from IUnknown, and COM requires one object to answer IID_IUnknown with the
    // same pointer each time; it is the IMFMediaEngineNotify side here. IAgileObject has no
    // methods of its own: it tells COM that the object may be called from any apartment directly.
    if (iid == IID_IUnknown || iid == abi::kIidMediaEngineNotify) {
      *out = static_cast<abi::IMFMediaEngineNotify*>(this);
    } else if (iid == IID_IAgileObject) {
      *out = static_cast<IAgileObject*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    // The pointer just handed out counts as a new reference, which the caller must release.
    AddRef();
    return S_OK;
  }
  // Relaxed order is enough here: a new reference is made from one that already keeps the object
  // alive.
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    // acq_rel: the last release sees every other thread's writes before deleting.
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // The count was copied to a local first, since no member may be read once the object is
    // deleted.
    if (left == 0) delete this;
    return left;
  }
  // Runs on a thread of the engine's choosing, so it goes no further than the shared state and
  // does not call back into the engine.
  HRESULT STDMETHODCALLTYPE EventNotify(DWORD event, DWORD_PTR param1, DWORD param2) override {
    engine::engine_event(*state_, event, param1, param2);
    return S_OK;
  }

 private:
  // Private, so that the object can't live on the stack or be deleted directly; it ends through
  // Release.
  ~Notify() = default;
  // Starts at one for the creator, whose reference open's Com holder adopts without an AddRef.
  std::atomic<ULONG> refs_{1};
  std::shared_ptr<engine::SharedState> state_;
};

// [Engine] The engine and device calls of the state machine.
class MediaEngine final : public engine::MediaEngine {
 public:
  MediaEngine(Com<ID3D11Device> device, Com<abi::IMFMediaEngine> engine, Com<Notify> notify)
      : device_(std::move(device)), engine_(std::move(engine)), notify_(std::move(notify)) {}

  // The HRESULT passes through unchanged as the status: negative means failure, 0 is S_OK, and 1
  // is S_FALSE, a success that the state machine has to tell apart from 0.
  engine::Status play() override { return engine_->Play(); }
  engine::Status pause() override { return engine_->Pause(); }
  engine::Status set_current_time(double s) override { return engine_->SetCurrentTime(s); }
  engine::Status set_loop(bool l) override { return engine_->SetLoop(l ? TRUE : FALSE); }
  engine::Status set_volume(double v) override { return engine_->SetVolume(v); }
  engine::Status set_muted(bool m) override { return engine_->SetMuted(m ? TRUE : FALSE); }
  double current_time() override { return engine_->GetCurrentTime(); }
  std::uint16_t ready_state() override { return engine_->GetReadyState(); }
  engine::Status native_video_size(std::uint32_t& w, std::uint32_t& h) override {
    // DWORD is unsigned long on Windows, a different type from uint32_t, so the engine writes to
    // locals first. They start at 0, so the outputs are assigned on failure too.
    DWORD cx = 0, cy = 0;
    const HRESULT hr = engine_->GetNativeVideoSize(&cx, &cy);
    w = cx, h = cy;
    return hr;
  }
  double duration() override { return engine_->GetDuration(); }
  // S_OK means a new picture is ready and S_FALSE that there is none since the last tick. The
  // presentation time is required by the call but dropped here.
  engine::Status on_video_stream_tick() override {
    LONGLONG pts = 0;
    return engine_->OnVideoStreamTick(&pts);
  }
  engine::Status transfer_video_frame(const engine::RenderTexture& target, std::uint32_t w, std::uint32_t h) override {
    // The source rectangle is in fractions of the picture, so 0 to 1 takes all of it. The target
    // rectangle is in pixels with exclusive right and bottom edges: 320x180 gives {0, 0, 320,
    // 180}.
    const abi::MFVideoNormalizedRect src{0, 0, 1, 1};
    const RECT dst{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    const abi::MFARGB border{0, 0, 0, 0};
    // The texture is kept as a void pointer made from an ID3D11Texture2D. That interface inherits
    // IUnknown in a single chain, so the address is the same for both and the cast is valid.
    return engine_->TransferVideoFrame(static_cast<IUnknown*>(target.texture.get()), &src, &dst, &border);
  }
  xstd::Result<engine::RenderTexture> create_render_texture(std::uint32_t w, std::uint32_t h) override {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = w;
    desc.Height = h;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_NV12;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    // The engine draws into the texture as a render target and the renderer samples it through the
    // plane views, so both flags are needed.
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    ID3D11Texture2D* texture = nullptr;
    if (const HRESULT hr = device_->CreateTexture2D(&desc, nullptr, &texture); FAILED(hr))
      return step_error("failed to create NV12 render texture", hr);
    if (texture == nullptr) return xstd::make_error("failed to create NV12 render texture");
    // From here the texture is released by its last holder, so the early returns for a failed view
    // don't leak it.
    std::shared_ptr<void> held(texture, [](void* t) { static_cast<ID3D11Texture2D*>(t)->Release(); });
    // Makes a view of one plane. Direct3D picks the plane of an NV12 texture from the view's
    // format: R8 selects luma and R8G8 the interleaved chroma.
    const auto view = [&](DXGI_FORMAT format) -> xstd::Result<TextureView> {
      D3D11_SHADER_RESOURCE_VIEW_DESC v{};
      v.Format = format;
      v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
      v.Texture2D.MipLevels = 1;
      ID3D11ShaderResourceView* srv = nullptr;
      // A success code that comes with a null view is turned into E_POINTER, so the error doesn't
      // report a successful HRESULT.
      if (const HRESULT hr = device_->CreateShaderResourceView(texture, &v, &srv); FAILED(hr) || srv == nullptr)
        return step_error("failed to create NV12 plane view", FAILED(hr) ? hr : E_POINTER);
      return view_of(srv);
    };
    auto luma = view(DXGI_FORMAT_R8_UNORM);
    if (!luma) return std::move(luma).error();
    // Chroma has half the size each way: for a 320x180 picture this view covers 160x90 pairs.
    auto chroma = view(DXGI_FORMAT_R8G8_UNORM);
    if (!chroma) return std::move(chroma).error();
    return engine::RenderTexture{std::move(held), std::move(*luma), std::move(*chroma)};
  }
  // Playback is paused and the source dropped before the engine is closed, and failures of those
  // two steps don't stop the third. open also calls this when the source was never set, so it must
  // work on an engine that has loaded nothing.
  void shutdown() override {
    (void)engine_->Pause();
    (void)engine_->SetSource(nullptr);
    if (const HRESULT hr = engine_->Shutdown(); FAILED(hr))
      kLog.error("media_engine_shutdown_error={:#010x}", static_cast<std::uint32_t>(hr));
  }

 private:
  // Members are destroyed in reverse order, so this reference to the device outlasts the ones to
  // the engine and the callback.
  Com<ID3D11Device> device_;
  Com<abi::IMFMediaEngine> engine_;
  Com<Notify> notify_;
};

std::wstring widen(const std::string& s) {
  // MultiByteToWideChar treats a length of 0 as an error, so the empty string is answered here.
  if (s.empty()) return {};
  // The first call only counts UTF-16 units and the second fills a string of that size. With an
  // explicit length no terminator is counted: the two UTF-8 bytes of "é" give n = 1.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

}  // namespace

}  // namespace video::windows

namespace video {

// The steps depend on each other in order: the device manager goes into the attributes, the
// attributes into the engine, and the engine gets its source last. Failures up to the extended
// interface return directly; after that they go through `fail`. The GPU device is borrowed from
// the caller.
xstd::Result<std::shared_ptr<VideoBackend>> VideoBackend::open(std::string_view source, GpuDevice gpu) {
  using windows::Com;
  using windows::step_error;
  using windows::kLog;
  // COM for this thread (already initialised is fine).
  kLog.debug("source_url_or_path={}", source);
  (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Media Foundation.
  if (const HRESULT hr = MFStartup(windows::kMediaFoundationVersion, windows::kStartupNoSockets); FAILED(hr))
    return step_error("failed to initialize Media Foundation", hr);
  // The window's device, protected for the engine's threads.
  auto* device = static_cast<ID3D11Device*>(gpu.get());
  if (device == nullptr) return step_error("failed to get ID3D11Multithread", E_POINTER);
  Com<ID3D11Multithread> multithread;
  if (const HRESULT hr = device->QueryInterface(__uuidof(ID3D11Multithread), multithread.put_void()); FAILED(hr))
    return step_error("failed to get ID3D11Multithread", hr);
  // The renderer and the engine's threads share one immediate context, which Direct3D 11 doesn't
  // lock by default.
  multithread->SetMultithreadProtected(TRUE);
  // A DXGI device manager over it.
  UINT token = 0;
  Com<IMFDXGIDeviceManager> manager;
  if (const HRESULT hr = MFCreateDXGIDeviceManager(&token, manager.put()); FAILED(hr))
    return step_error("failed to create DXGI device manager", hr);
  if (!manager) return xstd::make_error("MFCreateDXGIDeviceManager returned None");
  // The token ties this call to the manager it was created with; another value is refused.
  if (const HRESULT hr = manager->ResetDevice(device, token); FAILED(hr))
    return step_error("failed to reset DXGI device manager", hr);
  // The shared state the engine's notifications write.
  auto state = std::make_shared<engine::SharedState>();
  Com<windows::Notify> notify(new windows::Notify(state));
  // Engine attributes: device manager, callback, NV12 output.
  Com<IMFAttributes> attributes;
  // The 4 is an initial capacity, not a limit; three attributes are set below.
  if (const HRESULT hr = MFCreateAttributes(attributes.put(), 4); FAILED(hr))
    return step_error("failed to create MF attributes", hr);
  if (!attributes) return xstd::make_error("MFCreateAttributes returned None");
  if (const HRESULT hr = attributes->SetUnknown(windows::abi::kEngineDxgiManager, manager.get()); FAILED(hr))
    return step_error("failed to set DXGI manager", hr);
  // Notify reaches IUnknown through two bases, so passing it without naming one of them would be
  // ambiguous and not compile. The attribute store takes its own reference.
  if (const HRESULT hr = attributes->SetUnknown(windows::abi::kEngineCallback,
                                                static_cast<windows::abi::IMFMediaEngineNotify*>(notify.get()));
      FAILED(hr))
    return step_error("failed to set notify callback", hr);
  // Must agree with the format of the texture that create_render_texture makes, since pictures are
  // transferred into it.
  if (const HRESULT hr = attributes->SetUINT32(windows::abi::kEngineVideoOutputFormat, windows::kNv12); FAILED(hr))
    return step_error("failed to set video output format", hr);
  // The engine, through its class factory.
  Com<windows::abi::IMFMediaEngineClassFactory> factory;
  if (const HRESULT hr = CoCreateInstance(windows::abi::kClsidMediaEngineClassFactory, nullptr, CLSCTX_INPROC_SERVER,
                                          windows::abi::kIidMediaEngineClassFactory, factory.put_void());
      FAILED(hr))
    return step_error("failed to create IMFMediaEngineClassFactory", hr);
  Com<windows::abi::IMFMediaEngine> plain;
  if (const HRESULT hr = factory->CreateInstance(0, attributes.get(), plain.put()); FAILED(hr) || !plain)
    return step_error("failed to create IMFMediaEngine", FAILED(hr) ? hr : E_POINTER);
  Com<windows::abi::IMFMediaEngine> engine;  // the extended interface, called through its base part
  if (const HRESULT hr = plain->QueryInterface(windows::abi::kIidMediaEngineEx, engine.put_void()); FAILED(hr))
    return step_error("failed to cast to IMFMediaEngineEx", hr);
  // The engine is shut down on every way out from here.
  Com<ID3D11Device> kept_device(device);
  // Com adopted the borrowed pointer without counting it; this call supplies the reference its
  // destructor will give back.
  device->AddRef();
  // The engine and the callback are copied, not moved, because the source is still set through
  // `engine` below.
  auto engine_port = std::make_unique<windows::MediaEngine>(std::move(kept_device), engine, notify);
  // Closes the engine and hands the error on unchanged. Releasing the references alone would skip
  // the engine's Shutdown.
  const auto fail = [&](xstd::Error e) -> xstd::Error {
    engine_port->shutdown();
    return e;
  };
  // The source as a URL.
  auto url = source::normalize_source(source, source::PathStyle::Windows);
  if (!url) return fail(std::move(url).error().context("failed to normalize media source URL"));
  kLog.debug("normalized_source_url={}", *url);
  // Set it and start loading.
  const std::wstring wide = windows::widen(*url);
  // SetSource takes a BSTR, which carries its length in front of the text. The caller keeps
  // ownership, so it is freed before the result is checked, on success and failure alike.
  BSTR bstr = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  const HRESULT set = engine->SetSource(bstr);
  SysFreeString(bstr);
  if (FAILED(set)) return fail(step_error("failed to set media source", set));
  // Load only starts the work: open returns before the size or duration is known, and a source
  // that fails later is reported through Notify and the shared state.
  if (const HRESULT hr = engine->Load(); FAILED(hr)) return fail(step_error("failed to start media engine load", hr));
  // The backend over the engine.
  kLog.debug("video_backend=IMFMediaEngine");
  // The backend takes over this share of the state while Notify keeps its own; that is how engine
  // events reach the backend.
  return std::shared_ptr<VideoBackend>(std::make_shared<engine::EngineBackend>(std::move(state), std::move(engine_port)));
}

}  // namespace video
