// The bill screen's moves: PRZENIEŚ sends the chosen lines to another table of this sales
// point, under that table's basket lock, all of them or none; the pool button puts them on
// a pool account; WZ makes them a goods-issue document.

#include "sales/bill/rachunek_szegolowy.h"

#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/dialogs/haslo.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "devices/drukarki_fiskalne_procedury.h"
#include "platform/db/Query.h"
#include "platform/db/Statement.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/bill/rachunek_edycja_pozycji.h"
#include "sales/dialogs/czekaj_.h"
#include "sales/dialogs/wz_.h"
#include "sales/payment/rachunek_platnosci.h"
#include "sales/payment/rachunek_zapis.h"

#include <QCheckBox>
#include <QLineEdit>

#include <QTableView>
#include <QToolButton>

#include <memory>
#include <vector>

using platform::db::Statement;
using platform::db::Variant;

namespace {

// The lines a whole-table operation (a move, a goods issue) takes: the ticked ones, or all
// when none is ticked.
std::vector<int> linie_do_przeniesienia(const TRachunek_dane& dane) {
  std::vector<int> idy;
  const bool wszystkie = dane.zaznaczonych() <= 0;
  for (int w = 0; w < dane.liczba_pozycji(); ++w)
    if (wszystkie || dane.zaznaczona(w)) idy.push_back(dane.id(w));
  return idy;
}

// The table picked on a tables screen of its own; 0 when none was.
int wybierz_stolik(QWidget* rodzic) {
  IWyborStolikaPrzeniesienia* wybor = WyborStolikaPrzeniesieniaSeam::current();
  return wybor ? wybor->wybierz_stolik(rodzic) : 0;
}

// Every line moves in one commit; a line that cannot move takes the others back with it.
bool przenies_linie(platform::db::Transaction& tr, const std::vector<int>& idy, int stolik) {
  return wykonaj_albo_cofnij(tr, [&] {
    Statement s(tr);
    s.setSql(QStringLiteral("update PXD_KOSZYK set STOLIK = :STOLIK where ID = :ID"));
    for (int id : idy) {
      s.setParam(QStringLiteral("STOLIK"), Variant(stolik));
      s.setParam(QStringLiteral("ID"), Variant(id));
      s.execute();
    }
    tr.commitRetaining();
  });
}

}  // namespace

bool Trachunek_szcz::karta_puszcza(const std::vector<int>& idy) {
  return ::karta_puszcza(biezacy_stolik, idy, pxd_operator.nazwisko);
}

void Trachunek_szcz::basenClick() {
  if (!basen->isEnabled()) return;
  ustaw_przyciski(false);
  przenies_rachunek_na_basen(dane, biezacy_stolik);
  odswiez_liste();
  ustaw_przyciski(true);
  wyczysc_nip_pustego();
  if (!dane.ma_pozycje()) done(1);
}

void Trachunek_szcz::przeniesClick() {
  if (!dane.ma_pozycje() || !przenies->isEnabled()) return;
  ustaw_przyciski(false);
  const std::vector<int> idy = linie_do_przeniesienia(dane);
  const int ile = int(idy.size());
  if (karta_puszcza(idy) && zadaj_pytanie(true, QStringLiteral("Czy przenieść %1%2?").arg(ile).arg(tekst_pozycji(ile)), 14, true)) {
    const int stolik = wybierz_stolik(this);
    if (stolik != 0 && stolik != biezacy_stolik) {
      // The wait window gives way before any message, so it never covers one.
      QString odmowa;
      bool blad_zatwierdzania = false;
      std::exception_ptr blad;
      {
        WaitWindowScope czekaj(17);
        try {
          TUnikat blokada;
          if (!blokada.Dodaj(QStringLiteral("PXDsp_") + bar, stolik, pxd_operator.id, 0)) {
            odmowa = blokada.Komunikat(QStringLiteral("Sprzedaż na stolik"));
          } else {
            blad_zatwierdzania = !przenies_linie(*dane.ibtran(), idy, stolik);
            blokada.Zwolnij();
          }
        } catch (const std::exception&) {
          blad = std::current_exception();
        }
        odswiez_liste();
      }
      if (!odmowa.isEmpty()) zadaj_pytanie(false, odmowa, false);
      if (blad_zatwierdzania) zadaj_pytanie(false, QStringLiteral("Błąd zatwierdzania!"), 12, false);
      if (blad) pokaz_blad(blad);
    }
  }
  ustaw_przyciski(true);
  wyczysc_nip_pustego();
  rachunek_wykaz->setFocus();
  if (IOknoGlowne* okno = OknoGlowneSeam::current()) okno->odswiez_paragon();
}

void Trachunek_szcz::wzClick() {
  if (!wz->isEnabled()) return;
  ustaw_przyciski(false);
  // With nothing ticked the whole table is issued, every sub-bill's card money with it.
  if (!karta_puszcza(linie_do_przeniesienia(dane))) {
    ustaw_przyciski(true);
    return;
  }
  Twz_ okno(id_firmy, this);
  if (okno.exec() != 1) {
    ustaw_przyciski(true);
    return;
  }
  R_oper op;
  zaloguj_operatora(logowanie_wz_ze_stolika, op);
  if (op.nazwisko.isEmpty()) {
    ustaw_przyciski(true);
    return;
  }
  QString wh;
  filtr_zaznaczonych(QString(), true, wh);
  int id = -1;
  QString odmowa;
  {
    WaitWindowScope czekaj(7);
    if (DM1) id = DM1->przerzuc_stolik_na_wz(id_firmy, bar, biezacy_stolik, op, okno.Edit1->text(), wh, &odmowa);
  }
  if (id <= 0) {
    // Nothing left the table: the bill stays open to be settled another way.
    zadaj_pytanie(false, odmowa.isEmpty() ? QStringLiteral("Operacja nie powiodła się.") : odmowa, 14, false);
    odswiez_liste();
    ustaw_przyciski(true);
    return;
  }
  if (okno.potw->isChecked()) devices::DrukujPotwierdzenieWZ(id_firmy, id, op.nazwisko);
  ustaw_przyciski(true);
  done(1);
}
