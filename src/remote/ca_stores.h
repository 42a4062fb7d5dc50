#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "remote/http_client.h"

#include <openssl/types.h>

namespace mirval::remote {

// The certificate stores every connection of one client verifies against: the system's CAs,
// and the system's plus the extra ones for the hosts allowed them. They are filled once, at the
// client's first connection, and shared by every connection after it: a store is safe for
// concurrent verifications, and filling one means decoding the whole system bundle.
// Any thread.
class CaStores {
 public:
  // Fails when `extra_file` cannot be read or holds no certificate. The system's CAs are read
  // later, so a missing bundle shows as connections that fail to verify.
  static Result<std::unique_ptr<CaStores>> create(CaSource system,
                                                  const std::optional<std::string>& extra_file);
  ~CaStores();
  CaStores(const CaStores&) = delete;
  CaStores& operator=(const CaStores&) = delete;

  bool has_extra() const { return !m_extra_certs.empty(); }
  // The store for a connection; null when it could not be made.
  X509_STORE* store(bool with_extra);

 private:
  CaStores(CaSource system, std::vector<X509*> extra_certs);
  void fill();

  CaSource m_system_source;
  std::vector<X509*> m_extra_certs;
  std::once_flag m_filled;
  X509_STORE* m_system = nullptr;
  X509_STORE* m_with_extra = nullptr;
};

}  // namespace mirval::remote
