#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace mirval::platform {
struct Platform;
}

namespace mirval {

// The platform's dialogs as every module of the program opens them (App::dialogs()): each box,
// question or chooser counts as open while its call runs, since its nested loop goes on serving
// pages and the service, so that nothing asks the owner anything over it. UI thread.
class ModalDialogs final : public platform::Dialogs {
 public:
  explicit ModalDialogs(platform::Platform& platform) : m_platform(platform) {}

  std::optional<std::string> pick_folder(const std::string& parent_label, const std::string& title,
                                         const std::optional<std::string>& start_folder) override;
  std::vector<std::string> open_files(const std::string& parent_label, const std::string& title,
                                      const std::vector<platform::FileFilter>& filters) override;
  std::optional<std::string> save_file(const platform::SaveDialogSpec& spec) override;
  std::optional<int> message(const platform::MessageSpec& spec) override;
  bool ask_yes_no(const std::string& parent_label, const std::string& title,
                  const std::string& text) override;

  // Whether one of the program's modal dialogs is open now.
  bool open() const;
  // Runs `task` now when none is open, else on the UI queue once the last one closed.
  void after_closed(std::function<void()> task);

 private:
  class Scope;

  platform::Platform& m_platform;
  int m_open = 0;
  std::vector<std::function<void()>> m_after_closed;
};

}  // namespace mirval
