#include "gui/secret_service_stand_in.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

// Passed to posix_spawnp so children inherit this process's environment, including any session bus
// address set before the spawn.
extern char** environ;

namespace mirval::testing {
namespace {

// Spawns `args` with output to /dev/null and, when given, standard input from `stdin_fd`
// (whose other end, `stdin_peer`, the child must not hold, or it never sees the input end).
pid_t spawn_quietly(std::vector<std::string> args, int stdin_fd = -1, int stdin_peer = -1) {
  // The file actions run in the child in this order: the pipe's read end becomes fd 0, the write
  // end is closed, then /dev/null is opened onto fds 1 and 2.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  if (stdin_peer >= 0) posix_spawn_file_actions_addclose(&actions, stdin_peer);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Ended by the kernel with the thread that started it, however the test ends.
  args.insert(args.begin(), {"setpriv", "--pdeathsig", "KILL", "--"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp reports failure through its return value, not errno; -1 is the failure value
  // callers check for. argv[0] is "setpriv", found on PATH.
  if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The guard matters: kill(0) would signal this whole process group and kill(-1) every process we
// may signal. waitpid then reaps the child so it does not linger as a zombie.
void end_process(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// The attributes of the program's item; matched by them alone, so a locked item is found too.
const SecretSchema KEY_SCHEMA = {"com.mirval.desktop.DataProtectionKey",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};

// The window of the prompt gcr shows for GNOME Keyring's unlock.
std::string prompt_window() {
  // Empty when xdotool is missing or no such window is visible. Only the first matching window id
  // is read, and its trailing newline is trimmed below.
  FILE* out =
      ::popen("xdotool search --onlyvisible --name 'Unlock Login Keyring' 2>/dev/null", "r");
  if (!out) return {};
  char line[64] = {};
  std::string id;
  if (std::fgets(line, sizeof line, out)) id = line;
  ::pclose(out);
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

}  // namespace

// Opens a fresh connection to `address` on every call instead of reusing a shared one, so it can
// poll a bus before the process has a session bus of its own. It answers false on a failed
// connection or after the 2000 ms call timeout.
bool bus_name_has_owner(const std::string& address, const char* name) {
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!connection) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  return owned;
}

// The daemon reads the unlock password from standard input. The child gets the pipe's read end as
// fd 0 and drops its copy of the write end, so the parent closing in[1] gives it end of input.
KeyringDaemon::KeyringDaemon(const std::string& address) {
  int in[2];
  EXPECT_EQ(::pipe(in), 0);
  m_pid = spawn_quietly(
      {"gnome-keyring-daemon", "--unlock", "--components=secrets", "--foreground"}, in[0], in[1]);
  EXPECT_GT(m_pid, 0);
  ::close(in[0]);
  const std::string password = PASSWORD;
  EXPECT_EQ(::write(in[1], password.data(), password.size()),
            static_cast<ssize_t>(password.size()));
  ::close(in[1]);
  // Polls up to 200 times at 50 ms intervals, so it waits at most about 10 s for the daemon to
  // claim the secrets name.
  for (int i = 0; i < 200 && !bus_name_has_owner(address, "org.freedesktop.secrets"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(bus_name_has_owner(address, "org.freedesktop.secrets")) << "no keyring on the bus";
}

KeyringDaemon::~KeyringDaemon() { end_process(m_pid); }

// Locks the collection behind the default alias. It returns true only when libsecret reports
// exactly one object locked, and false when the service or collection cannot be reached.
bool KeyringDaemon::lock_login() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) {
    g_clear_error(&error);
    return false;
  }
  SecretCollection* login = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  bool locked = false;
  if (login) {
    GList* objects = g_list_append(nullptr, login);
    locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error) == 1;
    g_list_free(objects);
    g_object_unref(login);
  }
  g_clear_error(&error);
  g_object_unref(service);
  return locked;
}

// Unlocks without any prompt. It opens an unencrypted "plain" session, then wraps the password as
// a Secret struct: the session path, empty parameters, the password bytes and a content type. That
// struct goes to the login collection. Any reply counts as success.
bool KeyringDaemon::unlock_login() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* session = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
      "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")),
      G_VARIANT_TYPE("(vo)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  bool unlocked = false;
  if (session) {
    const gchar* session_path = nullptr;
    g_variant_get_child(session, 1, "&o", &session_path);
    const std::string password = PASSWORD;
    GVariant* secret = g_variant_new(
        "(o@ay@ays)", session_path, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1),
        "text/plain");
    // GNOME Keyring's own interface for the desktop's sign-in.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
        g_variant_new("(o@(oayays))", "/org/freedesktop/secrets/collection/login", secret), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    unlocked = reply != nullptr;
    if (reply) g_variant_unref(reply);
    g_variant_unref(session);
  }
  g_object_unref(bus);
  return unlocked;
}

// Finds every item with the program's two attributes and loads their secrets. It returns the text
// of the first one readable as text, or nullopt when none matches or none can be read.
std::optional<std::string> program_key_item() {
  GError* error = nullptr;
  GList* items = secret_password_search_sync(
      &KEY_SCHEMA, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
      nullptr, &error, "application", "com.mirval.desktop", "purpose", "data-protection-key",
      nullptr);
  g_clear_error(&error);
  std::optional<std::string> text;
  for (GList* i = items; i && !text; i = i->next) {
    SecretValue* value =
        secret_retrievable_retrieve_secret_sync(SECRET_RETRIEVABLE(i->data), nullptr, &error);
    g_clear_error(&error);
    // A locked or unreadable item is skipped, and the search goes on to the next match.
    if (!value) continue;
    if (const gchar* t = secret_value_get_text(value)) text = t;
    secret_value_unref(value);
  }
  g_list_free_full(items, g_object_unref);
  return text;
}

KeyringPrompter::KeyringPrompter(const std::string& address) {
  // Started without a pipe, so it keeps this process's standard input. Its name is awaited for up
  // to about 10 s, as with the keyring daemon.
  m_pid = spawn_quietly({"/usr/libexec/gcr-prompter"});
  for (int i = 0; i < 200 && !bus_name_has_owner(address, "org.gnome.keyring.SystemPrompter"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(bus_name_has_owner(address, "org.gnome.keyring.SystemPrompter")) << "no prompter";
}

KeyringPrompter::~KeyringPrompter() { end_process(m_pid); }

// Checks for the window before the deadline, so a prompt already shown returns true at once.
// Otherwise it polls every 100 ms and gives up only once `limit` has passed.
bool KeyringPrompter::wait_for_prompt(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (prompt_window().empty()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

bool KeyringPrompter::unlock() {
  const std::string window = prompt_window();
  if (window.empty()) return false;
  // Focuses the prompt, types the password with 20 ms between keys, then presses Return.
  // std::system gives 0 only when the whole && chain succeeds.
  const std::string command = "xdotool windowfocus --sync " + window + " type --delay 20 '" +
                              KeyringDaemon::PASSWORD + "' && xdotool key --window " + window +
                              " Return";
  return std::system(command.c_str()) == 0;
}

bool KeyringPrompter::refuse() {
  const std::string window = prompt_window();
  if (window.empty()) return false;
  // Escape dismisses the prompt, which declines the unlock.
  return std::system(("xdotool windowfocus --sync " + window + " key Escape").c_str()) == 0;
}

namespace {

constexpr const char* SERVICE_PATH = "/org/freedesktop/secrets";
constexpr const char* COLLECTION_PATH = "/org/freedesktop/secrets/collection/login";
constexpr const char* ALIAS_PATH = "/org/freedesktop/secrets/aliases/default";

// The methods libsecret calls to look a password up and to store one.
constexpr const char* SECRETS_XML =
    "<node><interface name='org.freedesktop.Secret.Service'>"
    "<method name='OpenSession'><arg type='s' direction='in'/><arg type='v' direction='in'/>"
    "<arg type='v' direction='out'/><arg type='o' direction='out'/></method>"
    "<method name='SearchItems'><arg type='a{ss}' direction='in'/>"
    "<arg type='ao' direction='out'/><arg type='ao' direction='out'/></method>"
    "<method name='Unlock'><arg type='ao' direction='in'/><arg type='ao' direction='out'/>"
    "<arg type='o' direction='out'/></method>"
    "<method name='GetSecrets'><arg type='ao' direction='in'/><arg type='o' direction='in'/>"
    "<arg type='a{o(oayays)}' direction='out'/></method>"
    "<method name='ReadAlias'><arg type='s' direction='in'/><arg type='o' direction='out'/>"
    "</method></interface>"
    "<interface name='org.freedesktop.Secret.Collection'>"
    "<method name='CreateItem'><arg type='a{sv}' direction='in'/>"
    "<arg type='(oayays)' direction='in'/><arg type='b' direction='in'/>"
    "<arg type='o' direction='out'/><arg type='o' direction='out'/></method>"
    "<method name='SearchItems'><arg type='a{ss}' direction='in'/>"
    "<arg type='ao' direction='out'/></method></interface></node>";

void on_method_call(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                    const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                    gpointer self) {
  static_cast<SecretServiceStandIn*>(self)->on_call(path, method, parameters, invocation);
}

// Only method calls are dispatched; no property getter or setter is given.
const GDBusInterfaceVTable VTABLE = {on_method_call, nullptr, nullptr, {}};

}  // namespace

// Objects are registered on the peer's thread so their calls are dispatched from that thread's
// main context. interfaces[0] is the service and interfaces[1] the collection, in the XML's order.
// m_running needs all three registrations and the name.
SecretServiceStandIn::SecretServiceStandIn(const std::string& address, Mode mode,
                                           std::chrono::milliseconds delay)
    : m_mode(mode), m_delay(delay), m_peer(address) {
  GDBusConnection* connection = m_peer.connection();
  if (!connection) return;
  bool served = false;
  m_peer.run_on_peer_thread([&] {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(SECRETS_XML, nullptr);
    served = g_dbus_connection_register_object(connection, SERVICE_PATH, node->interfaces[0],
                                               &VTABLE, this, nullptr, nullptr) > 0 &&
             g_dbus_connection_register_object(connection, COLLECTION_PATH, node->interfaces[1],
                                               &VTABLE, this, nullptr, nullptr) > 0 &&
             // libsecret stores into the default collection by its alias path.
             g_dbus_connection_register_object(connection, ALIAS_PATH, node->interfaces[1], &VTABLE,
                                               this, nullptr, nullptr) > 0;
    g_dbus_node_info_unref(node);
  });
  m_running = served && m_peer.own_name("org.freedesktop.secrets");
}

SecretServiceStandIn::~SecretServiceStandIn() = default;

void SecretServiceStandIn::on_call(const char* path, const char* method, GVariant* parameters,
                                   GDBusMethodInvocation* invocation) {
  // Every incoming call is counted, whatever the mode, including calls that are never answered.
  ++m_calls;
  switch (m_mode) {
    case Mode::Silent:
      // Kept unanswered until the stand-in ends.
      g_object_ref(invocation);
      return;
    // Path and method are copied because GDBus's strings are only valid during this call.
    // Parameters and invocation are referenced until the timer fires. For example, with a 2000 ms
    // delay every call is answered 2 s after it arrives, once, because the callback returns
    // G_SOURCE_REMOVE.
    case Mode::Late: {
      struct Pending {
        SecretServiceStandIn* self;
        std::string path, method;
        GVariant* parameters;
        GDBusMethodInvocation* invocation;
      };
      auto* pending = new Pending{this, path, method, g_variant_ref(parameters),
                                  G_DBUS_METHOD_INVOCATION(g_object_ref(invocation))};
      GSource* source = g_timeout_source_new(static_cast<guint>(m_delay.count()));
      g_source_set_callback(
          source,
          [](gpointer data) noexcept -> gboolean {
            auto* p = static_cast<Pending*>(data);
            p->self->answer(p->path, p->method, p->parameters, p->invocation);
            g_variant_unref(p->parameters);
            g_object_unref(p->invocation);
            delete p;
            return G_SOURCE_REMOVE;
          },
          pending, nullptr);
      // On the peer's thread, whose context answers the calls.
      g_source_attach(source, g_main_context_get_thread_default());
      // The attached context holds its own reference, so dropping ours here leaves the timer
      // running.
      g_source_unref(source);
      return;
    }
    case Mode::KeepsNothing:
      answer(path, method, parameters, invocation);
      return;
  }
}

// Gives minimal answers, so any lookup finds nothing and stores are accepted but discarded.
// OpenSession accepts only "plain". The service's SearchItems returns empty unlocked and locked
// lists, and the collection's returns one empty list. ReadAlias always names the login collection.
// Unlock and CreateItem return "/" as the prompt, meaning no prompt is needed.
void SecretServiceStandIn::answer(const std::string& path, const std::string& method,
                                  GVariant* parameters, GDBusMethodInvocation* invocation) {
  if (method == "OpenSession") {
    const gchar* algorithm = nullptr;
    g_variant_get_child(parameters, 0, "&s", &algorithm);
    if (std::string(algorithm) != "plain") {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.NotSupported", "plain only");
      return;
    }
    g_dbus_method_invocation_return_value(
        invocation,
        g_variant_new("(vo)", g_variant_new_string(""), "/org/freedesktop/secrets/session/s1"));
  } else if (method == "SearchItems" && path == SERVICE_PATH) {
    g_dbus_method_invocation_return_value(
        invocation,
        g_variant_new("(@ao@ao)", g_variant_new_objv(nullptr, 0), g_variant_new_objv(nullptr, 0)));
  } else if (method == "SearchItems") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@ao)", g_variant_new_objv(nullptr, 0)));
  } else if (method == "ReadAlias") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", COLLECTION_PATH));
  } else if (method == "Unlock") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@aoo)", g_variant_new_objv(nullptr, 0), "/"));
  } else if (method == "GetSecrets") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@a{o(oayays)})",
                                  g_variant_new_array(G_VARIANT_TYPE("{o(oayays)}"), nullptr, 0)));
  } else if (method == "CreateItem") {
    // Only CreateItem adds to the store count; the secret it carries is dropped.
    ++m_stores;
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(oo)", "/org/freedesktop/secrets/collection/login/1", "/"));
  } else {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", method.c_str());
  }
}

}  // namespace mirval::testing
