/*
 * Keeps components and installs each one once the services it requires exist. add() refuses
 * duplicate names and services, stores the component and calls activate(), which goes on
 * installing until nothing more is ready. services_ and the active_ order change only after an
 * install has succeeded and matched its declaration. Destruction walks active_ backwards, so a
 * component goes before those it relied on.
 */
#include "service_registry.h"

#include <algorithm>
#include <set>

namespace framework {

ServiceRegistry::~ServiceRegistry() {
  while (!active_.empty()) deactivate(active_.back());
}

aruv::Status ServiceRegistry::add(std::shared_ptr<Component> component) {
  const std::string name = component->name();
  for (const Entry& entry : components_) {
    if (entry.component->name() == name) return aruv::make_error("component " + name + " already installed");
  }
  std::set<std::string> declared;
  for (const std::string& service : component->provides()) {
    // insert() reports false when the component lists the same service twice, so {"a", "a"} is
    // refused even with no other component present.
    bool taken = !declared.insert(service).second;
    for (const Entry& entry : components_) {
      auto other = entry.component->provides();
      taken = taken || std::find(other.begin(), other.end(), service) != other.end();
    }
    if (taken) return aruv::make_error("service " + service + " already declared");
  }
  components_.push_back(Entry{std::move(component), std::nullopt});
  return activate();
}

aruv::Status ServiceRegistry::activate() {
  // The search restarts after each install, since new services may unblock an earlier entry. If A
  // needs "x" and is added first, it waits; adding B, which provides "x", installs B, then A, and
  // active_ becomes B, A.
  for (;;) {
    Entry* ready = nullptr;
    for (Entry& entry : components_) {
      if (entry.activation) continue;
      auto needs = entry.component->requires_services();
      if (std::all_of(needs.begin(), needs.end(), [&](const std::string& s) { return services_.count(s) > 0; })) {
        ready = &entry;
        break;
      }
    }
    // Components still waiting for a service are no error; a later add() looks at them again.
    if (!ready) return {};

    const std::string name = ready->component->name();
    InstallContext context;
    ARUV_TRY(ready->component->install(ServiceLookup(services_), context), "component " + name + " failed");
    auto declared = ready->component->provides();
    std::set<std::string> declared_set(declared.begin(), declared.end());
    // Equal sizes plus membership of each provided name prove the two sets equal, because add()
    // has refused repeated declarations.
    bool same = context.provided().size() == declared.size();
    for (const auto& [service, handle] : context.provided()) same = same && declared_set.count(service) > 0;
    if (!same) return aruv::make_error("component " + name + " provided unexpected services");

    auto provided = context.take();
    for (const auto& [service, handle] : provided) services_.emplace(service, handle);
    ready->activation = std::move(provided);
    active_.push_back(name);
  }
}

void ServiceRegistry::deactivate(const std::string& name) {
  for (Entry& entry : components_) {
    if (!entry.activation || entry.component->name() != name) continue;
    // The registry holds each service both in services_ and in the entry's activation, so both
    // must be dropped to release its share.
    for (const std::string& service : entry.component->provides()) services_.erase(service);
    entry.activation.reset();
    break;
  }
  active_.erase(std::remove(active_.begin(), active_.end(), name), active_.end());
}

}  // namespace framework
