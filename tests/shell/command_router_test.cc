/*
 * Tests the path of a command from the call to its answer. dispatch_command routes a CommandCall
 * by name either to a handler that answers inline or to a task on the runtime, and answers through
 * a CommandReply. handle_bridge_call puts the access rules in front of the router and turns the
 * outcome into JSON text. Answers gathers replies across threads so a test can wait for a task's
 * answer, and the gate in TestApp holds queued tasks until a test opens it. Argument errors,
 * unknown names, calls without a window and input that is too large or cannot be parsed are each
 * checked for the text they answer with.
 */
#include "shell/command_router.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <string>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "config/command_table.h"
#include "config/service_config.h"
#include "platform/page_bridge.h"
#include "shell/command_gate.h"
#include "core/service_addresses.h"
#include "support/test_app.h"
#include "support/sanitizer.h"

namespace mirval {
namespace {

// Collects the answers given through one reply, with the thread that gave each.
struct Answers {
  std::mutex mutex;
  std::condition_variable cv;
  // got and threads grow together under the mutex, so index i of each belongs to the same answer.
  std::vector<Result<json>> got;
  std::vector<std::thread::id> threads;

  CommandReply reply() {
    // The callback may run on any thread, so both pushes happen under the lock, and notify_all
    // wakes a test blocked in wait().
    return CommandReply([this](Result<json> outcome) {
      std::lock_guard lock(mutex);
      got.push_back(std::move(outcome));
      threads.push_back(std::this_thread::get_id());
      cv.notify_all();
    });
  }

  std::size_t count() {
    std::lock_guard lock(mutex);
    return got.size();
  }

