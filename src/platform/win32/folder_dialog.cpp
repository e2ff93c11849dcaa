/*
 * Shows the system's folder picker and turns its outcome into a chosen path, a cancellation or an
 * error text. The outer function opens a COM apartment on the calling thread, runs the dialog in
 * it and closes it again.
 */
#include "platform/folder_dialog.h"

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include "platform/win32/text.h"

namespace aruv::platform {

namespace {

Error failed_hresult(HRESULT hr) {
  auto code = static_cast<uint32_t>(hr);
  if (auto win32 = win32_error_of_hresult(code)) {
    return Error(os_error_text(*win32), classify_win32_error(*win32));
  } else {
    // Not a Win32 error: the system's text for the HRESULT itself is the whole message.
    char hex[16];
    snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(code));
    std::string text = os_error_text(code);
    // The text's own " (os error ...)" ending is cut off, so the code appears once, in
    // hexadecimal.
    text = text.substr(0, text.rfind(" (os error ")) + " (HRESULT " + hex + ")";
    return make_error(text);
  }
}

template <typename T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
};

// The dialog inside a joined apartment: the chosen path, cancelled, or the failing HRESULT.
FolderChoice run_dialog() {
  ComPtr<IFileOpenDialog> dialog;
  HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p));
  if (FAILED(hr)) return FolderChoice::failed(failed_hresult(hr));
  FILEOPENDIALOGOPTIONS options = 0;
  hr = dialog.p->GetOptions(&options);
  if (FAILED(hr)) return FolderChoice::failed(failed_hresult(hr));
  // Added to the options already set, so the dialog's defaults stay.
  hr = dialog.p->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR);
  if (FAILED(hr)) return FolderChoice::failed(failed_hresult(hr));
  hr = dialog.p->Show(nullptr);
  // Cancelling arrives as a failure code, so it must be tested before the general failure check.
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return FolderChoice::cancelled();
  if (FAILED(hr)) return FolderChoice::failed(failed_hresult(hr));
  ComPtr<IShellItem> item;
  hr = dialog.p->GetResult(&item.p);
  if (FAILED(hr)) return FolderChoice::failed(failed_hresult(hr));
  PWSTR name = nullptr;
  hr = item.p->GetDisplayName(SIGDN_FILESYSPATH, &name);
  if (FAILED(hr)) return FolderChoice::failed(failed_hresult(hr));
  std::string path = narrow(name);
  // The shell allocated the name for us; it is freed once its text is copied.
  CoTaskMemFree(name);
  return FolderChoice::chosen(std::move(path));
}

}  // namespace

FolderChoice show_system_folder_dialog() {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(hr)) return FolderChoice::failed(failed_hresult(hr));
  // A function of its own, so its COM pointers are released before the apartment closes.
  FolderChoice result = run_dialog();
  CoUninitialize();
  return result;
}

}  // namespace aruv::platform
