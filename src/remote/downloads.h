#pragma once

#include <cstddef>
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

enum class FileDownload { Saved, TooLarge, Failed };

// The same GET, its body streamed to a private temporary file in `folder` as it arrives and
// renamed over the file `name` there once it came whole with a 2xx status and at most
// `max_bytes`. Nothing of it is kept otherwise: a body past `max_bytes` is not read on
// (TooLarge), and any other failure (no reply, another status, a broken body, a failed write)
// is Failed. Blocks; run on the pool.
FileDownload download_to_file(App& app, const Url& url, const std::string& folder,
                              const std::string& name, std::size_t max_bytes);

}  // namespace mirval::remote
