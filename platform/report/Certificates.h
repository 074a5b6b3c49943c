#pragma once
// The user's signing certificates: a folder of PKCS#12 (".p12", ".pfx") and PEM (".pem")
// files, each holding a certificate with its private key and perhaps more of its chain.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace platform::report {

struct Certificate {
  QString name;  // as offered: the friendly name, else the subject's CN, O or e-mail
  QString file;
  // A file that opens only with its password: nothing is known of it until then.
  bool needsPassword = false;
  std::shared_ptr<X509> cert;
  std::shared_ptr<EVP_PKEY> key;
  std::vector<std::shared_ptr<X509>> extra;  // the file's other certificates

  // Valid now (started before, ends after) with the certificate's own private key.
  bool usable(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
};

// Opens one file with the password (empty: none); nullopt with the reason (Polish).
// A wrong or missing password gives nullopt and sets *wrongPassword.
std::optional<Certificate> openCertificate(const QString& file, const QByteArray& password, QString* error = nullptr,
                                           bool* wrongPassword = nullptr);

// The certificates offered for signing: the usable ones, in file-name order, and every
// file that needs its password first (named after the file).
std::vector<Certificate> listCertificates(const QString& folder, const QDateTime& now = QDateTime::currentDateTimeUtc());

// The signer's chain, the signer first, as far as the file's certificates, the other
// files of the folder and the system's trusted ones reach (an untrusted chain is kept).
std::vector<std::shared_ptr<X509>> certificateChain(const Certificate& signer, const QString& folder);

// OpenSSL's last error as text, or the fallback.
QString opensslError(const QString& fallback = {});

}  // namespace platform::report
