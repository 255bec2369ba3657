/*
 * Supplies the built-in catalog as one JSON text held in the program. It gets no special
 * treatment: builtin_engines passes it through parse_catalog, under the same rules as other
 * catalog text. The compiler does not check the JSON, so a slip shows only at run time, and
 * because one bad entry fails the whole document, it would leave the launcher with no built-in
 * engines at all. After an edit, parse the text and confirm that both versions still come out.
 */
#include "releases/catalog.hpp"

// The engine catalog carried inside the launcher. Every digest must be the SHA-256 of the
// published file it names; until the published files' digests are supplied, the values below
// are stand-ins (56 zeros and a number, is_stand_in_digest), and a version holding one is
// refused before anything is downloaded.

namespace pm {

// The part sizes must add up to the entry's zip_size exactly. For v2.4.0 that is 3 x 50331648 +
// 7765748 = 158760692, and for v2.5.0 it is 3 x 50331648 + 7953788 = 158948732. Replacing an
// archive therefore means updating its size, its digest and its parts together, with the part
// names still numbered from .001 in list order.
std::string_view builtin_catalog_text() {
  // The raw literal ends only at its closing delimiter, so quotes and parentheses in the notes
  // need no C++ escaping, and a backslash would reach the JSON reader as written. Each note may
  // have up to 700 characters, an accented letter counting as one when it is a single code point.
  // The first entry has no runtime_files and neither has a channel; both keys may be left out. An
  // empty min_launcher sets no minimum, while "1.8.0" has to parse as a version.
  static constexpr std::string_view kText = R"json({
  "schema": 1,
  "generated": "2026-12-16",
  "engines": [
    {
      "tag": "v2.4.0",
      "name": "PEllmar Morva V2.4.0",
      "published": "2026-12-16",
      "zip_name": "pellmar-morva-v2.4.0-windows-x64-x86-64-v3.zip",
      "zip_sha256": "0000000000000000000000000000000000000000000000000000000000000001",
      "zip_size": 158760692,
      "parts": [
        {
          "name": "pellmar-morva-v2.4.0-windows-x64-x86-64-v3.zip.001",
          "size": 50331648,
          "sha256": "0000000000000000000000000000000000000000000000000000000000000002"
        },
        {
          "name": "pellmar-morva-v2.4.0-windows-x64-x86-64-v3.zip.002",
          "size": 50331648,
          "sha256": "0000000000000000000000000000000000000000000000000000000000000003"
        },
        {
          "name": "pellmar-morva-v2.4.0-windows-x64-x86-64-v3.zip.003",
          "size": 50331648,
          "sha256": "0000000000000000000000000000000000000000000000000000000000000004"
        },
        {
          "name": "pellmar-morva-v2.4.0-windows-x64-x86-64-v3.zip.004",
          "size": 7765748,
          "sha256": "0000000000000000000000000000000000000000000000000000000000000005"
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
      "zip_sha256": "0000000000000000000000000000000000000000000000000000000000000006",
      "zip_size": 158948732,
      "parts": [
        {
          "name": "pellmar-morva-v2.5.0-windows-x64-x86-64-v3.zip.001",
          "size": 50331648,
          "sha256": "0000000000000000000000000000000000000000000000000000000000000007"
        },
        {
          "name": "pellmar-morva-v2.5.0-windows-x64-x86-64-v3.zip.002",
          "size": 50331648,
          "sha256": "0000000000000000000000000000000000000000000000000000000000000008"
        },
        {
          "name": "pellmar-morva-v2.5.0-windows-x64-x86-64-v3.zip.003",
          "size": 50331648,
          "sha256": "0000000000000000000000000000000000000000000000000000000000000009"
        },
        {
          "name": "pellmar-morva-v2.5.0-windows-x64-x86-64-v3.zip.004",
          "size": 7953788,
          "sha256": "000000000000000000000000000000000000000000000000000000000000000a"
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
          "sha256": "000000000000000000000000000000000000000000000000000000000000000b"
        },
        {
          "path": "D3D12/D3D12Core.dll",
          "sha256": "000000000000000000000000000000000000000000000000000000000000000c"
        },
        {
          "path": "fsr/amd_fidelityfx_framegeneration_dx12.dll",
          "sha256": "000000000000000000000000000000000000000000000000000000000000000d"
        },
        {
          "path": "fsr/amd_fidelityfx_loader_dx12.dll",
          "sha256": "000000000000000000000000000000000000000000000000000000000000000e"
        },
        {
          "path": "fsr/amd_fidelityfx_upscaler_dx12.dll",
          "sha256": "000000000000000000000000000000000000000000000000000000000000000f"
        },
        {
          "path": "xess/libxell.dll",
          "sha256": "0000000000000000000000000000000000000000000000000000000000000010"
        },
        {
          "path": "xess/libxess.dll",
          "sha256": "0000000000000000000000000000000000000000000000000000000000000011"
        },
        {
          "path": "xess/libxess_fg.dll",
          "sha256": "0000000000000000000000000000000000000000000000000000000000000012"
        }
      ]
    }
  ]
})json";
  // The view points at static storage, so callers may keep it for the whole run and have nothing
  // to free. No parsing happens here; use builtin_engines for the records, which are parsed once
  // and then reused.
  return kText;
}

}  // namespace pm
