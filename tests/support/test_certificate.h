#pragma once
// A throw-away self-signed certificate for 127.0.0.1 and localhost, valid for a day, made with
// OpenSSL when constructed and written as PEM files that are removed with it.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace tamso::support::testing {

class TestCertificate {
 public:
  TestCertificate();
  ~TestCertificate();
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  EVP_PKEY* key() const { return key_; }
  X509* certificate() const { return cert_; }
  /// PEM file of the certificate, which is also the only root a client needs to trust it.
  const std::string& certificate_file() const { return cert_file_; }
  /// PEM file of the unencrypted private key.
  const std::string& key_file() const { return key_file_; }

 private:
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  std::string cert_file_;
  std::string key_file_;
};

}  // namespace tamso::support::testing
