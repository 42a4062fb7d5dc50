#pragma once

#include <optional>
#include <string>

namespace mirval {
class App;
class Url;
}  // namespace mirval

namespace mirval::remote {

// The body of a GET for `url` on the service's shared client (its headers, user agent and
// time-out) without the session token; none for a failed request, a status outside 2xx or a
// body that could not be read whole. Blocks; run on the pool.
std::optional<std::string> download_bytes(App& app, const Url& url);

}  // namespace mirval::remote
