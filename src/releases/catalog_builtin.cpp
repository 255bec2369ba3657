#include "releases/catalog.hpp"

// The engine catalog carried inside the launcher. Every digest must be the SHA-256 of the
// published file it names; the values below stand in until the published files' digests are
// supplied, and a download checked against them fails instead of installing anything.

namespace pm {

std::string_view builtin_catalog_text() {
  static constexpr std::string_view kText = R"json({
  "schema": 1,
  "generated": "2026-12-16",
  "engines": [
    {
      "tag": "v2.4.0",
      "name": "PEllmar Morva V2.4.0",
      "published": "2026-12-16",
      "zip_name": "pellmar-morva-v2.4.0-windows-x64-x86-64-v3.zip",
      "zip_sha256": "1d62a525ebc30c7fb7a7341d1de23b62fd9048854640417be582a9d891891239",
      "zip_size": 158760692,
      "parts": [
        {
          "name": "pellmar-morva-v2.4.0-windows-x64-x86-64-v3.zip.001",
          "size": 50331648,
          "sha256": "c7fc33cd17e15a2a54b1e0fc4b578789e92475e577ce8478afe13c2e7795c9e0"
        },
        {
          "name": "pellmar-morva-v2.4.0-windows-x64-x86-64-v3.zip.002",
          "size": 50331648,
          "sha256": "21f69d7ce6330656c17213fea7a71e05da29c0d699a4a92c64b18b9e36e4db4f"
        },
        {
          "name": "pellmar-morva-v2.4.0-windows-x64-x86-64-v3.zip.003",
          "size": 50331648,
          "sha256": "5f2f4c6a933c2eeaeb56e1639821e727cde2955a9b8a3bf45063ac159ae13a90"
        },
        {
          "name": "pellmar-morva-v2.4.0-windows-x64-x86-64-v3.zip.004",
          "size": 7765748,
          "sha256": "c7a5eee48ef1ca65c64fe4e40229bed3dd27e442ca3ecad18b84b7449ddb5080"
        }
      ],
      "notes": {
        "es": "Motor estable V2.4.0: AMD y Intel (FSR, XeSS) incluidos; NVIDIA con DLSS descargado aparte.",
        "en": "Stable engine V2.4.0: AMD and Intel (FSR, XeSS) included; NVIDIA with DLSS downloaded separately."
      },
      "reprepare": false,
      "min_launcher": ""
    },
    {
      "tag": "v2.5.0",
      "name": "PEllmar Morva V2.5.0",
      "published": "2026-12-16",
      "zip_name": "pellmar-morva-v2.5.0-windows-x64-x86-64-v3.zip",
      "zip_sha256": "ea592e985a383723689b0621800806e41ec503f603681f0bf1ba55aa1e1e89e8",
      "zip_size": 158948732,
      "parts": [
        {
          "name": "pellmar-morva-v2.5.0-windows-x64-x86-64-v3.zip.001",
          "size": 50331648,
          "sha256": "5c05bc229c5d2d2174b4ac49fb7a98081397584a6ccc2309f8c86f7a7be26294"
        },
        {
          "name": "pellmar-morva-v2.5.0-windows-x64-x86-64-v3.zip.002",
          "size": 50331648,
          "sha256": "ff2abfd657c85981d43919fffb9bbdf6273da48c0794cee2dc4f972ebbd61841"
        },
        {
          "name": "pellmar-morva-v2.5.0-windows-x64-x86-64-v3.zip.003",
          "size": 50331648,
          "sha256": "05c604564f8fbab68593f9afda9e35c8fbfd6e37f268821a09a1a1f8fa9fc400"
        },
        {
          "name": "pellmar-morva-v2.5.0-windows-x64-x86-64-v3.zip.004",
          "size": 7953788,
          "sha256": "6264e164d900dda064d089589d2e1e5ca82cbe58e9083520429edd86c3fc97c1"
        }
      ],
      "notes": {
        "es": "Motor V2.5.0 (base nueva para AMD). La primera vez prepara de nuevo los shaders (unos minutos, una sola vez; la cache de V2.4 se conserva). Sin probar en 8 GB reales; NVIDIA e Intel sin verificar en partida.",
        "en": "Engine V2.5.0 (new AMD base). The first time it prepares the shaders again (a few minutes, once; the V2.4 cache is kept). Not tested on a real 8 GB card; NVIDIA and Intel not verified in gameplay."
      },
      "reprepare": true,
      "min_launcher": "1.8.0",
      "runtime_files": [
        {
          "path": "SDL3.dll",
          "sha256": "6b16bfa48f0b0276c5b7c431106a67580b2adaa3aae343512b9b4ffa15c86529"
        },
        {
          "path": "D3D12/D3D12Core.dll",
          "sha256": "7077bf74fb7c0731efe9db615432fc2cb10175f9b360c8d5a6d05a5a0a65c6b6"
        },
        {
          "path": "fsr/amd_fidelityfx_framegeneration_dx12.dll",
          "sha256": "2d411c32f24bd9d4368aeec26c01a1cb3524fc52a3a53d00bb6c1741d7e0c24e"
        },
        {
          "path": "fsr/amd_fidelityfx_loader_dx12.dll",
          "sha256": "845b66dcaf8571b17a542b5a73ab800244524e1974f6b8f4d92fe9fa7af88e69"
        },
        {
          "path": "fsr/amd_fidelityfx_upscaler_dx12.dll",
          "sha256": "817d7bd0a608a79093c3b15c5bbe08a236562ada79098195376edde11c667bdc"
        },
        {
          "path": "xess/libxell.dll",
          "sha256": "4851b9489fece97b95120f77d5daef59bf9f79a172a5b60afecbaacf084d8681"
        },
        {
          "path": "xess/libxess.dll",
          "sha256": "fb98055fa07ead2bbaa5c65c2d566e5c30ca760393d232ac242e569b69cbafd6"
        },
        {
          "path": "xess/libxess_fg.dll",
          "sha256": "1504091c61cb52f876312f10a39f666eff0262d7b4eeeecea6d8730c32fd02db"
        }
      ]
    }
  ]
})json";
  return kText;
}

}  // namespace pm
