#pragma once
// What QPdfWriter cannot write, appended to its finished file as an incremental update:
// the document information with our producer and, for a signed file, the signature field
// whose PKCS#7 message (sub-filter adbe.pkcs7.sha1) embeds the SHA-1 digest of the file's
// signed byte ranges.

#include "platform/report/Certificates.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

typedef struct evp_md_st EVP_MD;

namespace platform::report {

// The parts of a classic PDF file the update needs; nullopt-like (ok false) when the file
// is not one QPdfWriter writes (a cross-reference stream, say).
struct PdfTail {
  bool ok = false;
  qsizetype startxref = 0;
  int size = 0;      // /Size of the trailer
  int root = 0;      // the catalogue's object number
  int info = 0;      // 0: none
  int firstPage = 0;
  QByteArray id;     // the trailer's /ID array as written
  QByteArray catalogue;  // the catalogue's dictionary, "<<" to ">>"
};
PdfTail readPdfTail(const QByteArray& pdf, QString* error = nullptr);

class TPDFPodpis {
 public:
  TPDFPodpis(const Certificate& signer, std::vector<std::shared_ptr<X509>> chain);

  // The signature's objects for the update; sizes the signature first (SHA-1 with RSA,
  // else SHA-256 with RSA), false with Blad() when neither signs.
  bool DodajPodpis(int catalogueNumber, const QByteArray& catalogue, int firstPage, int firstFree,
                   const QDateTime& created);
  // The objects as numbered text, in order, with the catalogue revision first.
  const std::vector<std::pair<int, QByteArray>>& obiekty() const { return FObiekty; }

  // Signs the file in place, the markers sought from the offset on.
  bool Podpisz(QByteArray& pdf, qsizetype from = 0);
  QString Blad() const { return FBlad; }

  // The DER PKCS#7 of the content (embedded, not detached) with the chosen algorithm.
  QByteArray podpis(const QByteArray& content, QString* error) const;

 private:
  Certificate FSigner;
  std::vector<std::shared_ptr<X509>> FCerts;
  const EVP_MD* FMd = nullptr;
  std::vector<std::pair<int, QByteArray>> FObiekty;
  QString FBlad;
};

// The bytes QPdfWriter wrote, with the update appended (and signed when a signer is given).
// False with the operator's message: "Błąd podpisywania pliku.\r\n" + the failed step for a
// signing that failed.
bool finishPdf(QByteArray& pdf, const QString& title, const Certificate* signer, const QString& certificateFolder,
               QString* error, const QDateTime& now = QDateTime::currentDateTimeUtc());

}  // namespace platform::report
