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
  Refused,    // the call failed, or the person declined in the desktop's dialog
};

// System-wide shortcuts through the XDG desktop portal, the way on Wayland sessions:
// https://flatpak.github.io/xdg-desktop-portal/docs/doc-org.freedesktop.portal.GlobalShortcuts.html
// One session holds the one shortcut; letting go of it closes the session. UI thread: every
// call to the portal is asynchronous, its answers and its Activated and Deactivated signals
// arrive on the UI thread's main context, and nothing waits for the portal, which may take as
// long as the person takes in its dialog, or never answer.
class PortalShortcuts {
 public:
  // Starts connecting to the session bus and asking the portal's version. `offered` learns, on
  // the UI thread, whether the portal offers the interface (false when there is no bus, no such
  // portal, or the bus gave up waiting for it).
  static std::unique_ptr<PortalShortcuts> create(std::string description,
                                                 std::function<void(bool offered)> offered);
  ~PortalShortcuts();
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  // Lets go of the current shortcut and asks for this one. `done` gets the outcome when the
  // portal has answered both of its requests; never when it does not answer, or once a later
  // bind or unbind has come first.
  void bind(const Accelerator& accelerator, const std::string& accelerator_text,
            std::function<void(PortalBinding)> done);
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

}  // namespace mirval::platform::gtk
