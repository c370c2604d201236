#include "support/test_certificate.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace tamso::support::testing {
namespace {

// Writes PEM text through `write` into a fresh temporary file and returns its path.
template <typename Write>
std::string write_temporary(Write write) {
  char path[] = "/tmp/tamso-web-test-cert-XXXXXX";
  const int fd = mkstemp(path);
  FILE* file = fdopen(fd, "w");
  write(file);
  std::fclose(file);
  return path;
}

}  // namespace

TestCertificate::TestCertificate() : key_(EVP_EC_gen("P-256")), cert_(X509_new()) {
  X509_set_version(cert_, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert_), static_cast<long>(std::time(nullptr)));
  X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert_), 86400);
  X509_set_pubkey(cert_, key_);
  X509_NAME* name = X509_get_subject_name(cert_);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert_, name);
  X509V3_CTX v3{};
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert_, cert_, nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    X509_add_ext(cert_, extension, -1);
    X509_EXTENSION_free(extension);
  }
  X509_sign(cert_, key_, EVP_sha256());
  cert_file_ = write_temporary([this](FILE* file) { PEM_write_X509(file, cert_); });
  key_file_ = write_temporary(
      [this](FILE* file) { PEM_write_PrivateKey(file, key_, nullptr, nullptr, 0, nullptr, nullptr); });
}

TestCertificate::~TestCertificate() {
  std::remove(cert_file_.c_str());
  std::remove(key_file_.c_str());
  X509_free(cert_);
  EVP_PKEY_free(key_);
}

}  // namespace tamso::support::testing
