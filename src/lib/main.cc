#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "lib/run.h"
#include "platform/headless/headless_platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  char cwd[4096] = ".";
  if (!::getcwd(cwd, sizeof cwd)) cwd[0] = '.';
  mirval::platform::headless::HeadlessPlatform platform;
  int code = mirval::run(platform, args, cwd);
  // Background tasks are neither stopped nor awaited: they end with the process.
  std::fflush(nullptr);
  std::_Exit(code);
}
