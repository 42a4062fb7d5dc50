#include "remote/ca_stores.h"

#include "common/file_io.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace mirval::remote {

namespace {

Result<std::vector<X509*>> read_ca_file(const std::string& path) {
  // A bundle of every CA there is stays well below this.
  constexpr std::size_t MAX_CA_FILE_BYTES = std::size_t{16} << 20;
  auto pem = read_file(path, MAX_CA_FILE_BYTES);
  if (!pem) return Error("extra CA file " + path + ": " + pem.error().message);
  std::vector<X509*> certs;
  BIO* bio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
  if (!bio) return Error("extra CA file " + path + ": out of memory");
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) certs.push_back(cert);
  BIO_free(bio);
  // Reading stops at the end of the text with an error on OpenSSL's queue; it means nothing.
  ERR_clear_error();
  if (certs.empty()) return Error("extra CA file " + path + " holds no certificate");
  return certs;
}

X509_STORE* new_store(const CaSource& source) {
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  // The flags libcurl gives the stores it fills itself, so chains verify as they always did.
  X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  // The folder is looked up certificate by certificate, only for an issuer the store lacks.
  if (!source.dir.empty()) X509_STORE_load_path(store, source.dir.c_str());
  return store;
}

}  // namespace

CaStores::CaStores(CaSource system, std::vector<X509*> extra_certs)
    : m_system_source(std::move(system)), m_extra_certs(std::move(extra_certs)) {}

CaStores::~CaStores() {
  // Connections still open hold references of their own.
  if (m_system) X509_STORE_free(m_system);
  if (m_with_extra) X509_STORE_free(m_with_extra);
  for (X509* cert : m_extra_certs) X509_free(cert);
}

Result<std::unique_ptr<CaStores>> CaStores::create(CaSource system,
                                                   const std::optional<std::string>& extra_file) {
  std::vector<X509*> extra;
  if (extra_file) extra = TRY(read_ca_file(*extra_file));
  return std::unique_ptr<CaStores>(new CaStores(std::move(system), std::move(extra)));
}

X509_STORE* CaStores::store(bool with_extra) {
  std::call_once(m_filled, [this] { fill(); });
  return with_extra ? m_with_extra : m_system;
}

void CaStores::fill() {
  m_system = new_store(m_system_source);
  if (!m_system) return;
  // A bundle that cannot be read leaves the store without its CAs: nothing verifies against it.
  if (!m_system_source.file.empty()) X509_STORE_load_file(m_system, m_system_source.file.c_str());
  if (!m_extra_certs.empty()) {
    m_with_extra = new_store(m_system_source);
    STACK_OF(X509)* system_certs = X509_STORE_get1_all_certs(m_system);
    if (m_with_extra && system_certs) {
      for (int i = 0; i < sk_X509_num(system_certs); ++i)
        X509_STORE_add_cert(m_with_extra, sk_X509_value(system_certs, i));
      // A certificate the store holds already is refused, which is as good as added.
      for (X509* cert : m_extra_certs) X509_STORE_add_cert(m_with_extra, cert);
    } else if (m_with_extra) {
      X509_STORE_free(m_with_extra);
      m_with_extra = nullptr;
    }
    sk_X509_pop_free(system_certs, X509_free);
  }
  ERR_clear_error();
}

}  // namespace mirval::remote
