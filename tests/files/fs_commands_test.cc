#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "files_fixture.h"
#include "shell/command_router.h"

namespace mirval::files {
namespace {

using mirval::testing::write_test_file;

// The commands as a page reaches them: through the router, with its argument readers.
class FileCommandsRouted : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    // The commands that only look answer from the pool.
    t.runtime().open_gate();
  }

  // The answer and the thread that gave it.
  struct Answer {
    Result<ordered_json> outcome;
    std::thread::id thread;
  };
  std::optional<Answer> route(const std::string& command, const json& arguments) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answered = promise->get_future();
    CommandReply reply([promise](Result<ordered_json> outcome) {
      promise->set_value(Answer{std::move(outcome), std::this_thread::get_id()});
    });
    EXPECT_TRUE(dispatch_command(app(), CommandCall{command, arguments, "settings", false}, reply));
    if (answered.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << command << " did not answer";
      return std::nullopt;
    }
    return answered.get();
  }
  Result<json> call(const std::string& command, const json& arguments) {
    auto answer = route(command, arguments);
    if (!answer) return Error("no answer");
    // Through the reply's text, as the page receives it.
    if (!answer->outcome) return answer->outcome.error();
    return parse_json(dump_json(*answer->outcome));
  }
};

TEST_F(FileCommandsRouted, AnswerThroughTheRouter) {
  write_test_file(at("a.txt"), "hello");
  auto folders = call("fs_list_folders", json::object());
  ASSERT_TRUE(folders);
  EXPECT_EQ(*folders, json::array({root}));
  auto text = call("fs_read", {{"path", at("a.txt")}});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "hello");
  auto activity = call("fs_activity", {{"limit", 50}});
  ASSERT_TRUE(activity);
  ASSERT_EQ(activity->size(), 1u);
  EXPECT_TRUE((*activity)[0].get<std::string>().starts_with(R"({"action":"read",)"));
}

// The commands that only look at files do their work on the pool and answer from there, so a
// folder of 100,000 entries, the largest file a page may read or the whole activity log hold
// nothing on the UI thread; the one that reads only the program's memory answers at once.
TEST_F(FileCommandsRouted, OnlyLookingAtFilesIsDoneAwayFromTheUiThread) {
  write_test_file(at("a.txt"), "hello");
  const struct {
    const char* command;
    json arguments;
    bool on_pool;
  } cases[] = {
      {"fs_read", {{"path", at("a.txt")}}, true},
      {"fs_list", {{"dir", root}}, true},
      {"fs_search", {{"dir", root}, {"query", "a"}}, true},
      {"fs_stat", {{"path", at("a.txt")}}, true},
      {"fs_activity", {{"limit", 1000000}}, true},
      {"fs_list_folders", json::object(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto answer = route(c.command, c.arguments);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->outcome);
    EXPECT_EQ(answer->thread != std::this_thread::get_id(), c.on_pool);
  }
}

// Entry records keep their declared member order all the way to the reply text a page parses.
TEST_F(FileCommandsRouted, EntryRecordsReachThePageInTheirDeclaredOrder) {
  write_test_file(at("a.txt"), "hello");
  for (const auto& [command, arguments] :
       {std::pair{"fs_stat", json{{"path", at("a.txt")}}},
        std::pair{"fs_list", json{{"dir", root}}},
        std::pair{"fs_search", json{{"dir", root}, {"query", "a.t"}}}}) {
    SCOPED_TRACE(command);
    auto routed = route(command, arguments);
    ASSERT_TRUE(routed && routed->outcome);
    const ordered_json& answer = *routed->outcome;
    ordered_json entry = answer.is_array() ? answer.back() : answer;
    std::string text = dump_json(entry);
    EXPECT_TRUE(text.starts_with(R"({"path":)" + dump_json(json(at("a.txt"))) +
                                 R"(,"name":"a.txt","is_dir":false,"size":5,"modified":)"))
        << text;
  }
}

TEST_F(FileCommandsRouted, ArgumentsOfTheWrongKindStopBeforeTheCommand) {
  write_test_file(at("a.txt"), "hello");
  struct Case {
    const char* name;
    std::string command;
    json arguments;
  };
  const Case cases[] = {
      {"negative_limit", "fs_activity", {{"limit", -1}}},
      {"remember_as_text",
       "fs_request_approval",
       {{"action", "edit"}, {"path", at("a.txt")}, {"remember", "yes"}}},
      {"missing_token", "fs_delete", {{"path", at("a.txt")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = call(c.command, c.arguments);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("invalid args")) << r.error().message;
  }
  EXPECT_TRUE(platform().recorder.calls_starting("dialogs.").empty());
  EXPECT_TRUE(log_lines().empty());
  // A null destination and a null remember count as absent.
  dialogs().answer_yes_no(true);
  auto token =
      call("fs_request_approval",
           {{"action", "delete"}, {"path", at("a.txt")}, {"dst", nullptr}, {"remember", nullptr}});
  ASSERT_TRUE(token) << token.error().message;
  EXPECT_TRUE(call("fs_delete", {{"path", at("a.txt")}, {"token", *token}}));
}

}  // namespace
}  // namespace mirval::files
