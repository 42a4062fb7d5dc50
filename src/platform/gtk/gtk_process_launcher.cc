#include <string>
#include <vector>

#include <glib.h>

#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_object.h"

namespace mirval::platform::gtk {
namespace {

// This desktop installs no store packages, so there is never a store to ask.
class GtkStore final : public Store {
 public:
  Result<StoreUpdates> check_updates(const std::string&) override {
    return Error("this install is not a store package");
  }
  Result<bool> install_updates(const std::string&) override {
    return Error("this install is not a store package");
  }
};

// No signature scheme for installers exists here, so no installer ever passes and the update
// goes through the browser instead.
class GtkInstallerVerifier final : public InstallerVerifier {
 public:
  Result<void> verify(const std::string&, std::string_view) override {
    return Error("installer signatures cannot be checked on this platform");
  }
  bool can_pass() const override { return false; }
};

// The argument vector goes to the new process as it is; nothing passes through a shell. Without
// G_SPAWN_DO_NOT_REAP_CHILD, GLib reaps the child itself, so nothing waits for it.
class GtkProcessLauncher final : public ProcessLauncher {
 public:
  Result<void> spawn_detached(const std::string& program,
                              const std::vector<std::string>& args) override {
    std::vector<gchar*> argv;
    argv.push_back(const_cast<gchar*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<gchar*>(arg.c_str()));
    argv.push_back(nullptr);
    GError* raw = nullptr;
    const auto flags =
        static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, nullptr, &raw)) {
      GErrorPtr error(raw);
      return Error(error ? error->message : "the program could not be started");
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<Store> make_gtk_store() { return std::make_unique<GtkStore>(); }

std::unique_ptr<InstallerVerifier> make_gtk_installer_verifier() {
  return std::make_unique<GtkInstallerVerifier>();
}

std::unique_ptr<ProcessLauncher> make_gtk_process_launcher() {
  return std::make_unique<GtkProcessLauncher>();
}

}  // namespace mirval::platform::gtk
