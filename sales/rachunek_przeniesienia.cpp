// The bill screen's moves: PRZENIEŚ sends the chosen lines to another table of this sales
// point, under that table's basket lock, all of them or none; WZ makes them a goods-issue
// document.

#include "sales/rachunek_szegolowy.h"

#include "common/bazy_operacje_dm.h"
#include "common/bazy_operacje_unikat.h"
#include "common/funkcje.h"
#include "common/haslo.h"
#include "common/pytanie_.h"
#include "common/stanowisko.h"
#include "devices/drukarki_fiskalne_procedury.h"
#include "platform/db/Statement.h"
#include "sales/czekaj_.h"
#include "sales/glowne.h"
#include "sales/rachunek_edycja_pozycji.h"
#include "sales/rachunki_edycja.h"
#include "sales/wz_.h"

#include <QCheckBox>
#include <QLineEdit>

#include <QTableView>
#include <QToolButton>

#include <memory>
#include <vector>

using platform::db::Statement;
using platform::db::Variant;

namespace {

// The lines that move: the ticked ones, or all when none is ticked.
std::vector<int> linie_do_przeniesienia(const TRachunek_dane& dane) {
  std::vector<int> idy;
  const bool wszystkie = dane.zaznaczonych() <= 0;
  for (int w = 0; w < dane.liczba_pozycji(); ++w)
    if (wszystkie || dane.zaznaczona(w)) idy.push_back(dane.id(w));
  return idy;
}

// The table picked on a tables screen of its own; 0 when none was.
int wybierz_stolik(QWidget* rodzic) {
  Tr_edycja okno(rodzic);
  okno.bez_unikatu_przy_wyborze = true;
  okno.kliknij(2);
  if (okno.exec() != 1) return 0;
  return okno.wybr_stolik;
}

// Every line moves in one commit; a line that cannot move takes the others back with it.
bool przenies_linie(platform::db::Transaction& tr, const std::vector<int>& idy, int stolik) {
  try {
    Statement s(tr);
    s.setSql(QStringLiteral("update PXD_KOSZYK set STOLIK = :STOLIK where ID = :ID"));
    for (int id : idy) {
      s.setParam(QStringLiteral("STOLIK"), Variant(stolik));
      s.setParam(QStringLiteral("ID"), Variant(id));
      s.execute();
    }
    tr.commitRetaining();
    return true;
  } catch (const std::exception&) {
    try {
      if (tr.isActive()) tr.rollbackRetaining();
    } catch (const std::exception&) {
    }
    return false;
  }
}

}  // namespace

void Trachunek_szcz::przeniesClick() {
  if (!dane.ma_pozycje() || !przenies->isEnabled()) return;
  ustaw_przyciski(false);
  const std::vector<int> idy = linie_do_przeniesienia(dane);
  const int ile = int(idy.size());
  if (zadaj_pytanie(true, QStringLiteral("Czy przenieść %1%2?").arg(ile).arg(tekst_pozycji(ile)), 14, true)) {
    const int stolik = wybierz_stolik(this);
    if (stolik != 0 && stolik != biezacy_stolik) {
      try {
        TUnikat blokada;
        if (!blokada.Dodaj(QStringLiteral("PXDsp_") + bar, stolik, pxd_operator.id, 0)) {
          zadaj_pytanie(false, blokada.Komunikat(QStringLiteral("Sprzedaż na stolik")), false);
        } else {
          if (!przenies_linie(*dane.ibtran(), idy, stolik)) zadaj_pytanie(false, QStringLiteral("Błąd zatwierdzania!"), 12, false);
          blokada.Zwolnij();
        }
      } catch (const std::exception& e) {
        pokaz_blad(e);
      }
      odswiez_liste();
    }
  }
  ustaw_przyciski(true);
  wyczysc_nip_pustego();
  rachunek_wykaz->setFocus();
  if (PXD_brimal) PXD_brimal->odswiez_paragon();
}

void Trachunek_szcz::wzClick() {
  if (!wz->isEnabled()) return;
  ustaw_przyciski(false);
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
  {
    WaitWindowScope czekaj(7);
    if (DM1) id = DM1->przerzuc_stolik_na_wz(id_firmy, bar, biezacy_stolik, op, okno.Edit1->text(), wh);
  }
  if (id <= 0) {
    // Nothing left the table: the bill stays open to be settled another way.
    zadaj_pytanie(false, QStringLiteral("Operacja nie powiodła się."), 14, false);
    odswiez_liste();
    ustaw_przyciski(true);
    return;
  }
  if (okno.potw->isChecked()) devices::DrukujPotwierdzenieWZ(id_firmy, id, op.nazwisko);
  ustaw_przyciski(true);
  done(1);
}
