#include "remote/downloads.h"

#include <memory>

#include "common/url.h"
#include "core/app.h"
#include "remote/http_client.h"
#include "remote/remote_state.h"

namespace mirval::remote {

std::optional<std::string> download_bytes(App& app, const Url& url) {
  std::shared_ptr<HttpClient> client = app.state<RemoteState>()->http_client;
  if (!client) return std::nullopt;
  auto response =
      client->send({HttpMethod::Get, url.href(), {}, std::nullopt, ReplyKind::Download});
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  if (response->body_error) return std::nullopt;
  return std::move(response->body);
}

}  // namespace mirval::remote
