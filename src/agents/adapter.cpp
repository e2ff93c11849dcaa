/*
 * Builds the JSON description of one agent from its adapter's answers; models are asked for even
 * when available is false.
 */
#include "agents/adapter.h"

namespace aruv {

Json agent_capability(const AgentAdapter& adapter, bool available, ProcessPool& pool) {
  Json models = Json::array();
  for (const auto& model : adapter.models(pool)) {
    models.push_back({{"id", model.id},
                      {"efforts", model.efforts},
                      {"effort", model.default_effort ? Json(*model.default_effort) : Json(nullptr)}});
  }
  Json capability = {{"name", adapter.id()},
                     {"label", adapter.label()},
                     {"models", std::move(models)},
                     {"available", available},
                     {"commands", adapter.commands()}};
  // Written only when true, so a missing key means the agent can do without a workspace folder.
  if (adapter.workspace_only()) capability["workspaceOnly"] = true;
  return capability;
}

}  // namespace aruv
