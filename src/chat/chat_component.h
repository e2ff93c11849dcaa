#pragma once
// "chat": the chat service over the "browser" service.
#include "framework/service_registry.h"

namespace aruv {

class ChatComponent : public framework::Component {
 public:
  std::string name() const override { return "chat"; }
  std::vector<std::string> requires_services() const override { return {"browser"}; }
  std::vector<std::string> provides() const override { return {"chat"}; }
  Status install(const framework::ServiceLookup& services, framework::InstallContext& context) override;
};

}  // namespace aruv
