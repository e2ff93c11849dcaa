/*
 * Clears leftover turn files before the chat service exists, so none of its own turns can lose a
 * file to the sweep.
 */
#include "chat/chat_component.h"

#include "bridge/browser_bridge.h"
#include "platform/chat_dir.h"
#include "chat/chat_service.h"

namespace aruv {

Status ChatComponent::install(const framework::ServiceLookup& services, framework::InstallContext& context) {
  auto bridge = services.get<BrowserBridge>("browser");
  if (!bridge) return make_error("browser service missing");
  ChatService::remove_stale_turn_files(chat_dir());
  // The lambda's shared pointer keeps the bridge alive while the service can post.
  return context.provide("chat", std::make_shared<ChatService>(
                                      [bridge](std::string frame) { bridge->post_frame(std::move(frame)); }, pool_));
}

}  // namespace aruv
