/*
 * Turns mirval: links and --goto arguments into main-window actions. A link of the program's
 * scheme maps to an address under the web-app origin, which the main window opens and the page is
 * told about; a link without a target only brings the window forward. Links arrive from the
 * desktop while the program runs, or among a second launch's arguments.
 */
#include "shell/deep_links.h"

#include "common/text.h"
#include "common/url.h"
#include "core/app.h"
#include "core/service_addresses.h"
#include "platform/platform.h"
#include "webview/main_window.h"

namespace mirval {
namespace {

constexpr std::string_view LINK_PREFIX = "mirval://";
constexpr std::string_view LINK_SCHEME = "mirval";

}  // namespace

std::optional<std::string> find_goto_url(std::string_view web_origin,
                                         const std::vector<std::string>& args) {
  const std::string prefix = std::string(web_origin) + "/";
  // The bound i + 1 < size skips a trailing --goto with no value, so {"mirval", "--goto"} finds
  // nothing.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--goto") continue;
    if (starts_with(args[i + 1], prefix)) return args[i + 1];
    // The value is never taken as an option itself.
    ++i;
  }
  return std::nullopt;
}

std::optional<std::string> find_goto_url(App& app, const std::vector<std::string>& args) {
  return find_goto_url(service_config(app).web_origin, args);
}

std::optional<std::string> deep_link_target(std::string_view web_origin, std::string_view link) {
  auto parsed = parse_url(link);
  if (!parsed || parsed->scheme() != LINK_SCHEME) return std::nullopt;
  // The rest is taken from the text as received, not from the parsed URL.
  std::string_view rest = link;
  while (starts_with(rest, LINK_PREFIX)) rest.remove_prefix(LINK_PREFIX.size());
  while (starts_with(rest, "/")) rest.remove_prefix(1);
  const std::string_view first = rest.substr(0, rest.find_first_of("/?#"));
  if (first.empty() || first == "auth-done") return std::nullopt;
  return std::string(web_origin) + "/" + std::string(rest);
}

void handle_deep_link(App& app, std::string_view link) {
  auto parsed = parse_url(link);
  // Text that is not a link of the scheme is ignored outright, without even showing the window.
  if (!parsed || parsed->scheme() != LINK_SCHEME) return;
  auto target = deep_link_target(service_config(app).web_origin, link);
  if (!target) {
    webview::show_main_window(app);
    return;
  }
  webview::navigate_main_window(app, *target);
  // The page's copy of the address has always come without apostrophes; the navigation keeps
  // them.
  std::string url;
  for (char c : *target) {
    if (c != '\'') url += c;
  }
  webview::dispatch_desktop_event(app, json{{"type", "open"}, {"url", url}});
}

void on_deep_link_event(App& app, const std::vector<std::string>& urls) {
  std::vector<std::string> links;
  for (const auto& text : urls) {
    auto parsed = parse_url(text);
    // One unparsable entry drops the whole batch before any link is followed; the others are
    // passed on in their parsed href form, not as received.
    if (!parsed) return;
    links.push_back(parsed->href());
  }
  for (const auto& link : links) handle_deep_link(app, link);
}

void on_second_instance(App& app, const std::vector<std::string>& args, const std::string&) {
  for (const auto& arg : args) {
    if (starts_with(arg, LINK_PREFIX)) {
      handle_deep_link(app, arg);
      return;
    }
  }
  if (auto url = find_goto_url(app, args)) {
    webview::navigate_main_window(app, *url);
    return;
  }
  webview::show_main_window(app);
}

}  // namespace mirval
