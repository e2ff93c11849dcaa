/*
 * Collects distinct secret values and builds the search structure over them when it is first asked
 * for. add_secret filters what goes in, insert stores it and drops the old matcher, and matcher()
 * builds a new one under the mutex.
 */
#include "secrets/secret_set.h"

#include <algorithm>

#include "secrets/secret_matcher.h"
#include "secrets/secret_rules.h"
#include "secrets/secret_text.h"

namespace aruv {

SecretSet::SecretSet(const SecretSet& other)
    : may_decide(other.may_decide), has_ampersand(other.has_ampersand), found_in_url(other.found_in_url) {
  std::lock_guard lock(other.mutex_);
  values_ = other.values_;
  matcher_ = other.matcher_;
}

SecretSet& SecretSet::operator=(const SecretSet& other) {
  if (this == &other) return *this;
  // Copied out under the other set's lock and stored under this one's, never holding both, so two
  // sets assigned to each other on two threads cannot deadlock.
  std::vector<std::string> values;
  std::shared_ptr<const SecretMatcher> matcher;
  {
    std::lock_guard lock(other.mutex_);
    values = other.values_;
    matcher = other.matcher_;
  }
  std::lock_guard lock(mutex_);
  values_ = std::move(values);
  matcher_ = std::move(matcher);
  may_decide = other.may_decide;
  has_ampersand = other.has_ampersand;
  found_in_url = other.found_in_url;
  return *this;
}

bool SecretSet::contains(std::string_view value) const {
  return std::find(values_.begin(), values_.end(), value) != values_.end();
}

void SecretSet::insert(std::string value) {
  if (contains(value)) return;
  std::lock_guard lock(mutex_);
  values_.push_back(std::move(value));
  // The matcher covers the old values; the next matcher() call rebuilds it.
  matcher_.reset();
}

std::shared_ptr<const SecretMatcher> SecretSet::matcher() const {
  std::lock_guard lock(mutex_);
  if (!matcher_) matcher_ = std::make_shared<const SecretMatcher>(values_);
  return matcher_;
}

void add_secret(SecretSet& set, std::string_view value) {
  if (value.size() <= 3 || value == "true" || value == "false" || value == "null") return;
  // "Bearer ${TOKEN}" comes down to a bare reference, which holds no secret itself.
  if (only_env_refs(bare_credential(strip_quotes(value)))) return;
  set.insert(std::string(value));
}

}  // namespace aruv
