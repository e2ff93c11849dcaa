/*
 * Sends JSON requests to a WorkspacePicker and compares the reply frames that its bridge writes to
 * memory. Seams passed at creation replace the dialog or the folder lookup. Requests are answered
 * on their own threads, so a test waits for a number of frames, or calls all_frames, which shuts
 * the picker down first, to prove that nothing more was sent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <random>

#include "support/streams.h"
#include "workspace/picker.h"

namespace aruv {
namespace {

using namespace std::chrono_literals;
using platform::FolderChoice;
using testing::RecordingWriter;

// A picker posting through a real bridge whose frames land in memory.
struct PickerFixture {
  explicit PickerFixture(WorkspacePicker::Seams seams = WorkspacePicker::Seams())
      : output(writer), bridge(std::make_shared<BrowserBridge>(output)), picker(WorkspacePicker::create(bridge, seams)) {}
  // Runs before any member is destroyed, so request threads can finish while the writer still
  // exists. It may be the second shutdown, after the one in all_frames.
  ~PickerFixture() { picker->shutdown(10s); }

  // n counts from the start of the fixture, not from the last call.
  std::vector<std::string> frames(size_t n) { return writer.wait_frames(n); }
  // Waits for every request thread, so no late reply can still arrive.
  // A marker posted after them shows when the writer has written them all.
  std::vector<std::string> all_frames() {
    picker->shutdown(10s);
    bridge->post(Json{{"type", "marker"}});
    // The marker is posted last, so a list ending in it is complete. After two replies it is the
    // third frame, and two are returned.
    for (size_t n = 1;; ++n) {
      auto frames = writer.wait_frames(n);
      if (frames.back() == R"({"type":"marker"})") {
        frames.pop_back();
        return frames;
      }
    }
  }

  // The order of these members matters: each of the later ones is built from the one before it and
  // destroyed ahead of it.
  RecordingWriter writer;
  NativeOutput output;
  std::shared_ptr<BrowserBridge> bridge;
  std::shared_ptr<WorkspacePicker> picker;
};

// Replies are compared as whole texts, so an extra or missing field fails the test too.
std::string error_reply(const std::string& id, const std::string& code, const std::string& message) {
  return dump_json(Json{{"error", {{"code", code}, {"message", message}}},
                        {"requestId", id},
                        {"status", "error"},
                        {"type", "workspace_result"}});
}

std::string selected_reply(const std::string& id, const std::string& path, const std::string& identity) {
  return dump_json(Json{{"directory", {{"identity", identity}, {"path", path}}},
                        {"requestId", id},
                        {"status", "selected"},
                        {"type", "workspace_result"}});
}

TEST(WorkspacePicker, IgnoresRequestsWithoutAUsableRequestId) {
  PickerFixture f;
  // A null stands for a request with no id at all; the others are a number, an empty string, one
  // character too many and an array.
  const Json bad_ids[] = {Json(), Json(7), Json(""), Json(std::string(65, 'a')), Json::array({"x"})};
  for (const auto& id : bad_ids) {
    // Both the relative path and the unknown action would earn an error reply if the id were
    // usable, so silence shows that the id decides first.
    Json message = {{"action", "validate"}, {"path", "relative"}, {"type", "workspace"}};
    if (!id.is_null()) message["requestId"] = id;
    f.picker->handle(message);
    message["action"] = "nonsense";
    f.picker->handle(message);
  }
  // 64 characters is the longest id accepted. Its reply must be the only frame after the ten
  // ignored requests.
  std::string longest(64, 'z');
  f.picker->handle(Json{{"action", "validate"}, {"path", ""}, {"requestId", longest}, {"type", "workspace"}});
  auto frames = f.all_frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], error_reply(longest, "workspace_error", "An absolute folder path is required"));
}

TEST(WorkspacePicker, AnswersAnyOtherActionWithoutOpeningADialog) {
  int dialogs = 0;
  WorkspacePicker::Seams seams;
  seams.show_dialog = [&] {
    ++dialogs;
    return FolderChoice::cancelled();
  };
  PickerFixture f(seams);
  // Action names are case-sensitive, and a null here leaves the action out.
  const Json actions[] = {Json("Validate"), Json("PICK"), Json(""), Json(3), Json()};
  const char* ids[] = {"r0", "r1", "r2", "r3", "r4"};
  size_t n = 0;
  for (const auto& action : actions) {
    Json message = {{"requestId", ids[n]}, {"type", "workspace"}};
    if (!action.is_null()) message["action"] = action;
    f.picker->handle(message);
    // Waiting for each reply before the next request keeps the frames in request order, so the
    // last one belongs to this id.
    auto frames = f.frames(n + 1);
    EXPECT_EQ(frames.back(), error_reply(ids[n], "workspace_error", "Invalid workspace action"));
    ++n;
  }
  EXPECT_EQ(f.all_frames().size(), n);
  // Read only after all_frames has waited for the request threads, which is where a dialog would
  // have run.
  EXPECT_EQ(dialogs, 0);
}

TEST(WorkspacePicker, ValidateAnswersWithTheFolderOrItsError) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("aruv-picker-" + std::to_string(std::random_device()()));
  fs::create_directory(dir);
  // The identity depends on the folder, so the expected value comes from the resolver itself.
  auto folder = resolve_folder(dir.string());
  ASSERT_TRUE(folder.ok());
  {
    PickerFixture f;
    f.picker->handle(Json{{"action", "validate"}, {"path", dir.string()}, {"requestId", "ok"}, {"type", "workspace"}});
    f.picker->handle(Json{{"action", "validate"}, {"requestId", "no-path"}, {"type", "workspace"}});
    f.picker->handle(Json{{"action", "validate"}, {"path", 12}, {"requestId", "num"}, {"type", "workspace"}});
    f.picker->handle(
        Json{{"action", "validate"}, {"path", (dir / "gone").string()}, {"requestId", "gone"}, {"type", "workspace"}});
    auto frames = f.all_frames();
    ASSERT_EQ(frames.size(), 4u);
    // Each request has its own thread, so replies come in any order.
    std::map<std::string, Json> by_id;
    for (const auto& text : frames) {
      Json reply = parse_json(text).value();
      by_id[reply["requestId"].get<std::string>()] = reply;
    }
    EXPECT_EQ(dump_json(by_id["ok"]), selected_reply("ok", dir.string(), folder->identity));
    EXPECT_EQ(dump_json(by_id["no-path"]), error_reply("no-path", "workspace_error", "An absolute folder path is required"));
    EXPECT_EQ(dump_json(by_id["num"]), error_reply("num", "workspace_error", "An absolute folder path is required"));
    EXPECT_EQ(by_id["gone"]["status"], "error");
    EXPECT_EQ(by_id["gone"]["error"]["code"], "not_found");
  }
  fs::remove(dir);
}

// A dialog that stays open until the test closes it with a result.
struct HeldDialog {
  std::mutex lock;
  std::condition_variable changed;
  // Counts every opening and is never reset, so the second dialog is awaited with 2.
  int opened = 0;
  std::optional<FolderChoice> answer;

  FolderChoice show() {
    std::unique_lock<std::mutex> guard(lock);
    ++opened;
    changed.notify_all();
    changed.wait(guard, [&] { return answer.has_value(); });
    FolderChoice r = *answer;
    // Clearing the answer makes the next dialog wait for its own instead of closing at once with
    // this one.
    answer.reset();
    return r;
  }
  void wait_opened(int n) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return opened >= n; });
  }
  // An answer given before a dialog opens would be kept and taken by the next one, so tests call
  // wait_opened first.
  void close_with(FolderChoice r) {
    std::lock_guard<std::mutex> guard(lock);
    answer = std::move(r);
    changed.notify_all();
  }
};

TEST(WorkspacePicker, OneDialogAtATime) {
  // Declared before the fixture because the seam holds a reference to it and request threads may
  // use it until the fixture is gone.
  HeldDialog dialog;
  WorkspacePicker::Seams seams;
  seams.show_dialog = [&] { return dialog.show(); };
  // Accepts any path unchanged, so the Windows path below works on every platform.
  seams.resolve = [](const std::string& path) -> Result<WorkspaceFolder> { return WorkspaceFolder{path, "file:id"}; };
  PickerFixture f(seams);
  auto pick = [&](const std::string& id) {
    f.picker->handle(Json{{"action", "pick"}, {"requestId", id}, {"type", "workspace"}});
  };

  pick("first");
  // Without this wait the second request could arrive before the first dialog is open.
  dialog.wait_opened(1);
  EXPECT_TRUE(f.picker->picker_busy());
  pick("second");
  // The refusal is frame 0 although it was asked for second, since the first request is still held
  // open.
  EXPECT_EQ(f.frames(1)[0], error_reply("second", "picker_busy", "The folder dialog is already open"));

  dialog.close_with(FolderChoice::chosen("C:\\Users\\me\\w"));
  EXPECT_EQ(f.frames(2)[1], selected_reply("first", "C:\\Users\\me\\w", "file:id"));
  // The flag is down before the reply goes out.
  EXPECT_FALSE(f.picker->picker_busy());

  pick("third");
  dialog.wait_opened(2);
  dialog.close_with(FolderChoice::cancelled());
  EXPECT_EQ(f.frames(3)[2], R"({"requestId":"third","status":"cancelled","type":"workspace_result"})");
  EXPECT_EQ(f.all_frames().size(), 3u);
}

TEST(WorkspacePicker, ReportsDialogAndFolderFailures) {
  struct Case {
    FolderChoice shown;
    std::string code;
    std::string message;
  };
  const Case cases[] = {
      {FolderChoice::failed(make_error("No folder dialog is available.")),
       "workspace_error",
       "No folder dialog is available."},
      {FolderChoice::failed(make_error("Denied. (os error 5)", ErrorCode::AccessDenied)),
       "access_denied",
       "Access to the folder was denied (Denied. (os error 5))"},
      // The dialog's choice still has to resolve.
      {FolderChoice::chosen("relative"), "workspace_error", "An absolute folder path is required"},
  };
  for (const auto& c : cases) {
    WorkspacePicker::Seams seams;
    // The resolve seam stays unset, so the chosen relative path meets the picker's own check.
    seams.show_dialog = [&] { return c.shown; };
    PickerFixture f(seams);
    f.picker->handle(Json{{"action", "pick"}, {"requestId", "p"}, {"type", "workspace"}});
    auto frames = f.all_frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], error_reply("p", c.code, c.message));
    // The busy flag must drop after a failure as well, or no later dialog could open.
    EXPECT_FALSE(f.picker->picker_busy());
  }
}

}  // namespace
}  // namespace aruv
