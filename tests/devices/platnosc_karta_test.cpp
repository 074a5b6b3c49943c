/*
 * Checks card payment at the till, starting with the amount arithmetic of TKwotyPlatnosciKarta. It
 * then exercises the Tplat_karta dialog, driven either by ModalDriver around exec or shown and
 * clicked directly. Per test, the terminal exchange is replaced by a ScopedTerminalFlow callback,
 * a framed fake, or the PAYTEL, POLCARD and PEP simulators, and operator questions go to a
 * ScriptedQuestions seam. In the database, KARTA_POTW_ZAPL holds confirmations, of which status T
 * rows for the dialog's document count as paid, and KARTA_PROBY holds attempts whose outcome is in
 * doubt. The fixtures write terminal settings before the dialog is made and put them back at the
 * end.
 */
#include "devices/platnosc_karta.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/dialogs/TimeOut.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "tests/sim/FakeTerminal.h"
#include "tests/sim/PaytelTerminal.h"
#include "tests/sim/PepTerminal.h"
#include "tests/sim/PolcardTerminal.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <pugixml.hpp>

using devices::TProtokol;
using devices::Tterm_plat;
using platform::ui::ModalDriver;
using platform::ui::ScopedSeam;
using platform::ui::ScriptedQuestions;
using sim::ScopedTerminalFlow;

// ---- amounts

struct Kwoty {
  // Case name, shown by PrintTo.
  const char* nazwa;
  // Card part, cash part, and what the card paid earlier, all in grosze.
  qint64 karta, gotowka, zaplacono;
  qint64 na_gotowke;  // 0: no move
  // The amount na_gotowke is expected to return, and both parts after it.
  qint64 przeniesione, karta_po, gotowka_po;
  // Whether the card part counts as paid afterwards.
  bool zaplacone;
};
void PrintTo(const Kwoty& k, std::ostream* os) { *os << k.nazwa; }

class KwotyKarty : public ::testing::TestWithParam<Kwoty> {};

TEST_P(KwotyKarty, CashMovesAtMostTheUnpaidCardRest) {
  const Kwoty& c = GetParam();
  TKwotyPlatnosciKarta k;
  k.platnosc_karta = c.karta;
  k.platnosc_gotowka = c.gotowka;
  // rozpocznij takes the amount the card already paid. The amount due stays the sum of both parts,
  // and na_gotowke moves at most the unpaid card rest. In AfterAPartialPaymentOnlyTheRest, 10000 -
  // 3000 = 7000 of the 10000 asked moves, leaving 3000 on the card, which is paid, so zaplacone is
  // true.
  k.rozpocznij(c.zaplacono);
  EXPECT_EQ(k.platnosc_dozaplaty, c.karta + c.gotowka);
  EXPECT_EQ(k.na_gotowke(c.na_gotowke), c.przeniesione);
  EXPECT_EQ(k.platnosc_karta, c.karta_po);
  EXPECT_EQ(k.platnosc_gotowka, c.gotowka_po);
  // Moving never changes the sum of the two parts.
  EXPECT_EQ(k.platnosc_karta + k.platnosc_gotowka, c.karta + c.gotowka);
  EXPECT_EQ(k.zaplacone(), c.zaplacone);
}

// In MoreThanTheCardMovesTheWholeCard, 15000 asked with nothing paid moves the whole 10000, so
// cash becomes 2000 + 10000 = 12000 and the empty card part counts as paid. Negative or zero
// amounts move nothing.
INSTANTIATE_TEST_SUITE_P(
    Przypadki, KwotyKarty,
    ::testing::Values(Kwoty{"PaidEarlierCoversTheCard", 10000, 0, 10000, 0, 0, 10000, 0, true},
                      Kwoty{"PartlyPaid", 10000, 0, 3000, 0, 0, 10000, 0, false},
                      Kwoty{"MoreThanTheCardMovesTheWholeCard", 10000, 2000, 0, 15000, 10000, 0, 12000, true},
                      Kwoty{"PartOfTheCard", 10000, 0, 0, 2550, 2550, 7450, 2550, false},
                      Kwoty{"AfterAPartialPaymentOnlyTheRest", 10000, 0, 3000, 10000, 7000, 3000, 7000, true},
                      Kwoty{"NegativeMovesNothing", 10000, 0, 0, -500, 0, 10000, 0, false},
                      Kwoty{"ZeroMovesNothing", 10000, 0, 3000, 0, 0, 10000, 0, false}),
    [](const auto& info) { return std::string(info.param.nazwa); });

TEST(KwotyKarty, TerminalMayBeAskedForMoreThanZeroUpToTheRest) {
  TKwotyPlatnosciKarta k;
  k.platnosc_karta = 10000;
  // After 3000 of 10000 is paid, the terminal may be asked for 1 up to 7000 grosze. Zero, negative
  // amounts and 7001 are refused.
  k.rozpocznij(3000);
  EXPECT_TRUE(k.kwota_dozwolona(7000));
  EXPECT_TRUE(k.kwota_dozwolona(1));
  EXPECT_FALSE(k.kwota_dozwolona(7001));
  EXPECT_FALSE(k.kwota_dozwolona(0));
  EXPECT_FALSE(k.kwota_dozwolona(-100));
}

// ---- the dialog

