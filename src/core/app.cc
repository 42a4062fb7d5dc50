#include "core/app.h"

namespace mirval {

App::App(platform::Platform& platform, Clock& clock, Runtime& runtime,
         const config::EmbeddedConfig& config, std::vector<std::string> args)
    : m_platform(platform),
      m_clock(clock),
      m_runtime(runtime),
      m_config(config),
      m_args(std::move(args)) {}

}  // namespace mirval
