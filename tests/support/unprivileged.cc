/*
 * Runs test work in a forked child as an unprivileged user and returns what the work answers
 * through a pipe. Under root, the child drops its groups, gid and uid to NOBODY and checks that it
 * cannot take root back. give first hands files to those same ids, so the child can reach them.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "common/unique_fd.h"

namespace mirval::testing {
namespace {

constexpr uid_t NOBODY = 65534;

// Exit codes of the child that tell why it gave no answer.
constexpr int CANNOT_DROP = 90;

}  // namespace

// Root maps to NOBODY; any other user is already unprivileged and keeps its own effective ids.
uid_t Unprivileged::uid() { return ::geteuid() == 0 ? NOBODY : ::geteuid(); }
gid_t Unprivileged::gid() { return ::geteuid() == 0 ? static_cast<gid_t>(NOBODY) : ::getegid(); }

void Unprivileged::give(const std::string& path) {
  if (::geteuid() != 0) return;
  auto give_one = [](const std::string& p) {
    if (::lchown(p.c_str(), uid(), gid()) != 0)
      throw std::runtime_error("cannot give " + p + " to the unprivileged user");
  };
  give_one(path);
  std::error_code ec;
  // symlink_status keeps a link to a folder from being walked, as lchown changes the link itself
  // and not its target.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ec))
    give_one(entry.path().string());
}

Result<std::string> Unprivileged::run(const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return Error::from_errno(errno);
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  const pid_t child = ::fork();
  if (child < 0) return Error::from_errno(errno);
  if (child == 0) {
    read_end.reset();
    if (::geteuid() == 0) {
      // Groups first: once the uid is dropped, they can no longer be changed.
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid()) != 0 || ::setuid(uid()) != 0)
        ::_exit(CANNOT_DROP);
      // A process that could take root back would prove nothing.
      if (::setuid(0) == 0) ::_exit(CANNOT_DROP);
    }
    const std::string answer = work();
    std::size_t done = 0;
    while (done < answer.size()) {
      const ssize_t n = ::write(write_end.get(), answer.data() + done, answer.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A failed write only stops the loop; the child still exits 0, and the parent returns
      // whatever arrived.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  // The parent closes its write end, so the read loop sees end-of-file once the child exits.
  write_end.reset();
  std::string answer;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // CANNOT_DROP is checked first so that a failed drop gets its own message; any other nonzero
  // exit or death by signal counts as no answer.
  if (WIFEXITED(status) && WEXITSTATUS(status) == CANNOT_DROP)
    return Error("cannot switch to the unprivileged uid 65534 here");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Error("the unprivileged child ended without answering");
  return answer;
}

}  // namespace mirval::testing
