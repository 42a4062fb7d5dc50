#include <memory>
#include <mutex>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "common/file_io.h"
#include "platform/gtk/gtk_desktop_entry.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"
#include "platform/gtk/gtk_object.h"
#include "platform/gtk/gtk_program_entry.h"

namespace mirval::platform::gtk {
namespace {

// RFC 3986 section 3.1: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
bool is_valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !g_ascii_isalpha(scheme[0])) return false;
  for (char c : scheme) {
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The link scheme as an x-scheme-handler MIME type of the program's desktop file, made the
// user's default in mimeapps.list
// (https://specifications.freedesktop.org/mime-apps-spec/latest/). A link opened while the
// program runs starts a second launch with the link as its argument, and the single-instance
// hand-over delivers it; on_open_urls has nothing of its own to report on this desktop.
class GtkDeepLinks final : public DeepLinks {
 public:
  explicit GtkDeepLinks(std::shared_ptr<GtkProgramEntry> entry) : m_entry(std::move(entry)) {}

  Result<void> register_scheme(std::string_view scheme) override {
    if (!is_valid_scheme(scheme)) return Error("invalid link scheme");
    std::lock_guard lock(m_mutex);
    const auto path = TRY(m_entry->add_scheme(scheme));
    if (!path) return {};
    auto info = adopt(g_desktop_app_info_new_from_filename(path->c_str()));
    if (!info) return Error("the desktop file could not be read back");
    GError* raw = nullptr;
    const std::string type = "x-scheme-handler/" + std::string(scheme);
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(info.get()), type.c_str(), &raw)) {
      GErrorPtr error(raw);
      return Error(error ? error->message : "the link scheme could not be registered");
    }
    return {};
  }

  void on_open_urls(std::function<void(const std::vector<std::string>& urls)> h) override {
    std::lock_guard lock(m_mutex);
    m_handlers.push_back(std::move(h));
  }

 private:
  std::shared_ptr<GtkProgramEntry> m_entry;
  std::mutex m_mutex;
  std::vector<std::function<void(const std::vector<std::string>&)>> m_handlers;
};

}  // namespace

std::unique_ptr<DeepLinks> make_gtk_deep_links(std::shared_ptr<GtkProgramEntry> entry) {
  return std::make_unique<GtkDeepLinks>(std::move(entry));
}

std::unique_ptr<DeepLinks> make_gtk_deep_links(GtkIdentity& identity) {
  return make_gtk_deep_links(std::make_shared<GtkProgramEntry>(identity));
}

}  // namespace mirval::platform::gtk
