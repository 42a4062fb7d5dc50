#include <string>

#include <gio/gio.h>

#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_object.h"

namespace mirval::platform::gtk {
namespace {

// GIO moves the file into the freedesktop trash of its file system
// (https://specifications.freedesktop.org/trash-spec/latest/), with the info file that lets the
// user restore it. GIO never falls back to deleting.
class GtkTrash final : public Trash {
 public:
  Result<void> move_to_trash(std::string_view path) override {
    auto file = adopt(g_file_new_for_path(std::string(path).c_str()));
    GError* raw = nullptr;
    if (!g_file_trash(file.get(), nullptr, &raw)) {
      GErrorPtr error(raw);
      return Error(error ? error->message : "the file could not be moved to the trash");
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<Trash> make_gtk_trash() { return std::make_unique<GtkTrash>(); }

}  // namespace mirval::platform::gtk
