#include "update/update_texts.h"

#include "config/embedded_config.h"
#include "core/app.h"
#include "core/ui_language.h"

namespace mirval::update {

std::string latest_version_text(App& app) {
  return std::string(ui_strings(app).latest_version) + " (" + app.config().identity.version + ").";
}

std::string_view check_failed_text(std::string_view ui_language) {
  if (ui_language == "es")
    return "No se pudo comprobar si hay actualizaciones. Inténtalo de nuevo más tarde.";
  if (ui_language == "br")
    return "Não foi possível verificar se há atualizações. Tente novamente mais tarde.";
  if (ui_language == "pt")
    return "Não foi possível verificar se existem atualizações. Tente novamente mais tarde.";
  return "Could not check for updates. Try again later.";
}

}  // namespace mirval::update
