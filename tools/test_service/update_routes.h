#pragma once

#include <cstdint>
#include <string>

#include "test_service/test_service.h"

namespace mirval::test_service {

// The release the service offers to the desktop program.
struct Release {
  std::uint64_t build = 0;
  std::string version;
  // Path of the installer on the service; the empty text offers none.
  std::string installer_path;
  std::string store_url;
  bool mandatory = false;
};

// The service's update endpoints, answering as the service does:
//   GET /api/app/version?platform=linux-x64&build=<n>
//       n below the release's build: 200 {"update_available": true, "latest_version",
//       "mandatory", "url" (the web origin and installer path, when there is one),
//       "store_url" (when there is one)}
//       otherwise: 200 {"update_available": false, "latest_version"}
//       another platform, or a build that is not a decimal number: 400 {"error"}
//   GET <installer_path>  200 `installer` as application/octet-stream
// A test scripts a route again to change its answer.
void serve_release(TestService& service, const std::string& web_origin, const Release& release,
                   const std::string& installer = "MZ installer");

}  // namespace mirval::test_service
