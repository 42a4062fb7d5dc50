// Start-up, whole process: from spawning a program to the moment its start page has finished
// loading (the program says "loaded" on standard output), for the program itself and for the
// floor on this machine, a minimal WebKitGTK program loading the same bytes. Both run in the
// same session, alternately, each time in fresh XDG folders (a first start, as after install).
//
// startup_bench [runs]   (needs a display; without one it runs itself on Xvfb)
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string fresh_home() {
  char pattern[] = "/tmp/mirval-bench-XXXXXX";
  std::string home = ::mkdtemp(pattern);
  for (const char* sub : {"/config", "/data", "/cache", "/run"})
    ::mkdir((home + sub).c_str(), 0700);
  return home;
}

// Milliseconds from spawn to "loaded", or a negative number when the program failed.
double time_start(const char* program, const char* argument = nullptr) {
  const std::string home = fresh_home();
  std::vector<std::string> env_text{
      "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config", "XDG_DATA_HOME=" + home + "/data",
      "XDG_CACHE_HOME=" + home + "/cache", "XDG_RUNTIME_DIR=" + home + "/run"};
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.starts_with("HOME=") || v.starts_with("XDG_")) continue;
    env_text.push_back(v);
  }
  std::vector<char*> env;
  for (auto& v : env_text) env.push_back(v.data());
  env.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
  pid_t pid = 0;
  const auto start = Clock::now();
  const int spawned = ::posix_spawn(&pid, program, &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) return -1;
  std::string got;
  char buf[64];
  ssize_t n;
  while (got.find("loaded\n") == std::string::npos && (n = ::read(out[0], buf, sizeof buf)) > 0)
    got.append(buf, static_cast<std::size_t>(n));
  const auto end = Clock::now();
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::string rm = "rm -rf '" + home + "'";
  if (std::system(rm.c_str()) != 0) {
  }
  if (got.find("loaded\n") == std::string::npos) return -1;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

void report(const char* name, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
  std::printf("%-28s runs %2zu   min %7.1f ms   median %7.1f ms   mean %7.1f ms   max %7.1f ms\n",
              name, ms.size(), ms.front(), ms[ms.size() / 2], mean, ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                            const_cast<char*>("-s"), const_cast<char*>("-screen 0 1280x900x24")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    return 1;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::vector<double> program, floor, unconfined;
  // One of each first, untimed: the system's caches are warm for all alike.
  time_start(MIRVAL_STARTUP_PROBE);
  time_start(MIRVAL_MINIMAL_WEBVIEW);
  time_start(MIRVAL_MINIMAL_WEBVIEW, "--no-sandbox");
  for (int i = 0; i < runs; ++i) {
    const double p = time_start(MIRVAL_STARTUP_PROBE);
    const double f = time_start(MIRVAL_MINIMAL_WEBVIEW);
    const double u = time_start(MIRVAL_MINIMAL_WEBVIEW, "--no-sandbox");
    if (p < 0 || f < 0 || u < 0) {
      std::fprintf(stderr, "a program did not load its start page\n");
      return 1;
    }
    program.push_back(p);
    floor.push_back(f);
    unconfined.push_back(u);
  }
  std::printf("Process start to the start page's load-finished (first start, fresh folders)\n");
  report("MIRVAL", program);
  report("minimal WebKitGTK program", floor);
  report("the same without the sandbox", unconfined);
  return 0;
}
