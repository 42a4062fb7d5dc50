/*
 * Reads environment variables with getenv and reports the computer's name.
 */
#include <cstdlib>
#include <string>

#include <glib.h>

#include "platform/gtk/gtk_factories.h"

namespace mirval::platform::gtk {
namespace {

class GtkEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) override {
    if (const char* v = std::getenv(std::string(name).c_str())) return std::string(v);
    return std::nullopt;
  }

  std::string computer_name() override {
    // A non-empty COMPUTERNAME wins over GLib's host name. If GLib returns null, the name is an
    // empty string.
    if (auto v = get("COMPUTERNAME"); v && !v->empty()) return *v;
    const char* host = g_get_host_name();
    return host ? host : "";
  }
};

}  // namespace

std::unique_ptr<Environment> make_gtk_environment() { return std::make_unique<GtkEnvironment>(); }

}  // namespace mirval::platform::gtk
