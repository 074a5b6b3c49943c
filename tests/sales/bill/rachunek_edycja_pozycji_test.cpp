/*
 * Tests how the detailed bill screen changes its lines: quantity and price edits, notes,
 * deletions, discounts, splits, course and sub-bill touches and the room-service surcharge, all
 * against a demo basket. The fixture adds one goods line and one service line, and gives the goods
 * line print number 4. Each table case sets the operator, queues answers to questions and opens
 * the screen with a current line and ticked lines. It then scripts the dialogs the action will
 * open, fires the action, and compares the basket, stock, bookings and journal, each read back as
 * a joined string. Failure cases commit a trigger or setting first and expect everything back at
 * its start with the screen still usable. The split, numbering, discount and plural helpers are
 * checked directly, and a second connection stands in for another workstation holding locks.
 */
#include "sales/bill/rachunek_edycja_pozycji.h"
#include "sales/bill/rachunek_szegolowy.h"
#include "tests/sales/bill/KoszykBar1.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "platform/ui/ScreenMetrics.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/dialogs/edycja_ceny.h"
#include "sales/dialogs/ilosc_zmiana.h"
#include "sales/dialogs/podz_poz.h"
#include "tests/support/DemoFixture.h"
#include "tests/support/TestDatabase.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace platform::db;
using platform::Currency;
using platform::ui::ModalDriver;

namespace {

// The name is what the journal's OPERATOR column records when this operator makes or authorises a
// change.
const R_oper kKowalska{QStringLiteral("Kowalska Anna"), 2, 0, QStringLiteral("FK"), QString()};  // without right 205
const R_oper kNowak{QStringLiteral("Nowak Piotr"), 3, 0, QStringLiteral("PA"), QString()};       // with right 205

// The station basket -1 of sales point BAR1 over the demo data: a goods line of 5 Coca-Cola
// (stock 120 -> 115, maximum discount 10 %) and a service line of 2 Espresso (0.008 kg of
// coffee each: stock 5 -> 4.984, maximum discount 20 %). "Another workstation" is a second
// connection.
class EdycjaPozycji : public KoszykBar1 {
 protected:
  // The base fixture runs first so the basket exists before lines are added. rooms_service is
  // zeroed so no surcharge applies. The goods row ('M') gets print number 4, which the journal
  // then copies, while the service row keeps -1.
  void SetUp() override {
    KoszykBar1::SetUp();
    rooms_service = 0;
    ASSERT_NO_FATAL_FAILURE(dodaj_pozycje());
    wykonaj(QStringLiteral("update PXD_KOSZYK set WYDRUK_NR = 4 where TYP = 'M'"));
  }
  // Resets rooms_service after the base teardown, so the surcharge of 10 set by one test does not
  // carry into the next.
  void TearDown() override {
    KoszykBar1::TearDown();
    rooms_service = 0;
  }

