#pragma once
// Skill folders (a SKILL.md in each entry) and Cursor's command folders (one Markdown file each).
#include <string>

#include "library/snapshot.h"

namespace aruv {

// Appends the folder's skills in name order until the snapshot holds 200.
void scan_skill_folder(AgentLibrary& library, const LibraryContext& context, const std::string& folder,
                       ConfigScope scope);

// Appends the folder's command files in name order; any failure is silent.
void scan_command_folder(AgentLibrary& library, const LibraryContext& context, const std::string& folder,
                         ConfigScope scope);

// The file that holds a skill's text: <folder>/SKILL.md, or the command file itself.
std::string skill_text_path(const SkillDefinition& skill, PathStyle style);

// The skill's text, read as the scan of `library` read it: UTF-8, at most 64 KB, and for a
// workspace skill through no link below the workspace folder.
Result<std::string> read_skill_text(const AgentLibrary& library, const SkillDefinition& skill, PathStyle style);

// Cursor does not load skills whose names hold a dot.
void drop_dotted_skills(AgentLibrary& library);

}  // namespace aruv
