// mirval_demo_service: serves the demo web app and the service's API on loopback until it gets
// SIGINT or SIGTERM. It prints the environment that points the program at it, one VAR=value a
// line, then "ready".
//
//   mirval_demo_service [--tour] [--auto-sign-in] [--update]
//     --tour          the first sign-in starts a task that tidies the authorized folder
//     --auto-sign-in  the page signs in by itself as soon as it loads
//     --update        the version endpoint offers version 1.3.0
// With MIRVAL_DEMO_TRAFFIC_LOG set (by the benchmark report), each GET /demo/requests appends the
// desktop client's request and connection counts to that file.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "demo/demo_service.h"

int main(int argc, char** argv) {
  bool tour = false, auto_sign_in = false, update = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--tour") {
      tour = true;
    } else if (arg == "--auto-sign-in") {
      auto_sign_in = true;
    } else if (arg == "--update") {
      update = true;
    } else {
      std::fprintf(stderr, "usage: mirval_demo_service [--tour] [--auto-sign-in] [--update]\n");
      return 2;
    }
  }
  // Blocked before any thread starts, so only sigwait below takes them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto demo = mirval::demo::DemoService::start(MIRVAL_DEMO_WEB_DIR);
  if (!demo) {
    std::fprintf(stderr, "mirval_demo_service: %s\n", demo.error().message.c_str());
    return 1;
  }
  (*demo)->set_tour(tour);
  (*demo)->set_auto_sign_in(auto_sign_in);
  if (const char* traffic_log = std::getenv("MIRVAL_DEMO_TRAFFIC_LOG"))
    (*demo)->log_traffic_to(traffic_log);
  if (update) {
    (*demo)->offer_update({{"latest_version", "1.3.0"},
                           {"store_url", (*demo)->web_origin() + "/download"},
                           {"update_available", true}});
  }
  std::printf("MIRVAL_WEB_ORIGIN=%s\n", (*demo)->web_origin().c_str());
  std::printf("MIRVAL_SERVICE_DOMAIN=mirval.localhost\n");
  std::printf("MIRVAL_SIGNIN_ORIGIN=%s\n", (*demo)->signin_origin().c_str());
  std::printf("MIRVAL_EXTRA_CA=%s\n", (*demo)->ca_file().c_str());
  std::printf("ready\n");
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
