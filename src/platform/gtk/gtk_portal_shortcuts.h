#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gio/gio.h>

#include "common/result.h"
#include "platform/global_shortcuts.h"
#include "platform/gtk/gtk_accelerator.h"

namespace mirval::platform::gtk {

// What binding a shortcut through the portal came to.
enum class PortalBinding {
  Bound,      // the desktop bound it to a trigger
  NoTrigger,  // the desktop answered but bound it to no trigger (another program holds it)
  Refused,    // the desktop gave no answer, or the person declined in its dialog
};

// System-wide shortcuts through the XDG desktop portal, the way on Wayland sessions:
// https://flatpak.github.io/xdg-desktop-portal/docs/doc-org.freedesktop.portal.GlobalShortcuts.html
// One session holds the one shortcut; letting go of it closes the session. UI thread: the
// portal's Activated and Deactivated signals are delivered on the thread that made it.
class PortalShortcuts {
 public:
  // None when there is no session bus or the portal does not offer the interface.
  static std::unique_ptr<PortalShortcuts> create(std::string description);
  ~PortalShortcuts();
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  // Blocks until the portal answers (it may ask the person first).
  PortalBinding bind(const Accelerator& accelerator, const std::string& accelerator_text);
  void unbind();
  void on_shortcut(std::function<void(const std::string& accelerator, ShortcutState)> handler) {
    m_handler = std::move(handler);
  }

 private:
  PortalShortcuts(GDBusConnection* connection, std::string description);

  // Calls a portal method whose answer comes as the Response of a request object; the results,
  // or none when the call failed, the portal said no or gave no answer in time.
  GVariant* request(const char* method, GVariant* parameters_without_options,
                    GVariantBuilder* options);
  std::string next_token();

  GDBusConnection* m_connection;  // a reference of our own
  std::string m_description;
  std::string m_session;  // the open session's handle, empty when none is open
  std::string m_accelerator;
  unsigned int m_subscription = 0;
  unsigned int m_counter = 0;
  std::function<void(const std::string&, ShortcutState)> m_handler;
};

// The trigger text of the freedesktop shortcuts notation ("CTRL+SHIFT+space"):
// https://specifications.freedesktop.org/shortcuts-spec/latest/
std::string portal_trigger(const Accelerator& accelerator);

}  // namespace mirval::platform::gtk
