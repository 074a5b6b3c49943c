/*
 * Reads and migrates the station's settings under one current-user registry key, prepares the
 * per-user data folder from the program folder, and builds the version texts and connection
 * parameters the main window uses. Old values move to new names only after the new write
 * succeeded, so an interrupted migration loses nothing. Connecting tries the main parameter lines
 * and then the second set. After a failed connection, zbadaj_plik_bazy inspects a local database
 * file, przyczyna_braku_polaczenia turns that inspection and the engine's error into a Polish
 * reason, and komunikat_braku_polaczenia puts the reason into the closing message.
 */
#include "sales/main/glowne_ustawienia.h"

#include "common/helpers/funkcje.h"
#include "common/helpers/funkcje_drukarki.h"
#include "common/helpers/funkcje_szyfry.h"
#include "common/helpers/stanowisko.h"
#include "platform/report/Output.h"
#include "platform/report/PrintBackend.h"
#include "platform/settings/IniFile.h"
#include "platform/settings/Registry.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::settings::Registry;

namespace {

// Every registry read and write in this file goes under this key, with a section and a value name
// added.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
// The section of the station's own settings; przenies_ustawienia_stanowiska moves older values
// into it.
const QString kOstreliaPXD = QStringLiteral("OstreliaPXD");

// The pass phrase of the connection lines, scrambled twice.
constexpr unsigned char kHaslo[] = {0xc5, 0xcf, 0xa4, 0x2e, 0xd5, 0xde, 0xab, 0x55, 0x29, 0x1e, 0x36, 0xf4, 0xa7, 0xd8,
                                    0xbd, 0x8e, 0x0f, 0xc5, 0xde, 0x99, 0x54, 0x57, 0x25, 0xf3, 0xd4, 0x98, 0x8b};
// User name, password and character set, RC4 under the pass phrase.
const char* const kParametry[] = {"C7GvJ40r/zLxOhfYoUG3kw==", "DqO5JqUq7DupaiXyhmCHuX33", "EqGVNqY87jqpUA3PwzfA4g=="};
// The second set, scrambled.
constexpr unsigned char kZapasowe1[] = {0x3a, 0xc5, 0xcd, 0x14, 0x27, 0xb5, 0x40, 0xf3,
                                        0x67, 0x56, 0xe4, 0x81, 0x97, 0x90, 0x1b, 0x30};
constexpr unsigned char kZapasowe2[] = {0x35, 0xb3, 0xdb, 0x15, 0x3f, 0xb6, 0x51, 0xea,
                                        0x3f, 0x7b, 0x03, 0x91, 0xb1, 0xad, 0x45};
constexpr unsigned char kZapasowe3[] = {0x31, 0xb5, 0xc7, 0x05, 0x3c, 0xc0, 0x4f, 0xeb,
                                        0x3f, 0x70, 0xda, 0x76, 0x75, 0x7e, 0x0e, 0x1f};

// Copies all N bytes of the array; a zero byte inside is kept, because the length is given and no
// terminator is looked for.
template <std::size_t N>
QByteArray bajty(const unsigned char (&b)[N]) {
  return QByteArray(reinterpret_cast<const char*>(b), qsizetype(N));
}

// QString::toStdString gives UTF-8, so non-ASCII folder names pass through as UTF-8 bytes.
fs::path sciezka(const QString& p) { return fs::path(p.toStdString()); }

// Moves one value when the old one holds something; false when it could not be written
// anew (the old one then stays, so nothing is lost).
bool przenies_wartosc(const QString& stara_sekcja, const QString& stara_nazwa, const QString& nowa_sekcja,
                      const QString& nowa_nazwa) {
  const QString wartosc = odczytaj_rej_string(kKlucz, stara_sekcja, stara_nazwa, QString());
  // A missing value and an empty one both read as empty; there is nothing to move, which counts as
  // success.
  if (wartosc.isEmpty()) return true;
  // The old value is deleted only after the new one was written.
  if (!zapisz_rej_string(kKlucz, nowa_sekcja, nowa_nazwa, wartosc)) return false;
  Registry(Registry::Root::CurrentUser).deleteValue(Registry::joinKey(kKlucz, stara_sekcja), stara_nazwa);
  return true;
}

}  // namespace

