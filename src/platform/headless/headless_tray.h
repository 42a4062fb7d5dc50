#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/headless/recorder.h"
#include "platform/tray.h"

namespace mirval::platform::headless {

class HeadlessTray final : public Tray {
 public:
  explicit HeadlessTray(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> create(const TraySpec& spec) override;
  Result<void> set_menu(const Menu& menu) override;
  Result<void> set_tooltip(std::string_view tooltip) override;
  void set_checked(std::string_view item_id, bool checked) override;
  void on_menu_click(std::function<void(const std::string& item_id)> handler) override;
  void on_icon_event(std::function<void(TrayIconEvent)> handler) override;
  bool shown() override;
  void on_shown_changed(std::function<void(bool shown)> handler) override;

  bool created() const;
  std::optional<TraySpec> spec() const;  // the current id, icon, tooltip and menu
  // Clicks a menu item: a check item flips its own mark first.
  void click(const std::string& item_id);
  void icon_event(TrayIconEvent event);
  // A desktop that shows the icon (the default once it is created) or one without a tray host.
  void set_shown(bool shown);

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::optional<TraySpec> m_spec;
  std::function<void(const std::string&)> m_click;
  std::function<void(TrayIconEvent)> m_icon;
  bool m_host = true;
  std::function<void(bool)> m_shown_changed;
};

}  // namespace mirval::platform::headless
