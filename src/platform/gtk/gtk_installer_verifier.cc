#include <string>
#include <string_view>

#include "platform/gtk/gtk_factories.h"
#include "platform/minisign.h"

namespace mirval::platform::gtk {
namespace {

// The publisher signs each package with minisign and publishes the signature beside it.
class GtkInstallerVerifier final : public InstallerVerifier {
 public:
  Result<std::string> verify(const std::string& path, std::string_view signature,
                             std::string_view publisher_key) override {
    return verify_minisign_file(path, signature, publisher_key);
  }
  bool can_pass() const override { return true; }
};

}  // namespace

std::unique_ptr<InstallerVerifier> make_gtk_installer_verifier() {
  return std::make_unique<GtkInstallerVerifier>();
}

}  // namespace mirval::platform::gtk
