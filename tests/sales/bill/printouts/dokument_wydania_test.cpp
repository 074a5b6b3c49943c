// The printout options dialog of a table, driven through its own buttons, and the
// patient-basket check.
#include "sales/bill/printouts/dokument_wydania.h"

#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/db/Transaction.h"
#include "platform/report/PrintBackend.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "platform/ui/Seam.h"
#include "sales/payment/rachunek_platnosci.h"
#include "tests/support/DemoDataModule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

using platform::ui::ModalDriver;

namespace {

// Settings root passed to every zapisz_rej_* and odczytaj_rej_* call in these tests; kProgram is
// the section that holds the dialog's three print flags.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
const QString kProgram = QStringLiteral("OstreliaPXD");

// The named controls shown, in a fixed order, with a "*" for a ticked one and "~" for a
// disabled one.
std::string widoczne(QWidget* okno) {
  // The names are walked in the literal order below, so each expected string in the tables is
  // compared as a whole, e.g. "pokoj drukuj podglad* model DrukStand DrukFisk* Edit1".
  QStringList l;
  for (const char* n : {"pokoj", "drukuj", "drukuj_nowe", "drukuj_wybrane", "drukuj_wszystkie", "podglad", "model",
                        "DrukStand", "DrukFisk", "DrukKopia", "PomSkladowe", "Edit1"}) {
    // A control that is not found or is hidden is left out entirely, so controls a mode does not
    // use vanish from the string instead of showing as disabled.
    QWidget* w = ModalDriver::find(okno, QString::fromLatin1(n));
    if (!w || w->isHidden()) continue;
    QString t = QString::fromLatin1(n);
    // Only checkable buttons can earn the "*", so a plain push button never shows it.
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable() && b->isChecked()) t += '*';
    // The "~" goes after any "*", so a ticked control that is also disabled would read "name*~".
    if (!w->isEnabled()) t += '~';
    l << t;
  }
  return l.join(' ').toStdString();
}

// Each test gets a fresh demo data module, company 1 and a recording print backend offering two
// printers, "biuro" listed first and flagged true and "kuchnia" flagged false.
class DokumentWydania : public ::testing::Test {
 protected:
  void SetUp() override {
    dm = testenv::openDemoDataModule();
    id_firmy = 1;
    backend = std::make_shared<platform::report::RecordingPrintBackend>();
    backend->printerList = {{"biuro", "Biuro", true}, {"kuchnia", "Kuchnia", false}};
    platform::report::setPrintBackend(backend);
  }
  void TearDown() override {
    // The patient chooser and identification hooks some tests install are cleared, so the next
    // test never inherits them; DM1 is set to null before dm is released.
    ustaw_wybor_kuracjusza(nullptr);
    ustaw_identyfikacje(nullptr);
    platform::report::setPrintBackend(nullptr);
    id_firmy = 0;
    DM1 = nullptr;
    dm.reset();
  }
  // Writes the fiscal printer kind; in the tables kind 3 leaves the fiscal option enabled and kind
  // 1 disables it.
  static void rodzaj_drukarki(int rodzaj) {
    zapisz_rej_integer(kKlucz, QStringLiteral("DrukarkaFiskalna"), QStringLiteral("RodzajDrukarki_1"), rodzaj);
  }
  // Reads with a default of false, so a flag that was never written reads as false.
  static bool flaga(const char* nazwa) { return odczytaj_rej_bool(kKlucz, kProgram, QString::fromLatin1(nazwa), false); }
  // A key that was never written reads as "-", which is how a missing value would show in the
  // joined expectation of the printer test.
  static QString drukarka(const char* sekcja, const char* nazwa) {
    return odczytaj_rej_string(kKlucz, QString::fromLatin1(sekcja), QString::fromLatin1(nazwa), QStringLiteral("-"));
  }
  // Each statement is committed at once, so the transactions the tests start later can see the
  // rows.
  void sql(const QString& tekst) { testenv::executeCommitted(dm->IBBaza, tekst); }