  // Rows come back as "field;field" joined by "|", with a null note or sub-bill shown as "-".
  // kPoczatek is this string for the untouched basket.
  std::string koszyk() {
    return zobacz(QStringLiteral("select NAZWA, ILOSC, CENA, RABAT, coalesce(WYDRUK_OPIS, '-'), coalesce(PODRACHUNEK, '-'), "
                                 "KOLEJNOSC from PXD_KOSZYK order by ID"));
  }
  // Stock of item 1 (the cola) then item 101 (the coffee), e.g. "115|4.984" at the start.
  std::string stany() { return zobacz(QStringLiteral("select ILOSC from MAGAZYN where ID in (1, 101) order by ID")); }
  // What each basket row holds booked, by warehouse item.
  std::string powiazania() {
    // One row per booking: S for a goods line, T for goods tied to a service line. The coffee
    // booking is 2 × 0.008 = 0.016.
    return zobacz(QStringLiteral("select L.TYP_DOK, L.ID_MAG, L.ILOSC from MAGAZYN_IDENTF_DOK L order by L.ID_MAG, L.ID_DOK_POZ"));
  }
  // The last column only says whether DATA_ORGINALU was filled, so the expected strings do not
  // depend on the clock.
  std::string spady() {
    return zobacz(QStringLiteral("select ED_US, NAZWA, ILOSC, CENA, OPERATOR, PRZYCZYNA, STOLIK, WYDRUK_NR, BAR, "
                                 "iif(DATA_ORGINALU is null, 'brak', 'jest') from PXD_SPADY order by ID"));
  }
  // The stock each item lacks is exactly what the basket rows hold booked.
  void stan_zgodny_z_powiazaniami() {
    // Lists any item whose stock plus its bookings differs from the starting 120 or 5, so an empty
    // result means they agree. After RaiseGoods, 113 + 7 = 120.
    EXPECT_EQ(zobacz(QStringLiteral("select M.ID from MAGAZYN M where M.ID in (1, 101) and "
                                    "M.ILOSC + coalesce((select sum(L.ILOSC) from MAGAZYN_IDENTF_DOK L where L.ID_MAG = M.ID), 0) "
                                    "<> iif(M.ID = 1, 120, 5)")),
              std::string());
  }
  // Tries to take the MAG_SPIS lock on warehouses 1 and 2 from the other connection. Any refusal
  // means the screen still holds a warehouse lock.
  bool magazyny_wolne() {
    for (int m : {1, 2}) {
      TUnikat proba(inna.get());
      if (!proba.Dodaj(QStringLiteral("MAG_SPIS"), m, 9, 0)) return false;
    }
    return true;
  }
  // The screen shown over the basket with this line current.
  void otworz(Trachunek_szcz& r, int wiersz = 0) {
    // The screen is shown before the current line is set. The assert pins exactly two lines, so
    // index 0 is always goods and 1 is always service.
    r.show();
    ASSERT_EQ(r.dane.liczba_pozycji(), 2);
    r.dane.ustaw_biezaca(wiersz);
  }
  // The same with these lines ticked, as ticking them on the screen leaves it.
  void otworz(Trachunek_szcz& r, int wiersz, const std::vector<int>& zaznaczone) {
    // After ticking, the screen's tick count and discount button are recomputed, as they would be
    // after ticking by touch.
    otworz(r, wiersz);
    for (int w : zaznaczone) r.dane.zaznacz(w, true);
    r.przelicz_zaznaczenia();
    r.ustaw_rabatuj();
  }

};

// Start basket: 5 × 6.5 + 2 × 7 = 46.50, the total the failure test expects afterwards.
const char* const kPoczatek = "Coca-Cola 0,33 l;5;6.5;0;-;-;1|Espresso;2;7;0;-;-;1";
const char* const kStanyPoczatkowe = "115|4.984";
const char* const kPowiazaniaPoczatkowe = "S;1;5|T;101;0.016";

// Scripts of the dialogs an action opens.
void ilosc(ModalDriver& d, const char* nowa) {
  // Enters the new quantity, then confirms with Image2.
  d.expect(QStringLiteral("Tilosc_zmiana")).setText(QStringLiteral("nowa_ilosc"), QString::fromUtf8(nowa)).click(QStringLiteral("Image2"));
}
void logowanie(ModalDriver& d, const char* haslo) {
  // Types the authorising password and presses Return in the field. In the table, "2222" and
  // "9999" authorise, while "1111" is refused.
  d.expect(QStringLiteral("Tpassword")).type(QStringLiteral("haslo1"), QString::fromUtf8(haslo)).press(QStringLiteral("haslo1"), Qt::Key_Return);
}
void przyczyna(ModalDriver& d, const char* tekst = "pomyłka kelnera") {
  // Writes the reason and confirms. Clicking Image1 instead, as in ReduceWithoutAReason, leaves
  // the basket unchanged.
  d.expect(QStringLiteral("Tprzycz_zmiany")).type(QStringLiteral("Memo1"), QString::fromUtf8(tekst)).click(QStringLiteral("Image2"));
}
void rabat(ModalDriver& d, const char* wartosc) {
  // Enters the discount and confirms with karnet_rozlicz.
  d.expect(QStringLiteral("Tedycja_ceny")).setText(QStringLiteral("Edit1"), QString::fromUtf8(wartosc)).click(QStringLiteral("karnet_rozlicz"));
}
// In the cases below, no plus press gives parts of 1 and one press gives parts of 2. "wydziel"
// splits off one part, while "podziel" divides the whole line.
void podzial(ModalDriver& d, int plus, const char* przycisk) {
  d.expect(QStringLiteral("Tpodz_poz"));
  for (int i = 0; i < plus; ++i) d.click(QStringLiteral("plus"));
  d.click(QString::fromLatin1(przycisk));
}

// One row of the table: the screen state before the action, the dialogs and answers it needs, and
// the four expected result strings.
struct Edycja {
  const char* nazwa;
  R_oper operator_;
  int wiersz;                                     // the current line: 0 goods, 1 service
  std::vector<int> zaznaczone;                    // ticked lines
  std::function<void(ModalDriver&)> okna;         // the dialogs it opens
  std::function<void(Trachunek_szcz&)> akcja;     // the button or touch
  // Answered in order, one for each yes/no question the action asks.
  std::vector<bool> odpowiedzi;                   // answers to the questions asked
  const char* koszyk;
  const char* stany;
  const char* powiazania;
  const char* spady;
  // An empty string means nothing was asked or shown.
  const char* pytania = "";                       // questions and messages, joined by "/"
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const Edycja& e, std::ostream* os) { *os << e.nazwa; }

class EdycjaPozycjiTabela : public EdycjaPozycji, public ::testing::WithParamInterface<Edycja> {};

void edytuj(Trachunek_szcz& r) { r.edytuj_pozycje->click(); }
void usun(Trachunek_szcz& r) { r.usun_pozycje->click(); }
void rabatuj(Trachunek_szcz& r) { r.rabatuj->click(); }
// Grid row 0 is the header, so line n sits in row n + 1. The cases touch column 2 for the note, 3
// for the course, 5 for a split and 8 for the sub-bill.
void dotknij(Trachunek_szcz& r, int kolumna) { r.rachunek_wykazClickCell(r.dane.biezaca() + 1, kolumna); }

}  // namespace

TEST_P(EdycjaPozycjiTabela, ChangesTheBasketItsStockAndTheJournal) {
  const Edycja& e = GetParam();
  pxd_operator = e.operator_;
  // Answers are queued before the screen opens so that every question the action asks finds its
  // answer waiting.
  for (bool o : e.odpowiedzi) pytania.answer(o);
  Trachunek_szcz r;
  otworz(r, e.wiersz, e.zaznaczone);
  ModalDriver d;
  // The dialog script has to be in place before the action that opens the dialogs.
  e.okna(d);
  e.akcja(r);
  // finished() holds only if every expected dialog appeared and was worked through. The report
  // says which step was missed.
  EXPECT_TRUE(d.finished()) << d.report().toStdString();

  EXPECT_EQ(koszyk(), e.koszyk);
  EXPECT_EQ(stany(), e.stany);
  EXPECT_EQ(powiazania(), e.powiazania);
  EXPECT_EQ(spady(), e.spady);
  // Messages are recorded along with questions, so a refusal appears here as its text.
  EXPECT_EQ(pytania.texts().join(QLatin1Char('/')).toStdString(), e.pytania);
  stan_zgodny_z_powiazaniami();
  EXPECT_TRUE(magazyny_wolne());
  // The screen shows what was stored, with its totals.
  EXPECT_EQ(r.Label6->text(), r.dane.suma_tekst(true));
  // The edit button may only be disabled once the basket has no lines, as after
  // DeleteTwoTickedLines.
  EXPECT_TRUE(r.edytuj_pozycje->isEnabled() || !r.dane.ma_pozycje());
}