// The copy does not overwrite files that are already there, so files the user changed in the
// target are kept. It stops when przerwij returns true; przerwij is checked before each entry, and
// the recursive calls check it too. Names starting with "." are skipped.
void kopiuj_katalog(const QString& zrodlo, const QString& cel, const std::function<bool()>& przerwij) {
  std::error_code ec;
  const fs::path z = sciezka(zrodlo), c = sciezka(cel);
  if (!fs::is_directory(z, ec)) return;
  fs::create_directories(c, ec);
  if (!fs::is_directory(c, ec)) return;
  for (fs::directory_iterator it(z, ec), end; !ec && it != end; it.increment(ec)) {
    if (przerwij && przerwij()) return;
    const fs::path& p = it->path();
    const std::string nazwa = p.filename().string();
    if (nazwa.empty() || nazwa[0] == '.') continue;
    // A link is not followed: a link to a parent would copy forever.
    const fs::file_status st = it->symlink_status(ec);
    // An entry whose status cannot be read is skipped; ec must be cleared because the loop
    // condition tests it and would otherwise end the whole listing.
    if (ec) {
      ec.clear();
      continue;
    }
    if (fs::is_directory(st)) {
      kopiuj_katalog(QString::fromStdString(p.string()), QString::fromStdString((c / p.filename()).string()), przerwij);
    } else if (fs::is_regular_file(st)) {
      std::error_code ec_kopii;
      // A separate error code keeps one failed copy from ending the loop; per-file failures are
      // ignored.
      fs::copy_file(p, c / p.filename(), fs::copy_options::skip_existing, ec_kopii);
    }
  }
}

// Both folders are joined by plain concatenation, so each must already end with a separator. The
// ini file is copied only when the data folder has none, so a station's own ini survives every
// later start.
void przygotuj_katalog_danych(const QString& katalog_programu, const QString& katalog_danych,
                              const std::function<bool()>& przerwij) {
  std::error_code ec;
  fs::create_directories(sciezka(katalog_danych), ec);
  const fs::path ini_danych = sciezka(katalog_danych) / "OstreliaPXDSK.ini";
  const fs::path ini_programu = sciezka(katalog_programu) / "OstreliaPXDSK.ini";
  if (!fs::exists(ini_danych, ec) && fs::is_regular_file(ini_programu, ec))
    fs::copy_file(ini_programu, ini_danych, fs::copy_options::skip_existing, ec);
  kopiuj_katalog(katalog_programu + QStringLiteral("IKONKI/"), katalog_danych + QStringLiteral("IKONKI/"), przerwij);
  kopiuj_katalog(katalog_programu + QStringLiteral("STOLIKI/"), katalog_danych + QStringLiteral("STOLIKI/"), przerwij);
}

// Each value gets the suffix "_1" (for example Stawka23 becomes Stawka23_1). Every move stands
// alone: a value that failed to move stays under its old name and is tried again on the next call.
void zmien_stare_ustawienia_drukarki() {
  const QString sekcja = QStringLiteral("DrukarkaFiskalna");
  // The first old name is spelled as the old versions wrote it.
  przenies_wartosc(sekcja, QStringLiteral("RodzjaDrukarki"), sekcja, QStringLiteral("RodzajDrukarki_1"));
  for (const char* nazwa : {"PortDrukarkiFiskalnej", "PortDrukarkiFiskalnejSzybkosc", "StawkaNieObjeta",
                            "StawkaZwolniona", "StawkaZero", "Stawka3", "Stawka7", "Stawka22", "StawkaNieZnana",
                            "Stawka5", "Stawka8", "Stawka23"}) {
    const QString n = QString::fromLatin1(nazwa);
    przenies_wartosc(sekcja, n, sekcja, n + QStringLiteral("_1"));
  }
}

