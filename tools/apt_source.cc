// Writes the apt source the Debian package installs, so the system's updater (apt, and
// PackageKit for GNOME Software and KDE Discover) updates the program from the publisher's
// repository like every other package. The repository is the compiled-in setting the program
// itself knows.
//
//   mirval_apt_source <keyring path as installed> <sources out>

#include <cstdio>
#include <string>

#include "common/file_io.h"
#include "config/service_config.h"

int main(int argc, char** argv) {
  using namespace mirval;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <keyring path as installed> <sources out>\n", argv[0]);
    return 2;
  }
  // deb822 form, sources.list(5): one stanza, the key that signs the repository named for it
  // alone rather than trusted for every source.
  const std::string text =
      "Types: deb\n"
      "URIs: " +
      config::compiled_service_config().package_repository +
      "\n"
      "Suites: stable\n"
      "Components: main\n"
      "Signed-By: " +
      std::string(argv[1]) + "\n";
  if (auto written = write_file(argv[2], text); !written) {
    std::fprintf(stderr, "%s: %s\n", argv[2], written.error().message.c_str());
    return 1;
  }
  return 0;
}
