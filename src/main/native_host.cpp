#include "main/native_host.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "agents/adapter_registry.h"
#include "auth/token.h"
#include "bridge/browser_bridge.h"
#include "bridge/chrome_native_component.h"
#include "chat/chat_component.h"
#include "chat/chat_service.h"
#include "endpoint/agent_endpoint.h"
#include "endpoint/port.h"
#include "framework/service_registry.h"
#include "library/requests.h"
#include "main/dispatch.h"
#include "main/run_mode.h"
#include "util/version.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/stdio.h"
#include "platform/log.h"
#include "supervise/process_pool.h"
#include "workspace/picker.h"

namespace aruv {
namespace {

struct StartupResources {
  TokenHolder token;
  platform::Listener listener;
};

// Token, port and listener, in this order: the first failure is the one reported.
Result<StartupResources> acquire_startup_resources() {
  auto token = read_installation_token();
  ARUV_TRY(token);
  auto port = parse_port();
  ARUV_TRY(port);
  auto listener = platform::Listener::bind_loopback(*port);
  if (!listener) {
    return make_error("Cannot bind 127.0.0.1:" + std::to_string(*port) +
                      ". Another Chrome profile may already be connected. " + listener.error().message,
                      ErrorCode::PortTaken);
  }
  return StartupResources{std::make_shared<const InstallationToken>(std::move(token).value()),
                          std::move(listener).value()};
}

// How long each step of the shutdown may wait for threads to end.
constexpr std::chrono::milliseconds kShutdownWait{2000};

int fail(const std::string& message) {
  log_line(message);
  return 1;
}

}  // namespace

int run_native_host() {
  platform::tune_allocator();
  auto resources = acquire_startup_resources();
  if (!resources) {
    const Error& error = resources.error();
    auto written = native_stdout().write_frame(Json{{"message", error.message}, {"type", "error"}});
    // The frame is the report: Chrome shows it and never reads the exit code.
    return written ? 0 : fail(written.error().message);
  }

  // Declared first: the services that run helper processes in it end before it does.
  ProcessPool pool;
  auto registry = std::make_unique<framework::ServiceRegistry>();
  if (auto added = registry->add(std::make_shared<ChromeNativeComponent>()); !added) return fail(added.error().message);
  if (auto added = registry->add(std::make_shared<ChatComponent>(pool)); !added) return fail(added.error().message);
  auto bridge = registry->get<BrowserBridge>("browser");
  if (!bridge) return fail("Chrome bridge failed to initialize");
  auto chat = registry->get<ChatService>("chat");
  if (!chat) return fail("Chat service failed to initialize");
  auto workspace = WorkspacePicker::create(bridge);
  auto library = LibraryRequests::create([bridge](std::string frame) { bridge->post_frame(std::move(frame)); }, pool);

  // Every agent this build runs can work in a workspace.
  Json workspace_agents = Json::array();
  for (const AgentAdapter* adapter : listed_adapters()) workspace_agents.push_back(adapter->id());
  Json ready = {{"capabilities", {{"library", 1}, {"workspace", 1}, {"workspaceAgents", std::move(workspace_agents)}}},
                {"type", "ready"},
                {"version", kVersion}};
  if (auto written = native_stdout().write_frame(ready); !written) return fail(written.error().message);
  auto endpoint = AgentEndpoint::start(std::move(resources->listener), resources->token, bridge);
  if (!endpoint) return fail(endpoint.error().message);

  DispatchHandlers handlers;
  handlers.bridge = bridge.get();
  handlers.workspace = [&workspace](const Json& message) { workspace->handle(message); };
  handlers.chat = [&chat](const Json& message) { chat->handle(message); };
  handlers.library = [&library](const Json& message) { library->handle(message); };
  BufferedReader in(platform::stdin_reader());
  Status dispatched = run_dispatch(in, handlers);
  const int code = dispatched ? 0 : fail(dispatched.error().message);

  // Chrome has gone: end everything we started, then leave through main so that every
  // destructor runs (and the sanitizers see the whole process).
  // Every process tree goes first: the pool's (probes, Cursor commands, the agents listing's
  // model query), whose waiting requests then finish, and every agent's, whose turn threads then
  // finish on their own.
  pool.shutdown();
  bool ended = chat->shutdown(kShutdownWait);
  // What finished turns left running (a dev server opened in a tab) lives as long as the host.
  platform::kill_left_trees();
  ended = workspace->shutdown(kShutdownWait) && ended;
  ended = library->shutdown(kShutdownWait) && ended;
  // Answers posted before stdin closed still go out; then callers stop waiting for replies.
  bridge->flush(kShutdownWait);
  bridge->close();
  ended = (*endpoint)->stop(kShutdownWait) && ended;
  if (!ended) {
    // A thread stuck in a system call would use what is about to be destroyed.
    log_line("Some threads did not end within " + std::to_string(kShutdownWait.count()) + " ms; exiting at once.");
    flush_log(kLogFlushWait);
    std::_Exit(code);
  }
  endpoint->reset();
  library.reset();
  workspace.reset();
  chat.reset();
  bridge.reset();
  registry.reset();
  return code;
}

}  // namespace aruv
