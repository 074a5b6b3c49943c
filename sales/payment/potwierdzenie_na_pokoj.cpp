/*
 * Installs, at start-up, the printer-backed implementation of the confirmation seam. A list of
 * confirmation lines is wrapped in a row cursor whose fields are read by name. The fiscal-printer
 * confirmation routine then walks that cursor with the operator, patient, room and bar, and is
 * told which four field names to read.
 */
#include "sales/payment/potwierdzenie_na_pokoj.h"

#include "common/data/bazy_operacje_koszyk.h"
#include "devices/drukarki_fiskalne_procedury.h"

#include <QVariant>

namespace {

// The lines of the confirmation as the printer's record walk reads them.
class WierszePotwierdzenia : public devices::RowCursor {
 public:
  explicit WierszePotwierdzenia(const QList<TPozycjaPotwierdzenia>& pozycje) : pozycje_(pozycje) {}
  void first() override { i_ = 0; }
  bool eof() const override { return i_ >= pozycje_.size(); }
  void next() override { ++i_; }
  QVariant field(const QString& name) const override {
    // Past the last line, every field reads as an empty variant rather than indexing out of range.
    if (eof()) return {};
    const TPozycjaPotwierdzenia& p = pozycje_[i_];
    if (name == QLatin1String("NAZWA")) return p.nazwa;
    if (name == QLatin1String("CENA")) return p.cena.toDouble();
    if (name == QLatin1String("ILOSC")) return p.ilosc.toDouble();
    if (name == QLatin1String("J_M")) return p.jm;
    return {};
  }

 private:
  // Holds a reference to the caller's list, so the list must outlive the cursor; in drukuj the
  // cursor never leaves the call.
  const QList<TPozycjaPotwierdzenia>& pozycje_;
  qsizetype i_ = 0;
};

class PotwierdzenieDrukarka : public IPotwierdzenieNaPokoj {
 public:
  bool drukuj(int firma, const QList<TPozycjaPotwierdzenia>& pozycje, const QString& oper, const QString& kuracjusz,
              const QString& pokoj, const QString& bar) override {
    WierszePotwierdzenia w(pozycje);
    return devices::DrukujPotwierdzenie(firma, w, oper, kuracjusz, pokoj, bar, QStringLiteral("NAZWA"),
                                        QStringLiteral("CENA"), QStringLiteral("ILOSC"), QStringLiteral("J_M"));
  }
};

}  // namespace

void zainstaluj_potwierdzenie_na_pokoj() {
  // A function-local static, so the pointer handed to the seam stays valid for the rest of the
  // run.
  static PotwierdzenieDrukarka drukarka;
  PotwierdzenieNaPokojSeam::install(&drukarka);
}