namespace {

// The settings key the program's terminal settings live under.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

class PlatKarta : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs platform time at a scale of 0.05; TearDown puts it back to 1.0.
    platform::clock::setTimeScale(0.05);
    // The shared test database becomes the main one, with a fixed station id that attempts record.
    db = testenv::createSharedDatabase(false);
    ustaw_baze_glowna(db.get());
    id_stacji = "02-00-00-00-00-01";
    // PAYTEL is the protocol here, and the ScopedTerminalFlow callbacks below are registered for
    // it.
    zapisz_rej_string(kKlucz, "Program", "TerminalKartPlatniczychProtokol", "PAYTEL");
    d = std::make_unique<Tplat_karta>();
    d->oper.id = 3;
    // The dialog pays document P 77, and confirmations and attempts are looked up under that kind
    // and id. Operator 3 is what attempts record.
    d->typ_platnosci = QLatin1Char('P');
    d->id_platnosci = 77;
  }
  void TearDown() override {
    // The dialog goes before the database is detached.
    d.reset();
    ustaw_baze_glowna(nullptr);
    platform::clock::setTimeScale(1.0);
  }

  // Stores a confirmation for document id with a decimal amount and a status. As the first dialog
  // test shows, only T rows are counted.
  void potwierdzenie(int id, const char* kwota, const char* status) {
    platform::db::Variant w;
    ASSERT_TRUE(wykonaj_sql(nullptr,
                            "insert into KARTA_POTW_ZAPL (OPERATOR, KOMP, RODZAJ, ID_POW, KWOTA, STATUS) "
                            "values (1, 'x', 'P', :ID, :KWOTA, :STATUS)",
                            "ID;KWOTA;STATUS", {id, kwota, status}, w))
        << ostatni_blad_sql().toStdString();
  }

  // The flow every Realizuj runs: records the amount asked, answers as told.
  ScopedTerminalFlow przebieg(std::function<bool(double&)> odpowiedz) {
    // The callback gets the terminal and the amount by reference. Changing the amount reports a
    // different authorised amount back to the dialog.
    return ScopedTerminalFlow(TProtokol::PAYTEL, [this, odpowiedz](Tterm_plat&, double& k) {
      wyslane.push_back(k);
      return odpowiedz(k);
    });
  }

  // ModalDriver hands the dialog over as a QWidget.
  static Tplat_karta* okno(QWidget* w) { return static_cast<Tplat_karta*>(w); }

  std::unique_ptr<platform::db::Connection> db;
  ScriptedQuestions questions;
  // Declared after questions, so it is removed first. Every question asked while the fixture lives
  // goes to questions.
  ScopedSeam<platform::ui::Questions> seam{questions};
  std::unique_ptr<Tplat_karta> d;
  // Amounts the flow was asked to send, in order.
  std::vector<double> wyslane;
};

}  // namespace

