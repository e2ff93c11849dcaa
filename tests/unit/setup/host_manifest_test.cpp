/*
 * Covers the native messaging manifest and where it goes on Windows. manifest_text writes the
 * JSON, parse_manifest reads it back into fields or gives an error that names the faulty field,
 * and also lists top-level keys written more than once. host_locations is then asked for the
 * Windows layout, in which several registry keys share one manifest file. That layout is chosen by
 * a flag in the inputs, so it can be tested on other systems too.
 */
#include <gtest/gtest.h>

#include "platform/program_files.h"
#include "setup/host_locations.h"
#include "setup/host_manifest.h"

namespace aruv {
namespace {

// Has the form of a Chrome extension ID: 32 letters from a to p.
const std::string kId = "abcdefghijklmnopabcdefghijklmnop";

// The whole text is compared, so key order, indentation and the final newline count as well. The
// origin must end with a slash, as Chrome expects of allowed_origins.
TEST(HostManifest, TextHasChromesFields) {
  std::string text = manifest_text("com.aruv.browser", "/home/u/.local/share/AruvBrowser/aruv-browser", kId);
  EXPECT_EQ(text,
            "{\n"
            "  \"allowed_origins\": [\n"
            "    \"chrome-extension://abcdefghijklmnopabcdefghijklmnop/\"\n"
            "  ],\n"
            "  \"description\": \"Aruv Browser native host\",\n"
            "  \"name\": \"com.aruv.browser\",\n"
            "  \"path\": \"/home/u/.local/share/AruvBrowser/aruv-browser\",\n"
            "  \"type\": \"stdio\"\n"
            "}\n");
}

TEST(HostManifest, WindowsPathIsEscaped) {
  std::string text = manifest_text("com.aruv.browser", "C:\\Users\\u\\AppData\\Local\\AruvBrowser\\aruv-browser.exe", kId);
  // Each four backslashes in this literal are two in the JSON, which stand for one in the path.
  // Parsing must give back the single ones.
  EXPECT_NE(text.find("\"path\": \"C:\\\\Users\\\\u\\\\AppData\\\\Local\\\\AruvBrowser\\\\aruv-browser.exe\""), std::string::npos);
  auto back = parse_manifest(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->path, "C:\\Users\\u\\AppData\\Local\\AruvBrowser\\aruv-browser.exe");
}

// Each bad manifest has one fault, so the expected message does not depend on the order in which
// fields are checked. An empty allowed_origins list is no fault: the cases for repeated keys parse
// with one.
TEST(HostManifest, ParsedFieldsAndErrors) {
  auto good = parse_manifest(
      R"({"name":"n","path":"/p","type":"stdio","allowed_origins":["chrome-extension://a/","chrome-extension://b/"]})");
  ASSERT_TRUE(good) << good.error().message;
  EXPECT_EQ(good->name, "n");
  EXPECT_EQ(good->path, "/p");
  EXPECT_EQ(good->allowed_origins, (std::vector<std::string>{"chrome-extension://a/", "chrome-extension://b/"}));

  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"[]", "not a JSON object"},
      {R"({"path":"/p","type":"stdio","allowed_origins":[]})", "no \"name\" text"},
      {R"({"name":"n","path":7,"type":"stdio","allowed_origins":[]})", "no \"path\" text"},
      {R"({"name":"n","path":"/p","allowed_origins":[]})", "no \"type\" text"},
      {R"({"name":"n","path":"/p","type":"stdio"})", "no \"allowed_origins\" list"},
      {R"({"name":"n","path":"/p","type":"stdio","allowed_origins":[1]})", "\"allowed_origins\" holds something other than text"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_manifest(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().message, c.message);
  }
  // For cut-off JSON only the failure is checked, not its wording.
  EXPECT_FALSE(parse_manifest("{\"name\":"));
}


// A parsed JSON object holds one value per key, so a second "path" would go unnoticed without
// repeated_keys. Each key is named once however often it recurs: three times "path" and twice
// "name" give path, name. Repeats do not make the parse fail.
TEST(HostManifest, KeysWrittenTwiceAreNamed) {
  struct Case {
    std::string text;
    std::vector<std::string> repeated;
  } cases[] = {
      {manifest_text("com.aruv.browser", "/opt/a", std::string(32, 'a')), {}},
      {R"({"name":"h","path":"/a","path":"/b","type":"stdio","allowed_origins":[]})", {"path"}},
      {R"({"path":"/a","name":"h","path":"/b","name":"h","type":"stdio","allowed_origins":[],"path":"/c"})", {"path", "name"}},
      // A key repeated inside a nested object is not the manifest's own.
      {R"({"name":"h","path":"/a","type":"stdio","allowed_origins":[],"x":{"path":1,"path":2}})", {}},
  };
  for (const auto& c : cases) {
    auto manifest = parse_manifest(c.text);
    ASSERT_TRUE(manifest) << c.text << ": " << manifest.error().message;
    EXPECT_EQ(manifest->repeated_keys, c.repeated) << c.text;
  }
}

TEST(HostLocations, RegistryKeysPointAtOneManifest) {
  SetupOptions options;
  options.host_name = "org.other";
  // The third value asks for the Windows layout, whatever system the test runs on.
  LocationInputs inputs{"C:\\Users\\u\\AppData\\Local", "", true, "aruv-browser.exe"};
  auto where = host_locations(options, inputs);
  ASSERT_TRUE(where) << where.error().message;
  EXPECT_EQ(where->registry_keys, (std::vector<std::string>{"Software\\Google\\Chrome\\NativeMessagingHosts\\org.other",
                                                             "Software\\Chromium\\NativeMessagingHosts\\org.other",
                                                             "Software\\Microsoft\\Edge\\NativeMessagingHosts\\org.other"}));
  ASSERT_EQ(where->manifest_paths.size(), 1u);
  // Joined with this OS's separator.
  const bool windows = platform::native_search_rule() == platform::SearchRule::Windows;
  // Only the joins differ. On other systems the given folder keeps its backslashes and the added
  // parts are joined with "/".
  EXPECT_EQ(where->manifest_paths[0], windows ? "C:\\Users\\u\\AppData\\Local\\AruvBrowser\\org.other.json"
                                              : "C:\\Users\\u\\AppData\\Local/AruvBrowser/org.other.json");

  // A profile folder is refused with an error rather than ignored, since manifests placed there
  // would not be found through the registry.
  options.user_data_dir = "C:\\profile";
  auto refused = host_locations(options, inputs);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "--user-data-dir is for Linux: Chrome on Windows finds native hosts through the registry.");
}

}  // namespace
}  // namespace aruv