  // pytania records every question shown; seam routes questions to it for the fixture's life.
  // pytania is declared first, so it is built before the seam that refers to it and destroyed
  // after it.
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam{pytania};
  std::unique_ptr<TDM1> dm;
  std::shared_ptr<platform::report::RecordingPrintBackend> backend;
};

// One table row: jaki_wydruk is the mode (1 shows the kitchen label, 0 the issue document one),
// rodzaj the fiscal printer kind, the three bools the stored flags, nowe and wybrane whether new
// or ticked lines exist, przycisk the button clicked, wynik the exec result and pokazane the
// expected output of widoczne.
struct Przypadek {
  const char* nazwa;
  int jaki_wydruk;
  int rodzaj;  // fiscal printer kind
  bool fiskalny_dw, kopie_zam, pomijaj, nowe, wybrane;
  const char* przycisk;
  int wynik;
  const char* pokazane;
};

}  // namespace

TEST_F(DokumentWydania, ModesOfferTheirChoicesAndButtonsAsATable) {
  const Przypadek przypadki[] = {
      {"issue, kind 3 with the fiscal option kept", 0, 3, true, false, true, false, false, "drukuj", 1,
       "pokoj drukuj podglad* model DrukStand DrukFisk* Edit1"},
      {"issue, kind 3 without it", 0, 3, false, false, true, false, false, "drukuj", 1,
       "pokoj drukuj podglad* model DrukStand* DrukFisk PomSkladowe* Edit1"},
      {"issue, another kind disables the fiscal option", 0, 1, true, false, false, false, false, "Image2", 2,
       "pokoj drukuj podglad* model DrukStand* DrukFisk~ PomSkladowe Edit1"},
      {"kitchen, new and ticked lines", 1, 3, true, true, false, true, true, "drukuj_wybrane", 6,
       "drukuj_nowe drukuj_wybrane drukuj_wszystkie DrukKopia* PomSkladowe Edit1"},
      {"kitchen, new lines only", 1, 1, false, false, true, true, false, "drukuj_nowe", 1,
       "drukuj_nowe drukuj_wszystkie DrukKopia PomSkladowe* Edit1"},
      {"kitchen, nothing new or ticked", 1, 1, false, false, false, false, false, "drukuj_wszystkie", 12,
       "drukuj_wszystkie DrukKopia PomSkladowe Edit1"},
  };
  // The flags are written before the dialog is built, and the shown ticks follow them: with the
  // fiscal option kept DrukFisk is ticked, without it DrukStand is ticked instead.
  for (const Przypadek& p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    rodzaj_drukarki(p.rodzaj);
    zapisz_rej_bool(kKlucz, kProgram, QStringLiteral("DrukujFiskalnyDW"), p.fiskalny_dw);
    zapisz_rej_bool(kKlucz, kProgram, QStringLiteral("DrukujKopieZam"), p.kopie_zam);
    zapisz_rej_bool(kKlucz, kProgram, QStringLiteral("DrukujPomijajSkladowe"), p.pomijaj);
    Tdok_wyd d;
    d.jaki_wydruk = p.jaki_wydruk;
    d.sa_nowe = p.nowe;
    d.sa_wybrane = p.wybrane;
    // Set to 5 on purpose: every row expects -1 after exec, so the dialog resets the patient
    // whichever button closes it.
    d.id_kuracjusza = 5;
    std::string pokazane;
    ModalDriver m;
    // The driver waits for the window named "Tdok_wyd", takes a snapshot of its controls, then
    // clicks the row's button. The exec result is the one belonging to that button, e.g. "Image2"
    // gives 2, "drukuj_wybrane" gives 6 and "drukuj_wszystkie" gives 12.
    m.expect("Tdok_wyd").run([&](QWidget* w) { pokazane = widoczne(w); }).click(QString::fromLatin1(p.przycisk));
    EXPECT_EQ(d.exec(), p.wynik);
    // finished() is true only if every scripted step ran; report() tells which step did not.
    EXPECT_TRUE(m.finished()) << m.report().toStdString();
    EXPECT_EQ(pokazane, p.pokazane);
    EXPECT_EQ(d.id_kuracjusza, -1);
    EXPECT_EQ(d.Label1->text(), p.jaki_wydruk == 1 ? "Zamówienie na kuchnię:" : "Dokument wydania:");
    // Closing keeps the mode's own option and the components choice.
    EXPECT_EQ(flaga("DrukujPomijajSkladowe"), p.pomijaj);
    // Only the current mode's own flag is checked. In issue mode the stored fiscal flag survives
    // only with kind 3, so the third row, which stored true with kind 1, reads false after
    // closing.
    if (p.jaki_wydruk == 1)
      EXPECT_EQ(flaga("DrukujKopieZam"), p.kopie_zam);
    else
      EXPECT_EQ(flaga("DrukujFiskalnyDW"), p.fiskalny_dw && p.rodzaj == 3);
  }
}

