#include "platform/gtk/gtk_accelerator.h"
#include "platform/gtk/gtk_activation.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"
#include "platform/gtk/gtk_portal_shortcuts.h"
#include "platform/ui_thread.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace mirval::platform::gtk {
namespace {

unsigned int x_modifiers(std::uint8_t bits) {
  unsigned int mods = 0;
  if (bits & static_cast<std::uint8_t>(Modifier::Control)) mods |= ControlMask;
  if (bits & static_cast<std::uint8_t>(Modifier::Shift)) mods |= ShiftMask;
  if (bits & static_cast<std::uint8_t>(Modifier::Alt)) mods |= Mod1Mask;
  if (bits & static_cast<std::uint8_t>(Modifier::Super)) mods |= Mod4Mask;
  return mods;
}

// The modifier bit NumLock sets on this server (Mod2 almost everywhere).
unsigned int num_lock_mask(Display* display) {
  unsigned int mask = 0;
  const KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return Mod2Mask;
  for (int m = 0; m < 8; ++m) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (num_lock && map->modifiermap[m * map->max_keypermod + k] == num_lock) mask = 1u << m;
    }
  }
  XFreeModifiermap(map);
  return mask ? mask : Mod2Mask;
}

struct Grab {
  std::string accelerator;
  KeyCode keycode = 0;
  unsigned int modifiers = 0;
};

// Deciding: the portal was asked whether it offers global shortcuts and has not answered yet.
enum class Mechanism { Undecided, Deciding, XGrab, Portal, Unavailable };

constexpr const char* CONFLICT = "the shortcut is already registered by another program";
constexpr const char* NOT_OFFERED = "the desktop offers no global shortcuts to programs";

bool x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
}

// A Wayland session, also for a program that runs on its X server (Xwayland), where a key grab
// only sees keys while one of Xwayland's own windows has the focus.
bool wayland_session() {
  if (!x11_display()) return true;
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return type && std::string(type) == "wayland";
}

// A KDE Plasma session, by the desktop names of XDG_CURRENT_DESKTOP (a colon-separated list):
// https://specifications.freedesktop.org/desktop-entry-spec/latest/recognized-keys.html
bool kde_session() {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  if (!desktops) return false;
  const std::string list = std::string(":") + desktops + ":";
  return list.find(":KDE:") != std::string::npos;
}

ShortcutAnswer portal_outcome(const PortalAnswer& answer) {
  switch (answer.binding) {
    case PortalBinding::Bound:
      return {};
    case PortalBinding::NoTrigger:
      return {ShortcutOutcome::Conflict, CONFLICT};
    case PortalBinding::Declined:
      return {ShortcutOutcome::Declined, answer.detail};
    case PortalBinding::Failed:
      break;
  }
  return {ShortcutOutcome::Failed, answer.detail};
}

// A registration asked for while the portal has not said yet whether it offers the interface.
struct Waiting {
  std::uint64_t generation;
  Accelerator parsed;
  std::string accelerator;
  GlobalShortcuts::Registered done;
};

// System-wide keys: on X11 a passive grab of the key on the root window, once for each state of
// CapsLock and NumLock, since X matches the modifier state exactly; on Wayland the desktop
// portal's global shortcuts. Where the desktop offers neither, a registration comes to
// NotOffered; should a portal appear later, the latest one is bound then. Answers always come
// later, from the UI queue or the portal's answer, never from within the call; each
// registration has a generation, and only the latest one's answer is given.
class GtkGlobalShortcuts final : public GlobalShortcuts {
 public:
  GtkGlobalShortcuts(GtkEventLoop& loop, GtkIdentity& identity)
      : m_loop(loop), m_identity(identity) {}
  ~GtkGlobalShortcuts() override {
    unregister_all();
    m_loop.call([&] { m_portal.reset(); });
    if (m_filter_root) gdk_window_remove_filter(m_filter_root, &GtkGlobalShortcuts::filter, this);
  }

