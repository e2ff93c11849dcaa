/*
 * Opens folders and derives an identity for them from the file system rather than from the
 * spelling of their path. A FolderHandle keeps the folder open; identity first confirms that it is
 * a real folder, then hands three ways of identifying it to choose_windows_identity as callbacks.
 * The rest checks that a path's root can be opened and counts the process's open handles.
 */
#include "platform/folder_identity.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/win32/text.h"
#include "platform/win32/unique_handle.h"

namespace aruv::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Error system_error(DWORD code) { return Error(os_error_text(code), classify_win32_error(code)); }

// CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. The flag doesn't refuse
// plain files, so callers that need a folder must check the type themselves. Links are followed,
// and full sharing leaves others free to rename or delete the folder.
HANDLE open_directory(const std::string& path, DWORD access) {
  return CreateFileW(widen(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

}  // namespace

// Complete from here on, so the members that may have to destroy it are defined below it.
struct FolderHandle::Impl {
  explicit Impl(HANDLE h) : handle(h) {}
  UniqueHandle handle;
};

FolderHandle::FolderHandle(Impl* impl) : impl_(impl) {}
FolderHandle::FolderHandle(FolderHandle&&) noexcept = default;
FolderHandle& FolderHandle::operator=(FolderHandle&&) noexcept = default;
FolderHandle::~FolderHandle() = default;

Result<FolderHandle> FolderHandle::open(const std::string& path) {
  // The wide call would stop at a NUL and open some other folder than the one named.
  if (path.find('\0') != std::string::npos) return system_error(ERROR_INVALID_NAME);
  HANDLE h = open_directory(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) return system_error(GetLastError());
  return FolderHandle(new Impl(h));
}

// Asks the open handle, not the path, so a rename after open does not change which folder is
// identified.
Result<std::string> FolderHandle::identity() const {
  HANDLE h = impl_->handle.get();
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) {
    // Some file systems only answer the classic query.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return system_error(GetLastError());
    tag.FileAttributes = info.dwFileAttributes;
    // Tag 0 is not a name surrogate, so the link test below looks at the tag only when the first
    // query could supply one.
    tag.ReparseTag = 0;
  }
  bool is_directory = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Not every reparse point is a link: symbolic links and junctions carry a name-surrogate tag,
  // while others, such as cloud storage folders, hold their own contents and are accepted.
  bool is_link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag);
  if (!is_directory || is_link) return Error({}, ErrorCode::NotAFolder);

  WindowsIdentityQueries queries;
  // The callbacks capture the bare handle without owning it, so they must not be used after this
  // FolderHandle is gone.
  queries.file_id = [h] {
    FileIdQuery out;
    FILE_ID_INFO info{};
    if (!GetFileInformationByHandleEx(h, FileIdInfo, &info, sizeof info)) {
      out.error = GetLastError();
      return out;
    }
    out.volume_serial = info.VolumeSerialNumber;
    static_assert(sizeof info.FileId.Identifier == 16);
    std::memcpy(out.file_id.data(), info.FileId.Identifier, 16);
    return out;
  };
  // The older form of identity: a 32-bit volume serial and a 64-bit file index in two halves,
  // against the 128-bit identifier above.
  queries.legacy_index = [h] {
    LegacyIndexQuery out;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
      out.error = GetLastError();
      return out;
    }
    out.volume_serial = info.dwVolumeSerialNumber;
    out.index_high = info.nFileIndexHigh;
    out.index_low = info.nFileIndexLow;
    return out;
  };
  queries.final_path = [h] {
    FinalPathQuery out;
    std::vector<wchar_t> buffer(512);
    for (;;) {
      DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      if (n == 0) {
        out.error = GetLastError();
        // A failure must not carry code 0, which would look like success.
        if (out.error == 0) out.error = ERROR_GEN_FAILURE;
        return out;
      }
      // Too small: n is the size needed, terminator included.
      if (n >= buffer.size()) {
        // A path of 600 characters returns 601 for the 512 buffer; the retry with 602 returns 600,
        // which is below the size and ends the loop. The loop also copes with a path that grows
        // between calls.
        buffer.resize(n + 1);
        continue;
      }
      out.path.assign(buffer.begin(), buffer.begin() + n);
      return out;
    }
  };
  queries.error = [](uint32_t code) { return system_error(code); };
  return choose_windows_identity(queries);
}

// Gives 0 when the system can't tell, a count that a caller should read as unknown.
size_t open_handle_count() {
  DWORD count = 0;
  return GetProcessHandleCount(GetCurrentProcess(), &count) ? count : 0;
}

// Opens only the root of the path, asking for no more than its attributes, so the folders below it
// need not exist.
Status check_folder_root(const std::string& path) {
  auto root = windows_path_root(path);
  if (!root) return make_error("An absolute folder path is required");
  UniqueHandle h(open_directory(*root, FILE_READ_ATTRIBUTES));
  if (!h.valid()) return system_error(GetLastError());
  return {};
}

}  // namespace aruv::platform
