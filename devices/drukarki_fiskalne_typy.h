#pragma once
// Records the fiscal-printer drivers print from. Amounts are in grosze.

#include <QString>
#include <QVariant>
#include <array>
#include <vector>

namespace devices {

// One receipt line.
struct TPozycjaParagonu {
  int nr = 0;  // 1-based; -1 marks a line to be removed
  QString nazwa;
  qint32 cena = 0;     // unit price after discount
  qint32 wartosc = 0;  // line value
  long double ilosc = 0;
  QString jm;
  QString Vat;      // the printer's VAT letter
  QString VatOpis;  // the document's rate description, trimmed
  bool Zaliczka = false;  // a line of a settled advance invoice: it reduces the total

  bool operator==(const TPozycjaParagonu&) const = default;
};

// The receipt header.
struct TNaglowekParagonu {
  QString nr;  // "DT" or "FV", "-", the document's full number
  QString nip;
  qint32 gotowka = 0;
  qint32 karta = 0;
  qint32 karnet = 0;
  qint32 przelew = 0;
  qint32 pl_inna = 0;
  qint32 total = 0;  // the lines minus the advances settled

  bool operator==(const TNaglowekParagonu&) const = default;
};

// Entry k-1 holds the printer's letter of VAT rate kind k; empty when not reported.
using TdrukarkaStawkiVAT = std::array<QString, 10>;

// The lines a confirmation prints: a dataset walked from its first record, fields by name.
class RowCursor {
 public:
  virtual ~RowCursor() = default;
  virtual void first() = 0;
  virtual bool eof() const = 0;
  virtual void next() = 0;
  virtual QVariant field(const QString& name) const = 0;
};

}  // namespace devices
