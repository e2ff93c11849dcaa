#include "setup/installer.h"

#include "auth/token.h"
#include "platform/canonical_path.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "setup/host_manifest.h"

namespace aruv {

namespace {

Status ensure_token(const std::string& path, std::vector<std::string>& report) {
  if (platform::path_exists(path)) {
    report.push_back("Kept the existing installation token " + path);
    return {};
  }
  auto token = random_hex();
  if (!token) return std::move(token).take_error();
  auto written = platform::write_file_atomic(path, *token, platform::FileMode::Private, platform::Replace::No);
  if (!written && written.error().code == platform::kFileExists) {
    // Another installer was quicker; its token is as good as ours.
    report.push_back("Kept the existing installation token " + path);
    return {};
  }
  if (!written) return written;
  report.push_back("Created the installation token " + path);
  return {};
}

}  // namespace

Result<std::vector<std::string>> install_host(const SetupOptions& options, const HostLocations& where,
                                              const std::string& source_binary) {
  std::vector<std::string> report;
  auto binary = platform::read_file(source_binary);
  if (!binary) return make_error("Cannot read the host program " + source_binary + " (" + binary.error().message + ")");

  auto base = platform::parent_folder(where.install_dir);
  if (auto s = platform::create_folders(base); !s) return std::move(s).take_error();
  if (auto s = platform::create_private_folder(base, kInstallFolderName); !s) return std::move(s).take_error();

  // Installing from the installed copy itself would only rewrite it with its own bytes.
  auto source_real = platform::canonical_path(source_binary);
  auto target_real = platform::canonical_path(where.binary_path);
  bool same_file = source_real && target_real && *source_real == *target_real;
  if (!same_file) {
    if (auto s = platform::write_file_atomic(where.binary_path, *binary, platform::FileMode::PrivateExecutable); !s) {
      // Windows keeps a running program's file from being replaced.
      return make_error(s.error().message + ". If Chrome is running the host, close Chrome and install again.");
    }
  }
  report.push_back("Installed the host program " + where.binary_path);

  if (auto s = ensure_token(where.token_path, report); !s) return std::move(s).take_error();

  const std::string manifest = manifest_text(options.host_name, where.binary_path, options.extension_id);
  for (const std::string& path : where.manifest_paths) {
    if (auto s = platform::create_folders(platform::parent_folder(path)); !s) return std::move(s).take_error();
    if (auto s = platform::write_file_atomic(path, manifest, platform::FileMode::Private); !s) return std::move(s).take_error();
    report.push_back("Wrote the manifest " + path);
  }
  for (const std::string& key : where.registry_keys) {
    if (auto s = platform::set_user_key_default(key, where.manifest_paths.front()); !s) return std::move(s).take_error();
    report.push_back("Registered HKEY_CURRENT_USER\\" + key);
  }
  report.push_back("Allowed the extension " + extension_origin(options.extension_id));
  return report;
}

Result<std::vector<std::string>> uninstall_host(const SetupOptions& options, const HostLocations& where) {
  std::vector<std::string> report;
  for (const std::string& key : where.registry_keys) {
    if (auto s = platform::delete_user_key(key); !s) return std::move(s).take_error();
    report.push_back("Removed HKEY_CURRENT_USER\\" + key);
  }
  for (const std::string& path : where.manifest_paths) {
    if (auto s = platform::remove_file(path); !s) return std::move(s).take_error();
    report.push_back("Removed the manifest " + path);
  }
  if (auto s = platform::remove_file(where.binary_path); !s) return std::move(s).take_error();
  report.push_back("Removed the host program " + where.binary_path);
  if (options.remove_token) {
    if (auto s = platform::remove_file(where.token_path); !s) return std::move(s).take_error();
    report.push_back("Removed the installation token " + where.token_path);
    platform::remove_empty_folder(where.install_dir);
  } else if (platform::path_exists(where.token_path)) {
    report.push_back("Kept the installation token " + where.token_path + " (--remove-token removes it)");
  }
  return report;
}

}  // namespace aruv
