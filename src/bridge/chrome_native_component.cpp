/*
 * Hands the bridge the process-wide stdout output; the bridge's writer thread starts during
 * install.
 */
#include "bridge/chrome_native_component.h"

#include "bridge/browser_bridge.h"

namespace aruv {

Status ChromeNativeComponent::install(const framework::ServiceLookup&, framework::InstallContext& context) {
  return context.provide("browser", std::make_shared<BrowserBridge>(native_stdout()));
}

}  // namespace aruv
