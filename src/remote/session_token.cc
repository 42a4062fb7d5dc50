#include "remote/session_token.h"

namespace mirval::remote {

// FIXME: unseal "token.bin" through the platform's data protection.
std::optional<std::string> load_token(App&) { return std::nullopt; }

}  // namespace mirval::remote
