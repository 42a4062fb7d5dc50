#pragma once

#include <optional>
#include <string>

namespace mirval {
class App;
}

namespace mirval::remote {

// The session token stored in "token.bin", when one can be read and unsealed.
std::optional<std::string> load_token(App& app);

}  // namespace mirval::remote
