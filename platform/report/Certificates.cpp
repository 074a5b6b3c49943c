/*
 * Loads signing certificates with OpenSSL from PKCS#12 (.p12, .pfx) or PEM files, names each one,
 * checks whether it can sign at a given time, and builds its issuer chain. openCertificate picks
 * the parser by file suffix. listCertificates opens each matching file of a folder without a
 * password, keeping usable certificates and placeholders for the locked ones. certificateChain
 * gathers issuers from the certificate's extras and the folder's other files. OpenSSL's error
 * queue is cleared after each step, so later error reports start empty.
 */
#include "platform/report/Certificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace platform::report {
namespace {

// Held by shared_ptr with the matching free function as deleter, so a copied Certificate still
// frees each object once.
std::shared_ptr<X509> own(X509* c) { return std::shared_ptr<X509>(c, X509_free); }
std::shared_ptr<EVP_PKEY> own(EVP_PKEY* k) { return std::shared_ptr<EVP_PKEY>(k, EVP_PKEY_free); }

// The first subject entry of the given kind as UTF-8; empty when it is absent or cannot be
// converted.
QString nameEntry(X509* cert, int nid) {
  X509_NAME* subject = X509_get_subject_name(cert);
  const int i = X509_NAME_get_index_by_NID(subject, nid, -1);
  if (i < 0) return {};
  ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i));
  unsigned char* utf8 = nullptr;
  const int n = ASN1_STRING_to_UTF8(&utf8, data);
  if (n < 0) return {};
  QString s = QString::fromUtf8(reinterpret_cast<const char*>(utf8), n);
  OPENSSL_free(utf8);
  return s;
}

// Tries the friendly name stored with the certificate first, then common name, organisation and
// e-mail. Last comes the file name without its final suffix.
QString displayName(X509* cert, const QString& file) {
  int len = 0;
  if (const unsigned char* alias = X509_alias_get0(cert, &len); alias && len > 0)
    return QString::fromUtf8(reinterpret_cast<const char*>(alias), len);
  for (int nid : {NID_commonName, NID_organizationName, NID_pkcs9_emailAddress})
    if (QString n = nameEntry(cert, nid); !n.isEmpty()) return n;
  return QFileInfo(file).completeBaseName();
}

bool isPkcs12(const QString& file) {
  const QString s = QFileInfo(file).suffix().toLower();
  return s == QLatin1String("p12") || s == QLatin1String("pfx");
}

std::optional<Certificate> fromPkcs12(const QByteArray& bytes, const QString& file, const QByteArray& password,
                                      QString* error, bool* wrongPassword) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, bytes.size());
  if (!p12) {
    if (error) *error = QStringLiteral("Plik %1 nie jest plikiem PKCS#12.").arg(QFileInfo(file).fileName());
    return std::nullopt;
  }
  // No password may mean an empty one or none at all.
  const char* pass = password.isEmpty() ? (PKCS12_verify_mac(p12, nullptr, 0) ? nullptr : "") : password.constData();
  // A file with no MAC is parsed directly. A MAC that fails to verify marks a wrong password.
  if (!PKCS12_mac_present(p12) || PKCS12_verify_mac(p12, pass, pass ? -1 : 0)) {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* ca = nullptr;
    if (PKCS12_parse(p12, pass, &key, &cert, &ca) && cert) {
      PKCS12_free(p12);
      Certificate c;
      c.file = file;
      c.cert = own(cert);
      c.key = key ? own(key) : nullptr;
      // Each extra certificate is duplicated for its own holder, and the stack with its originals
      // is freed right after.
      for (int i = 0; ca && i < sk_X509_num(ca); ++i) c.extra.push_back(own(X509_dup(sk_X509_value(ca, i))));
      sk_X509_pop_free(ca, X509_free);
      c.name = displayName(cert, file);
      return c;
    }
    EVP_PKEY_free(key);
    X509_free(cert);
  } else if (wrongPassword) {
    *wrongPassword = true;
  }
  PKCS12_free(p12);
  if (error) *error = QStringLiteral("Nie można otworzyć certyfikatu %1: złe hasło lub uszkodzony plik.").arg(QFileInfo(file).fileName());
  return std::nullopt;
}

// Copies the password without a terminator and returns its length. -1, for an empty password or
// one that does not fit in size, makes the key read fail.
int passwordCallback(char* buf, int size, int, void* u) {
  const QByteArray* password = static_cast<const QByteArray*>(u);
  if (password->isEmpty() || password->size() >= size) return -1;
  memcpy(buf, password->constData(), static_cast<size_t>(password->size()));
  return static_cast<int>(password->size());
}

std::optional<Certificate> fromPem(const QByteArray& bytes, const QString& file, const QByteArray& password,
                                   QString* error, bool* wrongPassword) {
  Certificate c;
  c.file = file;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())), BIO_free);
  // Every certificate in the data is read, the first as cert and the rest as extras. The loop ends
  // at the first read that fails, such as at the end.
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    if (!c.cert)
      c.cert = own(cert);
    else
      c.extra.push_back(own(cert));
  }
  ERR_clear_error();
  // Rewinds the memory BIO so the key search starts from the beginning.
  BIO_reset(bio.get());
  QByteArray pass = password;
  if (EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, passwordCallback, &pass)) {
    c.key = own(key);
  } else if (bytes.contains("ENCRYPTED PRIVATE KEY") || bytes.contains("Proc-Type: 4,ENCRYPTED")) {
    if (wrongPassword) *wrongPassword = true;
    if (error) *error = QStringLiteral("Nie można otworzyć klucza %1: złe hasło.").arg(QFileInfo(file).fileName());
    ERR_clear_error();
    return std::nullopt;
  }
  ERR_clear_error();
  if (!c.cert) {
    if (error) *error = QStringLiteral("Plik %1 nie zawiera certyfikatu.").arg(QFileInfo(file).fileName());
    return std::nullopt;
  }
  c.name = displayName(c.cert.get(), file);
  return c;
}

}  // namespace