INSTANTIATE_TEST_SUITE_P(
    Przypadki, EdycjaPozycjiTabela,
    ::testing::Values(
        // Raising a quantity asks for neither a right nor a reason.
        Edycja{"RaiseGoods", kKowalska, 0, {}, [](ModalDriver& d) { ilosc(d, "7"); }, edytuj, {},
               "Coca-Cola 0,33 l;7;6.5;0;-;-;1|Espresso;2;7;0;-;-;1", "113|4.984", "S;1;7|T;101;0.016", ""},
        Edycja{"RaiseServiceMovesItsRelatedGoods", kKowalska, 1, {}, [](ModalDriver& d) { ilosc(d, "3"); }, edytuj, {},
               "Coca-Cola 0,33 l;5;6.5;0;-;-;1|Espresso;3;7;0;-;-;1", "115|4.976", "S;1;5|T;101;0.024", ""},
        Edycja{"ReduceWithTheRight", kNowak, 0, {}, [](ModalDriver& d) { ilosc(d, "3"); przyczyna(d); }, edytuj, {},
               "Coca-Cola 0,33 l;3;6.5;0;-;-;1|Espresso;2;7;0;-;-;1", "117|4.984", "S;1;3|T;101;0.016",
               "E;Coca-Cola 0,33 l;2;6.5;Nowak Piotr;pomyłka kelnera;-1;4;BAR1;jest"},
        Edycja{"ReduceAuthorisedByAnotherOperator", kKowalska, 1, {},
               [](ModalDriver& d) { ilosc(d, "1"); logowanie(d, "2222"); przyczyna(d, "klient zrezygnował"); }, edytuj, {},
               "Coca-Cola 0,33 l;5;6.5;0;-;-;1|Espresso;1;7;0;-;-;1", "115|4.992", "S;1;5|T;101;0.008",
               "E;Espresso;1;7;Nowak Piotr;klient zrezygnował;-1;-1;BAR1;jest"},
        Edycja{"ReduceRefusedWithoutTheRight", kKowalska, 0, {}, [](ModalDriver& d) { ilosc(d, "3"); logowanie(d, "1111"); },
               edytuj, {}, kPoczatek, kStanyPoczatkowe, kPowiazaniaPoczatkowe, "", "3"},
        Edycja{"ReduceWithoutAReason", kNowak, 0, {},
               [](ModalDriver& d) { ilosc(d, "3"); d.expect(QStringLiteral("Tprzycz_zmiany")).click(QStringLiteral("Image1")); },
               edytuj, {}, kPoczatek, kStanyPoczatkowe, kPowiazaniaPoczatkowe, ""},
        Edycja{"NoteFromItsColumn", kKowalska, 0, {},
               [](ModalDriver& d) {
                 // The note is stored trimmed, as "bez lodu".
                 d.expect(QStringLiteral("Tilosc_zmiana"))
                     .setText(QStringLiteral("wyd_opis"), QStringLiteral("  bez lodu "))
                     .click(QStringLiteral("Image2"));
               },
               [](Trachunek_szcz& r) { dotknij(r, 2); }, {},
               "Coca-Cola 0,33 l;5;6.5;0;bez lodu;-;1|Espresso;2;7;0;-;-;1", kStanyPoczatkowe, kPowiazaniaPoczatkowe, ""},
        Edycja{"DeleteTheCurrentLine", kNowak, 0, {}, [](ModalDriver& d) { przyczyna(d); }, usun, {true},
               "Espresso;2;7;0;-;-;1", "120|4.984", "T;101;0.016",
               "U;Coca-Cola 0,33 l;5;6.5;Nowak Piotr;pomyłka kelnera;-1;4;BAR1;jest", "Czy skasować: Coca-Cola 0,33 l?"},
        // One tick deletes the ticked line although another is current.
        Edycja{"DeleteTheTickedLine", kKowalska, 0, {1}, [](ModalDriver& d) { logowanie(d, "9999"); przyczyna(d); }, usun,
               {true}, "Coca-Cola 0,33 l;5;6.5;0;-;-;1", "115|5", "S;1;5",
               "U;Espresso;2;7;Kierownik Zofia;pomyłka kelnera;-1;-1;BAR1;jest", "Czy skasować: Espresso?"},
        Edycja{"DeleteTwoTickedLines", kNowak, 0, {0, 1}, [](ModalDriver& d) { przyczyna(d); }, usun, {true}, "", "120|5", "",
               "U;Coca-Cola 0,33 l;5;6.5;Nowak Piotr;pomyłka kelnera;-1;4;BAR1;jest|"
               "U;Espresso;2;7;Nowak Piotr;pomyłka kelnera;-1;-1;BAR1;jest",
               "Czy skasować: 2 pozycje?"},
        Edycja{"DeleteNotConfirmed", kNowak, 0, {}, [](ModalDriver&) {}, usun, {false}, kPoczatek, kStanyPoczatkowe,
               kPowiazaniaPoczatkowe, "", "Czy skasować: Coca-Cola 0,33 l?"},
        Edycja{"DeleteRefusedWithoutTheRight", kKowalska, 0, {}, [](ModalDriver& d) { logowanie(d, "1111"); }, usun, {true},
               kPoczatek, kStanyPoczatkowe, kPowiazaniaPoczatkowe, "", "Czy skasować: Coca-Cola 0,33 l?/3"},
        // The maximum of the goods is 10 %, of the service 20 %.
        Edycja{"DiscountCappedByTheMaximum", kKowalska, 0, {}, [](ModalDriver& d) { rabat(d, "30"); }, rabatuj, {},
               "Coca-Cola 0,33 l;5;6.5;10;-;-;1|Espresso;2;7;0;-;-;1", kStanyPoczatkowe, kPowiazaniaPoczatkowe, ""},
        Edycja{"NegativeDiscountIsZero", kKowalska, 1, {}, [](ModalDriver& d) { rabat(d, "-5"); }, rabatuj, {}, kPoczatek,
               kStanyPoczatkowe, kPowiazaniaPoczatkowe, ""},
        Edycja{"DiscountOfTickedLinesEachByItsOwnMaximum", kKowalska, 0, {0, 1}, [](ModalDriver& d) { rabat(d, "15"); },
               rabatuj, {}, "Coca-Cola 0,33 l;5;6.5;10;-;-;1|Espresso;2;7;15;-;-;1", kStanyPoczatkowe,
               kPowiazaniaPoczatkowe, ""},
        // Each part of a split holds its own stock; the total stays.
        Edycja{"SplitOffTwo", kKowalska, 0, {}, [](ModalDriver& d) { podzial(d, 1, "wydziel"); },
               [](Trachunek_szcz& r) { dotknij(r, 5); }, {},
               "Coca-Cola 0,33 l;3;6.5;0;-;-;1|Espresso;2;7;0;-;-;1|Coca-Cola 0,33 l;2;6.5;0;-;-;1", kStanyPoczatkowe,
               "S;1;3|S;1;2|T;101;0.016", ""},
        Edycja{"DivideIntoPortionsOfTwo", kKowalska, 0, {}, [](ModalDriver& d) { podzial(d, 1, "podziel"); },
               [](Trachunek_szcz& r) { dotknij(r, 5); }, {},
               "Coca-Cola 0,33 l;2;6.5;0;-;-;1|Espresso;2;7;0;-;-;1|Coca-Cola 0,33 l;2;6.5;0;-;-;1|"
               "Coca-Cola 0,33 l;1;6.5;0;-;-;1",
               kStanyPoczatkowe, "S;1;2|S;1;2|S;1;1|T;101;0.016", ""},
        Edycja{"SplitServiceCopiesItsRelatedGoods", kKowalska, 1, {}, [](ModalDriver& d) { podzial(d, 0, "wydziel"); },
               [](Trachunek_szcz& r) { dotknij(r, 5); }, {},
               "Coca-Cola 0,33 l;5;6.5;0;-;-;1|Espresso;1;7;0;-;-;1|Espresso;1;7;0;-;-;1", kStanyPoczatkowe,
               "S;1;5|T;101;0.008|T;101;0.008", ""},
        Edycja{"SplitCancelled", kKowalska, 0, {},
               [](ModalDriver& d) { d.expect(QStringLiteral("Tpodz_poz")).click(QStringLiteral("Image1")); },
               [](Trachunek_szcz& r) { dotknij(r, 5); }, {}, kPoczatek, kStanyPoczatkowe, kPowiazaniaPoczatkowe, ""},
        Edycja{"CourseAndSubBill", kKowalska, 0, {}, [](ModalDriver&) {},
               [](Trachunek_szcz& r) {
                 // One course touch moves the course from 1 to 2.
                 dotknij(r, 3);
                 // The first sub-bill touch turns the empty sub-bill into 2, and the second turns
                 // it into 3, as the expected row shows.
                 dotknij(r, 8);
                 dotknij(r, 8);
               },
               {}, "Coca-Cola 0,33 l;5;6.5;0;-;3;2|Espresso;2;7;0;-;-;1", kStanyPoczatkowe, kPowiazaniaPoczatkowe, ""}),
    [](const auto& info) { return std::string(info.param.nazwa); });