  // Waits for the first answer; a bounded wait, since tasks answer on the runtime's threads.
  const Result<json>& wait() {
    std::unique_lock lock(mutex);
    // The predicate covers an answer that came before the wait began and also spurious wakeups.
    // After ten seconds the exception fails the test instead of leaving it hanging.
    bool answered = cv.wait_for(lock, std::chrono::seconds(10), [&] { return !got.empty(); });
    if (!answered) throw std::runtime_error("no answer");
    return got.front();
  }
};

CommandCall call(std::string command, const char* arguments, std::string window = "main") {
  // window defaults to "main". Passing "" gives a call with no calling window, which is the case
  // CommandsOnTheCallingWindowNeedOne needs.
  return CommandCall{std::move(command), json::parse(arguments), std::move(window), false};
}

TEST(CommandReply, AnswersOnceWhicheverCopyAnswers) {
  int calls = 0;
  CommandReply reply([&](Result<json> outcome) {
    ++calls;
    EXPECT_TRUE(outcome);
  });
  // The copy shares its sent state with the original. Whichever copy answers first delivers the
  // answer, and every later resolve or reject, on either copy, returns false and does not call the
  // callback again.
  CommandReply copy = reply;
  EXPECT_FALSE(reply.sent());
  EXPECT_TRUE(copy.resolve(json(1)));
  EXPECT_FALSE(reply.reject("late"));
  EXPECT_FALSE(copy.resolve(json(2)));
  EXPECT_TRUE(reply.sent());
  EXPECT_EQ(calls, 1);
}

class Router : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so every test starts with its own app, busy flag and
  // closed gate.
  testing::TestApp t;
};

TEST_F(Router, SetBusyStoresTheFlagAndResolvesNull) {
  // The sequence true, false, true changes the flag on every pass, so a value left over from the
  // previous pass would show up.
  for (bool busy : {true, false, true}) {
    Answers answers;
    bool taken =
        dispatch_command(t.app(), call("set_busy", busy ? R"({"busy":true})" : R"({"busy":false})"),
                         answers.reply());
    EXPECT_TRUE(taken);
    // A synchronous command has answered by the time the router returns, on the same thread.
    ASSERT_EQ(answers.count(), 1u);
    ASSERT_TRUE(answers.got[0]) << answers.got[0].error().message;
    EXPECT_TRUE(answers.got[0]->is_null());
    // The answer came on the test thread itself, which shows that set_busy runs inline and not as
    // a task.
    EXPECT_EQ(answers.threads[0], std::this_thread::get_id());
    EXPECT_EQ(t.app().context().busy_flag.load(), busy);
  }
}

TEST_F(Router, ArgumentErrorsLeaveTheFlagAsItWas) {
  // The flag starts true so that a handler writing false before it had checked its arguments would
  // be caught by the last EXPECT.
  t.app().context().busy_flag = true;
  struct Case {
    const char* arguments;
    const char* want;
  };
  // Each message is the router's prefix naming the key and the command, followed by the decoder's
  // own reason: a missing key in the first case, a type mismatch in the second.
  const Case cases[] = {
      {"{}",
       "invalid args `busy` for command `set_busy`: command set_busy missing required key busy"},
      {R"({"busy":1})",
       "invalid args `busy` for command `set_busy`: invalid type: integer `1`, expected a boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Answers answers;
    EXPECT_TRUE(dispatch_command(t.app(), call("set_busy", c.arguments), answers.reply()));
    ASSERT_EQ(answers.count(), 1u);
    ASSERT_FALSE(answers.got[0]);
    EXPECT_EQ(answers.got[0].error().message, c.want);
    EXPECT_TRUE(t.app().context().busy_flag.load());
  }
}

TEST_F(Router, NamesOutsideTheTableAreNotTaken) {
  // Near misses: a transposed letter, a different letter case, a trailing space, the empty name
  // and a prefix of a real name. Each one is refused, so only an exact name is taken.
  for (const char* name : {"fs_lsit", "FS_LIST", "Set_busy", "set_busy ", "", "set_bus"}) {
    SCOPED_TRACE(name);
    Answers answers;
    // A call that is not taken still gets one answer, the "not found" error, so the caller is not
    // left waiting.
    EXPECT_FALSE(dispatch_command(t.app(), call(name, R"({"busy":true})"), answers.reply()));
    ASSERT_EQ(answers.count(), 1u);
    ASSERT_FALSE(answers.got[0]);
    EXPECT_EQ(answers.got[0].error().message, "Command " + std::string(name) + " not found");
  }
  // None of the refused calls changed the flag, even though each of them carried busy:true.
  EXPECT_FALSE(t.app().context().busy_flag.load());
}

TEST_F(Router, AsynchronousCommandsAnswerFromTheirTask) {
  // The runtime's gate is still closed: the task is queued, and nothing has answered yet.
  Answers answers;
  // social_login runs as a task. The call is taken, yet no answer exists while the gate is shut.
  EXPECT_TRUE(dispatch_command(t.app(), call("social_login", "{}"), answers.reply()));
  EXPECT_EQ(answers.count(), 0u);

  // The test thread now waits; the answer comes from a worker of the runtime.
  t.runtime().open_gate();
  const Result<json>& got = answers.wait();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message,
            "invalid args `provider` for command `social_login`: command social_login missing "
            "required key provider");
  // The thread id differs from the test's, so the reply came from a worker of the runtime.
  EXPECT_NE(answers.threads[0], std::this_thread::get_id());
  EXPECT_EQ(answers.count(), 1u);
}

TEST_F(Router, CommandsOnTheCallingWindowNeedOne) {
  t.runtime().open_gate();
  // With the window name empty, each of these commands rejects with the same sentence about
  // needing a web view, whatever the command does otherwise.
  for (const char* name : {"app_action", "conversation_menu", "file_save_as", "restore_token"}) {
    SCOPED_TRACE(name);
    Answers answers;
    EXPECT_TRUE(
        dispatch_command(t.app(), call(name, R"({"action":"file.exit"})", ""), answers.reply()));
    const Result<json>& got = answers.wait();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message,
              "command " + std::string(name) + " must be called from a window with a web view");
  }
}

TEST_F(Router, EveryCommandWithArgumentsReadsThemBeforeItsOperation) {
  // A bytes payload fails the first argument, so each operation stays untouched while the test
  // sees that its name is routed and which key it reads first.
  t.runtime().open_gate();
  // Walks every entry of the command table, so any command with arguments in the table is checked
  // without the test being edited.
  for (const config::CommandSpec& spec : config::COMMANDS) {
    if (spec.arg_count == 0) continue;
    SCOPED_TRACE(std::string(spec.name));
    Answers answers;
    CommandCall c = call(std::string(spec.name), "{}");
    // With the payload marked as bytes, reading the first key fails before the operation runs, so
    // no handler acts on real state.
    c.bytes_payload = true;
    EXPECT_TRUE(dispatch_command(t.app(), std::move(c), answers.reply()));
    const Result<json>& got = answers.wait();
    ASSERT_FALSE(got);
    // args[0] is the first key the table lists, and the expected message shows that it is the key
    // read first.
    std::string key(spec.args[0].key);
    std::string name(spec.name);
    EXPECT_EQ(got.error().message, "invalid args `" + key + "` for command `" + name +
                                       "`: command " + name + " expected a value for key " + key +
                                       " but the IPC call used a bytes payload");
    EXPECT_EQ(answers.count(), 1u);
  }
}