// The five values keep their names but move into the station section. The old section is deleted
// only when every move succeeded, and an empty value counts as a success.
void przenies_ustawienia_stanowiska() {
  const QString stara = QStringLiteral("STANOWISKO");
  bool wszystkie = true;
  for (const char* nazwa : {"MagazynTowarow", "MagazynUslug", "NumerStanowiska", "Bar", "RejestrWZ"}) {
    const QString n = QString::fromLatin1(nazwa);
    // The move comes before && so each value is still tried after an earlier one failed.
    wszystkie = przenies_wartosc(stara, n, kOstreliaPXD, n) && wszystkie;
  }
  if (wszystkie) Registry(Registry::Root::CurrentUser).deleteKey(Registry::joinKey(kKlucz, stara));
}

bool czytaj_wydruk_tabletu() { return odczytaj_rej_bool(kKlucz, kOstreliaPXD, QStringLiteral("TabletWydruk"), false); }

// Besides the window flags it returns, this assigns the program-wide station variables (company,
// stores, sales point, printer), so later readers see them only after this call.
TUstawieniaOkna czytaj_ustawienia_stanowiska() {
  auto b = [](const char* n, bool d) { return odczytaj_rej_bool(kKlucz, kOstreliaPXD, QString::fromLatin1(n), d); };
  auto i = [](const char* n, int d) { return odczytaj_rej_integer(kKlucz, kOstreliaPXD, QString::fromLatin1(n), d); };
  auto s = [](const char* n, const QString& d) {
    return odczytaj_rej_string(kKlucz, kOstreliaPXD, QString::fromLatin1(n), d);
  };
  TUstawieniaOkna okno;
  okno.ukryj_paragon = b("BlokowanieWystawianiaParagonow", false);
  blokowanie_stacji_klienckiej = b("BlokowanieStacjiKlienckiej", false);
  id_firmy = i("Firma", 1);
  magazyn_towarow = i("MagazynTowarow", 0);
  magazyn_uslug = i("MagazynUslug", 0);
  // The number is stored positive and kept negated: station 3 gives stolik_stanowiska -3.
  stolik_stanowiska = -i("NumerStanowiska", 0);
  // At most four characters are kept: "BAR12" becomes "BAR1".
  bar = s("Bar", QString()).left(4);
  ilosc_dzwonkow_kuchnia = i("IloscDzwonkowKuchnia", 0);
  rooms_service = i("RoomsService", 0);
  pokazuj_kelnerow_przy_stolikach = b("PokazujKelnerowPrzyStolikach", false);
  nie_pokazuj_okna_reszty = b("NiePokazujOknaReszty", false);
  sprawdzanie_rozliczenia_stolikow = b("SprawdzanieRozliczeniaStolikow", false);
  // The default printer is looked up only when nothing is stored.
  const QString zapisana = s("DrukarkaRozliczenie", QString());
  // Presence is checked apart from the value, because a stored empty name must stay empty and hide
  // the settlement button, while a missing one falls back to the system's default printer.
  const bool jest = Registry(Registry::Root::CurrentUser)
                        .readValue(Registry::joinKey(kKlucz, kOstreliaPXD), QStringLiteral("DrukarkaRozliczenie"))
                        .has_value();
  drukarka_rozliczenie = jest ? zapisana : zwroc_domyslna_drukarke();
  okno.pokaz_rozliczenie = !drukarka_rozliczenie.trimmed().isEmpty();
  drukarka_rozliczenie_kopii = i("DrukarkaRozliczenieKopii", 1);
  drukarka_rozliczenie_podglad = b("DrukarkaRozliczeniePodglad", true);
  okno.wydruk_tabletu = czytaj_wydruk_tabletu();
  return okno;
}

