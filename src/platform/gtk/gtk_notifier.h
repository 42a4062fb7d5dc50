#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;

namespace mirval::platform::gtk {

class GtkEventLoop;
struct GtkIdentity;

// The one client of the freedesktop notification service
// (https://specifications.freedesktop.org/notification-spec/latest/) that plain notices and
// toasts share. Every call to the server is asynchronous and its answer comes back on the UI
// thread, so a server that is slow or never answers costs only its notifications. Without a
// session bus, show() fails.
class GtkNotifier {
 public:
  GtkNotifier(GtkIdentity& identity, GtkEventLoop& loop);
  ~GtkNotifier();
  GtkNotifier(const GtkNotifier&) = delete;
  GtkNotifier& operator=(const GtkNotifier&) = delete;

  // Any thread. Sends the notification and returns without waiting for the server; it fails
  // when there is no bus or too many notifications wait on a server that does not answer.
  // `on_click`, when given, runs on the UI thread when the person activates the notification;
  // such a one is kept (and listed for clear_all) until the server closes it.
  Result<void> show(std::string_view title, std::string_view body,
                    const std::optional<std::string>& icon_path, std::function<void()> on_click);
  // Any thread. Withdraws every kept notification.
  Result<void> clear_all();
  // Any thread. Whether the server answered when last asked; each call asks it again in the
  // background for the next one, unless the bus said there is none, until one takes the name.
  bool server_reachable();

 private:
  struct Pending {
    std::string summary;
    std::string body;
    std::optional<std::string> icon_path;
    std::function<void()> on_click;
  };
  struct Kept {
    std::uint32_t id;
    std::function<void()> on_click;
    // What the server gave to raise a window with, just before it reports the click.
    std::optional<std::string> activation_token;
  };
  enum class Bus { NotAsked, Connecting, Ready, Failed };

  void connect();
  void connected(GDBusConnection* connection);
  void ask_capabilities();
  void server_changed(bool has_owner);
  void capabilities_answered(bool answered, bool markup, bool absent);
  void flush();
  void send(Pending notice);
  void keep(std::uint32_t id, std::function<void()> on_click);
  void withdraw(std::uint32_t id);
  void activation_token(std::uint32_t id, const char* token);
  void action_invoked(std::uint32_t id, const char* action);
  void closed(std::uint32_t id);

  GtkIdentity& m_identity;
  GtkEventLoop& m_loop;
  // UI thread only, from here on.
  GCancellable* m_cancellable;
  Bus m_bus = Bus::NotAsked;
  GDBusConnection* m_connection = nullptr;
  unsigned int m_action_signal = 0;
  unsigned int m_token_signal = 0;
  unsigned int m_closed_signal = 0;
  unsigned int m_owner_signal = 0;
  std::optional<unsigned int> m_asking;  // the round of the question under way
  bool m_markup_known = false;
  bool m_markup = false;
  bool m_reachable = false;
  bool m_absent = false;  // the bus said no server has the name, and none took it since
  unsigned int m_server_round = 0;  // counts the times the server's name changed hands
  unsigned int m_clearing = 0;    // counts clear_all calls
  std::deque<Pending> m_waiting;  // until the server says whether it reads markup
  std::deque<Kept> m_kept;
};

}  // namespace mirval::platform::gtk
