#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>

#include "common/failure.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_object.h"

namespace mirval::platform::gtk {
namespace {

// The system's package manager through PackageKit's transaction API
// (https://www.freedesktop.org/software/PackageKit/gtk-doc/api-reference.html): each job is a
// transaction object made by CreateTransaction, which reports packages with Package, a failure
// with ErrorCode and its end with Finished. Authorization is the desktop's own (polkit asks for
// the password), so the caller only waits.

constexpr const char* PK_NAME = "org.freedesktop.PackageKit";
constexpr const char* PK_PATH = "/org/freedesktop/PackageKit";
constexpr const char* PK_INTERFACE = "org.freedesktop.PackageKit";
constexpr const char* PK_TRANSACTION = "org.freedesktop.PackageKit.Transaction";

// PackageKit's bitfields and enums (pk-enum.h): a bitfield holds 1 << value.
constexpr guint64 FILTER_NONE = guint64{1} << 1;
constexpr guint64 FLAGS_NONE = 0;
constexpr guint64 FLAG_ONLY_TRUSTED = guint64{1} << 1;
constexpr guint32 EXIT_SUCCESS_CODE = 1;
constexpr guint32 EXIT_CANCELLED = 3;

// The system bus as the D-Bus specification locates it
// (https://dbus.freedesktop.org/doc/dbus-specification.html#message-bus-types).
constexpr const char* DEFAULT_SYSTEM_BUS = "unix:path=/var/run/dbus/system_bus_socket";

constexpr std::chrono::seconds CONNECT_TIMEOUT{10};
constexpr int CALL_TIMEOUT_MS = 25000;
// A transaction may wait for the password and for downloads; one that never ends gives up.
constexpr std::chrono::minutes TRANSACTION_TIMEOUT{60};

// Bounds on what the daemon sends, before it is kept.
constexpr std::size_t MAX_PACKAGES = 4096;
constexpr std::size_t MAX_TEXT = 1024;

std::string bounded(const char* text) {
  std::string out = text ? text : "";
  if (out.size() > MAX_TEXT) out.resize(MAX_TEXT);
  return out;
}

std::string error_text(const GError* error) {
  return error ? bounded(error->message) : std::string("unknown error");
}

// A package id is "name;version;arch;data".
std::string_view package_id_name(std::string_view id) { return id.substr(0, id.find(';')); }
std::string_view package_id_version(std::string_view id) {
  const std::size_t start = id.find(';');
  if (start == std::string_view::npos) return {};
  const std::string_view rest = id.substr(start + 1);
  return rest.substr(0, rest.find(';'));
}

struct Transaction {
  guint32 exit = 0;
  bool finished = false;
  std::string error;
  std::vector<std::string> package_ids;
};

// One conversation with the daemon, on a connection of its own whose replies and signals are
// dispatched on a main context of the calling pool thread's own: the caller waits there, and
// the UI thread never does.
class PackageKitSession {
 public:
  PackageKitSession() : m_context(g_main_context_new()) {
    g_main_context_push_thread_default(m_context);
  }
  ~PackageKitSession() {
    if (m_connection) {
      g_dbus_connection_close(m_connection, nullptr, nullptr, nullptr);
      g_object_unref(m_connection);
    }
    // Whatever is still queued for this context is dropped with it.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    g_main_context_pop_thread_default(m_context);
    g_main_context_unref(m_context);
  }
  PackageKitSession(const PackageKitSession&) = delete;
  PackageKitSession& operator=(const PackageKitSession&) = delete;

  Result<void> connect() {
    const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string address = env && *env ? env : DEFAULT_SYSTEM_BUS;
    struct Wait {
      GDBusConnection* connection = nullptr;
      GError* error = nullptr;
      bool done = false;
    } wait;
    GCancellable* cancellable = g_cancellable_new();
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) noexcept {
          auto* w = static_cast<Wait*>(data);
          w->connection = g_dbus_connection_new_for_address_finish(result, &w->error);
          w->done = true;
        },
        &wait);
    if (!run_until([&] { return wait.done; }, CONNECT_TIMEOUT)) {
      g_cancellable_cancel(cancellable);
      run_until([&] { return wait.done; }, std::chrono::seconds(5));
    }
    g_object_unref(cancellable);
    if (!wait.connection) {
      std::string text = "the system bus does not answer: " + error_text(wait.error);
      if (wait.error) g_error_free(wait.error);
      return Error(text);
    }
    m_connection = wait.connection;
    g_dbus_connection_set_exit_on_close(m_connection, FALSE);
    return {};
  }