// Sections KATEGORIA1 to KATEGORIA49 fill indexes 0 to 48, and the same code goes into the 1-based
// kody_kategorii(n). A missing section gives an empty name and a null QChar code.
TKategorie czytaj_kategorie(const QString& plik_ini) {
  const platform::settings::IniFile ini(plik_ini);
  TKategorie kategorie;
  for (int n = 1; n <= 49; ++n) {
    const QString sekcja = QStringLiteral("KATEGORIA%1").arg(n);
    TKategoria& k = kategorie[static_cast<size_t>(n - 1)];
    k.nazwa = ini.readString(sekcja, QStringLiteral("Nazwa"), QString());
    const QString pxd = ini.readString(sekcja, QStringLiteral("pxd"), QString());
    k.kod = pxd.isEmpty() ? QChar() : pxd.at(0);
    kody_kategorii(n) = k.kod;
  }
  return kategorie;
}

QString tekst_wersji() { return zwroc_wersje(wersja_glowna, wersja_poboczna, wersja_wydanie); }

QString html_wersji(const QString& wersja) {
  return QStringLiteral(
             "<p align=\"center\"><font face=\"Arial\" size=\"8\" color=\"clNAVY\">Używasz wersji:</font> <font "
             "face=\"Arial\" size=\"12\" color=\"clNAVY\"><b>") +
         wersja + QStringLiteral("</b><font></p>");
}

QString tekst_stopki(const QString& wersja) {
  return QStringLiteral("Wydrukowano programem OstreliaPXD w wersji %1").arg(wersja);
}

// A missing SerwerBaza falls back to baza_domyslna; a missing SerwerSkrot gives an empty text.
TPolaczenieIni czytaj_polaczenie(const QString& plik_ini, const QString& baza_domyslna) {
  const platform::settings::IniFile ini(plik_ini);
  TPolaczenieIni p;
  p.baza = ini.readString(QStringLiteral("Polaczenie"), QStringLiteral("SerwerBaza"), baza_domyslna);
  p.skrot = ini.readString(QStringLiteral("Polaczenie"), QStringLiteral("SerwerSkrot"), QString());
  return p;
}

// Thanks to ||, the second set is built and tried only when the first attempt returned false.
bool polacz_dwie_proby(const QString& baza, const std::function<bool(const QString&, const QStringList&)>& polacz) {
  return polacz(baza, parametry_polaczenia()) || polacz(baza, parametry_polaczenia_zapasowe());
}

// The result has three lines in the order of kParametry, each passed through szyfruj_rc4 under the
// unscrambled pass phrase.
QStringList parametry_polaczenia() {
  const QString haslo = ansi_na_tekst(odkoduj(odkoduj(bajty(kHaslo))));
  QStringList linie;
  for (const char* p : kParametry) linie.append(szyfruj_rc4(QString::fromLatin1(p), haslo, false));
  return linie;
}

QString haslo_serwera_bazy() { return odczytaj_rej_haslo(kKlucz, QStringLiteral("Polaczenie"), QStringLiteral("HasloSerwera")); }

bool zapisz_haslo_serwera_bazy(const QString& haslo) {
  return zapisz_rej_haslo(kKlucz, QStringLiteral("Polaczenie"), QStringLiteral("HasloSerwera"), haslo);
}

// A non-empty password stored in Polaczenie\HasloSerwera wins over the one from the parameter
// lines.
QString haslo_polaczenia(const QString& haslo_parametrow) {
  const QString strony = haslo_serwera_bazy();
  return strony.isEmpty() ? haslo_parametrow : strony;
}

// The three lines come in the order kZapasowe1, kZapasowe2, kZapasowe3.
QStringList parametry_polaczenia_zapasowe() {
  return {ansi_na_tekst(zakoduj(bajty(kZapasowe1))), ansi_na_tekst(zakoduj(bajty(kZapasowe2))),
          ansi_na_tekst(zakoduj(bajty(kZapasowe3)))};
}