  void register_shortcut(std::string_view accelerator, Registered done) override {
    assert_ui_thread();
    m_loop.call([&] {
      const std::uint64_t generation = ++m_generation;
      auto parsed = parse_accelerator(accelerator);
      if (!parsed)
        return answer_later(generation, std::move(done),
                            {ShortcutOutcome::Failed, parsed.error().message});
      Waiting request{generation, *parsed, std::string(accelerator), std::move(done)};
      m_wanted = request;
      m_wanted->done = nullptr;
      if (m_mechanism == Mechanism::Undecided) decide();
      if (m_mechanism == Mechanism::Deciding) {
        m_waiting = std::move(request);
        return;
      }
      carry_out(std::move(request));
    });
  }

  void unregister_all() override {
    assert_ui_thread();
    m_loop.call([&] {
      ++m_generation;
      m_waiting.reset();
      m_wanted.reset();
      for (const auto& grab : m_grabs) ungrab(grab);
      m_grabs.clear();
      if (m_portal) m_portal->unbind();
    });
  }

  void on_shortcut(
      std::function<void(const std::string& accelerator, ShortcutState)> handler) override {
    m_loop.call([&] { m_handler = std::move(handler); });
  }

 private:
  // Decided at the first registration, once the display is open. On Wayland the portal is asked
  // whether it offers the interface; until it answers, registrations wait (the latest one).
  void decide() {
    if (!wayland_session()) {
      m_mechanism = x11_display() ? Mechanism::XGrab : Mechanism::Unavailable;
      return;
    }
    m_mechanism = Mechanism::Deciding;
    // The portal object lives as long as this one, and its callbacks die with it.
    m_portal = PortalShortcuts::create(kde_session() ? PortalRoad::KdeBackend : PortalRoad::Portal,
                                       m_identity.product_name, m_identity.desktop_id.get(),
                                       [this](bool offered) { portal_offered(offered); });
    m_portal->on_shortcut([this](const std::string& accelerator, ShortcutState state) {
      if (m_handler) m_handler(accelerator, state);
    });
  }

  void portal_offered(bool offered) {
    if (m_mechanism == Mechanism::Deciding) {
      m_mechanism = offered         ? Mechanism::Portal
                    : x11_display() ? Mechanism::XGrab
                                    : Mechanism::Unavailable;
      if (auto waiting = std::exchange(m_waiting, std::nullopt)) carry_out(std::move(*waiting));
      return;
    }
    // A portal that came after the program: the latest registration was answered NotOffered,
    // and is bound now, quietly.
    if (!offered || m_mechanism != Mechanism::Unavailable) return;
    m_mechanism = Mechanism::Portal;
    if (m_wanted) carry_out(*m_wanted);
  }

  void carry_out(Waiting request) {
    switch (m_mechanism) {
      case Mechanism::XGrab:
        return answer_later(request.generation, std::move(request.done),
                            grab(request.parsed, request.accelerator));
      case Mechanism::Portal:
        m_portal->bind(request.parsed, request.accelerator,
                       [this, generation = request.generation,
                        done = std::move(request.done)](const PortalAnswer& answer) {
                         answer_later(generation, done, portal_outcome(answer));
                       });
        return;
      case Mechanism::Unavailable:
        return answer_later(request.generation, std::move(request.done),
                            {ShortcutOutcome::NotOffered, NOT_OFFERED});
      case Mechanism::Undecided:
      case Mechanism::Deciding:
        return;
    }
  }

  // Posted, so an answer never runs inside the call that asked for it.
  void answer_later(std::uint64_t generation, Registered done, ShortcutAnswer result) {
    if (!done) return;
    m_loop.post([alive = std::weak_ptr<int>(m_alive), this, generation, done = std::move(done),
                 result = std::move(result)] {
      if (alive.expired() || generation != m_generation) return;
      done(result);
    });
  }

