/*
 * Turns a loaded library into the JSON the extension receives. listing_json reduces the workspace
 * outcome to a status, then walks servers, skills and problems in their stored order, with
 * definition_json and skill_json building the entries. The library and context are only read, so
 * the same snapshot can be listed again.
 */
#include "library/listing.h"

#include "library/locations.h"
#include "library/skills.h"

namespace aruv {

Json definition_json(const McpServerDefinition& def) {
  // "supported" and "reason" come from the same optional: the reason is null exactly when the
  // server is supported.
  Json out = {{"id", def.id},
              {"scope", scope_name(def.scope)},
              {"name", def.name},
              {"transport", transport_name(def.transport)},
              {"summary", def.summary},
              {"detail", def.detail},
              {"fingerprint", def.fingerprint},
              {"supported", !def.reason.has_value()},
              {"reason", def.reason ? Json(*def.reason) : Json(nullptr)},
              {"source", def.source}};
  // Without a known state both keys are left out, rather than sent as null or false.
  if (def.state) {
    out["state"] = *def.state;
    // This is a list of exclusions: a state not named here counts as enabled, so a new state that
    // should block a server must be added.
    out["enabled"] = !(*def.state == "unknown" || *def.state == "needs_approval" || *def.state == "disabled");
  }
  return out;
}

Json skill_json(const SkillDefinition& skill, const LibraryContext& context) {
  return Json{{"id", skill.id},
              {"scope", scope_name(skill.scope)},
              {"name", skill.name},
              {"description", skill.description},
              {"path", display_path(context.style, context.home, skill_text_path(skill, context.style))}};
}

Json listing_json(const AgentLibrary& library, const LibraryContext& context) {
  Json workspace;
  // No workspace given and a refused one are different outcomes; error() is read only after ok()
  // has failed.
  if (!library.workspace) {
    workspace = {{"status", "none"}};
  } else if (library.workspace->ok()) {
    workspace = {{"status", "ok"}};
  } else {
    const Error& error = library.workspace->error();
    workspace = {{"status", "error"}, {"error", {{"code", error_code_name(error.code)}, {"message", error.message}}}};
  }
  Json mcp = Json::array();
  for (const auto& def : library.servers) mcp.push_back(definition_json(def));
  Json skills = Json::array();
  for (const auto& skill : library.skills) skills.push_back(skill_json(skill, context));
  Json problems = Json::array();
  for (const auto& problem : library.problems) {
    problems.push_back(
        {{"scope", problem.scope}, {"kind", problem.kind}, {"path", problem.path}, {"message", problem.message}});
  }
  return Json{{"agent", agent_name(library.agent)},
              {"workspace", std::move(workspace)},
              {"sources", library.sources},
              {"mcp", std::move(mcp)},
              {"skills", std::move(skills)},
              {"problems", std::move(problems)}};
}

}  // namespace aruv