namespace {

// One failing change: SQL that makes a step fail part-way, the action, and the message it should
// end with.
struct Awaria {
  const char* nazwa;
  const char* przygotowanie;  // SQL committed before the screen opens
  int wiersz;
  std::vector<int> zaznaczone;
  std::function<void(ModalDriver&)> okna;
  std::function<void(Trachunek_szcz&)> akcja;
  std::vector<bool> odpowiedzi;
  const char* komunikat;
  // Expected font size of that message: 16 for the failed deletion, 12 for the rest.
  int rozmiar;
};

void PrintTo(const Awaria& a, std::ostream* os) { *os << a.nazwa; }

class EdycjaPozycjiAwaria : public EdycjaPozycji, public ::testing::WithParamInterface<Awaria> {};

}  // namespace

// A change that fails half-way, after some of its rows were written or its stock moved,
// leaves the basket, the stock and the journal as they were, says why once, and frees the
// warehouses.
TEST_P(EdycjaPozycjiAwaria, LeavesBasketAndStockAsTheyWere) {
  const Awaria& a = GetParam();
  // Committed before the screen opens, so the screen's own transaction sees the trigger or
  // setting.
  wykonaj(QString::fromUtf8(a.przygotowanie));
  for (bool o : a.odpowiedzi) pytania.answer(o);
  Trachunek_szcz r;
  otworz(r, a.wiersz, a.zaznaczone);
  {
    ModalDriver d;
    a.okna(d);
    a.akcja(r);
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
  }

  EXPECT_EQ(koszyk(), kPoczatek);
  EXPECT_EQ(stany(), kStanyPoczatkowe);
  EXPECT_EQ(powiazania(), kPowiazaniaPoczatkowe);
  EXPECT_EQ(spady(), "");
  // The last thing shown must be a message, not a question, carrying the reason for the failure.
  ASSERT_FALSE(pytania.asked().empty());
  const auto& komunikat = pytania.asked().back();
  EXPECT_FALSE(komunikat.question);
  EXPECT_EQ(komunikat.text.toStdString(), a.komunikat);
  EXPECT_EQ(komunikat.fontSize, a.rozmiar);
  EXPECT_TRUE(magazyny_wolne());
  // The screen goes on in a transaction that still works.
  EXPECT_EQ(r.dane.liczba_pozycji(), 2);
  EXPECT_EQ(r.Label6->text().toStdString(), "46,50");
  EXPECT_TRUE(r.usun_pozycje->isEnabled());
  r.dane.ustaw_biezaca(0);
  ModalDriver dalej;
  ilosc(dalej, "6");
  r.edytuj_pozycje->click();
  EXPECT_TRUE(dalej.finished()) << dalej.report().toStdString();
  EXPECT_EQ(stany(), "114|4.984");
}

