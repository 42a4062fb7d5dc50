/*
 * Scripts one conversation's endpoints on a TestService. Files, archive and share get fixed
 * replies, PATCH echoes the id and any sent "pinned" value, and both deletes answer an empty 204.
 */
#include "test_service/conversation_routes.h"

#include "common/json.h"

namespace mirval::test_service {

void serve_conversation(TestService& service, const std::string& web_origin, const std::string& id,
                        const std::string& files_json) {
  const std::string base = "/assistant/conversations/" + id;
  service.on("GET", base + "/files", Reply{200, "{\"files\":" + files_json + "}"});
  service.on("PATCH", base, [id](const RecordedRequest& request) {
    json answer = {{"id", id}};
    auto sent = parse_json(request.body);
    // A body that is not a JSON object, or that lacks "pinned", still gets 200 with only the id.
    if (sent && sent->is_object() && sent->contains("pinned")) answer["pinned"] = (*sent)["pinned"];
    Reply reply;
    reply.body = dump_json(answer);
    return reply;
  });
  service.on("POST", base + "/archive",
             Reply{200, dump_json(json{{"archived", true}, {"id", id}})});
  service.on("POST", base + "/share",
             Reply{200, dump_json(json{{"url", web_origin + "/share/" + id}})});
  Reply empty;
  empty.status = 204;
  empty.content_type.clear();
  service.on("DELETE", base + "/share", empty);
  service.on("DELETE", base, empty);
}

}  // namespace mirval::test_service
