#pragma once
// Secret-like values for the redaction benchmarks: 20 to 60 characters, some with the
// published token prefixes, drawn from the benchmark's own seeded generator.
#include <iterator>
#include <random>
#include <string>
#include <vector>

inline std::vector<std::string> random_secrets(std::mt19937& rng, size_t count) {
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const std::string token_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const char* prefixes[] = {"", "", "sk-", "ghp_", "xoxb-", "glpat-", "AIza", "eyJ"};
  std::vector<std::string> values;
  for (size_t i = 0; i < count; ++i) {
    std::string v = prefixes[pick(std::size(prefixes))];
    size_t len = 20 + pick(41);
    while (v.size() < len) v += token_chars[pick(token_chars.size())];
    values.push_back(v);
  }
  return values;
}
