/*
 * Checks certificates the engine refused against a separate database of extra CAs. trust_extra_cas
 * must run first: it loads the CA file and keeps the host filter. accept needs both, parses the
 * URL, verifies the chain for that host and port, and on success tells the web context to take
 * that certificate for the host.
 */
#include "platform/gtk/gtk_web_trust.h"

#include "common/url.h"
#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/gtk_web_context.h"
#include "platform/ui_thread.h"

namespace mirval::platform::gtk {

Result<void> GtkWebTrust::trust_extra_cas(const std::string& ca_file, TrustedHostFilter for_host) {
  assert_ui_thread();
  GError* raw = nullptr;
  GTlsDatabase* database = g_tls_file_database_new(ca_file.c_str(), &raw);
  GErrorPtr error(raw);
  // A file that does not load keeps any earlier database and filter, since both are replaced only
  // after success.
  if (!database) return Error(ca_file + ": " + (error ? error->message : "no certificates"));
  m_database = adopt(database);
  m_for_host = std::move(for_host);
  return {};
}

bool GtkWebTrust::accept(const char* uri, GTlsCertificate* certificate) {
  if (!m_database || !m_for_host || !uri || !certificate) return false;
  auto url = parse_url(uri);
  // Only https URLs with a parsed host are checked; any other URL is refused.
  if (!url || url->scheme() != "https" || !url->parsed_host()) return false;
  std::string host = url->hostname();
  if (!m_for_host(host)) return false;
  // The identity is the name the engine connected to; an IPv6 literal goes without brackets.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  const guint16 port = url->port_number().value_or(443);
  auto identity = adopt(g_network_address_new(host.c_str(), port));
  GError* raw = nullptr;
  const GTlsCertificateFlags flags = g_tls_database_verify_chain(
      m_database.get(), certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER,
      G_SOCKET_CONNECTABLE(identity.get()), nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &raw);
  GErrorPtr error(raw);
  // Any error, or any flag set in the result, refuses the certificate.
  if (error || flags != 0) return false;
  webkit_web_context_allow_tls_certificate_for_host(m_context.get(), certificate, host.c_str());
  return true;
}

}  // namespace mirval::platform::gtk
