/*
 * Runs a program with its standard output captured through a pipe: posix_spawnp starts it with
 * input and error on /dev/null, the parent reads the pipe to its end, then reaps the child with
 * waitpid.
 */
#include "common/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/unique_fd.h"

extern char** environ;

namespace mirval {

Result<ChildOutput> run_child(const std::vector<std::string>& argv, std::size_t max_out) {
  if (argv.empty()) return Error("no program to run");
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return Error::from_errno(errno);
  UniqueFd read_end(pipe_fds[0]);
  UniqueFd write_end(pipe_fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copy dup2 makes has no close-on-exec flag, so the pipe reaches the program only as
  // descriptor 1.
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> raw;
  for (const auto& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
  raw.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return Error::from_errno(spawned);
  // The parent's write end must close, or read never sees end of file when the child exits.
  write_end.reset();

  ChildOutput output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Once max_out bytes are kept, room is 0 and reading goes on only to drain the pipe, so a
    // talkative child is not left blocked on a full pipe.
    const std::size_t room = max_out - std::min(max_out, output.out.size());
    output.out.append(buffer, std::min(room, static_cast<std::size_t>(n)));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error::from_errno(errno);
  }
  output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

}  // namespace mirval
