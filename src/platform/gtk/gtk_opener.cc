#include <string>

#include <gio/gio.h>

#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_object.h"

namespace mirval::platform::gtk {
namespace {

// The desktop's default handler through GIO: the handler gets the URI as one argument of its
// own command line; nothing passes through a shell.
Result<void> launch_default(const char* uri) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &raw)) {
    GErrorPtr error(raw);
    return Error(error ? error->message : "no application handles this address");
  }
  return {};
}

class GtkOpener final : public Opener {
 public:
  Result<void> open_url(std::string_view url) override {
    const std::string text(url);
    GCharPtr scheme(g_uri_parse_scheme(text.c_str()));
    if (!scheme) return Error("not an absolute URL");
    return launch_default(text.c_str());
  }

  Result<void> open_path(std::string_view path) override {
    const std::string text(path);
    auto file = adopt(g_file_new_for_path(text.c_str()));
    GCharPtr uri(g_file_get_uri(file.get()));
    return launch_default(uri.get());
  }
};

}  // namespace

std::unique_ptr<Opener> make_gtk_opener() { return std::make_unique<GtkOpener>(); }

}  // namespace mirval::platform::gtk
