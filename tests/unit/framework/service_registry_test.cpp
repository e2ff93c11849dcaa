/*
 * Checks how a ServiceRegistry turns added components into active ones and what becomes of the
 * services they provide. A fake component takes its name, its declared needs and gives, and its
 * install step from the test, so declaration and behaviour can be made to disagree. The tests add
 * components in awkward orders, then read back the active list, typed lookups and error messages.
 * Lifetimes are observed through services that write to a log owned by the test, which has to
 * outlive both the registry and any service still held.
 */
#include <gtest/gtest.h>

#include <functional>

#include "framework/service_registry.h"

namespace {

using framework::Component;
using framework::InstallContext;
using framework::ServiceLookup;
using framework::ServiceRegistry;

struct Browser {};
struct Chat {
  std::shared_ptr<Browser> browser;
};

// A configurable component that records its install and its service's destruction.
class FakeComponent : public Component {
 public:
  using InstallFn = std::function<aruv::Status(const ServiceLookup&, InstallContext&)>;
  FakeComponent(std::string name, std::vector<std::string> needs, std::vector<std::string> gives, InstallFn install)
      : name_(std::move(name)), needs_(std::move(needs)), gives_(std::move(gives)), install_(std::move(install)) {}
  std::string name() const override { return name_; }
  std::vector<std::string> requires_services() const override { return needs_; }
  std::vector<std::string> provides() const override { return gives_; }
  // Runs the test's callback without comparing it to gives_, so a component can provide too
  // little, too much or the same service twice and leave the registry to notice.
  aruv::Status install(const ServiceLookup& s, InstallContext& c) override { return install_(s, c); }

 private:
  std::string name_;
  std::vector<std::string> needs_, gives_;
  InstallFn install_;
};

// Logs "+name" on creation and "-name" on destruction.
struct Tracked {
  // The body needs this->name because the parameter of the same name has already been moved from.
  // The plain log is the parameter, which refers to the same vector as the member.
  Tracked(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) { log.push_back("+" + this->name); }
  ~Tracked() { log.push_back("-" + name); }
  // A reference, so the vector must outlive the object: the destructor still writes to it.
  std::vector<std::string>& log;
  std::string name;
};

// With a log the service is a Tracked, not a Browser, so get<Browser>("browser") would then find
// nothing.
std::shared_ptr<Component> browser_component(std::vector<std::string>* log = nullptr) {
  return std::make_shared<FakeComponent>("chrome-native", std::vector<std::string>{}, std::vector<std::string>{"browser"},
                                         [log](const ServiceLookup&, InstallContext& c) {
                                           if (log) return c.provide("browser", std::make_shared<Tracked>(*log, "browser"));
                                           return c.provide("browser", std::make_shared<Browser>());
                                         });
}

std::shared_ptr<Component> chat_component(std::vector<std::string>* log = nullptr) {
  return std::make_shared<FakeComponent>(
      "chat", std::vector<std::string>{"browser"}, std::vector<std::string>{"chat"},
      [log](const ServiceLookup& s, InstallContext& c) -> aruv::Status {
        // Returns before the lookup below, since a logging browser component provides a Tracked
        // and the typed get would fail the install.
        if (log) return c.provide("chat", std::make_shared<Tracked>(*log, "chat"));
        auto browser = s.get<Browser>("browser");
        if (!browser) return aruv::make_error("no browser");
        return c.provide("chat", std::make_shared<Chat>(Chat{browser}));
      });
}

TEST(ServiceRegistry, ComponentWaitsForItsRequirementsAndActivatesInOrder) {
  ServiceRegistry registry;
  // An unmet requirement is no error: add succeeds and the component waits, inactive.
  EXPECT_TRUE(registry.add(chat_component()).ok());
  EXPECT_TRUE(registry.active().empty());
  EXPECT_EQ(registry.get<Chat>("chat"), nullptr);

  EXPECT_TRUE(registry.add(browser_component()).ok());
  // One add activates both. The order is that of activation, not of adding: chat was added first
  // but had to wait for the browser service.
  EXPECT_EQ(registry.active(), (std::vector<std::string>{"chrome-native", "chat"}));
  auto chat = registry.get<Chat>("chat");
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->browser, registry.get<Browser>("browser"));
}

