#pragma once

#include <string>

#include "platform/gtk/gtk_object.h"
#include "platform/web_trust.h"

typedef struct _GTlsCertificate GTlsCertificate;
typedef struct _GTlsDatabase GTlsDatabase;

namespace mirval::platform::gtk {

class GtkWebContext;

// The extra CAs of the web views. WebKitGTK cannot add a CA to its store, so a certificate the
// engine refuses is checked here against a database of the extra CAs, for the host it was
// presented by, and only one that verifies is allowed, for that host alone.
class GtkWebTrust final : public WebTrust {
 public:
  explicit GtkWebTrust(GtkWebContext& context) : m_context(context) {}

  Result<void> trust_extra_cas(const std::string& ca_file, TrustedHostFilter for_host) override;

  // The engine refused `certificate` from the server of `uri`. True when the certificate
  // verifies for that host against the extra CAs: the web context then accepts it for that host
  // from now on, and a load of the host may be tried again. UI thread.
  bool accept(const char* uri, GTlsCertificate* certificate);

 private:
  GtkWebContext& m_context;
  GObjectPtr<GTlsDatabase> m_database;
  TrustedHostFilter m_for_host;
};

}  // namespace mirval::platform::gtk
