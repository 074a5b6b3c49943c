#pragma once
// What the rest of the program calls to use the fiscal printer. Each call creates the
// company's driver, does one thing with it and frees it; failures have been shown to the
// operator when false comes back.

#include "devices/drukarki_fiskalne.h"
#include "devices/drukarki_fiskalne_typy.h"

#include <stdexcept>

namespace devices {

// What became of a document's fiscal receipt.
enum class TStanParagonu {
  Wydrukowany,     // printed, or there was nothing to print
  Niewydrukowany,  // certainly not printed (the operator was told why)
  Niepewny,        // its closing went unanswered and the printer cannot be asked: it may exist
};
// An error out of a receipt's print after its closing had reached the printer's line: the
// receipt may exist, and only the printer shows whether it does.
class TBladPoZamknieciu : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The fiscal receipt of a saved document: rodzaj "F" an invoice (FK_NAG), anything else a
// receipt (DET_NAG). Lines worth nothing are left off the receipt. An error after the closing
// reached the line comes out as TBladPoZamknieciu.
TStanParagonu FiskalizujDokument(int firma, QChar rodzaj, const QString& operator_, int id);
// True when printed, or when there was nothing to print.
bool DrukujParagonDokumentu(int firma, QChar rodzaj, const QString& operator_, int id);

// A non-fiscal confirmation of the records of w (only those whose field zaznaczony is set,
// when it is named).
bool DrukujPotwierdzenie(int firma, RowCursor& w, const QString& oper, const QString& kuracjusz,
                         const QString& pokoj, const QString& bar, const QString& nazwa, const QString& cena,
                         const QString& ilosc, const QString& jm, const QString& zaznaczony = QString());

// The confirmation of a goods-issue document (WZ_NAG id).
bool DrukujPotwierdzenieWZ(int firma, int id_wz, const QString& oper);

// Opens the cash drawer when this workstation fiscalises the company's receipts and opens
// its drawer, and the sale is worth more than 0.001.
void OtworzKasetkeJesliWlaczone(int firma, long double kwota);

// The printer's VAT letters; all ten empty when they could not be read.
bool OdczytajStawkiVatDrukarki(int firma, TdrukarkaStawkiVAT& stawki);

void WyczyscNaglowekParagonu(TNaglowekParagonu& naglowek);

}  // namespace devices
