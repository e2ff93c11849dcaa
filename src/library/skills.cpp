/*
 * Fills library.skills from folders on disk and reads a skill's text again later. Both scans list
 * a folder, sort it, filter the names, skip ids already taken and append what they can read. They
 * share one vector, so the kMaxSkills limit and the ids span all calls, and the order of the calls
 * decides which of two equal ids stays. A failed read adds no skill, which leaves its id free for
 * a later folder.
 */
#include "library/skills.h"

#include <algorithm>

#include "library/config_text.h"
#include "library/front_matter.h"
#include "library/locations.h"
#include "platform/config_files.h"
#include "util/text.h"

namespace aruv {

namespace {

constexpr size_t kMaxSkillNameBytes = 64;

// The first character must be a letter or digit, which rules out "." and "..", and no separator
// passes, so the joined path stays an entry of the scanned folder.
bool is_skill_name(const std::string& name) {
  if (name.empty() || name.size() > kMaxSkillNameBytes || !is_ascii_alnum(name[0])) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return is_ascii_alnum(c) || c == '.' || c == '_' || c == '-'; });
}

// Takes the name without ".md". Dots are refused, so "a.b.md" is no command, but unlike a skill
// folder's name it may start with "_" or "-".
bool is_command_name(const std::string& name) {
  if (name.empty() || name.size() > kMaxSkillNameBytes) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return is_ascii_alnum(c) || c == '_' || c == '-'; });
}

// A workspace's skill folders are reached through no link, like its files.
Result<std::vector<platform::FolderEntry>> list_scoped_folder(const AgentLibrary& library, ConfigScope scope, const std::string& folder) {
  if (auto root = link_free_root(library, scope)) return platform::list_folder_below(*root, folder);
  return platform::list_folder(folder);
}

// Sorting by bytes ("B" before "a") makes the outcome independent of the order the system lists
// entries in, which matters once the limit cuts a folder short.
std::vector<platform::FolderEntry> sorted(std::vector<platform::FolderEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return entries;
}

}  // namespace

void scan_skill_folder(AgentLibrary& library, const LibraryContext& context, const std::string& folder,
                       ConfigScope scope) {
  auto listing = list_scoped_folder(library, scope, folder);
  if (!listing.ok()) {
    // A folder that does not exist is the normal case of having no skills, so only other failures
    // become problems.
    if (listing.error().code != ErrorCode::NotFound) {
      library.add_problem(scope, "skills", display_path(context.style, context.home, folder),
                          "Cannot read the skills directory.");
    }
    return;
  }
  for (const auto& entry : sorted(std::move(listing).value())) {
    if (library.skills.size() >= kMaxSkills) return;
    if (!entry.name_valid || !is_skill_name(entry.name) || entry.hidden || !entry.is_folder) continue;
    std::string id = std::string(scope_name(scope)) + ":" + entry.name;
    // The id holds the scope, so "global:review" and "workspace:review" can both stay, while a
    // second "review" in the same scope is skipped before its file is read.
    if (library.has_skill(id)) continue;
    const std::string path = join_styled(context.style, folder, entry.name);
    const std::string file = join_styled(context.style, path, "SKILL.md");
    Result<std::string> text = read_scoped_text(library, scope, file, kMaxSkillFileBytes);
    if (!text.ok()) {
      if (text.error().code != ErrorCode::NotFound) {
        library.add_problem(scope, "skills", display_path(context.style, context.home, file),
                            "Cannot read SKILL.md. It must be a UTF-8 file of at most 64 KB.");
      }
      continue;
    }
    library.skills.push_back(SkillDefinition{entry.name, std::move(id), path, skill_description(*text), scope, false});
  }
}

void scan_command_folder(AgentLibrary& library, const LibraryContext& context, const std::string& folder,
                         ConfigScope scope) {
  auto listing = list_scoped_folder(library, scope, folder);
  if (!listing.ok()) return;
  for (const auto& entry : sorted(std::move(listing).value())) {
    if (library.skills.size() >= kMaxSkills) return;
    // The length test comes first because size() - 3 would wrap around for a shorter name. A bare
    // ".md" passes here and fails is_command_name as an empty name.
    if (!entry.name_valid || entry.name.size() < 3 || entry.name.compare(entry.name.size() - 3, 3, ".md") != 0) continue;
    std::string name = entry.name.substr(0, entry.name.size() - 3);
    if (!is_command_name(name)) continue;
    std::string id = std::string(scope_name(scope)) + ":" + name;
    // Commands and skill folders share ids, so a command gives way to a skill of the same name and
    // scope scanned before it.
    if (library.has_skill(id)) continue;
    const std::string path = join_styled(context.style, folder, entry.name);
    Result<std::string> text = read_scoped_text(library, scope, path, kMaxSkillFileBytes);
    if (!text.ok()) continue;
    std::string description = skill_description(*text);
    if (description.empty()) description = first_text_line(*text);
    library.skills.push_back(SkillDefinition{std::move(name), std::move(id), path, std::move(description), scope, true});
  }
}

std::string skill_text_path(const SkillDefinition& skill, PathStyle style) {
  return skill.is_command ? skill.path : join_styled(style, skill.path, "SKILL.md");
}

Result<std::string> read_skill_text(const AgentLibrary& library, const SkillDefinition& skill, PathStyle style) {
  return read_scoped_text(library, skill.scope, skill_text_path(skill, style), kMaxSkillFileBytes);
}

// Dotted skills count towards kMaxSkills until they are removed here, so they can keep later
// entries out of a scan that ran before.
void drop_dotted_skills(AgentLibrary& library) {
  std::erase_if(library.skills, [](const SkillDefinition& skill) { return skill.name.find('.') != std::string::npos; });
}

}  // namespace aruv
