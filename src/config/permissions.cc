/*
 * Builds the command permission tables from COMMANDS and decides whether a page may call a
 * command. capability_groups assigns commands to two groups, each with page origins and
 * window-label patterns, and command_grants flattens them into one list of (origin, windows)
 * grants per command. check_command_access classifies the page URL, then admits the call if any
 * grant's origin matches and one of its patterns matches the window label. granted_commands
 * applies the same test to every command at once, and GrantCache keeps that result per window on
 * the UI thread. The static tables are built on first use and never change afterwards.
 */
#include "config/permissions.h"

#include <algorithm>
#include <array>

#include "common/text.h"
#include "common/url.h"
#include "config/command_table.h"
#include "config/service_config.h"
#include "platform/ui_thread.h"

namespace mirval::config {

namespace {

// Window-label patterns for the local-pages group; "win-*" admits any label that starts with
// "win-".
constexpr std::array<std::string_view, 6> LOCAL_PAGES_WINDOWS = {"approval", "limit",  "main",
                                                                 "settings", "update", "win-*"};
// The web-app group reaches fewer windows than local pages do.
constexpr std::array<std::string_view, 2> WEB_APP_WINDOWS = {"main", "win-*"};

// Turns a command name into its identifier form by replacing every "_" with "-", so "a_b" becomes
// "a-b".
std::string identifier_name(std::string_view command) {
  std::string out(command);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// Returns, in COMMANDS order, the names of the commands for which grants(spec.grant, group) holds.
std::vector<std::string_view> commands_of(Grant group) {
  std::vector<std::string_view> out;
  for (const CommandSpec& spec : COMMANDS) {
    if (grants(spec.grant, group)) out.push_back(spec.name);
  }
  return out;
}

enum class PageKind { Local, Remote, Refused };

// Local by scheme and host; remote for https pages with a domain host; anything else can match
// no grant at all.
PageKind classify(const Url& url) {
  // A local-scheme URL counts as local only with exactly the local host and no port or
  // credentials. Any other local-scheme URL is refused rather than treated as remote.
  if (url.scheme() == LOCAL_SCHEME) {
    const auto& host = url.parsed_host();
    bool exact = host && host->kind == HostKind::Opaque && host->name == LOCAL_HOST &&
                 !url.port_number() && !url.includes_credentials();
    return exact ? PageKind::Local : PageKind::Refused;
  }
  // Pages on http, on IP-address hosts, or on any other scheme are refused.
  if (url.scheme() == "https" && url.host_kind() == HostKind::Domain) return PageKind::Remote;
  return PageKind::Refused;
}

bool origin_matches(const AccessRules& rules, GrantOrigin origin, PageKind kind, const Url& url) {
  switch (origin) {
    case GrantOrigin::Local:
      return kind == PageKind::Local;
    case GrantOrigin::WebAppHost:
      // Both ports are optional, so a page on the default port matches only when rules.web_port is
      // also none.
      return kind == PageKind::Remote && url.hostname() == rules.web_host &&
             url.port_number() == rules.web_port;
    case GrantOrigin::ServiceSubdomains: {
      if (kind != PageKind::Remote) return false;
      std::string host = url.hostname();
      const std::string& domain = rules.service_domain;
      // At least one label before ".domain": the bare domain is not a subdomain of itself.
      bool subdomain = host.size() > domain.size() + 1 && ends_with(host, domain) &&
                       host[host.size() - domain.size() - 1] == '.';
      // The service's pages share the web-app origin's port; in production both are 443.
      bool port = !url.port_number() || url.port_number() == rules.web_port;
      // Example with domain "mirval.example" (14 characters): "a.mirval.example" (16) passes,
      // since 16 > 15 and host[1] is '.'. "xmirval.example" (15) fails the length test.
      return subdomain && port;
    }
  }
  // Reached only for a value outside the three enumerators.
  return false;
}

constexpr std::size_t MAX_CACHED_WINDOWS = 64;

// Every refusal path returns this same text, so a page cannot tell which check refused it.
Error refused(std::string_view command) {
  return Error("Command " + std::string(command) + " not allowed by ACL");
}

}  // namespace

// Holds two entries per command, so the vector is reserved to exactly twice the command count.
const std::vector<PermissionEntry>& permission_set() {
  static const std::vector<PermissionEntry> entries = [] {
    std::vector<PermissionEntry> out;
    out.reserve(COMMANDS.size() * 2);
    for (const CommandSpec& spec : COMMANDS) {
      std::string name(spec.name);
      out.push_back({"allow-" + identifier_name(name), {name}, {}});
      out.push_back({"deny-" + identifier_name(name), {}, {name}});
    }
    return out;
  }();
  return entries;
}

const std::vector<CapabilityGroup>& capability_groups() {
  // local-pages is admitted only from the local origin; web-app is admitted from the local origin,
  // the web-app host and the service subdomains.
  static const std::vector<CapabilityGroup> groups = {
      {"local-pages",
       {GrantOrigin::Local},
       {LOCAL_PAGES_WINDOWS.begin(), LOCAL_PAGES_WINDOWS.end()},
       commands_of(Grant::LocalPages)},
      {"web-app",
       {GrantOrigin::Local, GrantOrigin::WebAppHost, GrantOrigin::ServiceSubdomains},
       {WEB_APP_WINDOWS.begin(), WEB_APP_WINDOWS.end()},
       commands_of(Grant::WebApp)},
  };
  return groups;
}

// Gives a command one grant per origin of each group that lists it, so a command in both groups
// gets 1 + 3 = 4 grants. Commands in neither group have no key and are always refused. std::less<>
// lets find() take a string_view.
const std::map<std::string, std::vector<CommandGrant>, std::less<>>& command_grants() {
  static const auto grants = [] {
    std::map<std::string, std::vector<CommandGrant>, std::less<>> out;
    for (const CapabilityGroup& group : capability_groups()) {
      for (std::string_view command : group.commands) {
        auto& list = out[std::string(command)];
        // The span views group.windows inside the function-static groups vector, which is never
        // modified, so it stays valid.
        for (GrantOrigin origin : group.origins) list.push_back({origin, group.windows});
      }
    }
    return out;
  }();
  return grants;
}

// Trace: "win-*" against "win-3" matches "win-", records the star at p=4, then backtracks once and
// consumes "3". The trailing star skip then ends with p == 5 == size, giving true. "win-*" also
// matches "win-" itself.
bool matches_window_pattern(std::string_view pattern, std::string_view label) {
  // Greedy glob with backtracking to the last "*"; the patterns are ours and short.
  std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The port is kept only as the parser reports it, and the service domain must not carry one.
Result<AccessRules> make_access_rules(const ServiceConfig& service) {
  auto web = parse_url(service.web_origin);
  if (!web || web->scheme() != "https" || web->host_kind() != HostKind::Domain)
    return Error("the web-app origin is not an https origin: " + service.web_origin);
  auto domain = parse_url("https://" + service.service_domain + "/");
  if (!domain || domain->host_kind() != HostKind::Domain || domain->port_number())
    return Error("the service domain is not a domain: " + service.service_domain);
  return AccessRules{web->hostname(), web->port_number(), domain->hostname()};
}

// Uses the same origin tests as the grants, without looking at commands or windows.
bool is_service_origin(const AccessRules& rules, const Url& url) {
  const PageKind kind = classify(url);
  if (kind == PageKind::Refused) return false;
  for (GrantOrigin origin :
       {GrantOrigin::Local, GrantOrigin::WebAppHost, GrantOrigin::ServiceSubdomains}) {
    if (origin_matches(rules, origin, kind, url)) return true;
  }
  return false;
}

Result<void> check_command_access(const AccessRules& rules, std::string_view command,
                                  std::string_view window_label, std::string_view page_url,
                                  Frame frame) {
  // Checks the frame before any lookup, so calls from subframes are refused whatever the command.
  if (frame != Frame::Top) return refused(command);
  auto found = command_grants().find(command);
  if (found == command_grants().end()) return refused(command);
  auto url = parse_url(page_url);
  if (!url) return refused(command);
  PageKind kind = classify(*url);
  if (kind == PageKind::Refused) return refused(command);
  // The table holds no deny grants, so only the allow grants are consulted.
  for (const CommandGrant& grant : found->second) {
    if (!origin_matches(rules, grant.origin, kind, *url)) continue;
    for (std::string_view pattern : grant.windows) {
      if (matches_window_pattern(pattern, window_label)) return {};
    }
  }
  return refused(command);
}

// Iterates the map in key order, so the result is sorted by name; GrantCache::check relies on this
// for binary_search. The views point into the static map's keys.
std::vector<std::string_view> granted_commands(const AccessRules& rules,
                                               std::string_view window_label,
                                               std::string_view page_url) {
  std::vector<std::string_view> out;
  auto url = parse_url(page_url);
  if (!url) return out;
  const PageKind kind = classify(*url);
  if (kind == PageKind::Refused) return out;
  for (const auto& [name, grants] : command_grants()) {
    const bool granted = std::any_of(grants.begin(), grants.end(), [&](const CommandGrant& g) {
      return origin_matches(rules, g.origin, kind, *url) &&
             std::any_of(g.windows.begin(), g.windows.end(), [&](std::string_view pattern) {
               return matches_window_pattern(pattern, window_label);
             });
    });
    if (granted) out.push_back(name);
  }
  return out;
}

Result<void> GrantCache::check(const AccessRules& rules, std::string_view command,
                               std::string_view window_label, std::string_view page_url,
                               Frame frame) {
  platform::assert_ui_thread();
  // Checks the frame before touching the cache, so subframe calls never create entries.
  if (frame != Frame::Top) return refused(command);
  auto found = m_windows.find(window_label);
  if (found == m_windows.end()) {
    // Labels of closed windows stay until then; the program opens few windows in a session.
    if (m_windows.size() >= MAX_CACHED_WINDOWS) m_windows.clear();
    found = m_windows.emplace(std::string(window_label), Entry{}).first;
  }
  Entry& entry = found->second;
  // Recomputes whenever the committed document or the rules differ from those the entry was built
  // for.
  if (!entry.filled || entry.page_url != page_url || !(entry.rules == rules)) {
    entry.commands = granted_commands(rules, window_label, page_url);
    entry.rules = rules;
    entry.page_url = std::string(page_url);
    entry.filled = true;
  }
  // binary_search depends on the name order that granted_commands produces.
  if (std::binary_search(entry.commands.begin(), entry.commands.end(), command)) return {};
  return refused(command);
}

}  // namespace mirval::config
