#pragma once
// Components declare the services they require and provide; the registry installs each
// one as soon as its requirements are registered and hands services out by name and type.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "util/result.h"

namespace framework {

// A shared service object together with its run-time type.
class ServiceHandle {
 public:
  ServiceHandle() : type_(typeid(void)) {}
  template <typename T>
  static ServiceHandle of(std::shared_ptr<T> object) {
    ServiceHandle handle;
    handle.object_ = std::move(object);
    handle.type_ = typeid(T);
    return handle;
  }
  // nullptr when the stored object is not a T.
  template <typename T>
  std::shared_ptr<T> as() const {
    if (type_ != std::type_index(typeid(T))) return nullptr;
    return std::static_pointer_cast<T>(object_);
  }

 private:
  std::shared_ptr<void> object_;
  std::type_index type_;
};

// Read access to the services registered so far.
class ServiceLookup {
 public:
  explicit ServiceLookup(const std::map<std::string, ServiceHandle>& services) : services_(services) {}
  template <typename T>
  std::shared_ptr<T> get(const std::string& name) const {
    auto it = services_.find(name);
    return it == services_.end() ? nullptr : it->second.as<T>();
  }

 private:
  const std::map<std::string, ServiceHandle>& services_;
};

// What one install call provides.
class InstallContext {
 public:
  template <typename T>
  aruv::Status provide(const std::string& name, std::shared_ptr<T> object) {
    if (provided_.count(name)) return aruv::make_error("service " + name + " provided twice");
    provided_.emplace(name, ServiceHandle::of(std::move(object)));
    return {};
  }
  const std::map<std::string, ServiceHandle>& provided() const { return provided_; }
  std::map<std::string, ServiceHandle> take() { return std::move(provided_); }

 private:
  std::map<std::string, ServiceHandle> provided_;
};

class Component {
 public:
  virtual ~Component() = default;
  virtual std::string name() const = 0;
  virtual std::vector<std::string> requires_services() const = 0;
  virtual std::vector<std::string> provides() const = 0;
  virtual aruv::Status install(const ServiceLookup& services, InstallContext& context) = 0;
};

class ServiceRegistry {
 public:
  ServiceRegistry() = default;
  ServiceRegistry(const ServiceRegistry&) = delete;
  ServiceRegistry& operator=(const ServiceRegistry&) = delete;
  // Deactivates the active components in reverse activation order.
  ~ServiceRegistry();

  // Registers the component and installs everything that can be installed now.
  aruv::Status add(std::shared_ptr<Component> component);

  template <typename T>
  std::shared_ptr<T> get(const std::string& name) const {
    return ServiceLookup(services_).get<T>(name);
  }

  const std::vector<std::string>& active() const { return active_; }

 private:
  struct Entry {
    std::shared_ptr<Component> component;
    std::optional<std::map<std::string, ServiceHandle>> activation;  // set while active
  };

  aruv::Status activate();
  void deactivate(const std::string& name);

  std::vector<Entry> components_;
  std::map<std::string, ServiceHandle> services_;
  std::vector<std::string> active_;
};

}  // namespace framework
