/*
 * Decides the web engine's permission requests for app windows. Only pages of the service's own
 * origins are considered: the microphone is granted outright, location follows a stored setting
 * asked once, and other kinds are asked per page load, with the answers kept in PageAnswers by
 * window label and page URL. While another question is open, a prompt is skipped and the request
 * refused. install_permission_handler connects this to the platform and shares one PageAnswers
 * among all requests.
 */
#include "shell/permission_requests.h"

#include "common/url.h"
#include "config/permissions.h"
#include "config/service_config.h"
#include "core/app.h"
#include "core/app_state.h"
#include "core/service_addresses.h"
#include "core/settings.h"
#include "core/ui_language.h"
#include "files/approvals.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "webview/navigation_policy.h"

#include <memory>

namespace mirval {
namespace {

using platform::PermissionDecision;
using platform::PermissionKind;

// The stored answer, or the question once; the answer is kept even when it cannot be saved.
PermissionDecision decide_location(App& app) {
  auto state = app.state<AppState>();
  const auto stored = state->settings.with_lock([](Settings& s) { return s.geo; });
  // The stored geo setting has three states: unset leads to the question, true allows and false
  // denies.
  if (stored) return *stored ? PermissionDecision::Allow : PermissionDecision::Deny;
  // Refused unasked while the owner answers another question, and not kept: the page may ask
  // again.
  if (files::question_open(app)) return PermissionDecision::Deny;

  const LocationPrompt prompt = location_prompt(ui_language(app));
  // No lock is held while the person answers.
  const bool yes = files::ask_yes_no(app, std::string(prompt.text), std::string(prompt.title));
  // The lock is taken again only once the answer is in, so the setting and its saved file change
  // together; an answer stored by another request in the meantime is overwritten.
  state->settings.with_lock([&](Settings& s) {
    s.geo = yes;
    save_settings(app, s);
  });
  return yes ? PermissionDecision::Allow : PermissionDecision::Deny;
}

}  // namespace

bool is_service_page(const ServiceAddresses& service, const Url& url) {
  // The same pages the command grants admit, host and port alike.
  return config::is_service_origin(service.access, url);
}

LocationPrompt location_prompt(std::string_view language) {
  const PromptTexts& texts = texts_for_language(PROMPT_TEXTS_LANGUAGES, language);
  return {texts.location_title, texts.location};
}

LocationPrompt permission_prompt(PermissionKind kind, std::string_view language) {
  const PromptTexts& texts = texts_for_language(PROMPT_TEXTS_LANGUAGES, language);
  switch (kind) {
    case PermissionKind::Camera:
      return {texts.permission_title, texts.camera};
    case PermissionKind::Notifications:
      return {texts.permission_title, texts.notifications};
    case PermissionKind::ClipboardRead:
      return {texts.permission_title, texts.clipboard_read};
    default:
      return {texts.permission_title, texts.other_permission};
  }
}

std::optional<bool> PageAnswers::find(const platform::PermissionRequest& request,
                                      PermissionKind kind) {
  platform::assert_ui_thread();
  auto page = m_pages.find(request.window_label);
  // A window's entry counts only while its page URL is unchanged, so after a navigation the old
  // answers are ignored.
  if (page == m_pages.end() || page->second.url != request.page_url) return std::nullopt;
  auto answer = page->second.answers.find(kind);
  if (answer == page->second.answers.end()) return std::nullopt;
  return answer->second;
}

void PageAnswers::keep(const platform::PermissionRequest& request, PermissionKind kind, bool yes) {
  platform::assert_ui_thread();
  Page& page = m_pages[request.window_label];
  // A new URL for the window drops all of its earlier answers before this one is stored, so each
  // window holds the answers for one page only.
  if (page.url != request.page_url) page = Page{request.page_url, {}};
  page.answers[kind] = yes;
}

PermissionDecision decide_permission(App& app, const platform::PermissionRequest& request,
                                     PermissionKind kind, PageAnswers& answers) {
  platform::assert_ui_thread();
  auto url = parse_url(request.page_url);
  // An unparsable URL or a page outside the service origins is refused before any prompt, for
  // every kind, the microphone included.
  if (!url || !is_service_page(service_addresses(app), *url)) return PermissionDecision::Deny;
  if (kind == PermissionKind::Microphone) return PermissionDecision::Allow;
  if (kind == PermissionKind::Geolocation) return decide_location(app);
  // What the engine would otherwise refuse unasked, the person decides, for this page load.
  std::optional<bool> yes = answers.find(request, kind);
  if (!yes) {
    // This refusal is not kept, unlike the person's answers, so the page can ask again later.
    if (files::question_open(app)) return PermissionDecision::Deny;
    const LocationPrompt prompt = permission_prompt(kind, ui_language(app));
    yes = files::ask_yes_no(app, std::string(prompt.text), std::string(prompt.title));
    answers.keep(request, kind, *yes);
  }
  return *yes ? PermissionDecision::Allow : PermissionDecision::Deny;
}

PermissionDecision decide_permission(App& app, const platform::PermissionRequest& request,
                                     PageAnswers& answers) {
  platform::assert_ui_thread();
  // An empty list of kinds leaves the decision to the engine's default.
  if (request.kinds.empty()) return PermissionDecision::Default;
  bool all_allowed = true;
  for (PermissionKind kind : request.kinds) {
    const PermissionDecision decision = decide_permission(app, request, kind, answers);
    // The first Deny ends the loop, so later kinds are never asked; with Camera then Notifications
    // and the camera refused, only the camera question is shown.
    if (decision == PermissionDecision::Deny) return PermissionDecision::Deny;
    if (decision != PermissionDecision::Allow) all_allowed = false;
  }
  return all_allowed ? PermissionDecision::Allow : PermissionDecision::Default;
}

void install_permission_handler(App& app) {
  // The handler holds the answers through a shared_ptr, so they live as long as the handler does;
  // app is captured by reference and must outlive it.
  auto answers = std::make_shared<PageAnswers>();
  app.platform().web_permissions->on_permission_request(
      [&app, answers](const platform::PermissionRequest& request) {
        return decide_permission(app, request, *answers);
      });
}

}  // namespace mirval