bool Certificate::usable(const QDateTime& now) const {
  if (!cert || !key || needsPassword) return false;
  time_t t = now.toSecsSinceEpoch();
  // A result of 0 or more means notBefore is not earlier than now, so the certificate is not yet
  // valid. notAfter must likewise lie strictly after now.
  if (X509_cmp_time(X509_get0_notBefore(cert.get()), &t) >= 0) return false;
  if (X509_cmp_time(X509_get0_notAfter(cert.get()), &t) <= 0) return false;
  // Also requires the key to match the certificate's public key.
  const bool match = X509_check_private_key(cert.get(), key.get()) == 1;
  ERR_clear_error();
  return match;
}

std::optional<Certificate> openCertificate(const QString& file, const QByteArray& password, QString* error,
                                           bool* wrongPassword) {
  if (wrongPassword) *wrongPassword = false;
  QFile f(file);
  // Certificate files are small; anything larger is not one.
  if (!f.open(QIODevice::ReadOnly) || f.size() > 1024 * 1024) {
    if (error) *error = QStringLiteral("Nie można odczytać pliku %1.").arg(QFileInfo(file).fileName());
    return std::nullopt;
  }
  const QByteArray bytes = f.readAll();
  auto c = isPkcs12(file) ? fromPkcs12(bytes, file, password, error, wrongPassword)
                          : fromPem(bytes, file, password, error, wrongPassword);
  ERR_clear_error();
  return c;
}

std::vector<Certificate> listCertificates(const QString& folder, const QDateTime& now) {
  std::vector<Certificate> list;
  const QStringList files =
      QDir(folder).entryList({"*.p12", "*.pfx", "*.pem", "*.P12", "*.PFX", "*.PEM"}, QDir::Files | QDir::Readable, QDir::Name);
  for (const QString& name : files) {
    const QString file = QDir(folder).filePath(name);
    bool locked = false;
    // Opened without a password. Encrypted files become placeholders with needsPassword set. Files
    // that fail otherwise, or are not usable at now, are left out.
    auto c = openCertificate(file, {}, nullptr, &locked);
    if (c && c->usable(now)) {
      list.push_back(std::move(*c));
    } else if (locked) {
      Certificate l;
      l.file = file;
      l.name = QFileInfo(file).completeBaseName();
      l.needsPassword = true;
      list.push_back(std::move(l));
    }
  }
  return list;
}

std::vector<std::shared_ptr<X509>> certificateChain(const Certificate& signer, const QString& folder) {
  std::vector<std::shared_ptr<X509>> chain;
  if (!signer.cert) return chain;
  // The store holds the system's default trusted issuers. The untrusted stack gets every
  // candidate, each with its own reference taken in add, so the stack's deleter can free them.
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  X509_STORE_set_default_paths(store.get());
  std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)>
      untrusted(sk_X509_new_null(), [](STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); });
  auto add = [&](const std::shared_ptr<X509>& c) {
    X509_up_ref(c.get());
    sk_X509_push(untrusted.get(), c.get());
  };
  for (const auto& c : signer.extra) add(c);
  // Other files of the folder may hold the issuers (without their keys).
  if (!folder.isEmpty()) {
    for (const QString& name : QDir(folder).entryList({"*.pem", "*.crt", "*.PEM", "*.CRT"}, QDir::Files, QDir::Name)) {
      const QString file = QDir(folder).filePath(name);
      // The signer's own file is skipped; its extra certificates were added above.
      if (file == signer.file) continue;
      if (auto c = openCertificate(file, {})) {
        add(c->cert);
        for (const auto& e : c->extra) add(e);
      }
    }
  }
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
  if (ctx && X509_STORE_CTX_init(ctx.get(), store.get(), signer.cert.get(), untrusted.get()) == 1) {
    // Any chain is taken, trusted or not, as far as it reaches.
    X509_STORE_CTX_set_verify_cb(ctx.get(), [](int, X509_STORE_CTX*) { return 1; });
    // The verification result is ignored. Only the chain built is used.
    X509_verify_cert(ctx.get());
    // get1 returns a new stack whose certificates each carry a reference for the caller.
    if (STACK_OF(X509)* built = X509_STORE_CTX_get1_chain(ctx.get())) {
      for (int i = 0; i < sk_X509_num(built); ++i) chain.push_back(own(sk_X509_value(built, i)));
      sk_X509_free(built);  // the references now belong to the chain
    }
  }
  ERR_clear_error();
  // With no chain built, the signer alone is returned, so a signer with a certificate never gets
  // an empty chain.
  if (chain.empty()) chain.push_back(signer.cert);
  return chain;
}

// Takes the oldest queued error and clears the rest. The fallback is used when the queue is empty.
QString opensslError(const QString& fallback) {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return fallback;
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return QString::fromLatin1(buf);
}

}  // namespace platform::report
