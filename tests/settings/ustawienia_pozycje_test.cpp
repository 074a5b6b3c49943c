/*
 * Tests the category dialog Tust_poz and the table dialog Tust_sto, which both edit the file named
 * by plik_kategorii_i_stolikow(). Each test writes a known file, queues ModalDriver steps that the
 * dialog's exec() then plays, and compares the file's bytes afterwards with what the edits should
 * leave. Plik routes every Questions prompt into pytania_, so messages are recorded instead of
 * shown and can be checked. Stoliki adds a shared database with an unpaid basket row on table 5,
 * so clearing that table's name must be refused.
 */
#include "settings/ustawienia_pozycje.h"
#include "settings/ustawienia_stoliki.h"

#include "common/data/bazy_operacje.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Cp1250.h"
#include "platform/db/Transaction.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

using platform::ui::ModalDriver;

namespace {

// A file as another program and older versions left it: letters of different case,
// comments, sections this dialog does not know, tables of other rooms, CRLF endings.
const char* const kPlik =
    "; kategorie stanowiska\r\n"
    "[Kategoria1]\r\n"
    "NAZWA = Kawa\r\n"
    "Pxd=1\r\n"
    "kolor=clRed\r\n"
    "\r\n"
    "[KATEGORIA2]\r\n"
    "Nazwa=Zupy i dania\r\n"
    "pxd=q\r\n"
    "[INNE]\r\n"
    "Klucz=Wartość ąę\r\n"
    "[stolik5]\r\n"
    "Nazwa=Piąty\r\n"
    "[STOLIK6]\r\n"
    "nazwa=Szósty stolik\r\n"
    "[STOLIK50]\r\n"
    "nazwa=Taras\r\n";

enum class Kodowanie { Cp1250, Utf8, Utf8Bom };

// Builds the bytes of the file as it would sit on disk in encoding k. Cp1250 yields an empty array
// when a character has no CP1250 code, so a comparison against it fails openly instead of
// throwing.
QByteArray zakoduj(const QString& tekst, Kodowanie k) {
  switch (k) {
    case Kodowanie::Cp1250: return platform::cp1250::encode(tekst).value_or(QByteArray());
    case Kodowanie::Utf8: return tekst.toUtf8();
    // The three bytes EF BB BF are the UTF-8 byte order mark, which the dialog must carry through
    // to the file it writes.
    case Kodowanie::Utf8Bom: return QByteArray("\xEF\xBB\xBF") + tekst.toUtf8();
  }
  // Reached only by a value outside the enum; it gives every path a return.
  return {};
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return void and cannot be used in a
// function that returns a value. A file that fails to open reads as an empty array.
QByteArray czytaj(const QString& plik) {
  QFile f(plik);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

// Truncate makes the new bytes the whole file, with no tail left over from a longer earlier run. A
// failed ASSERT here leaves only this helper, not the calling test.
void zapisz(const QString& plik, const QByteArray& bajty) {
  QFile f(plik);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bajty);
}

class Plik : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sets the global katalog_danych and creates that folder before any test writes or reads
    // plik().
    katalog_danych = testenv::root() + QStringLiteral("/dane/");
    QDir().mkpath(katalog_danych);
  }
  QString plik() const { return plik_kategorii_i_stolikow(); }

  platform::ui::ScriptedQuestions pytania_;
  // Declared after pytania_, so it is built after it and destroyed before it. It sends dialog
  // prompts to pytania_ for as long as the fixture lives.
  platform::ui::ScopedSeam<platform::ui::Questions> seam_{pytania_};
};

struct KodowaniePrzypadek {
  const char* nazwa;
  Kodowanie kodowanie;
};
// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const KodowaniePrzypadek& p, std::ostream* os) { *os << p.nazwa; }

class KategorieWPliku : public Plik, public ::testing::WithParamInterface<KodowaniePrzypadek> {};

// Only the edited lines change; the rest of the file, its encoding and endings stay byte for byte.
TEST_P(KategorieWPliku, ConfirmChangesOnlyTheEditedLines) {
  const Kodowanie k = GetParam().kodowanie;
  // The same text from kPlik is written in each encoding, so one expected text serves all three
  // cases.
  zapisz(plik(), zakoduj(QString::fromUtf8(kPlik), k));
  ModalDriver d;
  // The run step checks what the dialog loaded, then changes two codes before setText and the
  // confirming click.
  d.expect("Tust_poz")
      .run([](QWidget* w) {
        auto* o = qobject_cast<Tust_poz*>(w);
        EXPECT_EQ(o->o[0]->text(), "Kawa");
        EXPECT_EQ(o->s[0]->currentText(), "1");
        // Longer than a caption may be typed, and shown whole.
        EXPECT_EQ(o->o[1]->text(), "Zupy i dania");
        // Absent keys show as the main window reads them: empty.
        EXPECT_EQ(o->o[11]->text(), "");
        EXPECT_EQ(o->s[11]->currentText(), "");
        o->s[1]->setCurrentText("");
        o->s[2]->setCurrentText("Q");
      })
      .setText("o1", "Żółta kawa")
      .click("Image1");
  Tust_poz w;
  EXPECT_EQ(w.exec(), platform::ui::TouchDialog::Confirmed);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  QString oczekiwany = QString::fromUtf8(kPlik);
  // The edited key keeps its spelling "NAZWA" but loses the spaces around "=". Every other line
  // stays byte for byte.
  oczekiwany.replace("NAZWA = Kawa", "NAZWA=Żółta kawa");
  // Clearing a code keeps the key and empties its value, so "pxd=q" becomes "pxd=".
  oczekiwany.replace("pxd=q\r\n", "pxd=\r\n");
  // A code set for a category that has no section adds a new upper-case section at the end, after
  // a blank line and with the file's own CRLF endings.
  oczekiwany += "\r\n[KATEGORIA3]\r\npxd=Q\r\n";
  EXPECT_EQ(czytaj(plik()), zakoduj(oczekiwany, k)) << czytaj(plik()).toStdString();
  // A successful save asks nothing.
  EXPECT_TRUE(pytania_.asked().empty());
}

