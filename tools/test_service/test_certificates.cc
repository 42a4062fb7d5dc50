/*
 * Makes a fresh one-level chain in memory with OpenSSL: a self-signed CA limited to signing end
 * certificates (pathlen 0), and a server certificate for the test host names that the CA key
 * signs. Both keys are P-256 and both signatures SHA-256; the three results come back as PEM text.
 * Each OpenSSL object is held by Owned, so every early error return frees what was built so far.
 */
#include "test_service/test_certificates.h"

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace mirval::test_service {
namespace {

// One overload per OpenSSL type; unique_ptr picks the one matching its pointer.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

Error openssl_error(const char* what) { return Error(std::string("test certificates: ") + what); }

Result<Owned<EVP_PKEY>> make_key() {
  // EVP_EC_gen answers null on failure, which becomes an error.
  Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
  if (!key) return openssl_error("key generation failed");
  return key;
}

// The issuer is passed so extensions that read it can, such as keyid:always, which copies the
// issuer's subject key identifier.
Result<void> add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  // X509_add_ext keeps its own copy, so ext is freed on return either way; -1 appends after the
  // existing extensions.
  if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) return openssl_error("bad extension");
  return {};
}

// A version 3 certificate for `key` with `subject_cn`, valid from an hour ago for a day.
Result<Owned<X509>> make_certificate(EVP_PKEY* key, const char* subject_cn) {
  Owned<X509> cert(X509_new());
  // The version number is zero-based, so 2 means version 3, which extensions need.
  if (!cert || X509_set_version(cert.get(), 2) != 1) return openssl_error("X509_new failed");
  Owned<BIGNUM> serial(BN_new());
  // 64 random bits, top bit not forced, so the serial may be shorter; each certificate of a run
  // gets its own.
  if (!serial || BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
    return openssl_error("serial failed");
  // Valid from 3600 seconds before now to 86400 seconds after.
  if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600))
    return openssl_error("validity failed");
  X509_NAME* name = X509_get_subject_name(cert.get());
  // A length of -1 takes the string up to its NUL; a position of -1 appends the entry.
  if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(subject_cn), -1, -1,
                                 0) != 1)
    return openssl_error("subject failed");
  // The issuer name is left for the caller to set.
  if (X509_set_pubkey(cert.get(), key) != 1) return openssl_error("public key failed");
  return cert;
}

Result<std::string> pem_of(X509* cert) {
  Owned<BIO> bio(BIO_new(BIO_s_mem()));
  // BIO_get_mem_data points into the BIO's buffer, so the bytes are copied into the string before
  // the BIO is freed.
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return openssl_error("PEM failed");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

Result<std::string> pem_of(EVP_PKEY* key) {
  Owned<BIO> bio(BIO_new(BIO_s_mem()));
  // A null cipher writes the key unencrypted.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return openssl_error("PEM failed");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

Result<TestCertificates> make_test_certificates() {
  auto ca_key = TRY(make_key());
  auto ca = TRY(make_certificate(ca_key.get(), "MIRVAL test CA"));
  // Self-signed: the issuer name is the CA's own subject.
  if (X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) != 1)
    return openssl_error("issuer failed");
  // pathlen:0 lets the CA sign end certificates only, not further CAs.
  TRY(add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0"));
  TRY(add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign"));
  // The CA's subject key identifier is needed by the server's keyid:always below; without it that
  // extension fails.
  TRY(add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash"));
  // Signing comes after every extension, since the signature covers them; X509_sign answers 0 on
  // failure.
  if (X509_sign(ca.get(), ca_key.get(), EVP_sha256()) == 0) return openssl_error("CA signing");

  auto server_key = TRY(make_key());
  // The server certificate carries the server's public key but is signed with the CA key below.
  auto server = TRY(make_certificate(server_key.get(), "mirval.localhost"));
  if (X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())) != 1)
    return openssl_error("issuer failed");
  TRY(add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE"));
  TRY(add_extension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature"));
  TRY(add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth"));
  TRY(add_extension(server.get(), ca.get(), NID_subject_alt_name,
                    "DNS:mirval.localhost,DNS:*.mirval.localhost,IP:127.0.0.1"));
  TRY(add_extension(server.get(), ca.get(), NID_subject_key_identifier, "hash"));
  TRY(add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always"));
  if (X509_sign(server.get(), ca_key.get(), EVP_sha256()) == 0)
    return openssl_error("server signing");

  TestCertificates out;
  out.ca_pem = TRY(pem_of(ca.get()));
  out.server_cert_pem = TRY(pem_of(server.get()));
  // The CA key is not kept, so nothing more can be signed by this CA once the function returns.
  out.server_key_pem = TRY(pem_of(server_key.get()));
  return out;
}

}  // namespace mirval::test_service
