#include <mutex>
#include <string>

#include "common/file_io.h"
#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/gtk_desktop_entry.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"
#include "platform/gtk/gtk_package_owner.h"

namespace mirval::platform::gtk {
namespace {

// The desktop groups windows by their class and matches them to a desktop file by its id
// (https://specifications.freedesktop.org/desktop-entry-spec/latest/, StartupWMClass): both
// become the application identity.
class GtkProcessIdentity final : public ProcessIdentity {
 public:
  GtkProcessIdentity(GtkIdentity& identity, std::string dpkg_root)
      : m_identity(identity), m_dpkg_root(std::move(dpkg_root)) {}

  Result<void> set_app_user_model_id(std::string_view id) override {
    if (id.empty()) return Error("empty application identity");
    const std::string text(id);
    g_set_prgname(text.c_str());
    gdk_set_program_class(text.c_str());
    m_identity.desktop_id.set(text);
    return {};
  }

  // Installed from the system's package: the package manager owns the running executable.
  // Asked at start on the UI thread, so the database is read once.
  bool is_packaged() override {
    std::call_once(m_once, [this] {
      auto exe = self_executable();
      if (!exe) return;
      auto real = canonical_path(*exe);
      m_packaged = real && package_owns_file(m_dpkg_root, m_identity.package_name, *real);
    });
    return m_packaged;
  }

 private:
  GtkIdentity& m_identity;
  const std::string m_dpkg_root;
  std::once_flag m_once;
  bool m_packaged = false;
};

}  // namespace

std::unique_ptr<ProcessIdentity> make_gtk_process_identity(GtkIdentity& identity,
                                                           std::string dpkg_root) {
  return std::make_unique<GtkProcessIdentity>(identity, std::move(dpkg_root));
}

}  // namespace mirval::platform::gtk