  // The grab in force goes once the new one holds; a grab that fails leaves it.
  ShortcutAnswer grab(const Accelerator& parsed, std::string_view accelerator) {
    GdkDisplay* gdk_display = gdk_display_get_default();
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
    const KeySym keysym = XStringToKeysym(parsed.key.c_str());
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (!keycode)
      return {ShortcutOutcome::Failed, "the key of the shortcut is not on this keyboard"};
    install_filter();

    Grab grab{std::string(accelerator), keycode, x_modifiers(parsed.modifiers)};
    const auto same = [&](const Grab& g) {
      return g.keycode == grab.keycode && g.modifiers == grab.modifiers;
    };
    const Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned int extra : lock_variants(display))
      XGrabKey(display, keycode, grab.modifiers | extra, root, False, GrabModeAsync, GrabModeAsync);
    const int error = gdk_x11_display_error_trap_pop(gdk_display);
    if (error) {
      // Ours already, the grabs of the same keys stay.
      if (std::none_of(m_grabs.begin(), m_grabs.end(), same)) ungrab(grab);
      if (error == BadAccess) return {ShortcutOutcome::Conflict, CONFLICT};
      return {ShortcutOutcome::Failed, "the shortcut could not be registered"};
    }
    for (const auto& old : m_grabs)
      if (!same(old)) ungrab(old);
    m_grabs = {std::move(grab)};
    return {};
  }

  std::vector<unsigned int> lock_variants(Display* display) {
    const unsigned int num = num_lock_mask(display);
    return {0, LockMask, num, LockMask | num};
  }

  void ungrab(const Grab& grab) {
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (!gdk_display || !GDK_IS_X11_DISPLAY(gdk_display)) return;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
    const Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned int extra : lock_variants(display))
      XUngrabKey(display, grab.keycode, grab.modifiers | extra, root);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
  }

  void install_filter() {
    if (m_filter_root) return;
    m_filter_root = gdk_get_default_root_window();
    gdk_window_add_filter(m_filter_root, &GtkGlobalShortcuts::filter, this);
  }

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self) noexcept {
    auto* shortcuts = static_cast<GtkGlobalShortcuts*>(self);
    auto* event = static_cast<XEvent*>(xevent);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    Display* display = event->xkey.display;
    const unsigned int ignored = LockMask | num_lock_mask(display);
    const unsigned int state =
        event->xkey.state & ~ignored & (ControlMask | ShiftMask | Mod1Mask | Mod4Mask);
    if (event->type == KeyRelease) {
      // People let go of the modifiers in any order, often before the key: the release
      // belongs to the press whatever the modifier state is by then.
      if (!shortcuts->m_pressed || shortcuts->m_pressed->keycode != event->xkey.keycode)
        return GDK_FILTER_CONTINUE;
      const std::string accelerator = shortcuts->m_pressed->accelerator;
      shortcuts->m_pressed.reset();
      if (shortcuts->m_handler) shortcuts->m_handler(accelerator, ShortcutState::Released);
      return GDK_FILTER_REMOVE;
    }
    for (const auto& grab : shortcuts->m_grabs) {
      if (grab.keycode == event->xkey.keycode && grab.modifiers == state) {
        shortcuts->m_pressed = grab;
        // GDK never sees the key, so the window the press brings forward is presented with the
        // press's own time, which focus-stealing prevention compares with the focused window's.
        lend_user_time(shortcuts->m_loop, static_cast<std::uint32_t>(event->xkey.time), [&] {
          if (shortcuts->m_handler) shortcuts->m_handler(grab.accelerator, ShortcutState::Pressed);
        });
        return GDK_FILTER_REMOVE;
      }
    }
    return GDK_FILTER_CONTINUE;
  }

  GtkEventLoop& m_loop;
  GtkIdentity& m_identity;
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
  Mechanism m_mechanism = Mechanism::Undecided;
  std::uint64_t m_generation = 0;
  std::optional<Waiting> m_waiting;
  std::optional<Waiting> m_wanted;  // the latest registration, without its answer
  std::unique_ptr<PortalShortcuts> m_portal;
  std::vector<Grab> m_grabs;
  std::optional<Grab> m_pressed;  // the shortcut held down now
  GdkWindow* m_filter_root = nullptr;
  std::function<void(const std::string&, ShortcutState)> m_handler;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> make_gtk_global_shortcuts(GtkEventLoop& loop,
                                                           GtkIdentity& identity) {
  return std::make_unique<GtkGlobalShortcuts>(loop, identity);
}

}  // namespace mirval::platform::gtk
