#include <string>

#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"

namespace mirval::platform::gtk {
namespace {

// The desktop groups windows by their class and matches them to a desktop file by its id
// (https://specifications.freedesktop.org/desktop-entry-spec/latest/, StartupWMClass): both
// become the application identity.
class GtkProcessIdentity final : public ProcessIdentity {
 public:
  explicit GtkProcessIdentity(GtkIdentity& identity) : m_identity(identity) {}

  Result<void> set_app_user_model_id(std::string_view id) override {
    if (id.empty()) return Error("empty application identity");
    const std::string text(id);
    g_set_prgname(text.c_str());
    gdk_set_program_class(text.c_str());
    m_identity.desktop_id.set(text);
    return {};
  }

  bool is_packaged() override { return false; }

 private:
  GtkIdentity& m_identity;
};

}  // namespace

std::unique_ptr<ProcessIdentity> make_gtk_process_identity(GtkIdentity& identity) {
  return std::make_unique<GtkProcessIdentity>(identity);
}

}  // namespace mirval::platform::gtk
