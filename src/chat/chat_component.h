#pragma once
// "chat": the chat service over the "browser" service, with the host's process pool.
#include "framework/service_registry.h"

namespace aruv {

class ProcessPool;

class ChatComponent : public framework::Component {
 public:
  // `pool` outlives the service.
  explicit ChatComponent(ProcessPool& pool) : pool_(pool) {}
  std::string name() const override { return "chat"; }
  std::vector<std::string> requires_services() const override { return {"browser"}; }
  std::vector<std::string> provides() const override { return {"chat"}; }
  Status install(const framework::ServiceLookup& services, framework::InstallContext& context) override;

 private:
  ProcessPool& pool_;
};

}  // namespace aruv
