#pragma once

#include <chrono>

#include "remote/http_client.h"

namespace mirval {
class App;
}

namespace mirval::update {

// The client of the version check and the installer download: "MirvalDesktop/<version>",
// `timeout` for the whole request, no token and none of the service client's headers; it trusts
// the service addresses' extra CAs. Any thread.
remote::HttpClientConfig update_client_config(App& app, std::chrono::seconds timeout);

}  // namespace mirval::update
