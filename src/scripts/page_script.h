#pragma once

#include <string_view>

namespace mirval::scripts {

// The page script (src/scripts/page_script.js, embedded at build time): added unchanged, top
// frame only, as the last initialisation script of the main and extra windows and of the
// sign-in window. It reads the addresses in force from `window.__MIR_SERVICE__`, which the
// window's first initialisation script sets. Any thread.
std::string_view page_script();

}  // namespace mirval::scripts
