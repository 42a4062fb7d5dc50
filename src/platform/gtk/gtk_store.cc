#include <string>

#include "platform/gtk/gtk_factories.h"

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

}  // namespace

std::unique_ptr<Store> make_gtk_store() { return std::make_unique<GtkStore>(); }

}  // namespace mirval::platform::gtk