TEST_F(DokumentWydania, EachPrintButtonStoresItsOwnPrinterChoiceAndCloseStoresNone) {
  struct Krok {
    int jaki_wydruk;
    const char* przycisk;
    const char* drukarka;
    int kopie, model;
    bool podglad;
    const char* sekcja;
    // Per step: the mode, the button clicked, the printer, copies, model and preview to set, the
    // settings section where they are stored, and the expected stored values.
    const char* zapisane;  // NazwaDrukarki;IloscKopi;Wydruk;Podglad after
  };
  // The steps share settings. The third step picks "biuro" with 7 copies and closes with "Image2",
  // yet the section still holds the first step's "kuchnia;3;1;1", so closing stores nothing.
  const Krok kroki[] = {
      {0, "drukuj", "kuchnia", 3, 1, true, "DrukarkaOstreliaPXD", "kuchnia;3;1;1"},
      {1, "drukuj_wszystkie", "biuro", 2, 0, true, "DrukarkaOstreliaPXDKuchnia", "biuro;2;0;0"},
      {0, "Image2", "biuro", 7, 0, false, "DrukarkaOstreliaPXD", "kuchnia;3;1;1"},
  };
  for (const Krok& k : kroki) {
    SCOPED_TRACE(k.przycisk);
    Tdok_wyd d;
    d.jaki_wydruk = k.jaki_wydruk;
    ModalDriver m;
    m.expect("Tdok_wyd")
        .run([&](QWidget*) {
          // These values are set after the dialog is shown and before Edit1 is typed into and the
          // button is clicked, so they are what the button stores.
          d.drukarka->setCurrentText(QString::fromLatin1(k.drukarka));
          d.kopi->setValue(k.kopie);
          d.model->setCurrentIndex(k.model);
          // The kitchen mode hides the preview box, so the second step never ticks it and stores
          // Podglad 0 even though the step asks for true.
          if (!d.podglad->isHidden()) d.podglad->setChecked(k.podglad);
        })
        .type("Edit1", QStringLiteral("Stolik 4"))
        .click(QString::fromLatin1(k.przycisk));
    d.exec();
    EXPECT_TRUE(m.finished()) << m.report().toStdString();
    // The typed description is still in Edit1 after the dialog closes.
    EXPECT_EQ(d.Edit1->text(), "Stolik 4");
    // The four stored values are joined with ';' in the order the comment on zapisane gives.
    const QString zapisane = QStringList{drukarka(k.sekcja, "NazwaDrukarki"), drukarka(k.sekcja, "IloscKopi"),
                                         drukarka(k.sekcja, "Wydruk"), drukarka(k.sekcja, "Podglad")}
                                 .join(';');
    EXPECT_EQ(zapisane.toStdString(), k.zapisane);
  }
  // The model is kept by the issue-document button only.
  EXPECT_EQ(odczytaj_rej_integer(kKlucz, QStringLiteral("Drukarka/OstreliaPXD"), QStringLiteral("Model"), -1), 1);
  // And shown again at the next opening.
  Tdok_wyd d;
  ModalDriver m;
  int model = -1, kopie = 0;
  QString nazwa;
  // The opening is only observed and then closed with "Image2", so this check itself stores
  // nothing.
  m.expect("Tdok_wyd").run([&](QWidget*) {
    model = d.model->currentIndex();
    kopie = d.kopi->value();
    nazwa = d.drukarka->currentText();
  }).click("Image2");
  d.exec();
  // All three values come from the first step: model 1, 3 copies and printer "kuchnia".
  EXPECT_EQ(model, 1);
  EXPECT_EQ(kopie, 3);
  EXPECT_EQ(nazwa, "kuchnia");
}

