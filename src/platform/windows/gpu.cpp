/*
 * Answers questions about the PC's graphics adapters, processor and primary display by asking
 * DXGI, Direct3D 12, the registry and Win32 afresh on each call. An adapter is named by its DXGI
 * index, and each lookup opens its own factory, so an index means the same adapter only while the
 * enumeration order holds. The Direct3D questions run along one chain of factory, adapter, device
 * and feature query, and a failure at any step ends as an empty optional or false. Only the
 * Direct3D 12 entry point is kept between calls.
 */
#include <windows.h>
// The system headers below build on the types of windows.h.
#include <d3d12.h>
#include <dxgi1_6.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/windows/dxgi_outputs.hpp"
#include "platform/windows/win_text.hpp"
#include "platform/windows/windows_platform.hpp"

namespace pm::windows {
namespace {

// A COM pointer released with its owner.
template <class T>
class Com {
 public:
  Com() = default;
  // A copy would release the same reference twice.
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p_ != nullptr) p_->Release();
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  // Gives an API the raw slot to fill, without releasing what is there, so it is for an empty Com
  // only: filling it twice would lose the first reference.
  T** put() { return &p_; }
  void** put_void() { return reinterpret_cast<void**>(&p_); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// The feature structures of newer Direct3D 12 versions than the MinGW headers know; their
// layouts are fixed by the system's interface.
constexpr D3D12_FEATURE kFeatureOptions7 = static_cast<D3D12_FEATURE>(32);
constexpr D3D12_FEATURE kFeatureOptions16 = static_cast<D3D12_FEATURE>(45);
struct FeatureOptions7 {
  UINT MeshShaderTier;
  UINT SamplerFeedbackTier;
};
struct FeatureOptions16 {
  BOOL DynamicDepthBiasSupported;
  BOOL GPUUploadHeapSupported;
};
struct FeatureShaderModel {
  UINT HighestShaderModel;
};
// CheckFeatureSupport refuses a size other than the one it knows for the feature, so an added
// member or padding would make the query fail.
static_assert(sizeof(FeatureOptions7) == 8 && sizeof(FeatureOptions16) == 8 &&
              sizeof(FeatureShaderModel) == 4);

bool open_factory(Com<IDXGIFactory1>& factory) {
  return SUCCEEDED(::CreateDXGIFactory1(__uuidof(IDXGIFactory1), factory.put_void())) && factory;
}

bool adapter_at(std::size_t index, Com<IDXGIFactory1>& factory, Com<IDXGIAdapter1>& adapter) {
  if (!open_factory(factory)) return false;
  return SUCCEEDED(factory->EnumAdapters1(static_cast<UINT>(index), adapter.put())) && adapter;
}

// The user-mode driver version as four 16-bit parts in one number: for 31.0.15.3623, the top 16
// bits hold 31 and the lowest hold 3623.
std::optional<std::uint64_t> umd_version(IDXGIAdapter1* adapter) {
  LARGE_INTEGER version{};
  if (FAILED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &version))) return std::nullopt;
  return static_cast<std::uint64_t>(version.QuadPart);
}

// Direct3D 12 from d3d12.dll, loaded on first use: a system without it answers "no device".
PFN_D3D12_CREATE_DEVICE d3d12_create_device() {
  // The initialiser runs once, even when threads race for it, and its outcome stays: a failed load
  // is not tried again. The module is never freed, so the pointer remains valid until the process
  // ends.
  static const PFN_D3D12_CREATE_DEVICE create = [] {
    HMODULE module = ::LoadLibraryExW(L"d3d12.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return PFN_D3D12_CREATE_DEVICE{};
    return reinterpret_cast<PFN_D3D12_CREATE_DEVICE>(
        reinterpret_cast<void*>(::GetProcAddress(module, "D3D12CreateDevice")));
  }();
  return create;
}

// Feature level 12_0 is the floor: an adapter that reaches only 11_1 yields no device, and so no
// answer from the feature queries either.
bool device_on(std::size_t index, Com<ID3D12Device>& device) {
  const auto create = d3d12_create_device();
  if (create == nullptr) return false;
  Com<IDXGIFactory1> factory;
  Com<IDXGIAdapter1> adapter;
  if (!adapter_at(index, factory, adapter)) return false;
  return SUCCEEDED(create(adapter.get(), D3D_FEATURE_LEVEL_12_0, __uuidof(ID3D12Device),
                          device.put_void())) &&
         device;
}

// Creates a device for this one query and releases it on return. A runtime too old to know the
// feature gives nullopt, which keeps "could not ask" apart from a tier of 0.
template <class Data>
std::optional<Data> feature(std::size_t index, D3D12_FEATURE which, Data data) {
  Com<ID3D12Device> device;
  if (!device_on(index, device)) return std::nullopt;
  if (FAILED(device->CheckFeatureSupport(which, &data, sizeof data))) return std::nullopt;
  return data;
}

// The scan stops at 128 units, so a description that fills its array without a NUL is not read
// past its end. Blanks are then cut from both ends, but kept between words.
std::string adapter_name(const wchar_t (&description)[128]) {
  std::size_t length = 0;
  while (length < 128 && description[length] != L'\0') ++length;
  std::string name = narrow(std::wstring_view(description, length));
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!name.empty() && blank(name.back())) name.pop_back();
  std::size_t first = 0;
  while (first < name.size() && blank(name[first])) ++first;
  return name.substr(first);
}

}  // namespace