TEST_F(Router, AnOperationWithoutAValueAnswersNullAndItsErrorRejects) {
  // The cases run with the service addresses registered and the gate open, so task commands such
  // as file_open can answer.
  ASSERT_TRUE(register_service_addresses(t.app()));
  t.runtime().open_gate();
  struct Case {
    const char* name;
    const char* command;
    const char* arguments;
    const char* fail;        // a backend call made to fail first, or nullptr
    const char* want_error;  // nullptr: resolves with null
  };
  const Case cases[] = {
      {"nothing", "mir_badge", R"({"n":3})", nullptr, nullptr},
      {"nothing without arguments", "mir_attention", "{}", nullptr, nullptr},
      {"success", "native_notify", R"({"title":"t","body":"b"})", nullptr, nullptr},
      {"failure", "native_notify", R"({"title":"t","body":"b"})", "toasts.show", "blocked"},
      {"failure from a task", "file_open", R"({"url":"https://app.mirval.example/x"})", nullptr,
       "not a file link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // recorder.fail makes the named platform call fail with "blocked". unfail at the end of the
    // loop keeps that failure out of later cases.
    if (c.fail) t.platform().recorder.fail(c.fail, "blocked");
    Answers answers;
    EXPECT_TRUE(dispatch_command(t.app(), call(c.command, c.arguments), answers.reply()));
    const Result<json>& got = answers.wait();
    // A failing operation rejects with its error text unchanged. An operation with no value to
    // return resolves with JSON null.
    if (c.want_error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, c.want_error);
    } else {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_TRUE(got->is_null());
    }
    if (c.fail) t.platform().recorder.unfail(c.fail);
  }
}

class CommandGate : public ::testing::Test {
 protected:
  void SetUp() override {
    // The rules are built from the compiled service config, and the fixture stops the test if
    // building them fails.
    auto made = config::make_access_rules(config::compiled_service_config());
    ASSERT_TRUE(made);
    rules = *made;
  }

  // The one answer to a call of `command` with `arguments_json` from the page at `url` in the
  // window `window`.
  std::pair<bool, std::string> answer(const char* command, std::string arguments_json,
                                      const char* window, const char* url, bool top_frame) {
    // Counts the callback's calls, so EXPECT_EQ(answers, 1) catches both a dropped answer and a
    // doubled one. got is read right after handle_bridge_call returns, so these cases expect their
    // answer to arrive before it returns.
    int answers = 0;
    std::pair<bool, std::string> got{false, ""};
    // Built from the window, the page address, the top-frame flag, the command and the raw
    // argument text, in that order.
    platform::BridgeCall bridge_call{window, url, top_frame, command, std::move(arguments_json)};
    handle_bridge_call(t.app(), rules, grants, bridge_call, [&](bool resolved, std::string text) {
      ++answers;
      got = {resolved, std::move(text)};
    });
    EXPECT_EQ(answers, 1);
    return got;
  }

  testing::TestApp t;
  config::AccessRules rules;
  // One grant cache is shared by every answer() call within a test.
  config::GrantCache grants;
};

