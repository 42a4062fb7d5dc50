#include <gtest/gtest.h>

#include "files_fixture.h"
#include "shell/command_router.h"

namespace mirval::files {
namespace {

using mirval::testing::write_test_file;

// The commands as a page reaches them: through the router, with its argument readers.
class FileCommandsRouted : public FilesTest {
 protected:
  Result<json> call(const std::string& command, const json& arguments) {
    std::optional<Result<json>> answer;
    // Through the reply's text, as the page receives it.
    CommandReply reply([&](Result<ordered_json> outcome) {
      if (!outcome)
        answer = std::move(outcome).error();
      else
        answer = parse_json(dump_json(*outcome));
    });
    EXPECT_TRUE(dispatch_command(app(), CommandCall{command, arguments, "settings", false}, reply));
    EXPECT_TRUE(answer.has_value()) << command << " did not answer at once";
    return answer ? std::move(*answer) : Result<json>(Error("no answer"));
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

// Entry records keep their declared member order all the way to the reply text a page parses.
TEST_F(FileCommandsRouted, EntryRecordsReachThePageInTheirDeclaredOrder) {
  write_test_file(at("a.txt"), "hello");
  for (const auto& [command, arguments] :
       {std::pair{"fs_stat", json{{"path", at("a.txt")}}},
        std::pair{"fs_list", json{{"dir", root}}},
        std::pair{"fs_search", json{{"dir", root}, {"query", "a.t"}}}}) {
    SCOPED_TRACE(command);
    std::optional<Result<ordered_json>> answer;
    CommandReply reply([&](Result<ordered_json> outcome) { answer = std::move(outcome); });
    ASSERT_TRUE(dispatch_command(app(), CommandCall{command, arguments, "settings", false}, reply));
    ASSERT_TRUE(answer && *answer);
    ordered_json entry = (*answer)->is_array() ? (*answer)->back() : **answer;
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
