#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/allocator_policy.h"
#include "config/embedded_config.h"
#include "config/embedded_files.h"
#include "platform/headless/headless_platform.h"
#include "platform/platform.h"
#include "shell/command_line.h"
#include "shell/run.h"

// GnuTLS is in the process only because libcurl's RTMP and LDAP support link it; the program
// speaks https through OpenSSL alone. Loaded, GnuTLS would initialise itself before main (its
// ASN.1 tables, random generator and algorithm lists, most of a MiB) unless the process answers
// this hook of its, as glib-networking's TLS module does: every library here that uses GnuTLS
// calls gnutls_global_init itself first. The program exports this one symbol for it.
extern "C" int _gnutls_global_init_skip() { return 1; }

namespace {

// The real desktop backend, unless MIRVAL_PLATFORM=headless asks for the in-memory one (or the
// build has no GTK backend).
std::unique_ptr<mirval::platform::Platform> choose_platform() {
  const char* choice = std::getenv("MIRVAL_PLATFORM");
#ifdef MIRVAL_HAS_GTK
  if (!choice || std::string_view(choice) != "headless") {
    const auto identity = mirval::config::app_identity();
    std::vector<std::string> icons;
    for (auto png : mirval::embedded::app_icon_set()) icons.emplace_back(png);
    auto gtk = mirval::platform::make_gtk_platform(identity.identifier, identity.product_name,
                                                   std::move(icons), identity.package_name);
    if (!gtk) {
      std::fprintf(stderr, "MIRVAL: %s\n", gtk.error().message.c_str());
      std::fflush(stderr);
      std::_Exit(1);
    }
    return gtk.release_value();
  }
#else
  (void)choice;
#endif
  return std::make_unique<mirval::platform::headless::HeadlessPlatform>();
}

}  // namespace

int main(int argc, char** argv) {
  mirval::set_allocator_policy();
  std::vector<std::string> args(argv, argv + argc);
  // Help and the version are answered here, before a display or a running instance is asked
  // for anything: both work from a terminal without a desktop and never reach another instance.
  const auto command_line = mirval::read_command_line(args);
  const auto identity = mirval::config::app_identity();
  switch (command_line.action) {
    case mirval::CommandLineAction::PrintHelp:
      std::fputs(mirval::help_text(identity).c_str(), stdout);
      return 0;
    case mirval::CommandLineAction::PrintVersion:
      std::fputs(mirval::version_text(identity).c_str(), stdout);
      return 0;
    case mirval::CommandLineAction::Run:
      break;
  }
  for (const auto& option : command_line.unknown)
    std::fprintf(stderr, "MIRVAL: Unknown option %s\n", option.c_str());
  char cwd[4096] = ".";
  if (!::getcwd(cwd, sizeof cwd)) cwd[0] = '.';
  auto platform = choose_platform();
  int code = mirval::run(*platform, args, cwd);
  // Background tasks are neither stopped nor awaited: they end with the process.
  std::fflush(nullptr);
  std::_Exit(code);
}