TEST_F(CommandGate, RefusesBeforeRoutingAndRoutesWhatPasses) {
  struct Case {
    const char* name;
    const char* command;
    const char* window;
    const char* url;
    bool top_frame;
    const char* want_error;  // nullptr: resolves with null
  };
  // set_busy passes only for the top frame of the main window, on the web app or on the local
  // start page. The settings window, a sub-frame, the pair window, an unknown name and
  // native_notify are each refused with the ACL message before routing.
  const Case cases[] = {
      {"web app sets busy", "set_busy", "main", "https://app.mirval.example/chat", true, nullptr},
      {"start page sets busy", "set_busy", "main",
       "mirval-local://app.mirval-local.invalid/index.html", true, nullptr},
      {"settings page may not", "set_busy", "settings",
       "mirval-local://app.mirval-local.invalid/settings.html", true,
       "Command set_busy not allowed by ACL"},
      {"sub-frame may not", "set_busy", "main", "https://app.mirval.example/chat", false,
       "Command set_busy not allowed by ACL"},
      {"pair window may not", "set_busy", "pair", "https://app.mirval.example/chat", true,
       "Command set_busy not allowed by ACL"},
      {"unknown name refused by the check", "FS_LIST", "main", "https://app.mirval.example/", true,
       "Command FS_LIST not allowed by ACL"},
      {"native_notify refused everywhere", "native_notify", "main",
       "mirval-local://app.mirval-local.invalid/index.html", true,
       "Command native_notify not allowed by ACL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag is reset for each case, so a refused call that had still reached set_busy would
    // leave it true.
    t.app().context().busy_flag = false;
    const auto [resolved, text] =
        answer(c.command, R"({"busy":true,"title":"t","body":"b"})", c.window, c.url, c.top_frame);
    if (c.want_error) {
      EXPECT_FALSE(resolved);
      // A refusal comes back as the JSON-encoded message, quotes included. A success comes back as
      // the text null.
      EXPECT_EQ(text, json(c.want_error).dump());
      EXPECT_FALSE(t.app().context().busy_flag.load());
    } else {
      EXPECT_TRUE(resolved) << text;
      EXPECT_EQ(text, "null");
      EXPECT_TRUE(t.app().context().busy_flag.load());
    }
  }
}

TEST_F(CommandGate, BridgeCallsAnswerWithJsonText) {
  struct Case {
    const char* name;
    bool top_frame;
    std::string arguments_json;
    bool want_resolved;
    std::string want_text;
  };
  // A million opening brackets, then a million closing ones: balanced, but nested past the JSON
  // limit that the case's name refers to.
  const std::string too_deep =
      R"({"busy":true,"x":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}";
  // Argument text that does not parse as JSON, or that is nested too deep, is passed on as bytes,
  // so set_busy fails when it reads busy. Empty text instead gives the missing-key error. A
  // message over MAX_BRIDGE_MESSAGE_BYTES is refused before it is read.
  const Case cases[] = {
      {"resolves with null", true, R"({"busy":true})", true, "null"},
      {"text that is not JSON is a byte body", true, "busy=true", false,
       json("invalid args `busy` for command `set_busy`: command set_busy expected a value for "
            "key busy but the IPC call used a bytes payload")
           .dump()},
      {"text nested past the JSON limit is a byte body", true, too_deep, false,
       json("invalid args `busy` for command `set_busy`: command set_busy expected a value for "
            "key busy but the IPC call used a bytes payload")
           .dump()},
      {"no argument text at all", true, "", false,
       json("invalid args `busy` for command `set_busy`: command set_busy missing required key "
            "busy")
           .dump()},
      {"sub-frame refused", false, R"({"busy":true})", false,
       R"("Command set_busy not allowed by ACL")"},
      {"past the bridge's bound, refused unread", true,
       R"({"busy":true,"x":")" + std::string(platform::MAX_BRIDGE_MESSAGE_BYTES, 'a') + "\"}",
       false, R"("bridge message too large")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the resolved flag and the answer text as one pair, so a mismatch in either shows
    // both.
    EXPECT_EQ(answer("set_busy", c.arguments_json, "main", "https://app.mirval.example/chat",
                     c.top_frame),
              std::make_pair(c.want_resolved, c.want_text));
  }
}

// The sanitizer's shadow needs terabytes of address space.
constexpr bool LIMITS_ADDRESS_SPACE = !mirval::testing::UNDER_ADDRESS_SANITIZER;

// The process's mapped address space, in bytes.
std::size_t address_space_in_use() {
  // /proc/self/status gives VmSize in kB. For example, "VmSize:   123456 kB" becomes 123456 * 1024
  // = 126418944 bytes, since stoull skips the spaces and stops at " kB". If the line is absent,
  // the result is 0.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// A 40 MB fs_edit in a process whose address space leaves no room to parse it: the call is
// answered with an error and the process goes on, where it used to end in std::bad_alloc.
TEST_F(CommandGate, ACallThatDoesNotFitInMemoryIsAnsweredAndTheProgramGoesOn) {
  // Under the address sanitizer the address-space limit would also stop the sanitizer itself, so
  // the test is skipped there.
  if (!LIMITS_ADDRESS_SPACE) GTEST_SKIP() << "the sanitizer's shadow needs the address space";
  // In the threadsafe style, gtest re-runs the test binary up to the death statement, so the child
  // does not inherit the parent's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The content and the argument text both exist before the limit is set. Parsing would then need
  // memory for another copy of about 40 MB, which is more than the headroom left.
  const std::string content(40'000'000, 'a');
  auto parse_in_too_little_space = [&] {
    std::string arguments =
        R"({"content":")" + content + R"(","path":"/tmp/edited.txt","token":""})";
    // 24u << 20 is 24 MiB (25165824 bytes) above what is mapped now. Only the soft limit is
    // lowered; the hard limit stays infinite.
    const rlimit limit{address_space_in_use() + (24u << 20), RLIM_INFINITY};
    // The exit codes tell the outcomes apart: 3 when the limit cannot be set, 2 when the answer is
    // anything else, and 0 only for the out-of-memory rejection. _Exit ends the child at once,
    // without destructors or atexit handlers.
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    const auto got =
        answer("fs_edit", std::move(arguments), "main", "https://app.mirval.example/chat", true);
    std::_Exit(got == std::make_pair(false, std::string(R"("out of memory")")) ? 0 : 2);
  };
  // The empty pattern accepts any stderr output, so only the exit code decides the result.
  EXPECT_EXIT(parse_in_too_little_space(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mirval
