// A service that answers with JSON nested beyond reason and with a reply of a gigabyte, and a
// local process that hands over a message nested the same way: each is refused as any bad
// reply or hand-over is, and the program goes on working with the service and with later starts.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "scenarios/program_run.h"

namespace mirval::scenarios {
namespace {

using test_service::RecordedRequest;
using test_service::Reply;

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Sends `body` to the running program the way a later start does; true when it took it.
bool hand_over(const std::string& socket_path, const std::string& body) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  std::string message;
  for (int shift : {24, 16, 8, 0}) message += static_cast<char>(body.size() >> shift);
  message += body;
  bool taken = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, message.data(), message.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(message.size())) {
    ::shutdown(fd, SHUT_WR);
    char ack = 0;
    taken = ::recv(fd, &ack, 1, 0) == 1 && ack == '1';
  }
  ::close(fd);
  return taken;
}

TEST(Scenario, JsonNestedTooDeeplyAndHugeRepliesAreRefusedAndTheProgramGoesOn) {
  ProgramRun run;
  const std::string origin = run.demo().web_origin();
  run.demo().serve_page_at("/chat/after");
  run.seed_authorized_folder("Documents", {{"notes.txt", "call the bank\n"}});
  ASSERT_TRUE(run.start({"--goto", origin + "/chat"}));
  ASSERT_TRUE(run.sign_in());

  // The polls answer a task nested 200,000 levels deep, then a reply of 1 GiB, then a task the
  // planner knows, then nothing more.
  const std::string task = run.demo().start_task(
      "List my notes", {{"list", {{"path", "."}}, "Looking at your folder.", false}});
  // Shared with the route, which may still answer while the run ends.
  auto polls = std::make_shared<std::atomic<int>>(0);
  run.demo().service().on("GET", "/assistant/ext-poll", [polls, task](const RecordedRequest&) {
    switch ((*polls)++) {
      case 0:
        return Reply{200, R"({"task":)" + nested_arrays(200'000) + "}"};
      case 1: {
        Reply huge{200, R"({"task":")"};
        // Without a length, so the program learns its size only by reading.
        huge.streamed = Reply::Streamed{std::uint64_t{1} << 30, 'x', R"("})", true};
        return huge;
      }
      case 2:
        return Reply{
            200, dump_json(json{
                     {"task",
                      {{"goal", "List my notes"}, {"id", task}, {"payload", {{"lang", "en"}}}}}})};
      default:
        return Reply{200, R"({"task":null})"};
    }
  });
  const auto peak_before = run.peak_memory();
  ASSERT_TRUE(peak_before);

  ASSERT_TRUE(wait_until([&] { return !run.demo().task_log(task).step_requests.empty(); }))
      << "the task after the hostile replies never reached the planner";
  EXPECT_GE(polls->load(), 3);
  ASSERT_TRUE(run.running());
  // The gigabyte was dropped at the reply limit, not held.
  const auto peak_after = run.peak_memory();
  ASSERT_TRUE(peak_after);
  EXPECT_LT(*peak_after - *peak_before, std::uint64_t{256} << 20);

  // A hand-over nested as deeply, within the size a hand-over may have, is not taken.
  EXPECT_FALSE(hand_over(run.instance_socket(),
                         R"({"args":["mirval"],"cwd":"/","x":)" + nested_arrays(400'000) + "}"));
  ASSERT_TRUE(run.running());
  // Later starts still reach the program.
  EXPECT_EQ(run.launch_again({"--goto", origin + "/chat/after"}), 0);
  EXPECT_TRUE(run.wait_for_page(origin + "/chat/after", true)) << "the --goto page did not open";
  EXPECT_TRUE(run.running());
}

}  // namespace
}  // namespace mirval::scenarios
