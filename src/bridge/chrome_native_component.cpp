/*
 * Provides a browser bridge over the process's stdout; a writer thread that cannot start fails the
 * install.
 */
#include "bridge/chrome_native_component.h"

#include "bridge/browser_bridge.h"

namespace aruv {

Status ChromeNativeComponent::install(const framework::ServiceLookup&, framework::InstallContext& context) {
  ARUV_ASSIGN_OR_RETURN(auto bridge, BrowserBridge::start(native_stdout()));
  return context.provide("browser", std::move(bridge));
}

}  // namespace aruv