namespace {

const QString kKolejkaRaportowDemo = QStringLiteral("RAPORTY");

// A value that is missing, empty or only whitespace is replaced; anything else the operator set is
// kept.
void ustaw_gdy_puste(const QString& sekcja, const QString& nazwa, const QString& wartosc) {
  if (odczytaj_rej_string(kKlucz, sekcja, nazwa, QString()).trimmed().isEmpty())
    zapisz_rej_string(kKlucz, sekcja, nazwa, wartosc);
}

}  // namespace

// Fills the settings a demo station needs, only where they are empty, so running it again changes
// nothing already set.
void ustaw_stanowisko_demo() {
  ustaw_gdy_puste(kOstreliaPXD, QStringLiteral("MagazynTowarow"), QStringLiteral("1"));
  ustaw_gdy_puste(kOstreliaPXD, QStringLiteral("MagazynUslug"), QStringLiteral("3"));
  ustaw_gdy_puste(kOstreliaPXD, QStringLiteral("Firma"), QStringLiteral("1"));
  ustaw_gdy_puste(QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QStringLiteral("PA"));
  // The settings dialog refuses to save without a sales point.
  ustaw_gdy_puste(kOstreliaPXD, QStringLiteral("Bar"), QStringLiteral("BAR1"));
  // The bill's and the product list's pool buttons: the demo has open pool accounts.
  ustaw_gdy_puste(kOstreliaPXD, QStringLiteral("PrzenoszenieNaBasen"), QStringLiteral("1"));
  // Read after Firma was filled above, so the printer names get the company suffix: company 1
  // gives "Stawka23_1".
  const QString firma = QString::number(odczytaj_rej_integer(kKlucz, kOstreliaPXD, QStringLiteral("Firma"), 1));
  const QString drukarka = QStringLiteral("DrukarkaFiskalna");
  // The THERMAL printer at 9600 baud on this workstation, its letters as the simulator's rate table has them.
  const std::pair<const char*, const char*> wartosci[] = {
      {"RodzajDrukarki_", "0"}, {"PortDrukarkiFiskalnejSzybkosc_", "9600"},
      {"Stawka23_", "A"},       {"Stawka8_", "B"},
      {"Stawka5_", "C"},        {"StawkaZero_", "D"},
      {"StawkaZwolniona_", "E"},  {"FiskalizujParagonyNaTymKomputerze_", "1"}};
  for (const auto& [nazwa, wartosc] : wartosci)
    ustaw_gdy_puste(drukarka, QString::fromLatin1(nazwa) + firma, QString::fromLatin1(wartosc));
  // The demo's print server (scripts/run) has a queue for the reports.
  if (!platform::report::resolvePrinter(kKolejkaRaportowDemo, *platform::report::printBackend()).isEmpty())
    ustaw_gdy_puste(kOstreliaPXD, QStringLiteral("DrukarkaRozliczenie"), kKolejkaRaportowDemo);
}

// A non-empty reason goes in as a new line right after the first line, before the closing
// sentence; without a "\n\r" in the text it is appended at the end.
QString komunikat_braku_polaczenia(const QString& przyczyna) {
  static constexpr auto kKomunikat =
      zakoduj_ct("Brak połączenia z bazą danych !!!\n\rProgram zostanie zamknięty.");
  QString tekst = odkoduj(kKomunikat);
  if (!przyczyna.isEmpty()) {
    const qsizetype koniec = tekst.indexOf(QStringLiteral("\n\r"));
    tekst.insert(koniec < 0 ? tekst.size() : koniec, QStringLiteral("\n\r") + przyczyna);
  }
  return tekst;
}

