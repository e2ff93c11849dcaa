/*
 * Puts the host program, its token, the manifests and the registry keys in place, and takes them
 * away again. install_host checks the folders first, then writes the program, the token, the
 * manifests and last the keys, so a browser is not pointed at a program that is still to come.
 * uninstall_host starts from the keys and manifests, so browsers lose the way to the host before
 * its program goes. Both return report lines for the user, stop at the first step whose error they
 * pass on without undoing earlier ones, and with dry_run only describe the work.
 */
#include "setup/installer.h"

#include "auth/token.h"
#include "platform/canonical_path.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "setup/host_manifest.h"
#include "setup/place_trust.h"

namespace aruv {

namespace {

// The token is read by every host and relay: a link there could hand them another file, and a
// dangling one would make "kept" a lie.
Status ensure_token(const std::string& path, std::vector<std::string>& report) {
  // The checks run in order: a link is refused first, then anything that is not a plain file, then
  // a file of another user. Only a file that passes all three is kept, and its content is not
  // looked at here.
  auto facts = platform::path_facts(path);
  if (!facts) return make_error("Cannot look at the installation token " + path + " (" + facts.error().message + ")");
  if (facts->kind == platform::PathFacts::Kind::Link) return token_link_error(path);
  if (facts->kind != platform::PathFacts::Kind::Missing) {
    if (facts->kind != platform::PathFacts::Kind::File) {
      return make_error("The installation token " + path + " is not a file. Remove it, then install again.");
    }
    if (!facts->ours) {
      return make_error("The installation token " + path +
                        " belongs to another user. Remove it (as that user or an administrator), then install again.");
    }
    report.push_back("Kept the existing installation token " + path);
    // A kept token that others could open is closed to them but not replaced, so hosts and relays
    // that already use it go on working.
    if (facts->open_to_others) {
      ARUV_TRY(platform::make_private(path));
      report.push_back("Made the installation token private: others could read or write it");
    }
    return {};
  }
  auto token = random_hex();
  ARUV_TRY(token);
  // Replace::No covers the gap between the look above and this write: a token that appeared
  // meanwhile is left as it is and reported as FileExists.
  auto written = platform::write_file_atomic(path, *token, platform::FileMode::Private, platform::Replace::No);
  if (!written && written.error().code == ErrorCode::FileExists) {
    // Another installer was quicker; its token is as good as ours.
    report.push_back("Kept the existing installation token " + path);
    return {};
  }
  ARUV_TRY(written);
  report.push_back("Created the installation token " + path);
  return {};
}

// Chrome runs what the manifest names as this user: nothing on the way to the program or to a
// manifest may be open to another user's changes.
Status refuse_untrusted(const std::string& path, const std::string& what) {
  // There are three outcomes: the check itself fails and its error is passed on, it finds no
  // problem, or it names one along with the fix that goes into the message. Only the second lets
  // the installation continue.
  auto problem = untrusted_place(path, system_trust_view());
  ARUV_TRY(problem);
  if (!*problem) return {};
  return make_error("Cannot install " + what + " " + path + ": " + (*problem)->text +
                    ", so another user could make Chrome run their program as you. " + (*problem)->fix +
                    ", then install again.");
}

}  // namespace

Error token_link_error(const std::string& path) {
  return make_error("The installation token " + path +
                    " is a link, and the host reads only a file of its own there. Delete the link, then run install; "
                    "it creates a new token.");
}

Result<std::vector<std::string>> install_host(const SetupOptions& options, const HostLocations& where,
                                              const std::string& source_binary) {
  std::vector<std::string> report;
  // A dry run returns before the source program is read or anything is created, so an unreadable
  // source does not show up in it.
  if (options.dry_run) {
    ARUV_TRY(refuse_untrusted(platform::parent_folder(where.install_dir), "the host program into"));
    report.push_back("Would install the host program " + where.binary_path);
    if (!platform::path_exists(where.token_path)) report.push_back("Would create the installation token " + where.token_path);
    for (const std::string& path : where.manifest_paths) report.push_back("Would write the manifest " + path);
    for (const std::string& key : where.registry_keys) report.push_back("Would register HKEY_CURRENT_USER\\" + key);
    return report;
  }
  // The whole program is read into memory first, so an unreadable source ends the installation
  // before any folder is made.
  auto binary = platform::read_file(source_binary);
  if (!binary) return make_error("Cannot read the host program " + source_binary + " (" + binary.error().message + ")");

  // Refused before anything is written: the install folder's way and every manifest's.
  auto base = platform::parent_folder(where.install_dir);
  ARUV_TRY(refuse_untrusted(base, "the host program into"));
  for (const std::string& path : where.manifest_paths) {
    ARUV_TRY(refuse_untrusted(platform::parent_folder(path), "the manifest into"));
  }

  // An existing folder of ours is made private; one of another user's, or a link, is refused.
  ARUV_TRY(platform::create_folders(base));
  // The install folder has to be private before the program and the token are written into it.
  ARUV_TRY(platform::create_private_folder(base, kInstallFolderName));
  const std::string chat = platform::join_path(where.install_dir, kChatFolderName);
  // The chat folder is not created here; only one that is already there is brought under the same
  // rule as the install folder.
  if (auto facts = platform::path_facts(chat); facts && facts->kind != platform::PathFacts::Kind::Missing) {
    const std::string relative = std::string(kInstallFolderName) + "/" + kChatFolderName;
    ARUV_TRY(platform::create_private_folder(base, relative));
  }

  // Installing from the installed copy itself would only rewrite it with its own bytes.
  auto source_real = platform::canonical_path(source_binary);
  // If either path cannot be resolved, same_file stays false and the program is written. Skipping
  // the write matters on Windows, where a program running from the installed copy could not
  // replace its own file.
  auto target_real = platform::canonical_path(where.binary_path);
  bool same_file = source_real && target_real && *source_real == *target_real;
  if (!same_file) {
    if (auto s = platform::write_file_atomic(where.binary_path, *binary, platform::FileMode::PrivateExecutable); !s) {
      // Windows keeps a running program's file from being replaced.
      return make_error(s.error().message + ". If Chrome is running the host, close Chrome and install again.");
    }
  }
  report.push_back("Installed the host program " + where.binary_path);

  ARUV_TRY(ensure_token(where.token_path, report));

  // Every browser gets the same text, which names the installed copy and not source_binary, so the
  // source can be moved or deleted afterwards.
  const std::string manifest = manifest_text(options.host_name, where.binary_path, options.extension_id);
  for (const std::string& path : where.manifest_paths) {
    ARUV_TRY(platform::create_folders(platform::parent_folder(path)));
    ARUV_TRY(platform::write_file_atomic(path, manifest, platform::FileMode::Private));
    report.push_back("Wrote the manifest " + path);
  }
  // host_locations adds a manifest path before any key, so front() has an element whenever this
  // loop runs, and the file it names was written just above.
  for (const std::string& key : where.registry_keys) {
    ARUV_TRY(platform::set_user_key_default(key, where.manifest_paths.front()));
    report.push_back("Registered HKEY_CURRENT_USER\\" + key);
  }
  report.push_back("Allowed the extension " + extension_origin(options.extension_id));
  return report;
}

Result<std::vector<std::string>> uninstall_host(const SetupOptions& options, const HostLocations& where) {
  std::vector<std::string> report;
  const std::string chat = platform::join_path(where.install_dir, kChatFolderName);
  if (options.dry_run) {
    for (const std::string& key : where.registry_keys) {
      // Here a key that cannot be read is passed over like an absent one, while the real removal
      // below stops with the error.
      if (auto present = platform::user_key_default(key); present && *present) {
        report.push_back("Would remove HKEY_CURRENT_USER\\" + key);
      }
    }
    for (const std::string& path : where.manifest_paths) {
      if (platform::path_exists(path)) report.push_back("Would remove the manifest " + path);
    }
    if (platform::path_exists(where.binary_path)) report.push_back("Would remove the host program " + where.binary_path);
    if (platform::path_exists(chat)) report.push_back("Would remove the chat folder " + chat);
    if (options.remove_token && platform::path_exists(where.token_path)) {
      report.push_back("Would remove the installation token " + where.token_path);
    }
    return report;
  }
  for (const std::string& key : where.registry_keys) {
    // The value is read before the key is deleted, because afterwards nothing would tell whether
    // there was something to report. The deletion runs either way.
    auto present = platform::user_key_default(key);
    ARUV_TRY(present);
    ARUV_TRY(platform::delete_user_key(key));
    if (*present) report.push_back("Removed HKEY_CURRENT_USER\\" + key);
  }
  // A file that was already gone adds no line and is no error, so uninstalling twice, or for
  // browsers that never had a manifest, works.
  auto remove = [&](const std::string& path, const std::string& what) -> Status {
    auto removed = platform::remove_existing_file(path);
    ARUV_TRY(removed);
    if (*removed) report.push_back("Removed " + what + " " + path);
    return {};
  };
  for (const std::string& path : where.manifest_paths) {
    ARUV_TRY(remove(path, "the manifest"));
    // With registry keys the manifest lies in the install folder, which still holds other files
    // and is dealt with at the end.
    if (where.registry_keys.empty()) {
      // A browser's folders that install made for it and that hold nothing now
      // (NativeMessagingHosts, the browser's own, Brave's vendor folder).
      std::string folder = platform::parent_folder(path);
      // The walk goes upwards because removing a folder can leave its parent empty. For
      // BraveSoftware/Brave-Browser the three levels are NativeMessagingHosts, Brave-Browser and
      // BraveSoftware.
      for (int level = 0; level < 3; ++level, folder = platform::parent_folder(folder)) {
        if (platform::path_exists(folder) && platform::folder_names(folder) && platform::folder_names(folder)->empty()) {
          platform::remove_empty_folder(folder);
        } else {
          // The first folder that is missing, cannot be listed or still holds something ends the
          // walk, so a browser profile in use keeps its folders.
          break;
        }
      }
    }
  }
  ARUV_TRY(remove(where.binary_path, "the host program"));
  // The hosts' working folder: their chat configuration and whatever agents left there.
  if (auto facts = platform::path_facts(chat); facts && facts->kind == platform::PathFacts::Kind::Folder) {
    // Only a real folder is removed with its contents; a link of that name is left alone.
    ARUV_TRY(platform::remove_path(chat));
    report.push_back("Removed the chat folder " + chat);
  }
  if (options.remove_token) {
    ARUV_TRY(remove(where.token_path, "the installation token"));
    // This comes last, since the folder can be empty only once the program, the chat folder and
    // the token are gone. The result is not checked, so a folder that stays does not fail the
    // uninstall.
    platform::remove_empty_folder(where.install_dir);
  } else if (auto facts = platform::path_facts(where.token_path);
             facts && facts->kind != platform::PathFacts::Kind::Missing) {
    report.push_back("Kept the installation token " + where.token_path + " (--remove-token removes it)");
  }
  return report;
}

}  // namespace aruv
