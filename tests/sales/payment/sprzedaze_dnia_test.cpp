// A working day's sales on one workstation: once each kind of sale has been made, the next
// sales of those kinds take every statement from the connection's store.
#include "sales/payment/rachunek_platnosci.h"

#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_prawa.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/dialogs/haslo.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Questions.h"
#include "platform/ui/Seam.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/basket/rachunek_szegolowy_dane.h"
#include "tests/support/DemoFixture.h"
#include "tests/support/KasaBezObslugi.h"

#include <gtest/gtest.h>

#include <QStringList>

using platform::Currency;

namespace {

const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

// Nothing is printed; what is said is kept for the test.
class Kasa final : public testenv::KasaBezObslugi {
 public:
  void komunikat(const QString& tekst, int) override { komunikaty << tekst; }
  bool drukuj_paragon(int, const QString&, int) override { return true; }
  QStringList komunikaty;
};

enum class Rodzaj { Gotowka, Karta, CzescGotowka, Wydanie };

class SprzedazeDnia : public testenv::StanowiskoBar1 {
 protected:
  void SetUp() override {
    StanowiskoBar1::SetUp();
    platform::clock::setNow(QDateTime(QDate(2026, 3, 15), QTime(12, 0)));
    magazyn_towarow = 1;
    magazyn_uslug = 3;
    pxd_operator = R_oper{QStringLiteral("Kowalska Anna"), 2, 0, QStringLiteral("FK"), QString()};
    zapisz_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QStringLiteral("PA"));
    zapisz_rej_bool(kKlucz, QStringLiteral("DrukarkaFiskalna"), QStringLiteral("FiskalizujParagonyNaTymKomputerze_1"), false);
  }
  void TearDown() override {
    StanowiskoBar1::TearDown();
    pxd_operator = R_oper();
    platform::clock::reset();
  }

  // One sale on a table of its own under the table's lock: a good, a second good and, every
  // other round, a service with its related goods (2 or 3 lines).
  void sprzedaj(Rodzaj rodzaj, int runda) {
    const int stolik = 1 + static_cast<int>(rodzaj);
    SCOPED_TRACE(QStringLiteral("stolik %1 runda %2").arg(stolik).arg(runda).toStdString());
    TUnikat blokada;
    ASSERT_TRUE(blokada.Dodaj(QStringLiteral("PXDsp_") + bar, stolik, pxd_operator.id, 10));
    ASSERT_TRUE(dodaj_do_rachunku(stolik, 1 + runda % 3, QStringLiteral("M"), Currency::fromInt(1 + runda % 2),
                                  Currency::fromInt(-1), false, {}));
    if (runda % 2 == 0)
      ASSERT_TRUE(dodaj_do_rachunku(stolik, 1, QStringLiteral("U"), Currency::fromInt(1), Currency::fromInt(-1), false, {}));
    ASSERT_TRUE(dodaj_do_rachunku(stolik, 11, QStringLiteral("M"), Currency::fromInt(1), Currency::fromInt(-1), false, {}));
    TRachunek_dane rachunek;
    rachunek.otworz(stolik);
    if (rodzaj == Rodzaj::Wydanie) {
      rachunek.zamknij();
      EXPECT_GT(DM1->przerzuc_stolik_na_wz(id_firmy, bar, stolik, pxd_operator, QStringLiteral("Stolik"), QString()), 0);
    } else if (rodzaj == Rodzaj::CzescGotowka) {
      // The first line alone, then the rest of the table, each chosen on the bill.
      rachunek.zaznacz(0, true);
      rachunek.przelicz_zaznaczenia();
      const auto czesc = zaplac_gotowka(rachunek, stolik, rachunek.suma_tekst(false), QString(), kasa);
      EXPECT_TRUE(czesc.zapisana()) << czesc.wynik << kasa.komunikaty.join(QLatin1Char('|')).toStdString();
      rachunek.zamknij();
      rachunek.otworz(stolik);
      for (int w = 0; w < rachunek.liczba_pozycji(); ++w) rachunek.zaznacz(w, true);
      rachunek.przelicz_zaznaczenia();
      const auto reszta = zaplac_gotowka(rachunek, stolik, rachunek.suma_tekst(false), QString(), kasa);
      EXPECT_TRUE(reszta.zapisana()) << reszta.wynik << kasa.komunikaty.join(QLatin1Char('|')).toStdString()
                                     << rachunek.liczba_pozycji();
      rachunek.zamknij();
    } else {
      const QString suma = rachunek.suma_tekst(false);
      const auto w = rodzaj == Rodzaj::Karta ? zaplac_karta(rachunek, stolik, suma, QString(), kasa)
                                             : zaplac_gotowka(rachunek, stolik, suma, QString(), kasa);
      rachunek.zamknij();
      EXPECT_TRUE(w.zapisana()) << w.wynik;
    }
    blokada.Zwolnij();
  }

  Kasa kasa;
  // No question may wait for a touch: any one asked fails the test.
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> pytania_{pytania};
};

TEST_F(SprzedazeDnia, AfterTheFirstSalesOfEachKindNothingIsPreparedAgain) {
  const Rodzaj rodzaje[] = {Rodzaj::Gotowka, Rodzaj::Karta, Rodzaj::CzescGotowka, Rodzaj::Wydanie};
  // Two rounds make every kind of sale with both numbers of lines.
  for (int runda = 0; runda < 2; ++runda)
    for (Rodzaj r : rodzaje) ASSERT_NO_FATAL_FAILURE(sprzedaj(r, runda));
  const std::uint64_t przed = platform::db::statementsPrepared();
  for (int runda = 2; runda < 6; ++runda)
    for (Rodzaj r : rodzaje) ASSERT_NO_FATAL_FAILURE(sprzedaj(r, runda));
  EXPECT_EQ(platform::db::statementsPrepared() - przed, 0u);
  // Every sale took its lines off its table.
  EXPECT_EQ(jeden(QStringLiteral("select count(*) from PXD_KOSZYK where ID_SPRZEDAZY = 'BAR1' and STOLIK between 1 and 4"))
                .toInt(),
            0);
  EXPECT_TRUE(kasa.komunikaty.isEmpty()) << kasa.komunikaty.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(pytania.texts().isEmpty()) << pytania.texts().join(QLatin1Char('|')).toStdString();
}

}  // namespace