TEST_F(DokumentWydania, BasketCheckAsATable) {
  // Patient 201 has a limit of 100 and one basket line of 2 × 25 = 50, so it passes. Patient 204's
  // four lines at 25 come to 100, exactly its limit, and the table expects that to count as
  // exceeded.
  sql("insert into KURACJUSZE (ID, NAZWISKO, IMIE, ID_POKOJU1, LIMIT_KOSZYKA, BLOKUJ_KOSZYK) values (201, 'Nowak', 'Jan', 1, 100, 'N')");
  // Patients 202 (limit 0) and 203 (limit 0.5) have no basket lines at all, yet both expect the
  // limit message.
  sql("insert into KURACJUSZE (ID, NAZWISKO, IMIE, LIMIT_KOSZYKA, BLOKUJ_KOSZYK) values (202, 'Bez', 'Limitu', 0, 'N')");
  sql("insert into KURACJUSZE (ID, NAZWISKO, IMIE, LIMIT_KOSZYKA, BLOKUJ_KOSZYK) values (203, 'Mały', 'Limit', 0.5, 'N')");
  sql("insert into KURACJUSZE (ID, NAZWISKO, IMIE, LIMIT_KOSZYKA, BLOKUJ_KOSZYK) values (204, 'Pełny', 'Koszyk', 100, 'N')");
  sql("insert into KURACJUSZE (ID, NAZWISKO, IMIE, LIMIT_KOSZYKA, BLOKUJ_KOSZYK) values (205, 'Rabat', 'Duży', 100, 'N')");
  sql("insert into KURACJUSZE (ID, NAZWISKO, IMIE, LIMIT_KOSZYKA, BLOKUJ_KOSZYK) values (206, 'Rabat', 'Mały', 100, 'N')");
  sql("insert into KURACJUSZE_KOSZYK (ID, ID_KURACJUSZA, ILOSC, CENA, RABAT) values (301, 201, 2, 25, 0)");
  sql("insert into KURACJUSZE_KOSZYK (ID, ID_KURACJUSZA, ILOSC, CENA, RABAT) values (302, 204, 4, 25, 0)");
  // 2 × 55 / (1 + 25/100) = 88, below the limit; with 10 % it is 100, the limit itself.
  sql("insert into KURACJUSZE_KOSZYK (ID, ID_KURACJUSZA, ILOSC, CENA, RABAT) values (303, 205, 2, 55, 25)");
  sql("insert into KURACJUSZE_KOSZYK (ID, ID_KURACJUSZA, ILOSC, CENA, RABAT) values (304, 206, 2, 55, 10)");
  // The texts are compared exactly, including the spaces and exclamation marks.
  const QString limit = QStringLiteral("Przekroczony limit kwoty towarów/usług w koszyku !");
  const struct {
    int id;
    QString komunikat;
  } przypadki[] = {
      {201, {}},
      {999, QStringLiteral("Nie odnaleziono kuracjusza !!")},
      {5, QStringLiteral("KOSZYK ZABLOKOWANY !")},
      {202, limit},
      {203, limit},
      {204, limit},
      {205, {}},
      {206, limit},
  };
  // One transaction is started once and serves every check in the loop.
  auto tr = std::make_unique<platform::db::Transaction>(dm->IBBaza);
  tr->start();
  for (const auto& p : przypadki) {
    // The message is preset to "stary", so the empty expectation for patients 201 and 205 shows
    // that the check clears the message on success rather than leaving it as it was.
    QString komunikat = QStringLiteral("stary");
    sprawdz_koszyk_kuracjusza(*tr, p.id, komunikat);
    EXPECT_EQ(komunikat, p.komunikat) << p.id;
  }
}

