#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/global_shortcuts.h"
#include "platform/gtk/gtk_accelerator.h"

namespace mirval::platform::gtk {

// What binding a shortcut through the portal came to.
enum class PortalBinding {
  Bound,      // the desktop bound it to a trigger
  NoTrigger,  // the desktop answered but bound it to no trigger (another program holds it)
  Declined,   // the person declined in the desktop's dialog
  Failed,     // the call failed, or the portal went away before it answered
};

struct PortalAnswer {
  PortalBinding binding = PortalBinding::Bound;
  std::string detail;  // what the portal said, for the log
};

// Who answers: the portal everyone speaks to, or KDE Plasma's backend of it, spoken to
// directly, since Plasma 5.27 registers shortcuts only from the session's creation, an option
// the portal does not pass on (its BindShortcuts opens System Settings and binds nothing).
enum class PortalRoad { Portal, KdeBackend };

// System-wide shortcuts through the XDG desktop portal, the way on Wayland sessions:
// https://flatpak.github.io/xdg-desktop-portal/docs/doc-org.freedesktop.portal.GlobalShortcuts.html
// One session holds the one shortcut; letting go of it closes the session. The session is named
// by the same token at every start, since desktops keep the keys a person gave a shortcut under
// that name. The portal may restart or close the session: the shortcut in force is bound again
// when it comes back. UI thread: every call to the portal is asynchronous, its answers and
// signals arrive on the UI thread's main context, and nothing waits for the portal, which may
// take as long as the person takes in its dialog, or never answer.
class PortalShortcuts {
 public:
  // Starts connecting to the session bus and asking whether the portal is there. `offered`
  // learns, on the UI thread, whether it offers the interface (false when there is no bus, no
  // such portal, or the bus gave up waiting for it), and again each time a portal that was not
  // there appears.
  static std::unique_ptr<PortalShortcuts> create(PortalRoad road, std::string description,
                                                 std::string app_id,
                                                 std::function<void(bool offered)> offered);
  ~PortalShortcuts();
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  // Asks for this shortcut in place of the one in force. `done` gets the outcome when the
  // portal has answered; never when it does not answer, or once a later bind or unbind has come
  // first. A shortcut that is not bound leaves the one in force, which is bound again.
  void bind(const Accelerator& accelerator, const std::string& accelerator_text,
            std::function<void(const PortalAnswer&)> done);
  void unbind();
  void on_shortcut(std::function<void(const std::string& accelerator, ShortcutState)> handler);

  // The state the bus callbacks share; they hold it weakly, so an answer that comes after this
  // object has gone finds nothing to act on.
  struct Core;

 private:
  explicit PortalShortcuts(std::shared_ptr<Core> core) : m_core(std::move(core)) {}
  std::shared_ptr<Core> m_core;
};

// The trigger text of the freedesktop shortcuts notation ("CTRL+SHIFT+space"):
// https://specifications.freedesktop.org/shortcuts-spec/latest/
std::string portal_trigger(const Accelerator& accelerator);

// The session token for `app_id`: its letters, digits and "_", with "_" for anything else, since
// the token becomes an element of an object path.
std::string portal_session_token(const std::string& app_id);

}  // namespace mirval::platform::gtk
