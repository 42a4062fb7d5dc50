#include <string>
#include <vector>

#include <glib.h>

#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_object.h"

namespace mirval::platform::gtk {
namespace {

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

std::unique_ptr<ProcessLauncher> make_gtk_process_launcher() {
  return std::make_unique<GtkProcessLauncher>();
}

}  // namespace mirval::platform::gtk