TEST_F(DokumentWydania, PatientButtonChecksTheBasketIdentifiesAndFillsTheDescription) {
  sql("insert into KURACJUSZE (ID, NAZWISKO, IMIE, ID_POKOJU1, LIMIT_KOSZYKA, BLOKUJ_KOSZYK) values (201, 'Nowak', 'Jan', 1, 100, 'N')");
  struct Przypadek {
    const char* nazwa;
    // The id the chooser hands back; a positive id counts as accepted.
    int wybrany;  // -1: the chooser cancelled
    // The value the identification hook returns; the table uses 1 for accepted and 2 for rejected.
    int identyfikacja;
    int id_po;
    const char* opis_po;
    const char* komunikat;
  };
  const Przypadek przypadki[] = {
      {"accepted", 201, 1, 201, "Jan Nowak [101]", nullptr},
      {"blocked basket", 5, 1, -1, "Stolik", "KOSZYK ZABLOKOWANY !"},
      {"identification rejected", 201, 2, -1, "Stolik", nullptr},
      {"chooser cancelled", -1, 1, -1, "Stolik", nullptr},
  };
  for (const Przypadek& p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    // Cleared for each case, so asked() counts only this case's questions.
    pytania = {};
    // The chooser hook writes the id and returns false for -1, which is how the cancelled case is
    // simulated.
    ustaw_wybor_kuracjusza([&p](int& id) {
      id = p.wybrany;
      return p.wybrany > 0;
    });
    int identyfikowany = 0;
    // The hook records which id it was asked about, so the test can tell whether identification
    // was reached at all.
    ustaw_identyfikacje([&](int id) {
      identyfikowany = id;
      return p.identyfikacja;
    });
    auto tr = std::make_unique<platform::db::Transaction>(dm->IBBaza);
    tr->start();
    // The dialog is given the transaction that the basket check and the patient lookup run in.
    Tdok_wyd d(tr.get());
    ModalDriver m;
    // Edit1 is set to "Stolik" first, so any case that leaves the description unchanged shows
    // "Stolik" afterwards.
    m.expect("Tdok_wyd").setText("Edit1", QStringLiteral("Stolik")).click("pokoj").click("drukuj");
    EXPECT_EQ(d.exec(), 1);
    EXPECT_TRUE(m.finished()) << m.report().toStdString();
    // Only the accepted case keeps patient 201 and replaces the description with the name and a
    // bracketed room; the other cases end with -1 and "Stolik".
    EXPECT_EQ(d.id_kuracjusza, p.id_po);
    EXPECT_EQ(d.Edit1->text().toStdString(), p.opis_po);
    // For the blocked basket exactly one question is asked, at font size 14, and identyfikowany
    // stays 0, so the basket is checked before identification and a failed check stops it.
    if (p.komunikat) {
      ASSERT_EQ(pytania.asked().size(), 1u);
      EXPECT_EQ(pytania.asked()[0].text, p.komunikat);
      EXPECT_EQ(pytania.asked()[0].fontSize, 14);
      EXPECT_EQ(identyfikowany, 0);
    } else {
      // A rejected identification and a cancelled chooser ask nothing.
      EXPECT_TRUE(pytania.asked().empty());
    }
  }
}