// Confirmed for 77: 20,00 + 10,00 = 30,00. The N row and the row for 78 are not counted. Due is
// 100,00 + 20,00 = 120,00, and the amount offered is the card rest, 100,00 - 30,00 = 70,00.
TEST_F(PlatKarta, ShowsTheCardAmountsAndWhatWasConfirmedForTheDocument) {
  potwierdzenie(77, "20.00", "T");
  potwierdzenie(77, "10.00", "T");
  potwierdzenie(77, "50.00", "N");
  potwierdzenie(78, "40.00", "T");
  d->platnosc_karta = 10000;
  d->platnosc_gotowka = 2000;
  ModalDriver driver;
  driver.expect("Tplat_karta").run([](QWidget* w) {
    EXPECT_EQ(okno(w)->dozaplaty->text(), "Do zapłaty: 120,00 zł");
    EXPECT_EQ(okno(w)->zaplacono->text(), "Zapłacono: 30,00 zł");
    EXPECT_EQ(okno(w)->karta->text(), "100,00 zł");
    EXPECT_EQ(okno(w)->gotowka->text(), "20,00 zł");
    EXPECT_EQ(okno(w)->kwota->text(), "70,00");
    EXPECT_TRUE(okno(w)->potwierdz->isEnabled());
  }).click("wroc");
  // Wróć closes with 2 and leaves both parts as they were.
  EXPECT_EQ(d->exec(), 2);
  EXPECT_EQ(d->platnosc_karta, 10000);
  EXPECT_EQ(d->platnosc_gotowka, 2000);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

// 60,00 + 40,00 covers the 100,00 card part, so exec returns 1 with nothing scripted. The driver
// only watches for failures, for 3 seconds.
TEST_F(PlatKarta, DocumentAlreadyPaidByCardClosesAtOnceWithOk) {
  potwierdzenie(77, "60.00", "T");
  potwierdzenie(77, "40.00", "T");
  d->platnosc_karta = 10000;
  ModalDriver driver(std::chrono::seconds(3));
  EXPECT_EQ(d->exec(), 1);
  EXPECT_TRUE(driver.failures().isEmpty()) << driver.report().toStdString();
  EXPECT_EQ(d->platnosc_karta, 10000);
}

// First 30,00 of 100,00 is paid, and the dialog stays open offering 70,00. Confirming that closes
// it with 1, and no question is asked.
TEST_F(PlatKarta, PartialPaymentsUntilTheCardPartIsPaid) {
  auto flow = przebieg([](double&) { return true; });
  d->platnosc_karta = 10000;
  ModalDriver driver;
  driver.expect("Tplat_karta").setText("kwota", "30,00").click("potwierdz").run([](QWidget* w) {
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(okno(w)->zaplacono->text(), "Zapłacono: 30,00 zł");
    EXPECT_EQ(okno(w)->kwota->text(), "70,00");
  }).click("potwierdz");
  EXPECT_EQ(d->exec(), 1);
  EXPECT_EQ(wyslane, (std::vector<double>{30.0, 70.0}));
  EXPECT_EQ(d->platnosc_karta, 10000);
  EXPECT_EQ(d->platnosc_gotowka, 0);
  EXPECT_TRUE(questions.texts().isEmpty()) << questions.texts().join("|").toStdString();
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

TEST_F(PlatKarta, TheAuthorisedAmountIsAddedNotTheOneSent) {
  // The terminal reports 12,30 for the 20,00 sent. The paid label shows 12,30, and the offer
  // becomes 50,00 - 12,30 = 37,70.
  auto flow = przebieg([](double& k) {
    k = 12.30;
    return true;
  });
  d->platnosc_karta = 5000;
  ModalDriver driver;
  driver.expect("Tplat_karta").setText("kwota", "20,00").click("potwierdz").run([](QWidget* w) {
    EXPECT_EQ(okno(w)->zaplacono->text(), "Zapłacono: 12,30 zł");
    EXPECT_EQ(okno(w)->kwota->text(), "37,70");
  }).click("wroc");
  EXPECT_EQ(d->exec(), 2);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

TEST_F(PlatKarta, FailedTerminalPaymentChangesNothing) {
  // A refused exchange counts nothing: the full 50,00 is offered again, and confirm and Wróć are
  // available again.
  auto flow = przebieg([](double&) { return false; });
  d->platnosc_karta = 5000;
  ModalDriver driver;
  driver.expect("Tplat_karta").click("potwierdz").run([](QWidget* w) {
    EXPECT_EQ(okno(w)->zaplacono->text(), "Zapłacono: 0,00 zł");
    EXPECT_EQ(okno(w)->kwota->text(), "50,00");
    EXPECT_TRUE(okno(w)->potwierdz->isEnabled());
    EXPECT_TRUE(okno(w)->wroc->isVisible());
  }).click("wroc");
  EXPECT_EQ(d->exec(), 2);
  EXPECT_EQ(wyslane, std::vector<double>{50.0});
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

struct Odmowa {
  const char* nazwa;
  // Text typed into the amount.
  const char* kwota;
  // The one question text expected.
  const char* komunikat;
};
void PrintTo(const Odmowa& o, std::ostream* os) { *os << o.nazwa; }

class PlatKartaOdmowa : public PlatKarta, public ::testing::WithParamInterface<Odmowa> {};

// 30,00 confirmed earlier leaves a card rest of 70,00. A typed amount not above zero, or above
// 70,00, is refused with one message, and nothing is sent.
TEST_P(PlatKartaOdmowa, RealizujRefusesAmountsOutsideTheCardRest) {
  potwierdzenie(77, "30.00", "T");
  auto flow = przebieg([](double&) { return true; });
  d->platnosc_karta = 10000;
  ModalDriver driver;
  driver.expect("Tplat_karta").setText("kwota", GetParam().kwota).click("potwierdz").run([](QWidget* w) {
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(okno(w)->zaplacono->text(), "Zapłacono: 30,00 zł");
  }).click("wroc");
  EXPECT_EQ(d->exec(), 2);
  EXPECT_TRUE(wyslane.empty());
  EXPECT_EQ(questions.texts(), QStringList{QString::fromUtf8(GetParam().komunikat)});
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Kwoty, PlatKartaOdmowa,
    ::testing::Values(Odmowa{"Zero", "0,00", "Kwota musi być większa od 0,00zł!"},
                      Odmowa{"Empty", "", "Kwota musi być większa od 0,00zł!"},
                      Odmowa{"Negative", "-5,00", "Kwota musi być większa od 0,00zł!"},
                      Odmowa{"AboveTheRest", "70,01", "Kwota przekracza pozostałą do zapłaty kartą kwotę 70,00 zł!"},
                      Odmowa{"TheWholeCardPart", "100,00",
                             "Kwota przekracza pozostałą do zapłaty kartą kwotę 70,00 zł!"}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// Moving 100,00 to cash after 30,00 was paid moves only the 70,00 rest. The card part becomes the
// 3000 already paid, which counts as paid, so the dialog closes with 1.
TEST_F(PlatKarta, CashConversionAfterAPartialPaymentKeepsWhatTheCardPaid) {
  potwierdzenie(77, "30.00", "T");
  d->platnosc_karta = 10000;
  ModalDriver driver;
  driver.expect("Tplat_karta").setText("kwota", "100,00").click("nagotowke");
  EXPECT_EQ(d->exec(), 1);
  EXPECT_EQ(d->platnosc_karta, 3000);
  EXPECT_EQ(d->platnosc_gotowka, 7000);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

TEST_F(PlatKarta, CashConversionOfPartAndOfNothing) {
  d->platnosc_karta = 10000;
  ModalDriver driver;
  // -20,00 moves nothing. 25,50 then moves part, leaving 74,50 on the card, which is offered.
  // Pomiń closes with 1 and keeps that split.
  driver.expect("Tplat_karta").setText("kwota", "-20,00").click("nagotowke").run([](QWidget* w) {
    EXPECT_EQ(okno(w)->gotowka->text(), "0,00 zł");
    EXPECT_EQ(okno(w)->kwota->text(), "100,00");
  });
  driver.setText("kwota", "25,50").click("nagotowke").run([](QWidget* w) {
    EXPECT_EQ(okno(w)->karta->text(), "74,50 zł");
    EXPECT_EQ(okno(w)->gotowka->text(), "25,50 zł");
    EXPECT_EQ(okno(w)->kwota->text(), "74,50");
  }).click("pomin");
  EXPECT_EQ(d->exec(), 1);
  EXPECT_EQ(d->platnosc_karta, 7450);
  EXPECT_EQ(d->platnosc_gotowka, 2550);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

TEST_F(PlatKarta, WhileTheTerminalWorksOnlyItsControlsActAndTheIdleTimeOutWaits) {
  bool sprawdzone = false;
  // Runs inside the exchange. While the terminal works, the amount, confirm and cash controls are
  // off, Wróć and Pomiń are hidden, the idle time-out is stopped, and a status the terminal sets
  // is shown.
  auto flow = ScopedTerminalFlow(TProtokol::PAYTEL, [&](Tterm_plat& t, double&) {
    EXPECT_FALSE(d->potwierdz->isEnabled());
    EXPECT_FALSE(d->nagotowke->isEnabled());
    EXPECT_FALSE(d->kwota->isEnabled());
    EXPECT_FALSE(d->wroc->isVisible());
    EXPECT_FALSE(d->pomin->isVisible());
    EXPECT_FALSE(d->TimeOut1->Enabled());
    // Neither Escape, nor the window's close, nor a stray close request ends the dialog now.
    d->reject();
    d->done(2);
    d->close();
    EXPECT_TRUE(d->isVisible());
    t.ustaw_status("Włóż kartę");
    EXPECT_TRUE(d->status->isVisible());
    sprawdzone = true;
    return false;
  });
  d->platnosc_karta = 5000;
  ModalDriver driver;
  // After the refused exchange, the controls and the idle time-out come back and the status is
  // hidden again.
  driver.expect("Tplat_karta").click("potwierdz").run([](QWidget* w) {
    EXPECT_TRUE(okno(w)->potwierdz->isEnabled());
    EXPECT_TRUE(okno(w)->wroc->isVisible());
    EXPECT_TRUE(okno(w)->TimeOut1->Enabled());
    EXPECT_FALSE(okno(w)->status->isVisible());
  }).click("wroc");
  EXPECT_EQ(d->exec(), 2);
  EXPECT_TRUE(sprawdzone);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

TEST_F(PlatKarta, KeypadTypesIntoTheAmount) {
  d->platnosc_karta = 5000;
  ModalDriver driver;
  driver.expect("Tplat_karta").run([](QWidget* w) {
    okno(w)->kwota->setFocus();
    okno(w)->kwota->clear();
  });
  // With the amount focused and cleared, the keypad buttons clicked in this order build the text
  // 12,59.
  driver.click("klawisz1").click("klawisz2").click("klawisz10").click("klawisz5").click("klawisz11").click("klawisz12");
  driver.click("klawisz9").run([](QWidget* w) { EXPECT_EQ(okno(w)->kwota->text(), "12,59"); }).click("wroc");
  EXPECT_EQ(d->exec(), 2);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

// Return in the amount field confirms the amount offered, the whole 15,00 card part, and the
// dialog closes with 1.
TEST_F(PlatKarta, EnterInTheAmountRunsRealizuj) {
  auto flow = przebieg([](double&) { return true; });
  d->platnosc_karta = 1500;
  ModalDriver driver;
  driver.expect("Tplat_karta").press("kwota", Qt::Key_Return);
  EXPECT_EQ(d->exec(), 1);
  EXPECT_EQ(wyslane, std::vector<double>{15.0});
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

// A payment through the fake terminal: the confirmation it stores is what a dialog opened
// again for the same document counts.
TEST_F(PlatKarta, TerminalConfirmationIsCountedWhenTheDialogOpensAgain) {
  // A framed fake terminal on a local port, whose address and port the settings then name.
  auto fake = sim::FakeTerminal::framed();
  zapisz_rej_string(kKlucz, "Program", "TerminalKartPlatniczychIP", "127.0.0.1");
  zapisz_rej_integer(kKlucz, "Program", "TerminalKartPlatniczychPORT", fake->port());
  // Fields are separated by 0x1C: code S2, result 0, and amount 1230 in grosze.
  fake->answer(sim::Reply::of(sim::ackByte() + sim::terminalFrame("S2\x1c" "0\x1c" "1230")));
  // The flow does a real exchange. It sends S1 with the amount in grosze (20,00 gives 2000), reads
  // the reply within 15, and stores the outcome through zapisz_potwierdzenie, so 1230 / 100 =
  // 12,30 is counted.
  auto flow = ScopedTerminalFlow(TProtokol::PAYTEL, [](Tterm_plat& t, double& k) {
    t.polacz_terminal();
    t.wyslij_komunikat(QStringLiteral("S1\x1c") + QString::number(Tterm_plat::grosze(k)));
    const QStringList pola = t.odbierz_odpowiedz(15).split(QChar(0x1C));
    const bool ok = pola.value(0) == "S2" && pola.value(1) == "0";
    if (ok) k = pola.value(2).toInt() / 100.0;
    auto dok = Tterm_plat::dokument_wyniku(TProtokol::PAYTEL, pola.value(1));
    t.zapisz_potwierdzenie(ok, dok.get(), k);
    return ok;
  });
  // Shown without exec: the terminal's waits run the event loop, and a script played
  // meanwhile would act before the exchange has ended.
  d->platnosc_karta = 5000;
  d->show();
  d->kwota->setText("20,00");
  d->potwierdzClick();
  EXPECT_EQ(d->zaplacono->text(), "Zapłacono: 12,30 zł");
  EXPECT_EQ(fake->received().value(0), QStringLiteral("S1\x1c") + "2000");
  EXPECT_TRUE(questions.texts().isEmpty()) << questions.texts().join("|").toStdString();
  d->wrocClick();
  EXPECT_EQ(d->result(), 2);

  // A new dialog for the same document reads the stored confirmation: 12,30 paid and 50,00 - 12,30
  // = 37,70 offered.
  Tplat_karta znowu;
  znowu.platnosc_karta = 5000;
  znowu.typ_platnosci = QLatin1Char('P');
  znowu.id_platnosci = 77;
  znowu.show();
  EXPECT_EQ(znowu.zaplacono->text(), "Zapłacono: 12,30 zł");
  EXPECT_EQ(znowu.kwota->text(), "37,70");
  znowu.wrocClick();
}

// The request's doubt is committed before it goes out, so a program killed while the
// terminal works leaves it on record; the terminal's answer settles it, a lost one does not.
struct Proba {
  const char* nazwa;
  // How the exchange ends.
  std::function<bool(Tterm_plat&)> odpowiedz;
  int zostaje;  // attempts on record after the exchange
};
void PrintTo(const Proba& p, std::ostream* os) { *os << p.nazwa; }

class PlatKartaProba : public PlatKarta, public ::testing::WithParamInterface<Proba> {};

TEST_P(PlatKartaProba, TheAttemptIsOnRecordBeforeTheRequestAndSettledByItsAnswer) {
  QString w_trakcie;
  // Reads the attempt from inside the exchange, before any answer. It must already hold P77, the
  // 20,00 sent, operator 3, and the station.
  ScopedTerminalFlow flow(TProtokol::PAYTEL, [&](Tterm_plat& t, double&) {
    w_trakcie = zwroc_sql("select RODZAJ || ID_POW || ' ' || cast(KWOTA as numeric(18, 2)) || ' ' || OPERATOR || ' ' || KOMP "
                          "from KARTA_PROBY",
                          "", {})
                    .toString();
    return GetParam().odpowiedz(t);
  });
  d->platnosc_karta = 5000;
  d->show();
  d->kwota->setText("20,00");
  d->potwierdzClick();
  EXPECT_EQ(w_trakcie, "P77 20.00 3 02-00-00-00-00-01");
  // An approved or refused answer deletes the attempt; a lost or broken-off one keeps it.
  EXPECT_EQ(zwroc_sql("select count(*) from KARTA_PROBY", "", {}).toInt(), GetParam().zostaje);
  d->wrocClick();
}

INSTANTIATE_TEST_SUITE_P(
    Odpowiedzi, PlatKartaProba,
    ::testing::Values(Proba{"Approved", [](Tterm_plat&) { return true; }, 0},
                      Proba{"Refused", [](Tterm_plat&) { return false; }, 0},
                      Proba{"Lost",
                            [](Tterm_plat& t) {
                              // Lost: the timeout text passes through niepewny_wynik before it is
                              // shown.
                              t.pokaz_komunikat(t.niepewny_wynik(QStringLiteral("Upłynął czas oczekiwania!")));
                              return false;
                            },
                            1},
                      Proba{"BrokenOffAfterTheRequest",
                            [](Tterm_plat& t) -> bool {
                              // Broken off: the doubt is marked and the exchange throws. The test
                              // goes on past potwierdzClick, so the dialog handles the exception.
                              t.niepewny_wynik(QString());
                              throw std::runtime_error("przerwane");
                            },
                            1}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// The terminal approved but its confirmation cannot be written: only the attempt knows of
// the charge, so it stays, with the amount approved. The dialog counts it and sends the rest
// without asking about its own approval; the next dialog for the receipt asks before it
// sends anything.
TEST_F(PlatKarta, ApprovalWhoseConfirmationIsNotRecordedKeepsItsAttemptWithTheApprovedAmount) {
  platform::db::Variant w;
  // The trigger raises an exception on every insert into KARTA_POTW_ZAPL, so no confirmation can
  // be written.
  ASSERT_TRUE(wykonaj_sql(nullptr,
                          "create trigger AWARIA_POTWIERDZENIA for KARTA_POTW_ZAPL before insert as begin "
                          "exception BRAK_TOWARU 'awaria'; end",
                          "", {}, w))
      << ostatni_blad_sql().toStdString();
  // The first request is approved for 12,30 instead of 20,00, and later ones for the amount sent.
  // zapisz_potwierdzenie_przebiegu gets no result document.
  ScopedTerminalFlow zatwierdza(TProtokol::PAYTEL, [this](Tterm_plat& t, double& k) {
    wyslane.push_back(k);
    if (wyslane.size() == 1) k = 12.30;
    t.zapisz_potwierdzenie_przebiegu(true, nullptr, k);
    return true;
  });
  // Attempts as kind, id and amount, in ID order, joined by |.
  const auto proby = [] {
    return zwroc_sql("select list(RODZAJ || ID_POW || ' ' || cast(KWOTA as numeric(18, 2)), '|') from (select * from "
                     "KARTA_PROBY order by ID)",
                     "", {})
        .toString();
  };
  d->platnosc_karta = 5000;
  d->show();
  d->kwota->setText("20,00");
  d->potwierdzClick();
  // The operator is told the approved amount and asked to note it. The 12,30 counts as paid though
  // no confirmation row exists, and the attempt holds 12,30, not the 20,00 sent.
  EXPECT_EQ(questions.texts(), QStringList{"Terminal przyjął płatność kartą 12,30 zł, ale jej potwierdzenia nie udało się "
                                           "zapisać w bazie danych. Zanotuj tę płatność."});
  EXPECT_EQ(d->zaplacono->text(), "Zapłacono: 12,30 zł");
  EXPECT_EQ(zwroc_sql("select count(*) from KARTA_POTW_ZAPL", "", {}).toInt(), 0);
  EXPECT_EQ(proby(), "P77 12.30");

  ASSERT_EQ(d->kwota->text(), "37,70");
  // The rest, 50,00 - 12,30 = 37,70, goes out with no question about the kept attempt. It too is
  // approved without a record, so a second attempt stays, and 1230 + 3770 = 5000 is paid.
  d->potwierdzClick();
  EXPECT_EQ(wyslane, (std::vector<double>{20.0, 37.70}));
  ASSERT_EQ(questions.texts().size(), 2);
  EXPECT_TRUE(questions.texts()[1].startsWith("Terminal przyjął płatność kartą 37,70 zł")) << questions.texts()[1].toStdString();
  EXPECT_EQ(proby(), "P77 12.30|P77 37.70");
  EXPECT_EQ(d->platnosc_zaplacono, 5000);

  Tplat_karta znowu;
  znowu.oper.id = 3;
  znowu.typ_platnosci = QLatin1Char('P');
  znowu.id_platnosci = 77;
  znowu.platnosc_karta = 5000;
  znowu.show();
  // The next dialog for P 77 asks about the kept attempts first. Answered no, it sends nothing.
  questions.answer(false);
  znowu.kwota->setText("20,00");
  znowu.potwierdzClick();
  ASSERT_EQ(questions.texts().size(), 3);
  EXPECT_TRUE(questions.texts()[2].startsWith("Poprzednie próby płatności kartą za ten rachunek mogły obciążyć kartę (kwota "
                                              "12,30 zł"))
      << questions.texts()[2].toStdString();
  EXPECT_EQ(wyslane.size(), 2u);
  znowu.wrocClick();
}

// ---- the dialog over the PAYTEL simulator: what the terminal answered is what is counted

namespace {

// The key given to the simulator and, in upper-case hex, to the workstation's setting.
const QByteArray kKluczPaytel = QByteArray::fromHex("2B7E151628AED2A6ABF7158809CF4F3C");

class PlatKartaPaytel : public PlatKarta {
 protected:
  // The settings this fixture and the terminal flow write, put back at the end.
  const std::pair<const char*, const char*> kUstawienia[4] = {{"TerminalePlatnicze", "PayTel_PT000123"},
                                                              {"TerminalePlatnicze", "PayTelToken"},
                                                              {"Program", "TerminalKartPlatniczychIP"},
                                                              {"Program", "TerminalKartPlatniczychPORT"}};
  // The four settings in kUstawienia are read into poprzednie here and written back in TearDown by
  // the same index.
  void SetUp() override {
    PlatKarta::SetUp();
    for (const auto& [sekcja, nazwa] : kUstawienia) poprzednie << odczytaj_rej_string(kKlucz, sekcja, nazwa, QString());
    // The address and port lead to this simulator.
    terminal.setKey(kKluczPaytel);
    zapisz_rej_string(kKlucz, "TerminalePlatnicze", "PayTel_PT000123", QString::fromLatin1(kKluczPaytel.toHex().toUpper()));
    zapisz_rej_string(kKlucz, "Program", "TerminalKartPlatniczychIP", "127.0.0.1");
    zapisz_rej_integer(kKlucz, "Program", "TerminalKartPlatniczychPORT", terminal.port());
  }
  // Shown without exec, as above; true when the dialog closed by itself after Realizuj.
  bool realizuj(const char* kwota) {
    if (!d->isVisible()) d->show();
    d->kwota->setText(QString::fromLatin1(kwota));
    d->potwierdzClick();
    // Waits until the simulator's connection has closed, then lets queued events run before
    // visibility is checked.
    EXPECT_TRUE(terminal.waitClosed());
    QCoreApplication::processEvents();
    return !d->isVisible();
  }
  void TearDown() override {
    // Settings go back before the base fixture detaches the database.
    for (int i = 0; i < 4; ++i) zapisz_rej_string(kKlucz, kUstawienia[i].first, kUstawienia[i].second, poprzednie[i]);
    PlatKarta::TearDown();
  }
  // Confirmation rows as status and amount, in ID order. With no rows the text is empty, and that
  // becomes an empty list rather than a list holding one empty item.
  QStringList wiersze() {
    const QString w = zwroc_sql("select list(STATUS || ' ' || cast(KWOTA as numeric(18, 2)), '|') from (select * from "
                                "KARTA_POTW_ZAPL order by ID)",
                                "", {})
                          .toString();
    return w.isEmpty() ? QStringList() : w.split('|');
  }

  sim::PaytelTerminal terminal{0.05};
  QStringList poprzednie;
};

struct Autoryzacja {
  const char* nazwa;
  qint64 karta, gotowka;  // the split the dialog opens with
  const char* wyslana;    // typed into the amount
  const char* autoryzowana;  // S2 field 7
  const char* komunikat;
  const char* zaplacono;     // the label after the answer
  int wynik;                 // after "Pomiń płatność"
  qint64 karta_po, gotowka_po;
  const char* wiersz;        // the confirmation row
};
void PrintTo(const Autoryzacja& a, std::ostream* os) { *os << a.nazwa; }

class PlatKartaAutoryzacja : public PlatKartaPaytel, public ::testing::WithParamInterface<Autoryzacja> {};

// Never closed by itself on an answer other than the amount asked; the operator is told
// both amounts, and the row keeps the terminal's own.
TEST_P(PlatKartaAutoryzacja, TheTerminalsAnswerIsToldAndCountedAsGiven) {
  // The simulator's S2 reply carries the given amount in grosze. After one message, Pomiń ends the
  // dialog, and its result and split are checked.
  const Autoryzacja& a = GetParam();
  sim::PaytelTerminal::Behaviour b;
  b.authorised = QString::fromLatin1(a.autoryzowana);
  terminal.setBehaviour(b);
  d->platnosc_karta = a.karta;
  d->platnosc_gotowka = a.gotowka;
  EXPECT_FALSE(realizuj(a.wyslana));
  EXPECT_EQ(questions.texts(), QStringList{QString::fromUtf8(a.komunikat)});
  EXPECT_EQ(d->zaplacono->text(), QString::fromUtf8(a.zaplacono));
  EXPECT_EQ(wiersze(), QStringList{QString::fromLatin1(a.wiersz)});
  d->pominClick();
  EXPECT_EQ(d->result(), a.wynik);
  EXPECT_EQ(d->platnosc_karta, a.karta_po);
  EXPECT_EQ(d->platnosc_gotowka, a.gotowka_po);
}

// MoreThanAskedWithinTheBill: 40,00 taken on a 50,00 bill leaves 10,00 in cash. MoreThanTheBill:
// 92,50 on a 46,25 bill is stored as T, yet Pomiń ends with 2 and the split is unchanged. A
// negative or zero amount is stored as N and counts nothing.
INSTANTIATE_TEST_SUITE_P(
    Odpowiedzi, PlatKartaAutoryzacja,
    ::testing::Values(
        // The surplus comes off the cash part: the card part is what was taken.
        Autoryzacja{"MoreThanAskedWithinTheBill", 3000, 2000, "30,00", "4000",
                    "Terminal autoryzował kwotę 40,00 zł, a wysłano 30,00 zł.\r\nZapłacono kartą 40,00 zł; do zapłaty "
                    "kartą pozostało 0,00 zł, gotówką 10,00 zł.",
                    "Zapłacono: 40,00 zł", 1, 4000, 1000, "T 40.00"},
        // More than the whole bill cannot be booked on it: the dialog never confirms.
        Autoryzacja{"MoreThanTheBill", 4625, 0, "46,25", "9250",
                    "Terminal autoryzował kwotę 92,50 zł, a wysłano 46,25 zł.\r\nTo więcej niż wynosi rachunek "
                    "(46,25 zł): sprzedaż nie zostanie zapisana. Sprawdź wydruk terminala i zwróć nadwyżkę klientowi.",
                    "Zapłacono: 92,50 zł", 2, 4625, 0, "T 92.50"},
        Autoryzacja{"Negative", 4625, 0, "46,25", "-2000",
                    "Płatność nieudana!\r\nTerminal zwrócił kwotę autoryzacji -20,00 zł. To nie jest płatność - nic nie "
                    "zostało zaliczone.",
                    "Zapłacono: 0,00 zł", 1, 4625, 0, "N -20.00"},
        Autoryzacja{"Zero", 4625, 0, "46,25", "0",
                    "Płatność nieudana!\r\nTerminal zwrócił kwotę autoryzacji 0,00 zł. To nie jest płatność - nic nie "
                    "zostało zaliczone.",
                    "Zapłacono: 0,00 zł", 1, 4625, 0, "N 0.00"}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// After a refused negative answer the terminal still may be asked only for the card rest.
TEST_F(PlatKartaPaytel, ANegativeAnswerLeavesTheRestAsItWas) {
  sim::PaytelTerminal::Behaviour b;
  b.authorised = "-2000";
  terminal.setBehaviour(b);
  d->platnosc_karta = 4625;
  // -20,00 is not counted. The offer stays 46,25, and 4626 grosze is still above the rest.
  EXPECT_FALSE(realizuj("46,25"));
  EXPECT_EQ(d->kwota->text(), "46,25");
  EXPECT_FALSE(d->kwota_dozwolona(4626));
  d->wrocClick();
}

// The result never came back: the operator is warned, and sending again needs their word;
// given, the earlier attempt is settled and only the new one stays in doubt.
TEST_F(PlatKartaPaytel, AfterALostResultSendingAgainAsksFirst) {
  sim::PaytelTerminal::Behaviour b;
  // The simulator stops answering once it receives S1, so the result is lost.
  b.muteAfter = "S1";
  terminal.setBehaviour(b);
  d->platnosc_karta = 4625;
  EXPECT_FALSE(realizuj("46,25"));
  ASSERT_EQ(questions.texts().size(), 1);
  EXPECT_EQ(questions.texts()[0], "Upłynął czas oczekiwania!\r\nUwaga: karta mogła zostać obciążona. Przed ponowną próbą "
                                  "sprawdź wydruk terminala.");
  // Answered no, the next confirm asks about the earlier attempt and sends nothing, so S1 is heard
  // only once.
  questions.answer(false);
  d->kwota->setText("46,25");
  d->potwierdzClick();
  ASSERT_EQ(questions.texts().size(), 2);
  EXPECT_TRUE(questions.texts()[1].startsWith("Poprzednia próba płatności kartą za ten rachunek mogła obciążyć kartę (kwota "
                                              "46,25 zł"))
      << questions.texts()[1].toStdString();
  EXPECT_EQ(terminal.codes().count("S1"), 1);
  const QString pierwsza = zwroc_sql("select ID from KARTA_PROBY", "", {}).toString();

  // Answered yes, the request goes out again and is lost again, giving a fourth text. The earlier
  // attempt is removed, and the new one takes the next ID, leaving one attempt.
  questions.answer(true);
  EXPECT_FALSE(realizuj("46,25"));
  EXPECT_EQ(questions.texts().size(), 4);
  EXPECT_EQ(terminal.codes().count("S1"), 2);
  EXPECT_EQ(zwroc_sql("select count(*) || ' ' || max(ID) from KARTA_PROBY", "", {}).toString(),
            QStringLiteral("1 %1").arg(pierwsza.toInt() + 1));
  d->wrocClick();
  EXPECT_EQ(d->result(), 2);
}

// The operator's word that a lost result charged nothing is journalled in the commit that
// settles the attempt: a journal that cannot be written leaves the doubt on record and sends
// nothing; written, the attempt goes with it.
TEST_F(PlatKartaPaytel, SettlingALostResultGoesOnRecordWithItsJournalRowOrNotAtAll) {
  sim::PaytelTerminal::Behaviour b;
  b.muteAfter = "S1";
  terminal.setBehaviour(b);
  d->platnosc_karta = 4625;
  EXPECT_FALSE(realizuj("46,25"));
  const QString pierwsza = zwroc_sql("select ID from KARTA_PROBY", "", {}).toString();
  platform::db::Variant w;
  // The trigger fails only journal rows starting with Niepewna, so the commit that would settle
  // the attempt fails.
  ASSERT_TRUE(wykonaj_sql(nullptr,
                          "create trigger AWARIA_DZIENNIKA for HISTORIA before insert as begin "
                          "if (NEW.CO_ZROBIONO starting with 'Niepewna') then exception BRAK_TOWARU 'awaria'; end",
                          "", {}, w))
      << ostatni_blad_sql().toStdString();
  // Yes to sending again, but the journal row cannot be written. The operator is told nothing was
  // sent, the first attempt stays, and there is no journal row.
  questions.answer(true);
  d->kwota->setText("46,25");
  d->potwierdzClick();
  ASSERT_EQ(questions.texts().size(), 3);
  EXPECT_EQ(questions.texts()[2], "Nie udało się zapisać odpowiedzi w bazie danych. Płatność nie została wysłana.");
  EXPECT_EQ(terminal.codes().count("S1"), 1);
  EXPECT_EQ(zwroc_sql("select list(ID) from KARTA_PROBY", "", {}).toString(), pierwsza);
  EXPECT_EQ(zwroc_sql("select count(*) from HISTORIA where CO_ZROBIONO starting with 'Niepewna'", "", {}).toInt(), 0);

  // With the trigger gone, the same answer sends S1, removes the first attempt, and leaves one
  // journal row naming 46,25.
  ASSERT_TRUE(wykonaj_sql(nullptr, "drop trigger AWARIA_DZIENNIKA", "", {}, w)) << ostatni_blad_sql().toStdString();
  questions.answer(true);
  EXPECT_FALSE(realizuj("46,25"));
  EXPECT_EQ(terminal.codes().count("S1"), 2);
  EXPECT_EQ(zwroc_sql("select count(*) from KARTA_PROBY where ID = " + pierwsza, "", {}).toInt(), 0);
  EXPECT_EQ(zwroc_sql("select count(*) from HISTORIA where CO_ZROBIONO starting with 'Niepewna płatność kartą 46,25'", "", {})
                .toInt(),
            1);
  d->wrocClick();
}

// ---- a request whose answer was lost outlives its dialog, on every protocol

struct Niepewna {
  const char* nazwa;
  // Value written as TerminalKartPlatniczychProtokol.
  const char* protokol;
};
void PrintTo(const Niepewna& n, std::ostream* os) { *os << n.nazwa; }

class PlatKartaNiepewna : public PlatKarta, public ::testing::WithParamInterface<Niepewna> {
 protected:
  void SetUp() override {
    PlatKarta::SetUp();
    for (const char* nazwa : {"TerminalKartPlatniczychProtokol", "TerminalKartPlatniczychIP", "TerminalKartPlatniczychPORT",
                              "TerminalKartPlatniczychDane"})
      poprzednie << odczytaj_rej_string(kKlucz, "Program", nazwa, QString());
    // The PAYTEL key setting is saved too, since the PAYTEL branch overwrites it.
    poprzedni_klucz = odczytaj_rej_string(kKlucz, "TerminalePlatnicze", "PayTel_PT000123", QString());
    const QString p = QString::fromLatin1(GetParam().protokol);
    zapisz_rej_string(kKlucz, "Program", "TerminalKartPlatniczychProtokol", p);
    zapisz_rej_string(kKlucz, "Program", "TerminalKartPlatniczychIP", "127.0.0.1");
    // Each terminal falls silent once the payment request has reached it.
    if (p == "POLCARD") {
      zapisz_rej_integer(kKlucz, "Program", "TerminalKartPlatniczychPORT", polcard.port());
      sim::PolcardTerminal::Script s;
      // The POLCARD script opens, expects a payment of 4625 grosze, then closes.
      s.opening().expectPayment(4625).close();
      polcard.play(s);
    } else if (p == "PAYTEL") {
      paytel.setKey(kKlucz16);
      zapisz_rej_string(kKlucz, "TerminalePlatnicze", "PayTel_PT000123", QString::fromLatin1(kKlucz16.toHex().toUpper()));
      zapisz_rej_integer(kKlucz, "Program", "TerminalKartPlatniczychPORT", paytel.port());
      sim::PaytelTerminal::Behaviour b;
      b.muteAfter = "S1";
      paytel.setBehaviour(b);
    } else {
      // PEP replaces the local address written above with the simulator's own, and it needs the
      // terminal data setting.
      zapisz_rej_string(kKlucz, "Program", "TerminalKartPlatniczychIP", pep.address());
      zapisz_rej_integer(kKlucz, "Program", "TerminalKartPlatniczychPORT", pep.port());
      zapisz_rej_string(kKlucz, "Program", "TerminalKartPlatniczychDane", "TERM0001");
      sim::PepTerminal::Script s;
      // The PEP script expects two messages, then stays silent.
      s.expect("UP00101").expect("UP00190").silence();
      pep.play(s);
    }
  }
  void TearDown() override {
    const char* nazwy[] = {"TerminalKartPlatniczychProtokol", "TerminalKartPlatniczychIP", "TerminalKartPlatniczychPORT",
                           "TerminalKartPlatniczychDane"};
    // Settings are restored by the same index they were saved under, before the database is
    // detached.
    for (int i = 0; i < 4; ++i) zapisz_rej_string(kKlucz, "Program", nazwy[i], poprzednie[i]);
    zapisz_rej_string(kKlucz, "TerminalePlatnicze", "PayTel_PT000123", poprzedni_klucz);
    PlatKarta::TearDown();
  }
  // The payment requests the terminal heard.
  int zadania() const {
    // Each simulator is asked in its own way how many payment requests it heard.
    const QString p = QString::fromLatin1(GetParam().protokol);
    if (p == "POLCARD") return int(polcard.heard().filter("|2811011|").size());
    if (p == "PAYTEL") return int(paytel.codes().count("S1"));
    return int(pep.heard().filter("UP00101").size());
  }
  // Shows the dialog, types 46,25, and confirms, without exec.
  void realizuj(Tplat_karta& okno) {
    okno.show();
    okno.kwota->setText("46,25");
    okno.potwierdzClick();
  }

  // Key for the PAYTEL branch, given to the simulator and to the workstation's setting.
  const QByteArray kKlucz16 = QByteArray::fromHex("2B7E151628AED2A6ABF7158809CF4F3C");
  sim::PolcardTerminal polcard{0.05};
  sim::PaytelTerminal paytel{0.05};
  sim::PepTerminal pep{0.05};
  QStringList poprzednie;
  QString poprzedni_klucz;
};

// The first dialog loses the result and is left with Wróć; a dialog opened again for the
// same receipt (as after a restart, or on another workstation) asks first and, told no,
// sends nothing.
TEST_P(PlatKartaNiepewna, ALostResultAsksFirstInTheNextDialog) {
  // The first dialog loses the result: one warning, then it is closed with Wróć and destroyed. The
  // simulator still heard one request, and the attempt stays.
  d->platnosc_karta = 4625;
  realizuj(*d);
  ASSERT_EQ(questions.texts().size(), 1);
  EXPECT_TRUE(questions.texts()[0].endsWith("Uwaga: karta mogła zostać obciążona. Przed ponowną próbą sprawdź wydruk "
                                            "terminala."))
      << questions.texts()[0].toStdString();
  d->wrocClick();
  EXPECT_EQ(d->result(), 2);
  d.reset();
  EXPECT_EQ(zadania(), 1);
  const QString terminal = zwroc_sql("select TERMINAL from KARTA_PROBY", "", {}).toString();
  // The attempt names the terminal, starting with the protocol and a space. That text and the
  // attempt's time go into the next question.
  EXPECT_TRUE(terminal.startsWith(QString::fromLatin1(GetParam().protokol) + " ")) << terminal.toStdString();
  EXPECT_EQ(zwroc_sql("select RODZAJ || ID_POW || ' ' || cast(KWOTA as numeric(18, 2)) || ' ' || OPERATOR from KARTA_PROBY",
                      "", {})
                .toString(),
            "P77 46.25 3");
  const QDateTime kiedy = zwroc_sql("select DATA from KARTA_PROBY", "", {}).toDateTime();
  // Nothing of the doubt reads as a payment to the programs that sum the confirmations.
  EXPECT_EQ(zwroc_sql("select count(*) from KARTA_POTW_ZAPL where STATUS = 'T'", "", {}).toInt(), 0);

  Tplat_karta znowu;
  znowu.oper.id = 3;
  znowu.typ_platnosci = QLatin1Char('P');
  znowu.id_platnosci = 77;
  znowu.platnosc_karta = 4625;
  // The next dialog asks first, naming the amount, terminal and time. Told no, it sends no
  // request, and one attempt remains.
  questions.answer(false);
  realizuj(znowu);
  ASSERT_EQ(questions.texts().size(), 2);
  EXPECT_EQ(questions.texts()[1], "Poprzednia próba płatności kartą za ten rachunek mogła obciążyć kartę (kwota 46,25 zł, "
                                  "terminal " + terminal + ", " + kiedy.toString("dd.MM.yyyy HH:mm") +
                                      "). Sprawdź wydruk terminala.\r\nCzy karta nie została obciążona i wysłać płatność "
                                      "ponownie?");
  EXPECT_EQ(zadania(), 1);
  EXPECT_EQ(zwroc_sql("select count(*) from KARTA_PROBY", "", {}).toInt(), 1);
  znowu.wrocClick();
}

INSTANTIATE_TEST_SUITE_P(Protokoly, PlatKartaNiepewna,
                         ::testing::Values(Niepewna{"Polcard", "POLCARD"}, Niepewna{"Paytel", "PAYTEL"},
                                           Niepewna{"Pep", "PEP"}),
                         [](const auto& info) { return std::string(info.param.nazwa); });


// A terminal that reports progress on and on holds the payment only until the program is
// asked to stop: the wait then ends as silence does, with the warning, and the attempt stays.
class PlatKartaZatrzymanie : public PlatKarta {
 protected:
  void SetUp() override {
    PlatKarta::SetUp();
    for (const char* nazwa : {"TerminalKartPlatniczychProtokol", "TerminalKartPlatniczychIP", "TerminalKartPlatniczychPORT"})
      poprzednie << odczytaj_rej_string(kKlucz, "Program", nazwa, QString());
    zapisz_rej_string(kKlucz, "Program", "TerminalKartPlatniczychProtokol", "POLCARD");
    zapisz_rej_string(kKlucz, "Program", "TerminalKartPlatniczychIP", "127.0.0.1");
    zapisz_rej_integer(kKlucz, "Program", "TerminalKartPlatniczychPORT", polcard.port());
    sim::PolcardTerminal::Script s;
    s.opening().expectAnyPayment();
    // After the payment request, the script sends a progress report 100 times with a delay of
    // 10000 after each, so no result ever comes.
    for (int i = 0; i < 100; ++i) s.send(sim::PolcardTerminal::waitTime("15")).delay(10000);
    polcard.play(s);
  }
  void TearDown() override {
    // The stop flag is cleared first, so it cannot reach later tests.
    ustaw_aplikacja_konczy(false);
    const char* nazwy[] = {"TerminalKartPlatniczychProtokol", "TerminalKartPlatniczychIP", "TerminalKartPlatniczychPORT"};
    for (int i = 0; i < 3; ++i) zapisz_rej_string(kKlucz, "Program", nazwy[i], poprzednie[i]);
    PlatKarta::TearDown();
  }

  sim::PolcardTerminal polcard{0.05};
  QStringList poprzednie;
};

TEST_F(PlatKartaZatrzymanie, AStopRequestEndsTheWaitWithTheWarningAndKeepsTheAttempt) {
  d->platnosc_karta = 4625;
  d->show();
  d->kwota->setText("46,25");
  // The stop comes once the terminal has reported its progress a few times.
  QTimer::singleShot(static_cast<int>(Tterm_plat::czas(30).count()), [] { ustaw_aplikacja_konczy(true); });
  QElapsedTimer trwala;
  trwala.start();
  // potwierdzClick returns only once the wait has ended.
  d->potwierdzClick();
  // Well before the operation's own bound: the stop ended it.
  EXPECT_LT(trwala.elapsed(), Tterm_plat::czas(Tterm_plat::kNajdluzszaOperacja).count());
  // The payment request reached the simulator at least once.
  EXPECT_GE(polcard.heard().filter("|2811011|").size(), 1);
  ASSERT_EQ(questions.texts().size(), 1);
  EXPECT_TRUE(questions.texts()[0].startsWith("Upłynął czas oczekiwania!")) << questions.texts()[0].toStdString();
  EXPECT_TRUE(questions.texts()[0].contains("karta mogła zostać obciążona")) << questions.texts()[0].toStdString();
  // The attempt stays, and nothing counts as paid.
  EXPECT_EQ(zwroc_sql("select count(*) from KARTA_PROBY", "", {}).toInt(), 1);
  EXPECT_EQ(zwroc_sql("select count(*) from KARTA_POTW_ZAPL where STATUS = 'T'", "", {}).toInt(), 0);
  ustaw_aplikacja_konczy(false);
  d->wrocClick();
}

}  // namespace
