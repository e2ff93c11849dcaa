#include "platform/config_files.h"

#include <windows.h>

#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/path_text.h"
#include "platform/program_files.h"
#include "platform/win32/text.h"
#include "platform/win32/unique_handle.h"

namespace aruv::platform {

namespace {

// Reparse points that stand for another name; other kinds (cloud placeholders) are ordinary files.
bool is_name_surrogate(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT);
}

bool is_missing_error(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

constexpr std::string_view kSeparators = "\\/";

// The folders `parts` names below `root`, the first `count` of them, each opened without
// following a reparse point and held open without delete sharing, so that none can be renamed
// or replaced by a link until the handles are closed.
class HeldFolders {
 public:
  enum class Outcome { Ok, Missing, Failed };

  HeldFolders(const std::string& root, const std::vector<std::string>& parts, size_t count) {
    std::wstring at = widen(root);
    for (size_t i = 0; i < count && outcome_ == Outcome::Ok; ++i) {
      if (!at.empty() && at.back() != L'\\' && at.back() != L'/') at += L'\\';
      at += widen(parts[i]);
      HANDLE h = CreateFileW(at.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        outcome_ = is_missing_error(GetLastError()) ? Outcome::Missing : Outcome::Failed;
        break;
      }
      handles_.emplace_back(h);
      FILE_ATTRIBUTE_TAG_INFO info{};
      if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info) ||
          is_name_surrogate(info.FileAttributes, info.ReparseTag)) {
        outcome_ = Outcome::Failed;
      } else if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        outcome_ = Outcome::Missing;
      }
    }
  }
  HeldFolders(const HeldFolders&) = delete;
  HeldFolders& operator=(const HeldFolders&) = delete;

  Outcome outcome() const { return outcome_; }

 private:
  std::vector<UniqueHandle> handles_;
  Outcome outcome_ = Outcome::Ok;
};

}  // namespace

BoundedRead read_bounded_file(const std::string& path, size_t max_bytes, bool follow_links) {
  BoundedRead out;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  UniqueHandle h(CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, flags, nullptr));
  if (!h.valid()) {
    if (is_missing_error(GetLastError())) out.status = BoundedRead::Status::Missing;
    return out;
  }
  FILE_ATTRIBUTE_TAG_INFO info{};
  const bool regular = GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &info, sizeof info) &&
                       !(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                       !is_name_surrogate(info.FileAttributes, info.ReparseTag) && GetFileType(h.get()) == FILE_TYPE_DISK;
  std::string data;
  bool failed = !regular;
  char buffer[65536];
  while (!failed && data.size() <= max_bytes) {
    DWORD got = 0;
    if (!ReadFile(h.get(), buffer, sizeof buffer, &got, nullptr)) {
      failed = true;
      break;
    }
    if (got == 0) break;
    data.append(buffer, got);
  }
  if (failed || data.size() > max_bytes) return out;
  out.status = BoundedRead::Status::Ok;
  out.bytes = std::move(data);
  return out;
}

BoundedRead read_bounded_file_below(const std::string& root, const std::string& path, size_t max_bytes) {
  auto parts = parts_below(root, path, kSeparators);
  if (!parts || parts->empty()) return {};
  HeldFolders held(root, *parts, parts->size() - 1);
  if (held.outcome() == HeldFolders::Outcome::Missing) return BoundedRead{BoundedRead::Status::Missing, {}};
  if (held.outcome() == HeldFolders::Outcome::Failed) return {};
  return read_bounded_file(path, max_bytes, false);
}

bool global_config_links_allowed() { return false; }

FolderListing list_folder(const std::string& path) {
  FolderListing out;
  std::wstring pattern = widen(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (is_missing_error(code) || code == ERROR_DIRECTORY) out.status = FolderListing::Status::Missing;
    return out;
  }
  do {
    std::wstring_view wide = data.cFileName;
    if (wide == L"." || wide == L"..") continue;
    FolderEntry item;
    item.name_valid = narrow_strict(wide, item.name);
    if (!item.name_valid) item.name = narrow(wide);
    item.hidden = (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) || (!wide.empty() && wide[0] == L'.');
    item.is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    item.is_file = !item.is_folder && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (!item.is_folder && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      // A link to a file: what it points at decides.
      DWORD target = GetFileAttributesW((widen(path) + L"\\" + std::wstring(wide)).c_str());
      item.is_file = target != INVALID_FILE_ATTRIBUTES && !(target & FILE_ATTRIBUTE_DIRECTORY);
    }
    out.entries.push_back(std::move(item));
  } while (FindNextFileW(find, &data));
  const DWORD code = GetLastError();
  FindClose(find);
  if (code != ERROR_NO_MORE_FILES) {
    out.entries.clear();
    return out;
  }
  out.status = FolderListing::Status::Ok;
  return out;
}

FolderListing list_folder_below(const std::string& root, const std::string& path) {
  auto parts = parts_below(root, path, kSeparators);
  if (!parts) return {};
  HeldFolders held(root, *parts, parts->size());
  if (held.outcome() == HeldFolders::Outcome::Missing) return FolderListing{FolderListing::Status::Missing, {}};
  if (held.outcome() == HeldFolders::Outcome::Failed) return {};
  return list_folder(path);
}

std::optional<std::string> home_folder() {
  if (auto value = env_var("USERPROFILE"); value && *value && !(*value)->empty()) return **value;
  if (auto value = env_var("HOME"); value && *value && !(*value)->empty()) return **value;
  return temp_dir();
}

}  // namespace aruv::platform