// The name lambda gives each encoding its own readable test name.
INSTANTIATE_TEST_SUITE_P(Kodowania, KategorieWPliku,
                         ::testing::Values(KodowaniePrzypadek{"Cp1250", Kodowanie::Cp1250},
                                           KodowaniePrzypadek{"Utf8", Kodowanie::Utf8},
                                           KodowaniePrzypadek{"Utf8WithBom", Kodowanie::Utf8Bom}),
                         [](const auto& info) { return std::string(info.param.nazwa); });

// Unchanged and confirmed, or edited and cancelled: the file is as it was, names longer
// than may be typed included.
TEST_F(Plik, ConfirmingUnchangedOrCancellingLeavesTheFileAsItWas) {
  const QByteArray bajty = zakoduj(QString::fromUtf8(kPlik), Kodowanie::Cp1250);
  zapisz(plik(), bajty);
  // Four runs: each dialog once confirmed untouched and once edited then cancelled with Image2.
  // All four must leave the same bytes.
  for (const char* okno : {"Tust_poz", "Tust_sto"}) {
    for (bool zatwierdz : {true, false}) {
      ModalDriver d;
      d.expect(okno);
      if (zatwierdz) d.click("Image1");
      else d.setText("o2", "Zmienione").setText("o12", "Nowy").click("Image2");
      // okno is a const char*; comparing it with QLatin1String compares text, not pointers.
      if (okno == QLatin1String("Tust_poz")) {
        Tust_poz w;
        w.exec();
      } else {
        Tust_sto w;
        w.exec();
      }
      EXPECT_TRUE(d.finished()) << d.report().toStdString();
      EXPECT_EQ(czytaj(plik()), bajty) << okno << " " << zatwierdz;
    }
  }
}

TEST_F(Plik, AFileThatCannotBeWrittenIsReportedAndTheDialogStaysOpen) {
  // A CP1250 file cannot hold the letter typed.
  zapisz(plik(), "[KATEGORIA1]\nNazwa=Mro\xbfona\n");
  ModalDriver d;
  // Confirming fails, the dialog is checked to still be visible, and Image2 then closes it as
  // cancelled.
  d.expect("Tust_poz").setText("o1", "Чай").click("Image1").run([](QWidget* w) { EXPECT_TRUE(w->isVisible()); }).click("Image2");
  Tust_poz w;
  EXPECT_EQ(w.exec(), platform::ui::TouchDialog::Cancelled);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  // The failed write reports exactly one question, and the file keeps its earlier bytes.
  ASSERT_EQ(pytania_.asked().size(), 1u);
  EXPECT_TRUE(pytania_.asked()[0].text.startsWith("Nie można zapisać pliku")) << pytania_.texts().join('|').toStdString();
  EXPECT_EQ(czytaj(plik()), "[KATEGORIA1]\nNazwa=Mro\xbfona\n");
}

TEST(KodyKategorii, OnePerGridPositionAfterAnEmptyEntry) {
  const QStringList k = kody_kategorii_do_wyboru();
  // 50 entries: the empty one first, then one code for each of 49 grid positions. Index 8 is "q",
  // index 29 is "Q", and the last is "M".
  ASSERT_EQ(k.size(), 50);
  EXPECT_EQ(k.mid(0, 9), (QStringList{"", "1", "2", "3", "4", "5", "6", "7", "q"}));
  EXPECT_EQ(k.mid(28, 3), (QStringList{"m", "Q", "W"}));
  EXPECT_EQ(k.last(), "M");
}

