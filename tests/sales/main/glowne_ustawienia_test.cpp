/*
 * Exercises the sales program's start-up settings code against real files under the test
 * environment root and against the current user's registry branch. The small file helpers write
 * and read fixtures, and rej reads back what the code under test stored through the same Registry
 * layer that code uses. The tests cover copying the program's data folders, moving old registry
 * values to new names, reading station settings into globals and a TUstawieniaOkna, reading
 * category INI files, the connection settings with their two login attempts, the version texts,
 * and the Polish reasons shown when the database cannot be opened. Registry values persist from
 * test to test, so the tests that expect defaults clear the settings section first.
 */
#include "sales/main/glowne.h"
#include "sales/main/glowne_ustawienia.h"

#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/settings/Registry.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <optional>
#include <QFile>
#include <QFileInfo>

using platform::settings::Registry;

namespace {

// Root registry path with a trailing separator; section names are appended or joined after it, as
// in kKlucz + "STANOWISKO".
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

// Parent folders are created first so fixtures can sit in nested paths such as STOLIKI/sala1/.
// ASSERT_TRUE in a void helper only returns from this helper, so the calling test carries on after
// a failed open.
void zapisz(const QString& plik, const QByteArray& tresc) {
  QDir().mkpath(QFileInfo(plik).absolutePath());
  QFile f(plik);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(tresc);
}

// An unopenable path gives a marker rather than an empty array, so a missing file cannot pass a
// comparison with empty content.
QByteArray czytaj(const QString& plik) {
  QFile f(plik);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// An empty optional means the value is absent, which the tests tell apart from a stored empty
// string.
std::optional<QString> rej(const QString& sekcja, const QString& nazwa) {
  return Registry(Registry::Root::CurrentUser).readValue(Registry::joinKey(kKlucz, sekcja), nazwa);
}

// Removes only the section the station settings are read from; other sections, such as
// DrukarkaFiskalna, keep what earlier tests stored.
void wyczysc_ustawienia() { Registry(Registry::Root::CurrentUser).deleteKey(kKlucz + "OstreliaPXD"); }

}  // namespace

// The first call fills an empty data folder: the INI, the icons and the nested table picture are
// copied, and the dot-named file is skipped.
TEST(KatalogDanych, FirstStartCopiesEverythingLaterStartsNeverOverwrite) {
  const QString prog = testenv::makeFolder("prog") + '/';
  const QString dane = testenv::root() + "/dane/brimal/OstreliaPXD/";
  zapisz(prog + "OstreliaPXDSK.ini", "[KATEGORIA1]\nNazwa=Kawa\n");
  zapisz(prog + "IKONKI/1.png", "program-1");
  zapisz(prog + "IKONKI/.ukryty", "hidden");
  zapisz(prog + "STOLIKI/sala1/stol.png", "stol");

  przygotuj_katalog_danych(prog, dane);
  EXPECT_EQ(czytaj(dane + "OstreliaPXDSK.ini"), "[KATEGORIA1]\nNazwa=Kawa\n");
  EXPECT_EQ(czytaj(dane + "IKONKI/1.png"), "program-1");
  EXPECT_EQ(czytaj(dane + "STOLIKI/sala1/stol.png"), "stol");
  EXPECT_FALSE(QFile::exists(dane + "IKONKI/.ukryty"));

  // The user's own files stay; what is new in the program folder arrives.
  zapisz(dane + "OstreliaPXDSK.ini", "[KATEGORIA1]\nNazwa=Moja\n");
  // After the user has edited the copied INI, the source INI and 1.png change and 2.png appears.
  // Only 2.png arrives, so copying goes file by file and never overwrites an existing target.
  zapisz(prog + "OstreliaPXDSK.ini", "[KATEGORIA1]\nNazwa=Nowa\n");
  zapisz(prog + "IKONKI/1.png", "program-1-zmieniony");
  zapisz(prog + "IKONKI/2.png", "program-2");
  przygotuj_katalog_danych(prog, dane);
  EXPECT_EQ(czytaj(dane + "OstreliaPXDSK.ini"), "[KATEGORIA1]\nNazwa=Moja\n");
  EXPECT_EQ(czytaj(dane + "IKONKI/1.png"), "program-1");
  EXPECT_EQ(czytaj(dane + "IKONKI/2.png"), "program-2");
}

// With an empty program folder the target folder is still created, but nothing appears in it, not
// even an IKONKI subfolder.
TEST(KatalogDanych, MissingSourceOrUnwritableTargetIsNoError) {
  const QString prog = testenv::makeFolder("pusty") + '/';
  const QString dane = testenv::root() + "/dane2/";
  przygotuj_katalog_danych(prog, dane);
  EXPECT_TRUE(QDir(dane).exists());
  EXPECT_FALSE(QFile::exists(dane + "OstreliaPXDSK.ini"));
  EXPECT_FALSE(QDir(dane + "IKONKI").exists());

  // A file where the target folder should be: nothing is copied, nothing fails.
  zapisz(prog + "IKONKI/1.png", "x");
  // A plain file stands where a folder of the target path should be. The check is only that the
  // call returns and the file keeps its content.
  zapisz(testenv::root() + "/plik", "x");
  kopiuj_katalog(prog + "IKONKI/", testenv::root() + "/plik/IKONKI/");
  EXPECT_EQ(czytaj(testenv::root() + "/plik"), "x");
}

TEST(KatalogDanych, StopsWhenTheProgramIsEnding) {
  const QString prog = testenv::makeFolder("prog3") + '/';
  for (int i = 1; i <= 5; ++i) zapisz(prog + QString("IKONKI/%1.png").arg(i), "x");
  const QString cel = testenv::root() + "/cel3/";
  int pytan = 0;
  // The predicate returns false on its first two calls and true from the third, and the test
  // expects two of the five icons, so copying ends once the predicate says true.
  kopiuj_katalog(prog + "IKONKI/", cel, [&] { return ++pytan > 2; });
  EXPECT_EQ(QDir(cel).entryList(QDir::Files).size(), 2);
}

TEST(StareUstawienia, FiscalPrinterValuesBecomeCompanyOnes) {
  zapisz_rej_string(kKlucz, "DrukarkaFiskalna", "RodzjaDrukarki", "3");
  zapisz_rej_string(kKlucz, "DrukarkaFiskalna", "PortDrukarkiFiskalnej", "COM2");
  zapisz_rej_string(kKlucz, "DrukarkaFiskalna", "Stawka23", "A");
  zapisz_rej_string(kKlucz, "DrukarkaFiskalna", "StawkaZero", "");
  zapisz_rej_string(kKlucz, "DrukarkaFiskalna", "StawkaZero_1", "D");

  // The value stored as RodzjaDrukarki is expected under RodzajDrukarki_1. The other names gain a
  // _1 suffix, and the old names are deleted.
  zmien_stare_ustawienia_drukarki();

  EXPECT_EQ(rej("DrukarkaFiskalna", "RodzajDrukarki_1"), "3");
  EXPECT_FALSE(rej("DrukarkaFiskalna", "RodzjaDrukarki").has_value());
  EXPECT_EQ(rej("DrukarkaFiskalna", "PortDrukarkiFiskalnej_1"), "COM2");
  EXPECT_FALSE(rej("DrukarkaFiskalna", "PortDrukarkiFiskalnej").has_value());
  EXPECT_EQ(rej("DrukarkaFiskalna", "Stawka23_1"), "A");
  // An empty old value is left where it is and moves nothing.
  EXPECT_EQ(rej("DrukarkaFiskalna", "StawkaZero"), "");
  EXPECT_EQ(rej("DrukarkaFiskalna", "StawkaZero_1"), "D");
  // Stawka8 was never stored, so no _1 value is made up for it.
  EXPECT_FALSE(rej("DrukarkaFiskalna", "Stawka8_1").has_value());
}

TEST(StareUstawienia, StationSectionMovesAndGoes) {
  zapisz_rej_string(kKlucz, "STANOWISKO", "NumerStanowiska", "4");
  zapisz_rej_string(kKlucz, "STANOWISKO", "Bar", "BAR1");
  zapisz_rej_string(kKlucz, "STANOWISKO", "MagazynUslug", "");
  zapisz_rej_string(kKlucz, "STANOWISKO", "Inne", "x");
  zapisz_rej_string(kKlucz, "OstreliaPXD", "MagazynUslug", "3");

  // The non-empty station values move into the main section. The empty MagazynUslug does not
  // replace the 3 already there, and afterwards the whole STANOWISKO key is gone, unrelated Inne
  // value included.
  przenies_ustawienia_stanowiska();

  EXPECT_EQ(rej("OstreliaPXD", "NumerStanowiska"), "4");
  EXPECT_EQ(rej("OstreliaPXD", "Bar"), "BAR1");
  EXPECT_EQ(rej("OstreliaPXD", "MagazynUslug"), "3");
  EXPECT_FALSE(Registry(Registry::Root::CurrentUser).keyExists(kKlucz + "STANOWISKO"));
}

// czytaj_ustawienia_stanowiska fills globals such as id_firmy and bar as a side effect and returns
// only the window flags, so the checks read both.
TEST(UstawieniaStanowiska, DefaultsWithNothingStored) {
  wyczysc_ustawienia();
  // A stored empty printer name has to leave pokaz_rozliczenie off, just as a missing one would.
  zapisz_rej_string(kKlucz, "OstreliaPXD", "DrukarkaRozliczenie", "");
  const TUstawieniaOkna okno = czytaj_ustawienia_stanowiska();
  EXPECT_EQ(id_firmy, 1);
  EXPECT_EQ(magazyn_towarow, 0);
  EXPECT_EQ(magazyn_uslug, 0);
  EXPECT_EQ(stolik_stanowiska, 0);
  EXPECT_EQ(bar, "");
  EXPECT_FALSE(blokowanie_stacji_klienckiej);
  EXPECT_FALSE(nie_pokazuj_okna_reszty);
  // Copy count defaults to 1 and preview defaults to on, not zero and off.
  EXPECT_EQ(drukarka_rozliczenie_kopii, 1);
  EXPECT_TRUE(drukarka_rozliczenie_podglad);
  EXPECT_FALSE(okno.ukryj_paragon);
  EXPECT_FALSE(okno.pokaz_rozliczenie);
  EXPECT_FALSE(okno.wydruk_tabletu);
}

// One parameter case: a value stored under nazwa in the settings section, and a check run on what
// is read back. Checks on globals ignore their argument.
struct Ustawienie {
  const char* nazwa;
  const char* wartosc;
  std::function<void(const TUstawieniaOkna&)> sprawdz;
};

// Readable test names instead of the bytes of the function object.
void PrintTo(const Ustawienie& u, std::ostream* os) { *os << u.nazwa << "=\"" << u.wartosc << '"'; }

class UstawieniaStanowiskaWartosci : public ::testing::TestWithParam<Ustawienie> {};

// Clearing the section first means the single stored value is the only difference from the
// defaults test.
TEST_P(UstawieniaStanowiskaWartosci, StoredValueHasItsEffect) {
  wyczysc_ustawienia();
  zapisz_rej_string(kKlucz, "OstreliaPXD", GetParam().nazwa, GetParam().wartosc);
  GetParam().sprawdz(czytaj_ustawienia_stanowiska());
}

// Worked cases: NumerStanowiska "2" gives stolik_stanowiska -2, and "dwa" falls back to 0. Bar
// "ABCDEF" is cut to four characters, "ABCD". An empty Firma keeps 1. A name of only spaces counts
// as no settlement printer. Preview turns off for "0" and is on for "tak".
INSTANTIATE_TEST_SUITE_P(
    Wartosci, UstawieniaStanowiskaWartosci,
    ::testing::Values(
        Ustawienie{"NumerStanowiska", "2", [](const TUstawieniaOkna&) { EXPECT_EQ(stolik_stanowiska, -2); }},
        Ustawienie{"NumerStanowiska", "dwa", [](const TUstawieniaOkna&) { EXPECT_EQ(stolik_stanowiska, 0); }},
        Ustawienie{"Bar", "ABCDEF", [](const TUstawieniaOkna&) { EXPECT_EQ(bar, "ABCD"); }},
        Ustawienie{"Bar", "AB", [](const TUstawieniaOkna&) { EXPECT_EQ(bar, "AB"); }},
        Ustawienie{"Firma", "", [](const TUstawieniaOkna&) { EXPECT_EQ(id_firmy, 1); }},
        Ustawienie{"Firma", "7", [](const TUstawieniaOkna&) { EXPECT_EQ(id_firmy, 7); }},
        Ustawienie{"DrukarkaRozliczenie", "   ", [](const TUstawieniaOkna& o) { EXPECT_FALSE(o.pokaz_rozliczenie); }},
        Ustawienie{"DrukarkaRozliczenie", "kasa", [](const TUstawieniaOkna& o) {
                     EXPECT_TRUE(o.pokaz_rozliczenie);
                     EXPECT_EQ(drukarka_rozliczenie, "kasa");
                   }},
        Ustawienie{"DrukarkaRozliczeniePodglad", "0", [](const TUstawieniaOkna&) { EXPECT_FALSE(drukarka_rozliczenie_podglad); }},
        Ustawienie{"DrukarkaRozliczeniePodglad", "tak", [](const TUstawieniaOkna&) { EXPECT_TRUE(drukarka_rozliczenie_podglad); }},
        Ustawienie{"BlokowanieWystawianiaParagonow", "1", [](const TUstawieniaOkna& o) { EXPECT_TRUE(o.ukryj_paragon); }},
        Ustawienie{"BlokowanieStacjiKlienckiej", "1", [](const TUstawieniaOkna&) { EXPECT_TRUE(blokowanie_stacji_klienckiej); }},
        Ustawienie{"TabletWydruk", "1", [](const TUstawieniaOkna& o) { EXPECT_TRUE(o.wydruk_tabletu); }},
        Ustawienie{"MagazynTowarow", "1", [](const TUstawieniaOkna&) { EXPECT_EQ(magazyn_towarow, 1); }}));

// Section and key names are matched without regard to case ([kategoria2], nazwa, PXD). The code is
// the first character of pxd, so "ab" gives 'a', and an empty pxd gives a null QChar. A section
// without Nazwa gives an empty name. Section N lands at index N-1, so KATEGORIA49 is k[48], and
// the absent KATEGORIA11 leaves k[10] empty.
TEST(Kategorie, NamesAndCodesWithTheirRules) {
  const QString plik = testenv::root() + "/kat.ini";
  zapisz(plik,
         "[KATEGORIA1]\nNazwa=Kawa\npxd=ab\n"
         "[kategoria2]\nnazwa=Herbata\nPXD=B\n"
         "[KATEGORIA3]\nNazwa=Bez kodu\npxd=\n"
         "[KATEGORIA4]\npxd=Z\n"
         "[KATEGORIA49]\nNazwa=Ostatnia\npxd=9\n");
  const TKategorie k = czytaj_kategorie(plik);
  EXPECT_EQ(k[0].nazwa, "Kawa");
  EXPECT_EQ(k[0].kod, QChar('a'));
  EXPECT_EQ(k[1].nazwa, "Herbata");
  EXPECT_EQ(k[1].kod, QChar('B'));
  EXPECT_EQ(k[2].nazwa, "Bez kodu");
  EXPECT_TRUE(k[2].kod.isNull());
  EXPECT_EQ(k[3].nazwa, "");
  EXPECT_EQ(k[3].kod, QChar('Z'));
  EXPECT_EQ(k[48].kod, QChar('9'));
  EXPECT_TRUE(k[10].kod.isNull());
  // kody_kategorii takes the 1-based category number, so 49 answers what k[48] holds.
  EXPECT_EQ(kody_kategorii(1), QChar('a'));
  EXPECT_TRUE(kody_kategorii(3).isNull());
  EXPECT_EQ(kody_kategorii(49), QChar('9'));
}

// The same text is written once as UTF-8 and once in a single-byte code page, and both files must
// read back to the same name and code.
TEST(Kategorie, PolishNamesFromUtf8AndCp1250Files) {
  const QString utf8 = testenv::root() + "/utf8.ini";
  const QString cp = testenv::root() + "/cp1250.ini";
  zapisz(utf8, QString("[KATEGORIA1]\nNazwa=Zabiegi łóżkowe\npxd=Ż\n").toUtf8());
  // "Zabiegi łóżkowe" in CP1250.
  zapisz(cp, QByteArray("[KATEGORIA1]\nNazwa=Zabiegi \xb3\xf3\xbf") + "kowe\npxd=\xaf\n");
  // The file path is streamed into each failure message so it shows which encoding failed.
  for (const QString& plik : {utf8, cp}) {
    const TKategorie k = czytaj_kategorie(plik);
    EXPECT_EQ(k[0].nazwa, QString("Zabiegi łóżkowe")) << plik.toStdString();
    EXPECT_EQ(k[0].kod, QChar(u'Ż')) << plik.toStdString();
  }
}

// Passes whether the result has no entries or only blank ones; either way a missing file is no
// error.
TEST(Kategorie, MissingFileGivesNoCategories) {
  const TKategorie k = czytaj_kategorie(testenv::root() + "/brak.ini");
  for (const TKategoria& kat : k) {
    EXPECT_TRUE(kat.nazwa.isEmpty());
    EXPECT_TRUE(kat.kod.isNull());
  }
}

// Without the file the given default database path and an empty skrot come back. The same path
// read after writing shows the values are read fresh each call.
TEST(Polaczenie, IniSectionWithDefaults) {
  const QString plik = testenv::root() + "/OstreliaPXD.ini";
  EXPECT_EQ(czytaj_polaczenie(plik, "/dom.fdb").baza, "/dom.fdb");
  EXPECT_EQ(czytaj_polaczenie(plik, "/dom.fdb").skrot, "");
  zapisz(plik, "[Polaczenie]\nSerwerBaza=serwer:/data/ostrelia.fdb\nSerwerSkrot=serwer\n");
  EXPECT_EQ(czytaj_polaczenie(plik, "/dom.fdb").baza, "serwer:/data/ostrelia.fdb");
  EXPECT_EQ(czytaj_polaczenie(plik, "/dom.fdb").skrot, "serwer");
}

// The callback gets the database path and the parameter lines and reports success. A callback that
// always refuses is called exactly twice, first with the main set and then with the spare one, and
// the overall result is false.
TEST(Polaczenie, SecondSetOfParametersAfterAFailure) {
  QList<QStringList> proby;
  auto odmawia = [&](const QString& baza, const QStringList& linie) {
    EXPECT_EQ(baza, "/b.fdb");
    proby.append(linie);
    return false;
  };
  EXPECT_FALSE(polacz_dwie_proby("/b.fdb", odmawia));
  ASSERT_EQ(proby.size(), 2);
  EXPECT_EQ(proby[0], parametry_polaczenia());
  EXPECT_EQ(proby[1], parametry_polaczenia_zapasowe());
  // The stored lines decrypt to the connection's parameter form.
  for (const QStringList& linie : proby) {
    ASSERT_EQ(linie.size(), 3);
    EXPECT_TRUE(linie[0].startsWith("user_name=")) << linie[0].toStdString();
    EXPECT_TRUE(linie[1].startsWith("password=")) << linie[1].toStdString();
    EXPECT_EQ(linie[2], "lc_ctype=WIN1250");
  }
  // The spare attempt is only worth making because its lines differ from the first set.
  EXPECT_NE(proby[0], proby[1]);

  proby.clear();
  int wywolan = 0;
  // Success on the first attempt ends the call, so no second attempt follows.
  EXPECT_TRUE(polacz_dwie_proby("/b.fdb", [&](const QString&, const QStringList&) { return ++wywolan == 1; }));
  EXPECT_EQ(wywolan, 1);
}

// A site's server has a password of its own, kept scrambled as the program keeps passwords.
TEST(Polaczenie, SitePasswordTakesThePlaceOfTheBuiltInOne) {
  // With no site password stored, the built-in password passes through unchanged. This relies on
  // no earlier test leaving one.
  EXPECT_EQ(haslo_polaczenia("wbudowane"), "wbudowane");
  ASSERT_TRUE(zapisz_haslo_serwera_bazy("Tajne-Haslo_7"));
  EXPECT_EQ(haslo_serwera_bazy(), "Tajne-Haslo_7");
  EXPECT_EQ(haslo_polaczenia("wbudowane"), "Tajne-Haslo_7");
  // The raw registry value is read to show the password is stored, and stored without its plain
  // text.
  const QString zapisane = odczytaj_rej_string("Software\\BRIMAL\\Ostrelia\\", "Polaczenie", "HasloSerwera", "");
  EXPECT_FALSE(zapisane.isEmpty());
  EXPECT_FALSE(zapisane.contains("Tajne"));
  // Storing an empty password brings the built-in one back.
  ASSERT_TRUE(zapisz_haslo_serwera_bazy(""));
  EXPECT_EQ(haslo_polaczenia("wbudowane"), "wbudowane");
}

TEST(Wersja, TextAndLabel) {
  EXPECT_EQ(tekst_wersji(), "2.1.320");
  // The label markup is compared exactly, character for character.
  EXPECT_EQ(html_wersji("2.1.320"),
            "<p align=\"center\"><font face=\"Arial\" size=\"8\" color=\"clNAVY\">Używasz wersji:</font> <font face=\"Arial\" "
            "size=\"12\" color=\"clNAVY\"><b>2.1.320</b><font></p>");
  EXPECT_TRUE(tekst_stopki("2.1.320").contains("2.1.320"));
}

TEST(Wersja, LabelHtmlBecomesQtRichText) {
  // The named colour becomes a hex value, and each size attribute becomes a point size, 8 and 12
  // alike, with no size attribute left.
  const QString qt = html_na_qt(html_wersji("2.1.320"));
  EXPECT_FALSE(qt.contains("clNAVY"));
  EXPECT_TRUE(qt.contains("color=\"#000080\""));
  EXPECT_TRUE(qt.contains("font-size:8pt"));
  EXPECT_TRUE(qt.contains("font-size:12pt"));
  EXPECT_FALSE(qt.contains("size=\"12\""));
  EXPECT_TRUE(qt.contains("<b>2.1.320</b>"));
}

namespace {

// Why the database could not be opened, as the operator reads it under the first line.
struct PrzyczynaCase {
  const char* nazwa;
  QString baza;
  // Status flags of a local file, passed as given. Server paths use a default TPlikBazy.
  TPlikBazy plik;
  // An absent error reaches the function as a null pointer; see the conversion in the test body.
  std::optional<platform::db::DbError> blad;
  QString przyczyna;
};
void PrintTo(const PrzyczynaCase& c, std::ostream* os) { *os << c.nazwa; }

class PrzyczynaBrakuPolaczenia : public ::testing::TestWithParam<PrzyczynaCase> {};

TEST_P(PrzyczynaBrakuPolaczenia, IsSaidInPolish) {
  const PrzyczynaCase& c = GetParam();
  EXPECT_EQ(przyczyna_braku_polaczenia(c.baza, c.plik, c.blad ? &*c.blad : nullptr), c.przyczyna);
}

// Fixed error objects shared by the cases below. The OtherError case shows the first code of its
// error quoted in the message.
const platform::db::DbError kBladPliku("I/O error during \"open\" operation", {335544344, 335544734});
const platform::db::DbError kBladSieci("Unable to complete network request to host", {335544721});
const platform::db::DbError kBladLogowania("Your user name and password are not defined", {335544472});
const platform::db::DbError kInny("something else", {335544569});
// The engine's lock folder taken by another account, as the engine words it.
const platform::db::DbError kBladSystemu("operating system directive access failed\n-Permission denied\n-/tmp/firebird-1000/",
                                         {335544373});

// A local path /d/O.FDB names its folder /d in folder messages, and a server path
// kasa1:/bazy/O.FDB names the host kasa1. MissingFolder gets a reason with no error object at all.
// For SystemRefusedTheEngine, the message lines "-Permission denied" and "-/tmp/firebird-1000/"
// become "Permission denied: /tmp/firebird-1000/.". Each case's nazwa becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Przypadki, PrzyczynaBrakuPolaczenia,
    ::testing::Values(
        PrzyczynaCase{"ReadOnlyFile", "/d/O.FDB", {true, true, true, false, true, true}, kBladPliku,
                      "Plik bazy danych /d/O.FDB jest tylko do odczytu."},
        PrzyczynaCase{"UnreadableFile", "/d/O.FDB", {true, true, false, false, true, true}, kBladPliku,
                      "Brak prawa odczytu pliku bazy danych /d/O.FDB."},
        PrzyczynaCase{"UnwritableDataFolderSoNoFile", "/d/O.FDB", {true, false, false, false, true, false}, kBladPliku,
                      "Nie można utworzyć pliku bazy danych: brak prawa zapisu w folderze /d."},
        PrzyczynaCase{"MissingFile", "/d/O.FDB", {true, false, false, false, true, true}, kBladPliku,
                      "Nie ma pliku bazy danych /d/O.FDB."},
        PrzyczynaCase{"MissingFolder", "/d/O.FDB", {true, false, false, false, false, false}, std::nullopt,
                      "Nie ma folderu bazy danych /d."},
        PrzyczynaCase{"FileThatFirebirdCannotOpen", "/d/O.FDB", {true, true, true, true, true, true}, kBladPliku,
                      "Błąd odczytu lub zapisu pliku bazy danych /d/O.FDB."},
        PrzyczynaCase{"ServerDown", "kasa1:/bazy/O.FDB", {}, kBladSieci,
                      "Serwer bazy danych kasa1 nie odpowiada.\n\rSprawdź połączenie sieciowe tego komputera (kabel, "
                      "Wi-Fi) i czy komputer z serwerem bazy danych jest włączony."},
        PrzyczynaCase{"LoginRefused", "kasa1:/bazy/O.FDB", {}, kBladLogowania,
                      "Serwer bazy danych nie przyjął użytkownika lub hasła."},
        PrzyczynaCase{"OtherError", "kasa1:/bazy/O.FDB", {}, kInny, "Błąd bazy danych (kod 335544569)."},
        PrzyczynaCase{"SystemRefusedTheEngine", "/d/O.FDB", {true, true, true, true, true, true}, kBladSystemu,
                      "Permission denied: /tmp/firebird-1000/."}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// Without a cause the message has two lines. A cause goes between them, with the same \n\r
// separator on both sides.
TEST(KomunikatBrakuPolaczenia, TheCauseGoesOnTheSecondLine) {
  EXPECT_EQ(komunikat_braku_polaczenia(), "Brak połączenia z bazą danych !!!\n\rProgram zostanie zamknięty.");
  EXPECT_EQ(komunikat_braku_polaczenia("Plik jest tylko do odczytu."),
            "Brak połączenia z bazą danych !!!\n\rPlik jest tylko do odczytu.\n\rProgram zostanie zamknięty.");
}

// An empty file is enough to count as existing and readable. A path under a missing folder leaves
// both existence flags false, and a server path is not looked at on disk.
TEST(PlikBazy, LocalPathsAreLookedAtAndServersAreNot) {
  const QString folder = testenv::makeFolder("baza");
  QFile f(folder + "/O.FDB");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  const TPlikBazy jest = zbadaj_plik_bazy(folder + "/O.FDB");
  EXPECT_TRUE(jest.lokalny && jest.istnieje && jest.do_odczytu && jest.folder_istnieje);
  const TPlikBazy brak = zbadaj_plik_bazy(folder + "/nie/O.FDB");
  EXPECT_TRUE(brak.lokalny);
  EXPECT_FALSE(brak.istnieje || brak.folder_istnieje);
  EXPECT_FALSE(zbadaj_plik_bazy("kasa1:/bazy/O.FDB").lokalny);
}

}  // namespace
