/*
 * Turns one adapter's identity, models and commands into the JSON object sent to the extension,
 * asking the adapter for its models on each call.
 */
#include "agents/adapter.h"

namespace aruv {

Json agent_capability(const AgentAdapter& adapter, bool available, ProcessPool& pool) {
  Json models = Json::array();
  // Read on every request, so a list that appeared since the last one is shown.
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
  if (adapter.workspace_only()) capability["workspaceOnly"] = true;
  // The local models array has been moved into the object by now, so emptiness is read from
  // capability. An unavailable agent gets no note.
  if (available && capability["models"].empty() && !adapter.no_models_note().empty())
    capability["modelsNote"] = adapter.no_models_note();
  return capability;
}

}  // namespace aruv
