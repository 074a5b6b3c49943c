// The bill screen's PRZENIEŚ button over the station basket of sales point BAR1.
#include "sales/bill/rachunek_szegolowy.h"
#include "tests/sales/bill/KoszykBar1.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_koszyk.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/stanowisko.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "platform/ui/ScreenMetrics.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/basket/szczegolowa_lista.h"
#include "sales/dialogs/czekaj_.h"
#include "sales/payment/basen_wybor.h"
#include "sales/tables/rachunki_edycja.h"
#include "tests/support/DemoFixture.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using platform::Currency;
using platform::ui::ModalDriver;

namespace {

// Every wait window shown, with its message.
class OknaCzekania : public QObject {
 public:
  OknaCzekania() { qApp->installEventFilter(this); }
  ~OknaCzekania() override { qApp->removeEventFilter(this); }
  QStringList pokazane;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show && o->objectName() == QLatin1String("Tczekaj"))
      pokazane << static_cast<Tczekaj*>(o)->napis->text();
    return false;
  }
};

// The station basket -1: 5 Coca-Cola (stock booked) and 2 Espresso (coffee booked).
class PrzeniesienieNaStolik : public KoszykBar1 {
 protected:
  void SetUp() override {
    KoszykBar1::SetUp();
    // Table 3 is the third button of the tables screen.
    katalog_danych = testenv::makeFolder("dane") + QStringLiteral("/");
    QFile ini(katalog_danych + QStringLiteral("OstreliaPXDSK.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[STOLIK1]\nnazwa=Okno\n[STOLIK3]\nnazwa=Taras\n");
    ini.close();
    zainstaluj_wybor_basenu();
    ASSERT_NO_FATAL_FAILURE(dodaj_pozycje());
  }
  void TearDown() override {
    WyborBasenuListySeam::install(nullptr);
    KoszykBar1::TearDown();
    katalog_danych.clear();
  }
  std::string stoliki() { return zobacz(QStringLiteral("select NAZWA, STOLIK, ID_SPRZEDAZY from PXD_KOSZYK order by ID")); }
  std::string powiazania() {
    return zobacz(QStringLiteral("select L.TYP_DOK, L.ID_MAG, L.ILOSC, L.ID_DOK_POZ - (select min(ID) from PXD_KOSZYK) "
                                 "from MAGAZYN_IDENTF_DOK L order by L.ID_MAG"));
  }
  std::string stany() { return zobacz(QStringLiteral("select ILOSC from MAGAZYN where ID in (1, 101) order by ID")); }

};

struct Przeniesienie {
  const char* nazwa;
  std::vector<int> zaznaczone;
  const char* przygotowanie;  // SQL committed before the screen opens
  bool cudza_blokada;         // another workstation holds table 3
  const char* stoliki;
  const char* pytania;  // how the message after the question starts
  int zostalo;          // lines left on the screen
};

void PrintTo(const Przeniesienie& p, std::ostream* os) { *os << p.nazwa; }

class PrzeniesienieTabela : public PrzeniesienieNaStolik, public ::testing::WithParamInterface<Przeniesienie> {};

TEST_P(PrzeniesienieTabela, MovesAllOrNothingUnderTheTargetLock) {
  const Przeniesienie& p = GetParam();
  if (*p.przygotowanie) wykonaj(QString::fromUtf8(p.przygotowanie));
  const std::string powiazania_przed = powiazania();
  const std::string stany_przed = stany();
  TUnikat cudza(inna.get());
  if (p.cudza_blokada) { ASSERT_TRUE(cudza.Dodaj(QStringLiteral("PXDsp_BAR1"), 3, 2, 0)); }
  pytania.answer(true);
  Trachunek_szcz r;
  r.show();
  ASSERT_EQ(r.dane.liczba_pozycji(), 2);
  for (int w : p.zaznaczone) r.dane.zaznacz(w, true);
  r.przelicz_zaznaczenia();
  OknaCzekania okna;
  ModalDriver d;
  d.expect(QStringLiteral("Tr_edycja")).run([](QWidget* w) {
    // The wait window gave way to the tables screen.
    EXPECT_EQ(czekaj, nullptr);
    static_cast<Tr_edycja*>(w)->przyciski[2]->click();
  });
  r.przenies->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  // While the tables screen was made and while the lines moved; gone before any message.
  EXPECT_EQ(okna.pokazane, QStringList(2, QStringLiteral("Czekaj ! Przygotowuje dane ...")));
  EXPECT_EQ(czekaj, nullptr);

  EXPECT_EQ(stoliki(), p.stoliki);
  // Stock stays booked on the same lines wherever they are.
  EXPECT_EQ(powiazania(), powiazania_przed);
  EXPECT_EQ(stany(), stany_przed);
  const QStringList teksty = pytania.texts();
  ASSERT_FALSE(teksty.isEmpty());
  // The question, then one message at most: how the move failed.
  ASSERT_EQ(teksty.size(), *p.pytania ? 2 : 1) << teksty.join('/').toStdString();
  if (*p.pytania) { EXPECT_TRUE(teksty[1].startsWith(QString::fromUtf8(p.pytania))) << teksty[1].toStdString(); }
  EXPECT_EQ(r.dane.liczba_pozycji(), p.zostalo);
  EXPECT_TRUE(r.przenies->isEnabled() || !r.dane.ma_pozycje());
  // The target's lock is free again.
  if (!p.cudza_blokada) {
    TUnikat po(inna.get());
    EXPECT_TRUE(po.Dodaj(QStringLiteral("PXDsp_BAR1"), 3, 2, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Przypadki, PrzeniesienieTabela,
    ::testing::Values(
        Przeniesienie{"AllLinesWithoutTicks", {}, "", false, "Coca-Cola 0,33 l;3;BAR1|Espresso;3;BAR1", "", 0},
        Przeniesienie{"TickedLineOnly", {1}, "", false, "Coca-Cola 0,33 l;-1;BAR1|Espresso;3;BAR1", "", 1},
        Przeniesienie{"TargetHeldElsewhere", {}, "", true, "Coca-Cola 0,33 l;-1;BAR1|Espresso;-1;BAR1", "Sprzedaż na stolik", 2},
        Przeniesienie{"FailureHalfWayMovesNothing",
                      {},
                      "create trigger AWARIA_STOLIKA for PXD_KOSZYK before update as begin "
                      "if (NEW.NAZWA = 'Espresso' and NEW.STOLIK = 3) then exception BRAK_TOWARU 'awaria'; end",
                      false,
                      "Coca-Cola 0,33 l;-1;BAR1|Espresso;-1;BAR1",
                      "Błąd zatwierdzania!",
                      2}),
    [](const auto& info) { return std::string(info.param.nazwa); });

TEST_F(PrzeniesienieNaStolik, AskedCountAndNoOrTheSameTableMoveNothing) {
  pytania.answer(false);
  Trachunek_szcz r;
  r.show();
  r.dane.zaznacz(0, true);
  r.przelicz_zaznaczenia();
  r.przenies->click();
  ASSERT_EQ(pytania.asked().size(), 1u);
  EXPECT_EQ(pytania.asked()[0].text, "Czy przenieść 1 pozycję?");

  // Picking the table the bill belongs to.
  biezacy_stolik = 3;
  wykonaj(QStringLiteral("update PXD_KOSZYK set STOLIK = 3"));
  stolik_stanowiska = 3;
  pytania.answer(true);
  Trachunek_szcz r3;
  r3.show();
  ASSERT_EQ(r3.dane.liczba_pozycji(), 2);
  ModalDriver d;
  d.expect(QStringLiteral("Tr_edycja")).run([](QWidget* w) { static_cast<Tr_edycja*>(w)->przyciski[2]->click(); });
  r3.przenies->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(pytania.texts().join('/').toStdString(), "Czy przenieść 1 pozycję?/Czy przenieść 2 pozycje?");
  EXPECT_EQ(stoliki(), "Coca-Cola 0,33 l;3;BAR1|Espresso;3;BAR1");
}

struct Wydanie {
  const char* nazwa;
  std::vector<int> zaznaczone;
  const char* przygotowanie;
  const char* koszyk;     // what stays on the table
  const char* wz;         // the goods-issue documents' descriptions and lines
  const char* pytania;
  bool zamkniety;         // the screen closed
};

void PrintTo(const Wydanie& w, std::ostream* os) { *os << w.nazwa; }

class WydanieZeStolika : public PrzeniesienieNaStolik, public ::testing::WithParamInterface<Wydanie> {};

TEST_P(WydanieZeStolika, TheChosenLinesBecomeAGoodsIssueOrStayWhenItFails) {
  const Wydanie& w = GetParam();
  if (*w.przygotowanie) wykonaj(QString::fromUtf8(w.przygotowanie));
  Trachunek_szcz r;
  r.show();
  ASSERT_EQ(r.dane.liczba_pozycji(), 2);
  for (int i : w.zaznaczone) r.dane.zaznacz(i, true);
  r.przelicz_zaznaczenia();
  ModalDriver d;
  d.expect(QStringLiteral("Twz_")).setText(QStringLiteral("Edit1"), QStringLiteral("Stolik 5")).click(QStringLiteral("bitbtn1"));
  d.expect(QStringLiteral("Tpassword")).type(QStringLiteral("haslo1"), QStringLiteral("1111")).press(QStringLiteral("haslo1"), Qt::Key_Return);
  r.wz->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(zobacz(QStringLiteral("select NAZWA from PXD_KOSZYK order by ID")), w.koszyk);
  EXPECT_EQ(zobacz(QStringLiteral("select N.OPIS, N.WPISAL, P.NAZWA from WZ_NAG N join WZ_POZ P on P.ID_NAG = N.ID order by P.ID")), w.wz);
  EXPECT_EQ(pytania.texts().join('/').toStdString(), w.pytania);
  EXPECT_EQ(!r.isVisible(), w.zamkniety);
}

INSTANTIATE_TEST_SUITE_P(
    Przypadki, WydanieZeStolika,
    ::testing::Values(
        Wydanie{"AllLinesWithoutTicks", {}, "", "", "Stolik 5;Kowalska Anna;Coca-Cola 0,33 l|Stolik 5;Kowalska Anna;Espresso", "", true},
        Wydanie{"TickedLineOnly", {1}, "", "Coca-Cola 0,33 l", "Stolik 5;Kowalska Anna;Espresso", "", true},
        Wydanie{"FailureHalfWayLeavesTheTable",
                {},
                "create trigger AWARIA_WZ for WZ_POZ before insert as begin "
                "if (NEW.NAZWA = 'Espresso') then exception BRAK_TOWARU 'awaria'; end",
                "Coca-Cola 0,33 l|Espresso",
                "",
                "Operacja nie powiodła się.",
                false}),
    [](const auto& info) { return std::string(info.param.nazwa); });

}  // namespace

namespace {

// Another workstation numbers the series' goods-issue documents and does not let go: the
// wait names it and can be given up, the refusal names it too, and the table stays.
TEST_F(PrzeniesienieNaStolik, GoodsIssueWaitsForTheNumberingLockNamingItsHolder) {
  wykonaj(QStringLiteral("insert into KOMPUTERY_OPIS (MAC, OPIS) values ('BB-BB-BB-BB-BB-02', 'Recepcja')"));
  const QString moja = id_stacji;
  id_stacji = QStringLiteral("BB-BB-BB-BB-BB-02");
  TUnikat cudza(inna.get());
  ASSERT_TRUE(cudza.Dodaj(blokada_numeru_wz(QStringLiteral("PA")), 1, 2, 0));
  id_stacji = moja;
  zainstaluj_oczekiwanie_blokady();
  Trachunek_szcz r;
  r.show();
  ModalDriver d;
  d.expect(QStringLiteral("Twz_")).setText(QStringLiteral("Edit1"), QStringLiteral("Stolik 5")).click(QStringLiteral("bitbtn1"));
  d.expect(QStringLiteral("Tpassword")).type(QStringLiteral("haslo1"), QStringLiteral("1111")).press(QStringLiteral("haslo1"), Qt::Key_Return);
  QString napis;
  d.expect(QStringLiteral("Tczekaj"))
      .run([&](QWidget* w) { napis = static_cast<Tczekaj*>(w)->napis->text(); })
      .click(QStringLiteral("anuluj"));
  r.wz->click();
  platform::ui::Seam<TOczekiwanieBlokady>::install(nullptr);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_TRUE(napis.contains(QStringLiteral("Recepcja")) && napis.contains(QStringLiteral("Kowalska Anna"))) << napis.toStdString();
  EXPECT_EQ(pytania.texts().join('/').toStdString(), "Numerowanie WZ odbywa się na Recepcja\r\nprzez: Kowalska Anna !");
  EXPECT_EQ(zobacz(QStringLiteral("select NAZWA from PXD_KOSZYK order by ID")), "Coca-Cola 0,33 l|Espresso");
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from WZ_NAG")), "0");
  EXPECT_TRUE(r.isVisible());
}

}  // namespace

namespace {

struct NaBasen {
  const char* nazwa;
  std::vector<int> zaznaczone;
  const char* przygotowanie;
  const char* koszyk;   // what stays on the table
  const char* basen;    // the pool account's lines
  const char* pow;      // their related rows
  const char* linki;    // the stock links left on basket lines
  const char* pytania;
  bool zamkniety;
};

void PrintTo(const NaBasen& n, std::ostream* os) { *os << n.nazwa; }

class PrzeniesienieNaBasen : public PrzeniesienieNaStolik, public ::testing::WithParamInterface<NaBasen> {};

TEST_P(PrzeniesienieNaBasen, TheSelectionGoesToThePoolWithItsRelatedRowsOrNothingDoes) {
  const NaBasen& b = GetParam();
  if (*b.przygotowanie) wykonaj(QString::fromUtf8(b.przygotowanie));
  Trachunek_szcz r;
  r.show();
  ASSERT_EQ(r.dane.liczba_pozycji(), 2);
  for (int i : b.zaznaczone) r.dane.zaznacz(i, true);
  r.przelicz_zaznaczenia();
  const std::string stany_przed = stany();
  ModalDriver d;
  d.expect(QStringLiteral("Twybor_basen")).click(QStringLiteral("bitbtn1"));
  r.basen->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  // The stock stays taken; no link is left naming a basket line that is gone.
  EXPECT_EQ(stany(), stany_przed);
  EXPECT_EQ(zobacz(QStringLiteral("select L.TYP_DOK, L.ID_MAG, L.ILOSC from MAGAZYN_IDENTF_DOK L order by L.ID_MAG")), b.linki);
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from MAGAZYN_IDENTF_DOK L where (L.TYP_DOK = 'S' and not exists "
                                  "(select 1 from PXD_KOSZYK K where K.ID = L.ID_DOK_POZ)) or (L.TYP_DOK = 'T' and not "
                                  "exists (select 1 from PXD_KOSZYK_POW P where P.ID = L.ID_DOK_POZ))")),
            "0");
  EXPECT_EQ(zobacz(QStringLiteral("select NAZWA from PXD_KOSZYK order by ID")), b.koszyk);
  EXPECT_EQ(zobacz(QStringLiteral("select ID_BASEN, NAZWA, ILOSC, CENA, TYP, ID_MAG from BASEN_KOSZYK order by ID")), b.basen);
  EXPECT_EQ(zobacz(QStringLiteral("select K.NAZWA, P.ID_MAG, P.ILOSC from BASEN_KOSZYK_POW P "
                                  "join BASEN_KOSZYK K on K.ID = P.ID_BASEN_KOSZYK order by P.ID")),
            b.pow);
  EXPECT_EQ(pytania.texts().join('/').toStdString(), b.pytania);
  EXPECT_EQ(!r.isVisible(), b.zamkniety);
}

INSTANTIATE_TEST_SUITE_P(
    Przypadki, PrzeniesienieNaBasen,
    ::testing::Values(
        NaBasen{"WholeSubBillClosesTheScreen", {}, "", "", "1;Coca-Cola 0,33 l;5;6.5;M;1|1;Espresso;2;7;U;1",
                "Espresso;101;0.008", "", "", true},
        NaBasen{"TickedLineOnly", {0}, "", "Espresso", "1;Coca-Cola 0,33 l;5;6.5;M;1", "", "T;101;0.016", "", false},
        NaBasen{"FailureHalfWayMovesNothing",
                {},
                "create trigger AWARIA_BASENU for BASEN_KOSZYK_POW before insert as begin exception BRAK_TOWARU 'awaria'; end",
                "Coca-Cola 0,33 l|Espresso",
                "",
                "",
                "S;1;5|T;101;0.016",
                "Operacja nie powiodła się.",
                false}),
    [](const auto& info) { return std::string(info.param.nazwa); });

}  // namespace

namespace {

// The terminal took 20,00 for lines of the station basket and the receipt was not saved
// (the card dialog was left): those lines leave the table only on their receipt.
struct KartaNaLiniach {
  const char* nazwa;
  const char* zarezerwowane;  // the lines the money was taken for (a condition on PXD_KOSZYK)
  std::vector<int> zaznaczone;
  std::function<QToolButton*(Trachunek_szcz&)> przycisk;
  const char* pierwsze_pytanie;  // how the first question starts
};

void PrintTo(const KartaNaLiniach& k, std::ostream* os) { *os << k.nazwa; }

class KartaNaStolikuBaza : public PrzeniesienieNaStolik {
 protected:
  void pobrano_karta(const char* linie) {
    wykonaj(QStringLiteral("insert into PXD_KOSZYK_KARTA (ID_SPRZEDAZY, STOLIK, ID_NAG) values ('BAR1', -1, 7001)"));
    wykonaj(QStringLiteral("insert into PXD_KOSZYK_KARTA_POZ (ID_NAG, ID_PXD_KOSZYK) select 7001, ID from PXD_KOSZYK where ") +
            QString::fromUtf8(linie));
    wykonaj(QStringLiteral("insert into KARTA_POTW_ZAPL (OPERATOR, RODZAJ, ID_POW, KWOTA, STATUS) values (3, 'P', 7001, 20, 'T')"));
  }
};

class KartaNaStoliku : public KartaNaStolikuBaza, public ::testing::WithParamInterface<KartaNaLiniach> {};

const char* const kOdmowaKarty =
    "Terminal pobrał już z karty 20,00 zł za pozycje tego rachunku. Nie można ich przenieść ani usunąć, zanim nie zostaną "
    "zapłacone.\r\nJeżeli kwota 20,00 zł została zwrócona klientowi na terminalu (albo karta nie została obciążona), można ją "
    "zwolnić z tego rachunku. Czy zwrot 20,00 zł został wykonany?";

TEST_P(KartaNaStoliku, LinesPaidByCardStayUntilTheirReceipt) {
  const KartaNaLiniach& k = GetParam();
  pobrano_karta(k.zarezerwowane);
  const std::string przed = stoliki();
  Trachunek_szcz r;
  r.show();
  ASSERT_EQ(r.dane.liczba_pozycji(), 2);
  for (int w : k.zaznaczone) r.dane.zaznacz(w, true);
  r.przelicz_zaznaczenia();
  pytania.answer(false);
  // No window opens: neither the table, the pool nor the goods issue is asked for.
  ModalDriver d;
  k.przycisk(r)->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  ASSERT_FALSE(pytania.texts().isEmpty());
  EXPECT_TRUE(pytania.texts().first().startsWith(QString::fromUtf8(k.pierwsze_pytanie)))
      << pytania.texts().first().toStdString();
  EXPECT_EQ(stoliki(), przed);
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from BASEN_KOSZYK")), "0");
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from WZ_NAG")), "0");
  EXPECT_EQ(zobacz(QStringLiteral("select ID_NAG from PXD_KOSZYK_KARTA")), "7001");
}

QToolButton* przenies_(Trachunek_szcz& r) { return r.przenies; }
QToolButton* basen_(Trachunek_szcz& r) { return r.basen; }
QToolButton* wz_(Trachunek_szcz& r) { return r.wz; }
QToolButton* usun_(Trachunek_szcz& r) { return r.usun_pozycje; }

INSTANTIATE_TEST_SUITE_P(
    Przypadki, KartaNaStoliku,
    ::testing::Values(KartaNaLiniach{"MovedToAnotherTable", "1 = 1", {}, przenies_, kOdmowaKarty},
                      KartaNaLiniach{"Pooled", "1 = 1", {}, basen_, kOdmowaKarty},
                      KartaNaLiniach{"IssuedAsGoods", "1 = 1", {}, wz_, kOdmowaKarty},
                      KartaNaLiniach{"Deleted", "1 = 1", {}, usun_, kOdmowaKarty},
                      KartaNaLiniach{"TickedPaidLineMoved", "NAZWA = 'Espresso'", {1}, przenies_, kOdmowaKarty},
                      // A line the money was not taken for moves as ever.
                      KartaNaLiniach{"OtherLineMoves", "NAZWA = 'Espresso'", {0}, przenies_, "Czy przenieść 1 pozycję?"}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// Coca-Cola is sub-bill 1, Espresso sub-bill 2 with the terminal's 20,00 on it; the operator
// stands on the Coca-Cola with nothing ticked. An operation that takes the whole table takes
// the Espresso's money with it and is refused naming the amount; one that takes the current
// sub-bill or line goes on with the Coca-Cola alone.
struct ZInnegoPodrachunku {
  const char* nazwa;
  std::function<QToolButton*(Trachunek_szcz&)> przycisk;
  std::function<void(ModalDriver&)> okna;  // the windows the operation opens
  const char* pierwsze_pytanie;            // how the first question starts; "" for none
  const char* koszyk;                      // what stays on the table
  const char* basen;                       // what went to the pool
};

void PrintTo(const ZInnegoPodrachunku& z, std::ostream* os) { *os << z.nazwa; }

class KartaInnegoPodrachunku : public KartaNaStolikuBaza, public ::testing::WithParamInterface<ZInnegoPodrachunku> {};

TEST_P(KartaInnegoPodrachunku, EachOperationChecksTheLinesItTakes) {
  const ZInnegoPodrachunku& z = GetParam();
  wykonaj(QStringLiteral("update PXD_KOSZYK set PODRACHUNEK = iif(NAZWA = 'Espresso', '2', '1')"));
  pobrano_karta("NAZWA = 'Espresso'");
  Trachunek_szcz r;
  r.show();
  ASSERT_EQ(r.dane.liczba_pozycji(), 2);
  ASSERT_EQ(r.dane.pole(0, QStringLiteral("NAZWA")).toString(), QStringLiteral("Coca-Cola 0,33 l"));
  r.dane.ustaw_biezaca(0);
  r.przelicz_zaznaczenia();
  ASSERT_EQ(r.dane.zaznaczonych(), 0);
  pytania.answer(false);
  ModalDriver d;
  if (z.okna) z.okna(d);
  z.przycisk(r)->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  if (*z.pierwsze_pytanie) {
    ASSERT_FALSE(pytania.texts().isEmpty());
    EXPECT_TRUE(pytania.texts().first().startsWith(QString::fromUtf8(z.pierwsze_pytanie)))
        << pytania.texts().first().toStdString();
  } else {
    EXPECT_TRUE(pytania.texts().isEmpty()) << pytania.texts().join('/').toStdString();
  }
  EXPECT_EQ(zobacz(QStringLiteral("select NAZWA from PXD_KOSZYK order by ID")), z.koszyk);
  EXPECT_EQ(zobacz(QStringLiteral("select NAZWA from BASEN_KOSZYK order by ID")), z.basen);
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from WZ_NAG")), "0");
  // The Espresso's money stays with the Espresso.
  EXPECT_EQ(zobacz(QStringLiteral("select K.ID_NAG, P.NAZWA from PXD_KOSZYK_KARTA K join PXD_KOSZYK_KARTA_POZ L on "
                                  "L.ID_NAG = K.ID_NAG join PXD_KOSZYK P on P.ID = L.ID_PXD_KOSZYK")),
            "7001;Espresso");
}

INSTANTIATE_TEST_SUITE_P(
    Przypadki, KartaInnegoPodrachunku,
    ::testing::Values(
        ZInnegoPodrachunku{"MoveTakesTheWholeTable", przenies_, nullptr, kOdmowaKarty, "Coca-Cola 0,33 l|Espresso", ""},
        ZInnegoPodrachunku{"GoodsIssueTakesTheWholeTable", wz_, nullptr, kOdmowaKarty, "Coca-Cola 0,33 l|Espresso", ""},
        ZInnegoPodrachunku{"PoolTakesTheCurrentSubBill", basen_,
                           [](ModalDriver& d) { d.expect(QStringLiteral("Twybor_basen")).click(QStringLiteral("bitbtn1")); },
                           "", "Espresso", "Coca-Cola 0,33 l"},
        ZInnegoPodrachunku{"DeleteTakesTheCurrentLine", usun_, nullptr, "Czy skasować: Coca-Cola 0,33 l?",
                           "Coca-Cola 0,33 l|Espresso", ""}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// The way out: the operator says the money was given back on the terminal; the reservation
// goes, the journal names the amount and the operator, and the line may then be deleted.
TEST_F(KartaNaStoliku, RefundedCardMoneyIsReleasedAndJournaled) {
  pobrano_karta("1 = 1");
  Trachunek_szcz r;
  r.show();
  pytania.answer(true).answer(false);
  ModalDriver d;
  r.usun_pozycje->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  ASSERT_EQ(pytania.texts().size(), 2) << pytania.texts().join('/').toStdString();
  EXPECT_EQ(pytania.texts()[0], QString::fromUtf8(kOdmowaKarty));
  EXPECT_TRUE(pytania.texts()[1].startsWith("Czy skasować")) << pytania.texts()[1].toStdString();
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from PXD_KOSZYK_KARTA")), "0");
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from PXD_KOSZYK_KARTA_POZ")), "0");
  EXPECT_EQ(zobacz(QStringLiteral("select OPERATOR, CO_ZROBIONO from HISTORIA where GDZIE = 'Płatność kartą'")),
            "Nowak Piotr;Zwolniono 20,00 zł z karty po zwrocie na terminalu (stolik -1, nagłówek 7001)");
  // What the terminal confirmed stays as it was recorded.
  EXPECT_EQ(zobacz(QStringLiteral("select STATUS, KWOTA from KARTA_POTW_ZAPL")), "T;20");
}

// The journal row is written with the release: when it cannot be, nothing is released and
// the line stays with its money.
TEST_F(KartaNaStoliku, ReleaseWhoseJournalRowFailsReleasesNothing) {
  pobrano_karta("1 = 1");
  wykonaj(QStringLiteral("create trigger AWARIA_DZIENNIKA for HISTORIA before insert as begin "
                         "if (NEW.CO_ZROBIONO starting with 'Zwolniono') then exception BRAK_TOWARU 'awaria'; end"));
  Trachunek_szcz r;
  r.show();
  pytania.answer(true);
  ModalDriver d;
  r.usun_pozycje->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(pytania.texts(), QStringList({QString::fromUtf8(kOdmowaKarty),
                                          QStringLiteral("Nie udało się zwolnić kwoty 20,00 zł. Spróbuj ponownie.")}));
  EXPECT_EQ(zobacz(QStringLiteral("select ID_NAG from PXD_KOSZYK_KARTA")), "7001");
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from PXD_KOSZYK_KARTA_POZ")), "2");
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from HISTORIA where CO_ZROBIONO starting with 'Zwolniono'")), "0");
  EXPECT_EQ(stoliki(), "Coca-Cola 0,33 l;-1;BAR1|Espresso;-1;BAR1");
}

}  // namespace
