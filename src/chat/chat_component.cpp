/*
 * Clears leftover turn files, then wraps the browser service's frame posting in a chat service and
 * offers it as "chat".
 */
#include "chat/chat_component.h"

#include "bridge/browser_bridge.h"
#include "platform/chat_dir.h"
#include "chat/chat_service.h"

namespace aruv {

Status ChatComponent::install(const framework::ServiceLookup& services, framework::InstallContext& context) {
  auto bridge = services.get<BrowserBridge>("browser");
  if (!bridge) return make_error("browser service missing");
  // Done before the service exists: removal goes by name prefix and would also take a live turn's
  // files.
  ChatService::remove_stale_turn_files(chat_dir());
  ChatService::Post post = [bridge](std::string frame, std::optional<FrameJoin> join) {
    if (join) bridge->post_frame(std::move(frame), *join);
    else bridge->post_frame(std::move(frame));
  };
  return context.provide("chat", std::make_shared<ChatService>(std::move(post), pool_));
}

}  // namespace aruv
