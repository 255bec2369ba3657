// The walk over DXGI's display outputs, over stand-ins of its interfaces (an HDR display
// cannot be had under Wine), and once over the system's own.
#include <windows.h>
// The system headers below build on the types of windows.h.
#include <dxgi1_6.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/windows/dxgi_outputs.hpp"
#include "platform/windows/windows_platform.hpp"

namespace pm::windows {
namespace {

// Interfaces handed out and not yet released.
int g_held = 0;

struct FakeDescription {
  DXGI_COLOR_SPACE_TYPE ColorSpace;
};

struct FakeOutput6 {
  bool describes = true;
  DXGI_COLOR_SPACE_TYPE space = DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709;
  HRESULT GetDesc1(FakeDescription* out) {
    if (!describes) return E_FAIL;
    out->ColorSpace = space;
    return S_OK;
  }
  ULONG Release() { return static_cast<ULONG>(--g_held); }
};

struct FakeOutput {
  bool newer = true;  // answers the newer interface
  FakeOutput6 described;
  HRESULT QueryInterface(REFIID id, void** out) {
    if (!newer || id != __uuidof(IDXGIOutput6)) return E_NOINTERFACE;
    ++g_held;
    *out = &described;
    return S_OK;
  }
  ULONG Release() { return static_cast<ULONG>(--g_held); }
};

struct FakeAdapter {
  std::vector<FakeOutput> outputs;
  HRESULT EnumOutputs(UINT index, FakeOutput** out) {
    if (index >= outputs.size()) return DXGI_ERROR_NOT_FOUND;
    ++g_held;
    *out = &outputs[index];
    return S_OK;
  }
  ULONG Release() { return static_cast<ULONG>(--g_held); }
};

struct FakeFactory {
  std::vector<FakeAdapter> adapters;
  HRESULT EnumAdapters1(UINT index, FakeAdapter** out) {
    if (index >= adapters.size()) return DXGI_ERROR_NOT_FOUND;
    ++g_held;
    *out = &adapters[index];
    return S_OK;
  }
};

FakeOutput output(DXGI_COLOR_SPACE_TYPE space) {
  FakeOutput o;
  o.described.space = space;
  return o;
}

TEST(WindowsDisplays, EveryOutputOfEveryAdapterThatDescribesItself) {
  constexpr auto kSdr = DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709;
  constexpr auto kHdr10 = DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
  FakeOutput old_kind = output(kHdr10);
  old_kind.newer = false;
  FakeOutput silent = output(kHdr10);
  silent.described.describes = false;
  struct Case {
    std::vector<FakeAdapter> adapters;
    std::vector<std::uint32_t> spaces;
  };
  const Case cases[] = {
      {{}, {}},
      {{FakeAdapter{}}, {}},  // an adapter without outputs
      {{FakeAdapter{{old_kind, silent}}}, {}},
      // The first adapter has none: the walk goes on to the next.
      {{FakeAdapter{}, FakeAdapter{{output(kSdr), old_kind, silent, output(kHdr10)}}}, {0, 12}},
      {{FakeAdapter{{output(kSdr)}}, FakeAdapter{{output(kSdr)}}}, {0, 0}},
  };
  for (const Case& c : cases) {
    FakeFactory factory{c.adapters};
    g_held = 0;
    const auto spaces =
        output_colour_spaces_of<FakeAdapter, FakeOutput, FakeOutput6, FakeDescription>(
            factory, __uuidof(IDXGIOutput6));
    EXPECT_EQ(spaces, c.spaces);
    EXPECT_EQ(g_held, 0) << "every interface obtained is released";
  }
}

// Whatever the system has, its answer is one of DXGI's colour spaces per described output.
TEST(WindowsDisplays, TheSystemsOutputsAnswer) {
  const DxgiAdapters adapters;
  for (const std::uint32_t space : adapters.output_colour_spaces()) {
    EXPECT_LE(space, 25u);
  }
}

}  // namespace
}  // namespace pm::windows
