#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace mirval {
class Url;
}

namespace mirval::config {

struct ServiceConfig;

// The command permissions: two identifiers per command and the two capability groups that grant
// commands to windows and page origins. All of it derives from the command table and is
// immutable once built.

// "allow-" or "deny-" and the command name with "_" written as "-". An allow entry names its
// command in `allow`, a deny entry in `deny`; no entry carries a scope.
struct PermissionEntry {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// The 80 entries, in command order, allow before deny. Any thread.
const std::vector<PermissionEntry>& permission_set();

enum class GrantOrigin : std::uint8_t {
  Local,              // the program's own pages on the local origin
  WebAppHost,         // https pages of the web-app host, any path
  ServiceSubdomains,  // https pages of any subdomain of the service's domain, not the bare domain
};

struct CapabilityGroup {
  std::string_view name;
  std::vector<GrantOrigin> origins;
  // Whole-label patterns; "*" stands for any run of characters.
  std::vector<std::string_view> windows;
  std::vector<std::string_view> commands;
};

// `local-pages` then `web-app`. Any thread.
const std::vector<CapabilityGroup>& capability_groups();

struct CommandGrant {
  GrantOrigin origin;
  std::span<const std::string_view> windows;
};

// The resolved grants of every granted command, ordered by name. Any thread.
const std::map<std::string, std::vector<CommandGrant>, std::less<>>& command_grants();

// True when `label` matches the whole-label wildcard `pattern`.
bool matches_window_pattern(std::string_view pattern, std::string_view label);

// The hosts the remote grants admit, taken once from the service addresses in force.
struct AccessRules {
  std::string web_host;                   // the web-app origin's host, exact
  std::optional<std::uint16_t> web_port;  // its port; none for 443
  std::string service_domain;             // subdomains match by a dot-anchored suffix

  bool operator==(const AccessRules&) const = default;
};

Result<AccessRules> make_access_rules(const ServiceConfig& service);

// True when `url` is one of the service's own pages as the grants tell them: the local origin,
// the web-app origin (host and port), or an https subdomain of the service's domain on the
// default port or the web-app origin's port. Any thread.
bool is_service_origin(const AccessRules& rules, const Url& url);

// The frame of the web view that sent a call. The bridge shim is injected into the top frame
// only; a call from anywhere else is refused.
enum class Frame : std::uint8_t { Top, Sub };

// Whether the page at `page_url` (the document committed in the web view) in the window
// `window_label` may call `command`. A refusal carries the text the page sees:
// "Command " + name + " not allowed by ACL". Any thread.
Result<void> check_command_access(const AccessRules& rules, std::string_view command,
                                  std::string_view window_label, std::string_view page_url,
                                  Frame frame = Frame::Top);

// The commands that the page at `page_url` in the window `window_label` may call from its top
// frame, in name order: exactly those that check_command_access admits there. Any thread.
std::vector<std::string_view> granted_commands(const AccessRules& rules,
                                               std::string_view window_label,
                                               std::string_view page_url);

// check_command_access with each window's grant set worked out once per committed document:
// kept by window label until a call comes with another page URL (or other rules), so no
// decision rests on a document that is gone. Not locked: one thread (the UI thread) uses it.
class GrantCache {
 public:
  Result<void> check(const AccessRules& rules, std::string_view command,
                     std::string_view window_label, std::string_view page_url,
                     Frame frame = Frame::Top);

 private:
  struct Entry {
    AccessRules rules;
    std::string page_url;
    std::vector<std::string_view> commands;
    bool filled = false;
  };
  std::map<std::string, Entry, std::less<>> m_windows;
};

}  // namespace mirval::config