  // The reply of a method call, or the error's text.
  Result<GVariant*> call(const char* destination, const char* path, const char* interface,
                         const char* method, GVariant* parameters, const char* reply_type) {
    struct Wait {
      GVariant* reply = nullptr;
      GError* error = nullptr;
      bool done = false;
    } wait;
    g_dbus_connection_call(
        m_connection, destination, path, interface, method, parameters,
        reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
          auto* w = static_cast<Wait*>(data);
          w->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &w->error);
          w->done = true;
        },
        &wait);
    // The call's own time-out ends the wait.
    run_until([&] { return wait.done; }, std::chrono::hours(1));
    if (!wait.reply) {
      std::string text = error_text(wait.error);
      if (wait.error) g_error_free(wait.error);
      return Error(text);
    }
    return wait.reply;
  }

  Result<void> call_void(const char* destination, const char* path, const char* interface,
                         const char* method, GVariant* parameters) {
    GVariant* reply = TRY(call(destination, path, interface, method, parameters, nullptr));
    g_variant_unref(reply);
    return {};
  }

  // Whether the daemon runs or the bus can start it.
  bool daemon_present() {
    auto owned = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "NameHasOwner", g_variant_new("(s)", PK_NAME), "(b)");
    if (owned) {
      gboolean has = FALSE;
      g_variant_get(*owned, "(b)", &has);
      g_variant_unref(*owned);
      if (has) return true;
    }
    auto names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "ListActivatableNames", nullptr, "(as)");
    if (!names) return false;
    bool found = false;
    GVariantIter* iter = nullptr;
    const char* name = nullptr;
    g_variant_get(*names, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &name))
      found = found || std::string_view(name) == PK_NAME;
    g_variant_iter_free(iter);
    g_variant_unref(*names);
    return found;
  }

  // Runs `method` with `parameters` on a new transaction and waits for its end.
  Result<Transaction> run(const char* method, GVariant* parameters, bool interactive) {
    g_variant_ref_sink(parameters);
    auto made = call(PK_NAME, PK_PATH, PK_INTERFACE, "CreateTransaction", nullptr, "(o)");
    if (!made) {
      g_variant_unref(parameters);
      return Error(made.error());
    }
    const char* raw_path = nullptr;
    g_variant_get(*made, "(&o)", &raw_path);
    const std::string path = raw_path;
    g_variant_unref(*made);

    Transaction transaction;
    // Subscribed before the method runs, so no signal of it is missed.
    const guint subscription = g_dbus_connection_signal_subscribe(
        m_connection, PK_NAME, PK_TRANSACTION, nullptr, path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char* signal,
           GVariant* values, gpointer data) noexcept {
          auto* t = static_cast<Transaction*>(data);
          const std::string_view name(signal);
          if (name == "Package" && g_variant_is_of_type(values, G_VARIANT_TYPE("(uss)"))) {
            const char* id = nullptr;
            g_variant_get(values, "(u&s&s)", nullptr, &id, nullptr);
            if (t->package_ids.size() < MAX_PACKAGES) t->package_ids.push_back(bounded(id));
          } else if (name == "ErrorCode" && g_variant_is_of_type(values, G_VARIANT_TYPE("(us)"))) {
            const char* details = nullptr;
            g_variant_get(values, "(u&s)", nullptr, &details);
            t->error = bounded(details);
          } else if (name == "Finished" && g_variant_is_of_type(values, G_VARIANT_TYPE("(uu)"))) {
            g_variant_get(values, "(uu)", &t->exit, nullptr);
            t->finished = true;
          }
        },
        &transaction, nullptr);

    const char* hints[] = {interactive ? "interactive=true" : "interactive=false", nullptr};
    auto done =
        call_void(PK_NAME, path.c_str(), PK_TRANSACTION, "SetHints", g_variant_new("(^as)", hints));
    if (done) done = call_void(PK_NAME, path.c_str(), PK_TRANSACTION, method, parameters);
    g_variant_unref(parameters);
    if (done && !run_until([&] { return transaction.finished; }, TRANSACTION_TIMEOUT)) {
      ignore_failure(call_void(PK_NAME, path.c_str(), PK_TRANSACTION, "Cancel", nullptr),
                     "the package manager's transaction was not cancelled");
      done = Error("the package manager did not finish in time");
    }
    g_dbus_connection_signal_unsubscribe(m_connection, subscription);
    if (!done) return Error(done.error());
    return transaction;
  }

 private:
  // Runs this session's context until `done` holds or `limit` passes; false on the limit.
  template <typename Done>
  bool run_until(Done done, std::chrono::milliseconds limit) {
    bool expired = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(
        timer,
        [](gpointer flag) noexcept -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(timer, m_context);
    while (!done() && !expired) g_main_context_iteration(m_context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    return done();
  }

  GMainContext* m_context;
  GDBusConnection* m_connection = nullptr;
};

// A transaction that ended in any other way than success, as an error.
Result<void> succeeded(const Transaction& t, std::string_view what) {
  if (t.exit == EXIT_SUCCESS_CODE) return {};
  std::string text(what);
  text += t.exit == EXIT_CANCELLED ? " was cancelled" : " failed";
  if (!t.error.empty()) text += ": " + t.error;
  return Error(text);
}

class GtkStore final : public Store {
 public:
  explicit GtkStore(std::string package) : m_package(std::move(package)) {}

  Result<StoreUpdates> check_updates(const std::string&) override {
    PackageKitSession session;
    TRY(session.connect());
    const Transaction refresh =
        TRY(session.run("RefreshCache", g_variant_new("(b)", FALSE), false));
    TRY(succeeded(refresh, "refreshing the package lists"));
    const std::vector<std::string> ids = TRY(own_updates(session));
    // Debian's archives mark no update as mandatory. The package has one candidate.
    return StoreUpdates{static_cast<std::uint32_t>(ids.size()), false,
                        ids.empty() ? std::string() : std::string(package_id_version(ids.front()))};
  }

  Result<bool> install_updates(const std::string&) override {
    PackageKitSession session;
    TRY(session.connect());
    const std::vector<std::string> ids = TRY(own_updates(session));
    if (ids.empty()) return false;
    std::vector<const char*> raw;
    for (const auto& id : ids) raw.push_back(id.c_str());
    raw.push_back(nullptr);
    const Transaction update = TRY(session.run(
        "UpdatePackages", g_variant_new("(t^as)", FLAG_ONLY_TRUSTED, raw.data()), true));
    if (update.exit == EXIT_CANCELLED) return false;
    TRY(succeeded(update, "the update"));
    return true;
  }

  bool present() override {
    PackageKitSession session;
    return session.connect() && session.daemon_present();
  }

  Result<void> install_package_file(const std::string& path) override {
    PackageKitSession session;
    TRY(session.connect());
    const char* files[] = {path.c_str(), nullptr};
    // The package comes from no signed archive: the caller checked its own signature, and the
    // desktop asks for the right to install it.
    const Transaction install =
        TRY(session.run("InstallFiles", g_variant_new("(t^as)", FLAGS_NONE, files), true));
    return succeeded(install, "installing the package");
  }

 private:
  // The ids of the updates GetUpdates offers for the program's own package.
  Result<std::vector<std::string>> own_updates(PackageKitSession& session) {
    const Transaction listed =
        TRY(session.run("GetUpdates", g_variant_new("(t)", FILTER_NONE), false));
    TRY(succeeded(listed, "listing the updates"));
    std::vector<std::string> ids;
    for (const auto& id : listed.package_ids)
      if (package_id_name(id) == m_package) ids.push_back(id);
    return ids;
  }

  std::string m_package;
};

}  // namespace

std::unique_ptr<Store> make_gtk_store(std::string_view package) {
  return std::make_unique<GtkStore>(std::string(package));
}

}  // namespace mirval::platform::gtk
