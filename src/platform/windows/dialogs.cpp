/*
 * Shows message boxes and the file and folder pickers, with `owner_` as their parent window. Both
 * pickers share one routine, which enters a COM apartment, sets up the dialog, shows it and copies
 * out the chosen path. A cancelled picker and a failed one both come back as no path.
 */
#include <windows.h>
// The system headers below build on the types of windows.h.
#include <shobjidl.h>

#include "platform/windows/win_text.hpp"
#include "platform/windows/windows_platform.hpp"

namespace pm::windows {
namespace {

// The pickers are COM objects that need a single-threaded apartment on the calling thread.
class Apartment {
 public:
  // Success includes S_FALSE, for a thread already in such an apartment, and that too must be
  // paired with CoUninitialize. A thread in another kind of apartment gives a failure, which must
  // not be paired.
  Apartment() : ok_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~Apartment() {
    if (ok_) ::CoUninitialize();
  }

 private:
  bool ok_;
};

std::optional<std::filesystem::path> pick(HWND owner, const std::string& title,
                                          const std::vector<FileFilter>& filters, bool folder) {
  // Declared first so that it ends last, after the dialog has been released.
  Apartment apartment;
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog)))) {
    return std::nullopt;
  }
  const std::wstring wide_title = widen(title);
  dialog->SetTitle(wide_title.c_str());
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // Added to the dialog's default options. FOS_FORCEFILESYSTEM limits the choice to items that
  // have a file system path, which SIGDN_FILESYSPATH needs below.
  options |=
      FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | (folder ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST);
  dialog->SetOptions(options);
  std::vector<std::wstring> names, patterns;
  for (const auto& filter : filters) {
    // Extensions come without a dot: "zip" and "jar" give "*.zip;*.jar".
    std::wstring pattern;
    for (const auto& extension : filter.extensions) {
      if (!pattern.empty()) pattern += L";";
      pattern += L"*." + widen(extension);
    }
    names.push_back(widen(filter.name));
    patterns.push_back(pattern);
  }
  // The specs point into the strings of `names` and `patterns`, so they are built only once both
  // vectors have stopped growing.
  std::vector<COMDLG_FILTERSPEC> specs;
  for (std::size_t i = 0; i < names.size(); ++i) {
    specs.push_back({names[i].c_str(), patterns[i].c_str()});
  }
  if (!folder && !specs.empty())
    dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
  std::optional<std::filesystem::path> chosen;
  // Show also reports a cancel as a failure code, leaving `chosen` empty.
  if (SUCCEEDED(dialog->Show(owner))) {
    IShellItem* item = nullptr;
    if (SUCCEEDED(dialog->GetResult(&item))) {
      // The shell allocates this string; CoTaskMemFree releases it and accepts null.
      wchar_t* path = nullptr;
      if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path != nullptr) {
        chosen = std::filesystem::path(path);
      }
      ::CoTaskMemFree(path);
      item->Release();
    }
  }
  dialog->Release();
  return chosen;
}

}  // namespace

// True only for Yes; a box that could not be shown returns 0 and so counts as no.
bool WinDialogs::ask(const std::string& title, const std::string& message) {
  return ::MessageBoxW(static_cast<HWND>(owner_), widen(message).c_str(), widen(title).c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES;
}

void WinDialogs::message(const std::string& title, const std::string& message, MessageKind kind) {
  const UINT icon = kind == MessageKind::Error     ? MB_ICONERROR
                    : kind == MessageKind::Warning ? MB_ICONWARNING
                                                   : MB_ICONINFORMATION;
  ::MessageBoxW(static_cast<HWND>(owner_), widen(message).c_str(), widen(title).c_str(),
                MB_OK | icon | MB_SETFOREGROUND);
}

std::optional<std::filesystem::path> WinDialogs::pick_file(const std::string& title,
                                                           const std::vector<FileFilter>& filters) {
  return pick(static_cast<HWND>(owner_), title, filters, false);
}

std::optional<std::filesystem::path> WinDialogs::pick_folder(const std::string& title) {
  return pick(static_cast<HWND>(owner_), title, {}, true);
}

}  // namespace pm::windows