std::vector<GpuAdapterInfo> DxgiAdapters::adapters() const {
  Com<IDXGIFactory1> factory;
  if (!open_factory(factory)) return {};
  std::vector<GpuAdapterInfo> out;
  for (UINT index = 0;; ++index) {
    Com<IDXGIAdapter1> adapter;
    if (FAILED(factory->EnumAdapters1(index, adapter.put())) || !adapter) break;
    GpuAdapterInfo info;
    DXGI_ADAPTER_DESC1 desc{};
    if (FAILED(adapter->GetDesc1(&desc))) {
      // Kept as an entry instead of skipped, so that a position in the list stays equal to the
      // DXGI index that WinPcFacts takes.
      info.description_read = false;
      out.push_back(std::move(info));
      continue;
    }
    info.name = adapter_name(desc.Description);
    info.vendor_id = desc.VendorId;
    info.device_id = desc.DeviceId;
    info.dedicated_video_memory = desc.DedicatedVideoMemory;
    info.shared_system_memory = desc.SharedSystemMemory;
    info.software = (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0;
    // Here 0 stands for a version that could not be read; WinPcFacts::driver_version keeps that
    // case apart as nullopt.
    info.driver_version = umd_version(adapter.get()).value_or(0);
    out.push_back(std::move(info));
  }
  return out;
}

bool DxgiAdapters::can_list() const {
  Com<IDXGIFactory1> factory;
  return open_factory(factory);
}

std::vector<std::uint32_t> DxgiAdapters::output_colour_spaces() const {
  Com<IDXGIFactory1> factory;
  if (!open_factory(factory)) return {};
  return output_colour_spaces_of<IDXGIAdapter1, IDXGIOutput, IDXGIOutput6, DXGI_OUTPUT_DESC1>(
      *factory.get(), __uuidof(IDXGIOutput6));
}

bool WinPcFacts::has_driver(std::size_t adapter) const {
  return driver_version(adapter).has_value();
}

std::optional<std::uint64_t> WinPcFacts::driver_version(std::size_t index) const {
  Com<IDXGIFactory1> factory;
  Com<IDXGIAdapter1> adapter;
  if (!adapter_at(index, factory, adapter)) return std::nullopt;
  return umd_version(adapter.get());
}

std::optional<std::uint32_t> WinPcFacts::mesh_shader_tier(std::size_t adapter) const {
  const auto data = feature(adapter, kFeatureOptions7, FeatureOptions7{});
  if (!data) return std::nullopt;
  return data->MeshShaderTier;
}

std::optional<bool> WinPcFacts::gpu_upload_heaps(std::size_t adapter) const {
  const auto data = feature(adapter, kFeatureOptions16, FeatureOptions16{});
  if (!data) return std::nullopt;
  return data->GPUUploadHeapSupported != FALSE;
}

std::optional<std::uint32_t> WinPcFacts::highest_shader_model(std::size_t adapter,
                                                              std::uint32_t requested) const {
  // The one field carries the question in and the answer out: asking for 0x66 on a device that
  // stops at 0x65 gives 0x65. A runtime that does not know the requested model fails the call, so
  // nullopt can also mean that a lower request would be answered.
  const auto data = feature(adapter, D3D12_FEATURE_SHADER_MODEL, FeatureShaderModel{requested});
  if (!data) return std::nullopt;
  return data->HighestShaderModel;
}

bool WinPcFacts::can_create_device(std::size_t adapter) const {
  Com<ID3D12Device> device;
  return device_on(adapter, device);
}

std::optional<std::string> WinPcFacts::cpu_name() const {
  const WinRegistry registry;
  const auto value =
      registry.read(RegistryHive::LocalMachine,
                    "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "ProcessorNameString");
  if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return std::nullopt;
  // The division drops an odd last byte: 7 bytes make 3 units, and the copy below takes 6.
  std::wstring text(value->bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), value->bytes.data(), text.size() * sizeof(wchar_t));
  // Registry strings may be stored with one closing NUL, several or none, so the text ends at the
  // first one found, or else at the end of the data.
  const auto nul = text.find(L'\0');
  if (nul != std::wstring::npos) text.resize(nul);
  std::string name = narrow(text);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  std::size_t first = 0;
  while (first < name.size() && (name[first] == ' ' || name[first] == '\t')) ++first;
  return name.substr(first);
}

std::optional<std::uint32_t> WinPcFacts::physical_cores() const {
  // Called with no buffer, this fails on purpose and only reports the size needed.
  DWORD size = 0;
  ::GetLogicalProcessorInformation(nullptr, &size);
  if (size == 0) return std::nullopt;
  const std::size_t count = size / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION);
  // One spare record leaves a little room should the list grow between the two calls.
  std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> info(count + 1);
  DWORD room = static_cast<DWORD>(info.size() * sizeof info[0]);
  if (!::GetLogicalProcessorInformation(info.data(), &room)) return std::nullopt;
  // The second call sets room to the bytes it wrote, so the spare record is not counted.
  const std::size_t got = std::min<std::size_t>(room / sizeof info[0], info.size());
  std::uint32_t cores = 0;
  for (std::size_t i = 0; i < got; ++i) {
    // Each physical core has one record, however many threads it runs: 8 cores with 16 threads
    // count as 8.
    if (info[i].Relationship == RelationProcessorCore) ++cores;
  }
  return cores;
}

std::optional<std::uint32_t> WinPcFacts::logical_processors() const {
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

std::optional<DisplayMode> WinPcFacts::primary_display() const {
  DEVMODEW mode{};
  mode.dmSize = 220;  // the structure's size up to the display fields
  mode.dmDriverExtra = 0;
  if (!::EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode)) return std::nullopt;
  // A frequency of 0 or 1 is how Windows says "the display's default rate"; it is passed on
  // unchanged.
  return DisplayMode{mode.dmPelsWidth, mode.dmPelsHeight, mode.dmDisplayFrequency};
}

}  // namespace pm::windows
