/*
 * Builds the two message boxes that end an update attempt, in the UI language, and hands each to
 * show, which posts it to the UI thread. There the box is parented to the update or main window,
 * and its answer reaches a callback on that thread, where the first button, when offered, opens
 * the download page or restarts the program.
 */
#include "update/update_outcome.h"

#include <functional>
#include <optional>

#include "config/embedded_config.h"
#include "core/app.h"
#include "core/modal_dialogs.h"
#include "core/ui_language.h"
#include "platform/platform.h"
#include "update/installer.h"
#include "webview/main_window.h"

namespace mirval::update {
namespace {

const MessageTexts& texts(App& app) {
  return texts_for_language(MESSAGE_TEXTS_LANGUAGES, ui_language(app));
}

// The box is modal to the update window while that is open, else to the main window.
void show(App& app, platform::MessageSpec spec, std::function<void(std::optional<int>)> answer) {
  app.platform().event_loop->post(
      [&app, spec = std::move(spec), answer = std::move(answer)]() mutable {
        // The order is the preference; when neither window exists, the spec keeps the parent label
        // it came with.
        for (const char* label : {"update", "main"}) {
          if (app.platform().windows->exists(label)) {
            spec.parent_label = label;
            break;
          }
        }
        answer(app.dialogs().message(spec));
      });
}

}  // namespace

void report_update_failure(App& app, const std::string& what, const std::string& download_page,
                           DownloadPage page) {
  const MessageTexts& t = texts(app);
  platform::MessageSpec spec;
  spec.title = "MIRVAL";
  spec.kind = platform::MessageKind::Error;
  spec.text = std::string(t.update_not_installed) + " " + what;
  // No button is offered when the page is open already or there is no page to open; an opened page
  // only adds a note under the cause.
  if (page == DownloadPage::Opened || download_page.empty()) {
    if (page == DownloadPage::Opened) spec.text += "\n\n" + std::string(t.download_page_opened);
    show(app, std::move(spec), [](std::optional<int>) {});
    return;
  }
  spec.buttons = {std::string(t.open_download_page), std::string(t.close)};
  show(app, std::move(spec), [&app, download_page](std::optional<int> chosen) {
    if (chosen == 0) open_update_url(app, download_page);
  });
}

void report_update_installed(App& app, const std::string& version) {
  const MessageTexts& t = texts(app);
  std::string text(t.update_installed);
  // With an empty version, the character after the placeholder goes too: "Version {version} is
  // ready" becomes "Version is ready".
  if (const auto at = text.find("{version}"); at != std::string::npos)
    text.replace(at, version.empty() ? 10 : 9, version);
  platform::MessageSpec spec;
  spec.title = "MIRVAL";
  spec.text = std::move(text);
  spec.buttons = {std::string(t.restart_now), std::string(t.restart_later)};
  show(app, std::move(spec), [&app](std::optional<int> chosen) {
    if (chosen == 0) webview::restart_app(app);
  });
}

}  // namespace mirval::update
