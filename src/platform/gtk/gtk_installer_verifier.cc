#include <string>
#include <string_view>

#include "platform/gtk/gtk_factories.h"

namespace mirval::platform::gtk {
namespace {

// No signature scheme for installers exists here, so no installer ever passes and the update
// goes through the browser instead.
class GtkInstallerVerifier final : public InstallerVerifier {
 public:
  Result<void> verify(const std::string&, std::string_view) override {
    return Error("installer signatures cannot be checked on this platform");
  }
  bool can_pass() const override { return false; }
};

}  // namespace

std::unique_ptr<InstallerVerifier> make_gtk_installer_verifier() {
  return std::make_unique<GtkInstallerVerifier>();
}

}  // namespace mirval::platform::gtk
