#pragma once
// The secret values collected for one definition or one turn, and what was learnt while collecting.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace aruv {

class SecretMatcher;

class SecretSet {
 public:
  SecretSet() = default;
  SecretSet(const SecretSet& other);
  SecretSet& operator=(const SecretSet& other);

  // Distinct texts to hide, in insertion order.
  const std::vector<std::string>& values() const { return values_; }
  bool empty() const { return values_.empty(); }
  bool contains(std::string_view value) const;
  // Appends a value as given unless an equal one is there; the rules of add_secret are the caller's.
  void insert(std::string value);

  // A hidden value is not a plain token: hiding it hides something that may change what runs.
  bool may_decide = false;
  // A hidden URL query contained "&".
  bool has_ampersand = false;
  // The URL redactor found a secret inside a URL.
  bool found_in_url = false;

  // The search structure over values(), built on first use and shared by copies until they change.
  // Safe to call from several threads on a set that is no longer modified.
  std::shared_ptr<const SecretMatcher> matcher() const;

 private:
  std::vector<std::string> values_;
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const SecretMatcher> matcher_;
};

// Adds a value unless it is tiny, a JSON literal, or only environment references.
void add_secret(SecretSet& set, std::string_view value);

}  // namespace aruv
