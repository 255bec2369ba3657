#pragma once
// The colour spaces of the display outputs as DXGI describes them, walked over the methods of
// its interfaces alone, so that the walk runs the same over stand-ins of them.
#include <windows.h>

#include <cstdint>
#include <vector>

namespace pm::windows {

// Every adapter of the factory (software ones included) and every output of each, in their
// order; an output that does not answer the newer interface (`output6_id`), or whose
// description fails, is left out. Each interface obtained is released.
template <class Adapter, class Output, class Output6, class Description, class Factory>
std::vector<std::uint32_t> output_colour_spaces_of(Factory& factory, REFIID output6_id) {
  std::vector<std::uint32_t> spaces;
  for (UINT a = 0;; ++a) {
    Adapter* adapter = nullptr;
    if (FAILED(factory.EnumAdapters1(a, &adapter)) || adapter == nullptr) break;
    for (UINT o = 0;; ++o) {
      Output* output = nullptr;
      if (FAILED(adapter->EnumOutputs(o, &output)) || output == nullptr) break;
      Output6* described = nullptr;
      if (SUCCEEDED(output->QueryInterface(output6_id, reinterpret_cast<void**>(&described))) &&
          described != nullptr) {
        Description description{};
        if (SUCCEEDED(described->GetDesc1(&description))) {
          spaces.push_back(static_cast<std::uint32_t>(description.ColorSpace));
        }
        described->Release();
      }
      output->Release();
    }
    adapter->Release();
  }
  return spaces;
}

}  // namespace pm::windows