TEST(ServiceRegistry, LookupWithTheWrongTypeYieldsNothing) {
  ServiceRegistry registry;
  ASSERT_TRUE(registry.add(browser_component()).ok());
  EXPECT_NE(registry.get<Browser>("browser"), nullptr);
  // A wrong type gives the same null as an unknown name, so a caller can't tell the two apart.
  EXPECT_EQ(registry.get<Chat>("browser"), nullptr);
  EXPECT_EQ(registry.get<Browser>("missing"), nullptr);
}

TEST(ServiceRegistry, ErrorTexts) {
  auto providing = [](std::string name, std::vector<std::string> gives, FakeComponent::InstallFn fn) {
    return std::make_shared<FakeComponent>(std::move(name), std::vector<std::string>{}, std::move(gives), std::move(fn));
  };
  // An empty Status counts as success, so "lazy" below fails for the service it did not provide
  // and not for its install result.
  auto nothing = [](const ServiceLookup&, InstallContext&) -> aruv::Status { return {}; };
  {
    ServiceRegistry registry;
    ASSERT_TRUE(registry.add(browser_component()).ok());
    // The second component repeats both the name and the service of the first; the name is what
    // gets reported.
    EXPECT_EQ(registry.add(browser_component()).error().message, "component chrome-native already installed");
    EXPECT_EQ(registry.add(providing("other", {"browser"}, nothing)).error().message, "service browser already declared");
    // The repeat lies within the component's own list, with no other component declaring x.
    EXPECT_EQ(registry.add(providing("twice", {"x", "x"}, nothing)).error().message, "service x already declared");
  }
  // A failed component stays registered and inactive, so each case gets a registry of its own.
  struct Case {
    std::shared_ptr<Component> component;
    std::string error;
  } cases[] = {
      {providing("lazy", {"x"}, nothing), "component lazy provided unexpected services"},
      {providing("extra", {"y"},
                 [](const ServiceLookup&, InstallContext& c) {
                   aruv::ignore_error(c.provide("y", std::make_shared<int>(1)), "the case is about the undeclared z");
                   return c.provide("z", std::make_shared<int>(2));
                 }),
       "component extra provided unexpected services"},
      {providing("broken", {"w"},
                 [](const ServiceLookup&, InstallContext&) -> aruv::Status { return aruv::make_error("disk full"); }),
       "component broken failed: disk full"},
      {providing("dup", {"v"},
                 [](const ServiceLookup&, InstallContext& c) {
                   aruv::ignore_error(c.provide("v", std::make_shared<int>(1)), "the second provide fails");
                   return c.provide("v", std::make_shared<int>(2));
                 }),
       "component dup failed: service v provided twice"},
  };
  for (auto& c : cases) {
    ServiceRegistry registry;
    aruv::Status added = registry.add(c.component);
    ASSERT_FALSE(added.ok()) << c.error;
    EXPECT_EQ(added.error().message, c.error);
    EXPECT_TRUE(registry.active().empty());
    // Covers services provided before the failure too: "extra" handed over y and "dup" its first
    // v, both as int, so a null here is not a type mismatch.
    for (const auto& service : c.component->provides()) EXPECT_EQ(registry.get<int>(service), nullptr);
  }
}

TEST(ServiceRegistry, DestructionDeactivatesInReverseOrder) {
  // Declared outside the block so that it is still there when the registry's destruction writes
  // the "-" entries.
  std::vector<std::string> log;
  {
    ServiceRegistry registry;
    ASSERT_TRUE(registry.add(chat_component(&log)).ok());
    ASSERT_TRUE(registry.add(browser_component(&log)).ok());
  }
  // Chat was added first but activated second, so it is the first to go, while the browser service
  // it requires still exists.
  EXPECT_EQ(log, (std::vector<std::string>{"+browser", "+chat", "-chat", "-browser"}));
}

TEST(ServiceRegistry, ServiceOutlivesTheRegistryWhileHeld) {
  std::vector<std::string> log;
  std::shared_ptr<Tracked> held;
  {
    ServiceRegistry registry;
    ASSERT_TRUE(registry.add(browser_component(&log)).ok());
    held = registry.get<Tracked>("browser");
  }
  // The registry is gone, yet no "-browser" has been logged: the held pointer shares ownership,
  // and releasing it below ends the service.
  EXPECT_EQ(log, (std::vector<std::string>{"+browser"}));
  held.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"+browser", "-browser"}));
}

}  // namespace
