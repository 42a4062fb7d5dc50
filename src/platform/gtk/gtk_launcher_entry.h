#pragma once

#include <cstdint>

#include <gio/gio.h>

namespace mirval::platform::gtk {

struct GtkIdentity;

// The program's launcher in docks and task managers (Plasma's task manager, Ubuntu's dock and
// Dash to Dock, Plank), which show an unread count and urgency for a desktop entry when told
// through the launcher-entry signal, https://wiki.ubuntu.com/Unity/LauncherAPI . Window icons,
// where the badge is drawn otherwise, are an X11 matter; this works on Wayland too. Served on the
// session bus from the first change on; nothing here waits on the bus. UI thread.
class GtkLauncherEntry {
 public:
  // `identity` outlives the entry; its desktop id names the entry in each update.
  explicit GtkLauncherEntry(const GtkIdentity& identity);
  ~GtkLauncherEntry();
  GtkLauncherEntry(const GtkLauncherEntry&) = delete;
  GtkLauncherEntry& operator=(const GtkLauncherEntry&) = delete;

  // 0 hides the count.
  void set_count(std::uint64_t count);
  void set_urgent(bool urgent);

 private:
  void connect();
  void connected(GDBusConnection* connection);
  void send_update();
  // (sa{sv}): the entry's URI and everything it shows, as Update carries it and Query answers.
  GVariant* state() const;

  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant*, GDBusMethodInvocation* invocation, gpointer self) noexcept;

  const GtkIdentity& m_identity;
  std::uint64_t m_count = 0;
  bool m_urgent = false;
  bool m_connecting = false;
  GCancellable* m_cancellable;              // cancelled when the entry goes
  GDBusConnection* m_connection = nullptr;  // a reference of our own, once the bus answered
  unsigned int m_registration = 0;
};

}  // namespace mirval::platform::gtk