INSTANTIATE_TEST_SUITE_P(
    Przypadki, EdycjaPozycjiAwaria,
    ::testing::Values(
        Awaria{"JournalOfAReduction",
               "create trigger AWARIA_SPADY for PXD_SPADY before insert as begin exception BRAK_TOWARU 'awaria'; end", 0, {},
               [](ModalDriver& d) { ilosc(d, "3"); przyczyna(d); }, edytuj, {}, "Błąd zatwierdzania!", 12},
        Awaria{"UpdateOfTheLine",
               "create trigger AWARIA_ZMIANY for PXD_KOSZYK before update as begin "
               "if (NEW.ILOSC = 7) then exception BRAK_TOWARU 'awaria'; end",
               0, {}, [](ModalDriver& d) { ilosc(d, "7"); }, edytuj, {}, "Błąd zapisu pozycji!", 12},
        Awaria{"CourseOfTheLine",
               "create trigger AWARIA_KOLEJNOSCI for PXD_KOSZYK before update as begin "
               "if (NEW.KOLEJNOSC = '2') then exception BRAK_TOWARU 'awaria'; end",
               0, {}, [](ModalDriver&) {}, [](Trachunek_szcz& r) { dotknij(r, 3); }, {}, "Błąd zatwierdzania!", 12},
        Awaria{"StockOfAGoodsLine", "update MAGAZYN set KONTROLA_STANU = 'T' where ID = 1", 0, {},
               [](ModalDriver& d) { ilosc(d, "500"); }, edytuj, {}, "Błąd zmiany stanu magazynowego!", 12},
        Awaria{"StockOfARelatedRow", "update MAGAZYN set KONTROLA_STANU = 'T' where ID = 101", 1, {},
               [](ModalDriver& d) { ilosc(d, "1000"); }, edytuj, {}, "Błąd zmiany stanu magazynowego pozycji powiązanej!",
               12},
        Awaria{"JournalOfADeletion",
               "create trigger AWARIA_SPADY for PXD_SPADY before insert as begin "
               "if (NEW.NAZWA = 'Espresso') then exception BRAK_TOWARU 'awaria'; end",
               0, {0, 1}, [](ModalDriver& d) { przyczyna(d); }, usun, {true}, "Błąd usuwania pozycji", 16},
        Awaria{"DeletionOlderThanTheWeightedPrice",
               "update MAGAZYN set OZCW = dateadd(1 day to current_timestamp) where ID = 101", 0, {0, 1},
               [](ModalDriver& d) { przyczyna(d); }, usun, {true}, "Nie można usunąć, operacja zaburzyłaby cenę ważoną", 12},
        Awaria{"SecondCopyOfASplit",
               "create trigger AWARIA_KOPII for PXD_KOSZYK before insert as begin "
               "if ((select count(*) from PXD_KOSZYK) >= 3) then exception BRAK_TOWARU 'awaria'; end",
               0, {}, [](ModalDriver& d) { podzial(d, 1, "podziel"); }, [](Trachunek_szcz& r) { dotknij(r, 5); }, {},
               "Błąd podziału pozycji!", 12},
        Awaria{"DiscountOfTheSecondTickedLine",
               "create trigger AWARIA_RABATU for PXD_KOSZYK before update as begin "
               "if (NEW.TYP = 'U' and NEW.RABAT > 0) then exception BRAK_TOWARU 'awaria'; end",
               0, {0, 1}, [](ModalDriver& d) { rabat(d, "15"); }, rabatuj, {}, "Błąd zatwierdzania!", 12}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// Total before: 5 × 6.5 + 2 × 7 = 46.50. After raising to 7: 45.50 + 14 = 59.50.
TEST_F(EdycjaPozycji, TotalsFollowTheChange) {
  Trachunek_szcz r;
  otworz(r);
  EXPECT_EQ(r.Label2->text().toStdString(), "46,50");
  ModalDriver d;
  ilosc(d, "7");
  r.edytuj_pozycje->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(r.Label2->text().toStdString(), "59,50");
  // The current line is still the goods line after the screen refreshes.
  EXPECT_EQ(r.dane.pole(r.dane.biezaca(), QStringLiteral("NAZWA")).toString().toStdString(), "Coca-Cola 0,33 l");
}

// The basket's column holds two decimals: a quantity it cannot hold changes nothing, and a
// reduction journals exactly what was taken off the stored line.
TEST_F(EdycjaPozycji, QuantitiesTheBasketCannotHoldAreRefusedAndTheJournalHasWhatWasStored) {
  // This operator holds the right, so direct calls need no authorisation.
  pxd_operator = kNowak;
  Trachunek_szcz r;
  otworz(r);
  struct Przypadek {
    const char* ilosc;
    const char* komunikat;
  };
  // "0,125" is refused for its third decimal. "0,004" rounds to 0 at two places.
  for (const Przypadek& p : {Przypadek{"0,125", "Ilość może mieć najwyżej 2 miejsca po przecinku!"},
                             Przypadek{"0,004", "Nowa ilość po zaokrągleniu do 2 miejsc po przecinku wynosi 0!"},
                             Przypadek{"0", "Nowa ilość musi być większa od zera!"},
                             Przypadek{"-1", "Nowa ilość musi być większa od zera!"}}) {
    SCOPED_TRACE(p.ilosc);
    // Calls the editing logic directly, without dialogs, keeping the line's own price of 6,50.
    // Each refusal must leave basket, stock and journal untouched.
    const TWynik_edycji w = TEdycja_pozycji(r.dane).zmien(0, QString::fromUtf8(p.ilosc), QStringLiteral("6,50"), QString(),
                                                          QStringLiteral("pomyłka"), kNowak.nazwisko);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.komunikat.toStdString(), p.komunikat);
    EXPECT_EQ(koszyk(), kPoczatek);
    EXPECT_EQ(stany(), kStanyPoczatkowe);
    EXPECT_EQ(spady(), "");
  }
  // "0,13" fits two decimals. The journal records the 5 − 0.13 = 4.87 taken off.
  const TWynik_edycji w = TEdycja_pozycji(r.dane).zmien(0, QStringLiteral("0,13"), QStringLiteral("6,50"), QString(),
                                                        QStringLiteral("pomyłka"), kNowak.nazwisko);
  EXPECT_TRUE(w.ok) << w.komunikat.toStdString();
  EXPECT_EQ(koszyk(), "Coca-Cola 0,33 l;0.13;6.5;0;-;-;1|Espresso;2;7;0;-;-;1");
  EXPECT_EQ(spady(), "E;Coca-Cola 0,33 l;4.87;6.5;Nowak Piotr;pomyłka;-1;4;BAR1;jest");
  stan_zgodny_z_powiazaniami();
}

// The keypad comes up with the line's discount highlighted, and the keys tapped replace it
// (Espresso's maximum is 20 %).
TEST_F(EdycjaPozycji, DiscountKeysReplaceTheDiscountOffered) {
  // The service line gets a discount of 12.5, which the dialog offers as "12,50", selected.
  wykonaj(QStringLiteral("update PXD_KOSZYK set RABAT = 12.5 where TYP = 'U'"));
  pxd_operator = kKowalska;
  Trachunek_szcz r;
  otworz(r, 1);
  ModalDriver d;
  // The two key taps replace the selected text. The stored 18 is under the service's 20 % maximum,
  // so it is not capped.
  d.expect(QStringLiteral("Tedycja_ceny"))
      .run([](QWidget* w) { EXPECT_EQ(static_cast<Tedycja_ceny*>(w)->Edit1->selectedText(), "12,50"); })
      .click(QStringLiteral("JvTransparentButton2"))
      .click(QStringLiteral("JvTransparentButton9"))
      .click(QStringLiteral("karnet_rozlicz"));
  rabatuj(r);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(koszyk(), "Coca-Cola 0,33 l;5;6.5;0;-;-;1|Espresso;2;7;18;-;-;1");
  EXPECT_TRUE(pytania.texts().isEmpty()) << pytania.texts().join('/').toStdString();
}

// Each press adds the surcharge again, to every line of the bill.
TEST_F(EdycjaPozycji, RoomServiceSurchargeOnEveryLineEachPress) {
  // A surcharge of 10 %. Only the service line is ticked, but the expected prices show both lines
  // changed.
  rooms_service = 10;
  Trachunek_szcz r;
  otworz(r);
  r.dane.zaznacz(1, true);
  r.przelicz_zaznaczenia();
  // Two yes answers and one no, so three presses apply the surcharge twice. The cola goes 6.5 →
  // 7.15 → 7.865, stored as 7.87, and the espresso 7 → 7.7 → 8.47.
  pytania.answer(true).answer(true).answer(false);
  for (int i = 0; i < 3; ++i) r.rs->click();
  EXPECT_EQ(pytania.texts().join(QLatin1Char('/')).toStdString(),
            "Czy doliczyć RoomsService (10%)/Czy doliczyć RoomsService (10%)/Czy doliczyć RoomsService (10%)");
  EXPECT_EQ(zobacz(QStringLiteral("select CENA from PXD_KOSZYK order by ID")), "7.87|8.47");
  // 5 × 7.87 + 2 × 8.47 = 39.35 + 16.94 = 56.29.
  EXPECT_EQ(r.Label6->text().toStdString(), "56,29");
  EXPECT_EQ(stany(), kStanyPoczatkowe);
}

TEST_F(EdycjaPozycji, GridTouches) {
  Trachunek_szcz r;
  otworz(r);
  // The header's tick column ticks every line the opposite of the current line, and back.
  r.rachunek_wykazClickCell(0, 0);
  EXPECT_EQ(r.dane.zaznaczonych(), 2);
  r.rachunek_wykazClickCell(0, 0);
  EXPECT_EQ(r.dane.zaznaczonych(), 0);
  r.rachunek_wykazDblClickCell(2, 4);
  EXPECT_TRUE(r.dane.zaznaczona(1));
  EXPECT_EQ(r.dane.zaznaczonych(), 1);
  r.rachunek_wykazClickCell(2, 0);
  EXPECT_EQ(r.dane.zaznaczonych(), 0);

  // Five touches bring the course back; a right click puts the line back into sub-bill 1.
  for (int i = 0; i < 5; ++i) r.rachunek_wykazClickCell(r.dane.biezaca() + 1, 3);
  // The empty sub-bill becomes 2.
  r.rachunek_wykazClickCell(r.dane.biezaca() + 1, 8);
  EXPECT_EQ(zobacz(QStringLiteral("select KOLEJNOSC, PODRACHUNEK from PXD_KOSZYK where TYP = 'U'")), "1;2");
  r.rachunek_wykazRightClickCell(r.dane.biezaca() + 1, 8);
  EXPECT_EQ(zobacz(QStringLiteral("select KOLEJNOSC, PODRACHUNEK from PXD_KOSZYK where TYP = 'U'")), "1;1");

  // A line of quantity 1 cannot be split.
  wykonaj(QStringLiteral("update PXD_KOSZYK set ILOSC = 1 where TYP = 'U'"));
  // The list is reloaded so the screen sees the quantity of 1 written behind its back.
  r.odswiez_liste();
  ModalDriver d;
  // Touching the split column opens no dialog and asks nothing, and the basket keeps its 2 rows.
  r.rachunek_wykazClickCell(2, 5);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from PXD_KOSZYK")), "2");
  EXPECT_TRUE(pytania.texts().isEmpty()) << pytania.texts().join(QLatin1Char('/')).toStdString();
}

// The bill is open on this workstation while a line is changed: another workstation cannot
// open the table's bill until it is closed, and then sees the change.
TEST_F(EdycjaPozycji, SecondWorkstationIsRefusedTheBillBeingEdited) {
  Trachunek_szcz ekran_rachunku;
  // The screen is placed in rachunek_szcz for the length of this test, and the pointer is cleared
  // afterwards.
  rachunek_szcz = &ekran_rachunku;
  const auto druga_stacja_otwiera = [this] {
    TUnikat proba(inna.get());
    // The other connection tries to take the unique lock on this station's bill, PXDsp_BAR1 with
    // key -1.
    return proba.Dodaj(QStringLiteral("PXDsp_BAR1"), -1, 3, 0);
  };
  std::vector<bool> proby;
  ModalDriver d;
  // otworz_rachunek shows the screen modally, so the screen itself is the first expected window,
  // and the script presses its edit button.
  d.expect(QStringLiteral("Trachunek_szcz")).click(QStringLiteral("edytuj_pozycje"));
  // While the quantity dialog is open, the second station's try is recorded.
  d.expect(QStringLiteral("Tilosc_zmiana"))
      .run([&](QWidget*) { proby.push_back(druga_stacja_otwiera()); })
      .setText(QStringLiteral("nowa_ilosc"), QStringLiteral("4"))
      .click(QStringLiteral("Image2"));
  przyczyna(d);
  // Back on the screen after the change, the quantity is already 4, yet the second station is
  // still refused. Image1 then closes the bill.
  d.expect(QStringLiteral("Trachunek_szcz"))
      .run([&](QWidget*) {
        proby.push_back(druga_stacja_otwiera());
        EXPECT_EQ(zobacz(QStringLiteral("select ILOSC from PXD_KOSZYK where TYP = 'M'")), "4");
      })
      .click(QStringLiteral("Image1"));
  EXPECT_TRUE(otworz_rachunek(QStringLiteral("BIEŻĄCY PARAGON"), -1, QStringLiteral("Sprzedaż na paragon")));
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  rachunek_szcz = nullptr;
  EXPECT_EQ(proby, (std::vector<bool>{false, false}));
  EXPECT_TRUE(druga_stacja_otwiera()) << "free once the first workstation closed the bill";
  // The lowered quantity returned one unit to stock: 120 − 4 = 116.
  EXPECT_EQ(stany(), "116|4.984");
}

namespace {

// One split case: the quantity, whether one part is split off or the whole is divided, the part
// size, and the expected parts.
struct Podzial {
  const char* ilosc;
  bool odlacz;
  int ile;
  const char* wynik;
};

void PrintTo(const Podzial& p, std::ostream* os) {
  *os << p.ilosc << (p.odlacz ? " split off " : " in parts of ") << p.ile << " -> " << p.wynik;
}

class PodzialPozycji : public ::testing::TestWithParam<Podzial> {};

}  // namespace

TEST_P(PodzialPozycji, QuantitiesOfTheParts) {
  const Podzial& p = GetParam();
  QStringList czesci;
  // Each part is printed with two decimals and a dot.
  for (Currency c : podzial_pozycji(*Currency::parse(QString::fromLatin1(p.ilosc)), p.odlacz, p.ile))
    czesci << c.toString(2, QLatin1Char('.'));
  EXPECT_EQ(czesci.join(QLatin1Char(' ')).toStdString(), p.wynik);
}

INSTANTIATE_TEST_SUITE_P(Przypadki, PodzialPozycji,
                         ::testing::Values(Podzial{"7", false, 3, "3.00 3.00 1.00"}, Podzial{"5", true, 2, "3.00 2.00"},
                                           Podzial{"6", false, 3, "3.00 3.00"}, Podzial{"5.5", false, 2, "2.00 2.00 1.50"},
                                           Podzial{"3.25", false, 1, "1.00 1.00 1.00 0.25"},
                                           Podzial{"4.5", true, 3, "1.50 3.00"}));

TEST(EdycjaPozycjiReguly, CourseSubBillDiscountAndPluralForms) {
  // Numbers step up by one and wrap after the maximum to 1. An empty or non-numeric value gives 2.
  const std::pair<QString, const char*> kolejnosci[] = {{"1", "2"}, {"4", "5"}, {"5", "1"}, {"", "2"}, {"x", "2"}};
  for (const auto& [obecny, nastepny] : kolejnosci) EXPECT_EQ(nastepny_numer(obecny, 5).toStdString(), nastepny) << obecny.toStdString();
  EXPECT_EQ(nastepny_numer(QStringLiteral("8"), 9).toStdString(), "9");
  EXPECT_EQ(nastepny_numer(QStringLiteral("9"), 9).toStdString(), "1");

  // The discount is held between 0 and the line's maximum, so a maximum of zero always gives zero.
  EXPECT_EQ(rabat_w_granicach(Currency::fromInt(30), Currency::fromInt(20)), Currency::fromInt(20));
  EXPECT_EQ(rabat_w_granicach(Currency::fromInt(5), Currency::fromInt(20)), Currency::fromInt(5));
  EXPECT_EQ(rabat_w_granicach(Currency::fromInt(-5), Currency::fromInt(20)), Currency());
  EXPECT_EQ(rabat_w_granicach(Currency::fromInt(5), Currency()), Currency());

  // Polish plural forms: 1 takes " pozycję", 3 and 22 take " pozycje", 5 takes " pozycji".
  EXPECT_EQ(tekst_pozycji(1).toStdString(), " pozycję");
  EXPECT_EQ(tekst_pozycji(3).toStdString(), " pozycje");
  EXPECT_EQ(tekst_pozycji(5).toStdString(), " pozycji");
  EXPECT_EQ(tekst_pozycji(22).toStdString(), " pozycje");
}

// With the edit button hidden by the settings the note column still opens the editor, with
// the focus on the note; a line whose price may change shows its price and takes a new one.
TEST_F(EdycjaPozycji, NoteColumnOpensTheEditorWhileTheButtonIsHiddenAndPricesMayChange) {
  // This setting hides the edit button on the screen.
  zapisz_rej_bool(QStringLiteral("Software\\BRIMAL\\Ostrelia\\"), QStringLiteral("RachunekKlienta"), QStringLiteral("EdycjaPozycji"),
                  false);
  // The goods line may change price and already carries a note.
  wykonaj(QStringLiteral("update PXD_KOSZYK set MODYFIKACJA_CENY = 'T', WYDRUK_OPIS = 'z cytryną' where TYP = 'M'"));
  Trachunek_szcz r;
  otworz(r);
  EXPECT_TRUE(r.edytuj_pozycje->isHidden());
  ModalDriver d;
  d.expect(QStringLiteral("Tilosc_zmiana"))
      .run([](QWidget* okno) {
        auto* edytor = qobject_cast<Tilosc_zmiana*>(okno);
        ASSERT_NE(edytor, nullptr);
        EXPECT_TRUE(edytor->focus_na_opis);
        EXPECT_TRUE(edytor->nowa_cena->isVisible());
        EXPECT_EQ(edytor->stara_ilosc->text().toStdString(), "5");
        EXPECT_EQ(edytor->stara_cena->text().toStdString(), "6,50");
        EXPECT_EQ(edytor->wyd_opis->text().toStdString(), "z cytryną");
        EXPECT_EQ(edytor->towar->text().toStdString(), "Coca-Cola 0,33 l");
      })
      .setText(QStringLiteral("nowa_cena"), QStringLiteral("5,25"))
      .setText(QStringLiteral("wyd_opis"), QStringLiteral("   "))
      .click(QStringLiteral("Image2"));
  // Row 1, column 2 is the goods line's note column. A note of only spaces is stored as empty
  // (shown "-"), and the total becomes 5 × 5.25 + 14 = 40.25.
  r.rachunek_wykazClickCell(1, 2);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(koszyk(), "Coca-Cola 0,33 l;5;5.25;0;-;-;1|Espresso;2;7;0;-;-;1");
  EXPECT_EQ(stany(), kStanyPoczatkowe);
  EXPECT_EQ(r.Label6->text().toStdString(), "40,25");
}

// Another workstation editing the same warehouse's stock holds its lock: the edit waits for
// it and then goes through; when the program ends meanwhile the edit is refused and undone.
TEST_F(EdycjaPozycji, StockEditWaitsForAnotherWorkstationsWarehouseLock) {
  Trachunek_szcz r;
  otworz(r);
  // The other connection holds warehouse 1's MAG_SPIS lock before any edit starts.
  TUnikat cudza(inna.get());
  ASSERT_TRUE(cudza.Dodaj(QStringLiteral("MAG_SPIS"), 1, 3, 0));
  {
    // After 300 ms the program is marked as ending, which makes the waiting edit give up with a
    // message and undo itself.
    std::thread koniec([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ustaw_aplikacja_konczy(true);
    });
    ModalDriver d;
    ilosc(d, "7");
    r.edytuj_pozycje->click();
    koniec.join();
    // The flag is cleared so the second edit below can wait normally.
    ustaw_aplikacja_konczy(false);
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
  }
  EXPECT_EQ(pytania.texts().join(QLatin1Char('/')).toStdString(), "Błąd blokowania magazynu!");
  EXPECT_EQ(koszyk(), kPoczatek);
  EXPECT_EQ(stany(), kStanyPoczatkowe);

  // This time the lock is released after 300 ms, so the edit waits, then goes through: 120 − 7 =
  // 113.
  std::thread zwolnienie([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cudza.Zwolnij();
  });
  ModalDriver d;
  ilosc(d, "7");
  r.edytuj_pozycje->click();
  zwolnienie.join();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(stany(), "113|4.984");
  // Afterwards neither warehouse lock is held, by this screen or by the released one.
  EXPECT_TRUE(magazyny_wolne());
}