// For a server name only lokalny is set; the file checks run only for a local path.
TPlikBazy zbadaj_plik_bazy(const QString& baza) {
  TPlikBazy p;
  // "host:path" names a server; a path may itself hold ":" only after a "/".
  const qsizetype dwukropek = baza.indexOf(QLatin1Char(':'));
  // Examples: "serwer:/dane/baza.fdb" names a server, while "/dane/a:b.fdb" and "./baza.fdb" are
  // local.
  p.lokalny = dwukropek < 0 || baza.startsWith(QLatin1Char('/')) || baza.startsWith(QLatin1Char('.'));
  if (!p.lokalny) return p;
  const QByteArray plik = QFile::encodeName(baza);
  const QByteArray folder = QFile::encodeName(QFileInfo(baza).absolutePath());
  p.istnieje = QFileInfo::exists(baza);
  // access() checks the process's real user, so these flags show what the operator may do with the
  // file.
  p.do_odczytu = ::access(plik.constData(), R_OK) == 0;
  p.do_zapisu = ::access(plik.constData(), W_OK) == 0;
  p.folder_istnieje = QFileInfo(QFileInfo(baza).absolutePath()).isDir();
  // Creating a file needs both write and search (X_OK) permission on the folder.
  p.folder_do_zapisu = p.folder_istnieje && ::access(folder.constData(), W_OK | X_OK) == 0;
  return p;
}

// The checks on a local file come first and the first one that matches wins. Only when none
// matches does the engine's error decide the text; with no error the reason is unknown.
QString przyczyna_braku_polaczenia(const QString& baza, const TPlikBazy& plik, const platform::db::DbError* blad) {
  const QString folder = QFileInfo(baza).absolutePath();
  if (plik.lokalny) {
    if (!plik.istnieje && !plik.folder_istnieje) return QStringLiteral("Nie ma folderu bazy danych %1.").arg(folder);
    if (!plik.istnieje && !plik.folder_do_zapisu)
      return QStringLiteral("Nie można utworzyć pliku bazy danych: brak prawa zapisu w folderze %1.").arg(folder);
    if (!plik.istnieje) return QStringLiteral("Nie ma pliku bazy danych %1.").arg(baza);
    if (!plik.do_odczytu) return QStringLiteral("Brak prawa odczytu pliku bazy danych %1.").arg(baza);
    if (!plik.do_zapisu) return QStringLiteral("Plik bazy danych %1 jest tylko do odczytu.").arg(baza);
  }
  if (!blad) return QStringLiteral("Przyczyna nieznana.");
  constexpr std::intptr_t kBladSieci = 335544721, kBladLogowania = 335544472, kBladPliku = 335544344;
  if (blad->isConnectionLost() || blad->hasCode(kBladSieci))
    return QStringLiteral("Serwer bazy danych %1 nie odpowiada.\n\rSprawdź połączenie sieciowe tego komputera (kabel, "
                          "Wi-Fi) i czy komputer z serwerem bazy danych jest włączony.")
        .arg(baza.section(QLatin1Char(':'), 0, 0));
  if (blad->hasCode(kBladLogowania)) return QStringLiteral("Serwer bazy danych nie przyjął użytkownika lub hasła.");
  if (blad->hasCode(kBladPliku)) return QStringLiteral("Błąd odczytu lub zapisu pliku bazy danych %1.").arg(baza);
  // The system refused the engine a file or folder: its own words ("Permission denied") and the name.
  constexpr std::intptr_t kBladSystemu = 335544373;
  // The lines are split and trimmed, a leading "-" is dropped, and the first line is discarded.
  // The rest are joined with ": ", so "I/O error", "- open x.fdb", "- Permission denied" becomes
  // "open x.fdb: Permission denied.". With fewer than two lines the generic message with the code
  // is used.
  if (blad->mainCode() == kBladSystemu) {
    QStringList linie = blad->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& l : linie) {
      l = l.trimmed();
      if (l.startsWith(QLatin1Char('-'))) l = l.mid(1).trimmed();
    }
    if (linie.size() >= 2) return linie.mid(1).join(QStringLiteral(": ")) + QLatin1Char('.');
  }
  return QStringLiteral("Błąd bazy danych (kod %1).").arg(blad->mainCode());
}
