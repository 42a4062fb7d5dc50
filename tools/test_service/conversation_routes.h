#pragma once

#include <string>

#include "test_service/test_service.h"

namespace mirval::test_service {

// The service's endpoints of one conversation, answering as the service does:
//   GET    /assistant/conversations/<id>/files    200 {"files": <files_json>}
//   PATCH  /assistant/conversations/<id>          200 {"id": <id>, "pinned": <as sent>}
//   POST   /assistant/conversations/<id>/archive  200 {"archived": true, "id": <id>}
//   POST   /assistant/conversations/<id>/share    200 {"url": <web_origin>/share/<id>}
//   DELETE /assistant/conversations/<id>/share    204, no body
//   DELETE /assistant/conversations/<id>          204, no body
// `files_json` is the JSON text of the files array. A test scripts a route again to change its
// answer.
void serve_conversation(TestService& service, const std::string& web_origin, const std::string& id,
                        const std::string& files_json = "[]");

}  // namespace mirval::test_service
