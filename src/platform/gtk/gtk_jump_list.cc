#include <memory>

#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_program_entry.h"
#include "platform/ui_thread.h"

namespace mirval::platform::gtk {
namespace {

// The tasks become actions of the program's desktop entry, which docks and launchers offer in
// the program's menu; each one starts the program again, and the single-instance hand-over
// delivers its arguments to the running one.
class GtkJumpList final : public JumpList {
 public:
  explicit GtkJumpList(std::shared_ptr<GtkProgramEntry> entry) : m_entry(std::move(entry)) {}

  Result<void> set_tasks(const std::vector<JumpTask>& tasks) override {
    assert_ui_thread();
    return m_entry->set_actions(tasks);
  }

 private:
  std::shared_ptr<GtkProgramEntry> m_entry;
};

}  // namespace

std::unique_ptr<JumpList> make_gtk_jump_list(std::shared_ptr<GtkProgramEntry> entry) {
  return std::make_unique<GtkJumpList>(std::move(entry));
}

}  // namespace mirval::platform::gtk
