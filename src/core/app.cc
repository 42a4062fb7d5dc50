/*
 * Stores references to the platform, clock, runtime and config, which must outlive the App, and
 * creates the app's ModalDialogs.
 */
#include "core/app.h"

#include "core/modal_dialogs.h"

namespace mirval {

App::App(platform::Platform& platform, Clock& clock, Runtime& runtime,
         const config::EmbeddedConfig& config, std::vector<std::string> args)
    : m_platform(platform),
      m_clock(clock),
      m_runtime(runtime),
      m_config(config),
      m_args(std::move(args)),
      m_dialogs(std::make_unique<ModalDialogs>(platform)) {}

// Defined here, where ModalDialogs is a complete type, so the unique_ptr can destroy it.
App::~App() = default;

}  // namespace mirval
