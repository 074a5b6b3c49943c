#pragma once
// Moving a table's basket to a goods-issue document or to a patient's basket, the choice of a
// service's related goods and one payment row of a receipt. The data module's methods of this
// unit are declared in bazy_operacje_dm.h.
//
// The moves print and choose through windows of the higher layers; those layers install
// their implementations below at start-up.

#include "platform/core/Currency.h"
#include "platform/ui/Seam.h"

#include <QList>
#include <QString>

namespace platform::db {
class Transaction;
}

// How the move of a basket to a patient ended.
enum class TPrzeniesienieNaPokoj {
  przeniesiono,  // the rows are on the patient's basket
  zrezygnowano,  // the operator declined after the confirmation printed; nothing moved
  blad,          // nothing moved: no connection, a printout or a database failure
  brak_pozycji,  // nothing moved: the selection holds no lines
};

// One line of the non-fiscal confirmation printed when a basket goes to a patient.
struct TPozycjaPotwierdzenia {
  QString nazwa;
  platform::Currency cena;
  platform::Currency ilosc;
  QString jm;
};

// Prints that confirmation for the company on the fiscal printer; false when it did not
// print (the failure has been shown to the operator).
class IPotwierdzenieNaPokoj {
 public:
  virtual ~IPotwierdzenieNaPokoj() = default;
  virtual bool drukuj(int firma, const QList<TPozycjaPotwierdzenia>& pozycje, const QString& oper,
                      const QString& kuracjusz, const QString& pokoj, const QString& bar) = 0;
};
using PotwierdzenieNaPokojSeam = platform::ui::Seam<IPotwierdzenieNaPokoj>;

// Offers one choice group (or the optional group "O") of a service's related goods and gives
// back the USLUGI_POWIAZANE ids the operator chose.
class IWyborOpcjiPowiazanych {
 public:
  virtual ~IWyborOpcjiPowiazanych() = default;
  virtual QList<int> wybierz(int id_uslugi, const QString& grupa, const QString& nazwa_uslugi) = 0;
};
using WyborOpcjiPowiazanychSeam = platform::ui::Seam<IWyborOpcjiPowiazanych>;

// Writes (or, for an amount below 0.005, deletes) the receipt's payment row of the kind in
// the caller's transaction; a failure shows only in the executor's last error.
void zapisz_platnosc_det(platform::db::Transaction* tr, int id_nag, const QString& rodzaj, platform::Currency kwota);

// The next number of a cash document of the kind ("KP", "KW") in a series, year and company,
// read in the caller's transaction: 1 for the first. The caller holds the series' lock.
int nastepny_numer_kasy(platform::db::Transaction& tr, const QString& typ, const QString& seria, int rok, int firma);

// The lock that guards the numbering of one series' goods-issue documents of a company.
QString blokada_numeru_wz(const QString& seria);
