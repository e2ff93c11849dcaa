#pragma once
// "chrome-native": creates the browser bridge over the host's stdout and provides "browser".
#include "framework/service_registry.h"

namespace aruv {

class ChromeNativeComponent : public framework::Component {
 public:
  std::string name() const override { return "chrome-native"; }
  std::vector<std::string> requires_services() const override { return {}; }
  std::vector<std::string> provides() const override { return {"browser"}; }
  Status install(const framework::ServiceLookup& services, framework::InstallContext& context) override;
};

}  // namespace aruv
