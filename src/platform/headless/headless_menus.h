/*
 * Declares the headless menus backend; on_menu_event adds handlers rather than replacing them, so
 * every registered one sees each click.
 */
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/recorder.h"
#include "platform/menus.h"

namespace mirval::platform::headless {

class HeadlessMenus final : public Menus {
 public:
  explicit HeadlessMenus(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> create(const Menu& menu) override;
  Result<void> popup(std::string_view window_label, const Menu& menu, int x, int y) override;
  void on_menu_event(std::function<void(const std::string& item_id)> handler) override;

  // None until a popup succeeds.
  std::optional<Menu> last_popup() const;
  // Runs every registered handler with item_id, even for an id that is in no menu shown.
  void click(const std::string& item_id);

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::optional<Menu> m_last_popup;
  std::vector<std::function<void(const std::string&)>> m_handlers;
};

// The call record's summary of a menu: "<n> entries".
std::string menu_summary(const Menu& menu);

}  // namespace mirval::platform::headless