// The tables dialog over the test's own database, with a basket row on table 5.
class Stoliki : public Plik {
 protected:
  void SetUp() override {
    // Plik::SetUp runs first so the data folder exists before the file is written.
    Plik::SetUp();
    db_ = testenv::createSharedDatabase();
    ustaw_baze_glowna(db_.get());
    // Committed so that the dialog's own check sees table 5 as holding unpaid items.
    testenv::executeCommitted(*db_, "insert into PXD_KOSZYK (ID_SPRZEDAZY, STOLIK) values ('BAR1', 5)");
    zapisz(plik(), zakoduj(QString::fromUtf8(kPlik), Kodowanie::Cp1250));
  }
  // Clears the global main-database pointer before db_ is destroyed with the fixture, so nothing
  // is left pointing at a closed connection.
  void TearDown() override { ustaw_baze_glowna(nullptr); }

  std::unique_ptr<platform::db::Connection> db_;
};

struct CzyszczeniePrzypadek {
  const char* nazwa;
  const char* pole;
  const char* wpisz;
  bool pyta_baze;
  const char* komunikat;  // empty: none
  const char* zostaje;    // the field's text after leaving it
};
void PrintTo(const CzyszczeniePrzypadek& p, std::ostream* os) { *os << p.nazwa; }

class CzyszczenieStolika : public Stoliki, public ::testing::WithParamInterface<CzyszczeniePrzypadek> {};

TEST_P(CzyszczenieStolika, ClearingATableInUseIsRefused) {
  const CzyszczeniePrzypadek& p = GetParam();
  std::uint64_t zapytania = 0;
  ModalDriver d;
  // The steps clear the field, type p.wpisz, note the statement count, then type into o7 so the
  // field is left.
  d.expect("Tust_sto")
      .type(p.pole, "")
      .setText(p.pole, p.wpisz)
      .run([&zapytania](QWidget*) { zapytania = platform::db::statementsSent(); })
      .type("o7", "")
      .run([&](QWidget* w) {
        // Leaving the field queries the database only when the name goes from something to empty;
        // a rename or an already empty field sends no statements.
        EXPECT_EQ(platform::db::statementsSent() > zapytania, p.pyta_baze);
        EXPECT_EQ(qobject_cast<QLineEdit*>(ModalDriver::find(w, p.pole))->text(), QString::fromUtf8(p.zostaje));
      })
      .click("Image1");
  Tust_sto w;
  w.exec();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(pytania_.texts(), *p.komunikat ? QStringList{QString::fromUtf8(p.komunikat)} : QStringList{});
}

// Table 5 holds the basket row, so clearing it (blanks count as empty) is refused and the name
// comes back. Table 6 has no row, so its name clears after the check. o8 was empty before, so
// nothing is checked.
INSTANTIATE_TEST_SUITE_P(
    Przypadki, CzyszczenieStolika,
    ::testing::Values(
        CzyszczeniePrzypadek{"OccupiedTable", "o5", "", true, "Na stoliku znajdują się nieopłacone pozycje!", "Piąty"},
        CzyszczeniePrzypadek{"OccupiedTableBlanks", "o5", "   ", true, "Na stoliku znajdują się nieopłacone pozycje!", "Piąty"},
        CzyszczeniePrzypadek{"FreeTable", "o6", "", true, "", ""},
        CzyszczeniePrzypadek{"Renamed", "o5", "Loża", false, "", "Loża"},
        CzyszczeniePrzypadek{"EmptyBefore", "o8", "", false, "", ""}),
    [](const auto& info) { return std::string(info.param.nazwa); });

TEST_F(Stoliki, NamesOfOtherRoomsAreNeverTouched) {
  ModalDriver d;
  d.expect("Tust_sto")
      .run([](QWidget* w) {
        auto* s = qobject_cast<Tust_sto*>(w);
        EXPECT_EQ(s->o[4]->text(), "Piąty");
        // Names past those shown, such as STOLIK50 "Taras", stay in the file untouched.
        EXPECT_EQ(s->o[48]->text(), "");
      })
      .type("o6", "").setText("o6", "").type("o7", "")
      .setText("o49", "Ostatni")
      .click("Image1");
  Tust_sto w;
  EXPECT_EQ(w.exec(), platform::ui::TouchDialog::Confirmed);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  QString oczekiwany = QString::fromUtf8(kPlik);
  // The cleared name keeps its key spelling "nazwa" with an empty value, and STOLIK49 is added at
  // the end.
  oczekiwany.replace("nazwa=Szósty stolik", "nazwa=");
  oczekiwany += "\r\n[STOLIK49]\r\nnazwa=Ostatni\r\n";
  EXPECT_EQ(czytaj(plik()), zakoduj(oczekiwany, Kodowanie::Cp1250));
}

TEST_F(Stoliki, AFailedCheckKeepsTheName) {
  // With no main database the check cannot run. The name is kept and the operator is told why.
  ustaw_baze_glowna(nullptr);
  ModalDriver d;
  d.expect("Tust_sto").type("o5", "").setText("o5", "").type("o7", "").click("Image2");
  Tust_sto w;
  w.exec();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(w.o[4]->text(), "Piąty");
  EXPECT_EQ(pytania_.texts(), QStringList{"Nie można sprawdzić, czy na stoliku są nieopłacone pozycje!"});
}

}  // namespace
