/*
 * Scripts the test service's update-check route and the installer download for one release. The
 * version responder parses platform and build from the request target's query, compares the build
 * with the release's, and answers in JSON; the installer route returns fixed bytes.
 */
#include "test_service/update_routes.h"

#include <map>
#include <string_view>

#include "common/json.h"
#include "common/number.h"

namespace mirval::test_service {
namespace {

// The query's name=value pairs; the program sends none that need decoding.
std::map<std::string, std::string> query_of(const std::string& target) {
  std::map<std::string, std::string> pairs;
  const auto mark = target.find('?');
  if (mark == std::string::npos) return pairs;
  std::string_view rest = std::string_view(target).substr(mark + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    // A pair without '=' is skipped, and a repeated name keeps its last value: "build=1&build=7"
    // gives build "7".
    if (eq != std::string_view::npos)
      pairs[std::string(pair.substr(0, eq))] = std::string(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return pairs;
}

}  // namespace

void serve_release(TestService& service, const std::string& web_origin, const Release& release,
                   const std::string& installer) {
  // Captures by value, so the responder keeps this call's release even after the caller's copy
  // changes or is destroyed.
  service.on("GET", "/api/app/version", [web_origin, release](const RecordedRequest& request) {
    auto query = query_of(request.target);
    auto build = parse_unsigned(query["build"]);
    // A missing name reads as an empty string through operator[], so a query without platform gets
    // 400.
    if (query["platform"] != "linux-x64" || !build)
      return Reply{400, dump_json(json{{"error", "bad query"}})};
    json answer = {{"latest_version", release.version}};
    // An equal build counts as current: build 42 against release 42 answers update_available
    // false.
    if (*build >= release.build) {
      answer["update_available"] = false;
      return Reply{200, dump_json(answer)};
    }
    answer["update_available"] = true;
    answer["mandatory"] = release.mandatory;
    if (!release.installer_path.empty()) answer["url"] = web_origin + release.installer_path;
    if (!release.store_url.empty()) answer["store_url"] = release.store_url;
    return Reply{200, dump_json(answer)};
  });
  if (!release.installer_path.empty())
    service.on("GET", release.installer_path, Reply{200, installer, "application/octet-stream"});
}

}  // namespace mirval::test_service
