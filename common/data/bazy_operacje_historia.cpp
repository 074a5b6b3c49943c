/*
 * Records the history of printouts through wykonaj_sql. dodaj_historie_wydruku inserts the WYD_HIS
 * row and keeps its returned ID in ostatnia_historia; for kind '@' it also stores the request's
 * parameters as XML. Later print, preview, export and CSV rows go through dodaj_drukarke_wydruku,
 * where a negative history id means that kept ID. THakiWydruku, installed by
 * instaluj_haki_wydruku, forwards the report layer's calls to those writers. TAkcjaPdf sets the
 * shared PDF action under akcja_straz, and rodzaj_eksportu reads it to pick an export's kind
 * letter. Failures are only logged with qWarning.
 */
#include "common/data/bazy_operacje_historia.h"

#include "common/data/bazy_operacje.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/printers/PrinterList.h"
#include "platform/report/Output.h"

#include <QFileInfo>
#include <QtGlobal>

#include <pugixml.hpp>

#include <atomic>
#include <mutex>
#include <sstream>

using platform::db::Variant;
using platform::db::Variants;

namespace {

// ID of the last recorded printout, 0 until an insert succeeds. A failed insert leaves the
// previous value, so later follow-up rows attach to the earlier printout. Being atomic, it is read
// and written without a lock.
std::atomic<int> ostatnia_historia{0};
// Guards akcja_pdf, which TAkcjaPdf writes and rodzaj_eksportu reads. The text is empty while no
// TAkcjaPdf is alive.
std::mutex akcja_straz;
QString akcja_pdf;

// The history never stops a printout; a failed row is only logged.
void zglos_blad_historii(const QString& co) {
  qWarning("Historia wydruków: nie zapisano %s: %s", qPrintable(co), qPrintable(ostatni_blad_sql()));
}

// Turns the program's short date format into a Qt pattern. In Qt "mm" means minutes, so it becomes
// "MM", and each '/' becomes the configured separator: "dd/mm/yyyy" with "." gives "dd.MM.yyyy".
QString data_programu(const QDate& d) {
  QString format = formaty().ShortDateFormat;
  format.replace(QLatin1String("mm"), QLatin1String("MM"));
  format.replace(QLatin1Char('/'), formaty().DateSeparator);
  return d.toString(format);
}

bool data_ustawiona(const QDateTime& dt) { return dt.isValid() && dt.date().isValid(); }

// Each callback adds a follow-up row with history id -1, so the row goes to the last printout. A
// preview is kind "P" with no printer and 0 copies.
class THakiWydruku final : public platform::report::ReportHooks {
 public:
  void printed(int indeks, int kopii) override { dodaj_drukarke_wydruku_nr(-1, indeks, kopii); }
  void previewed() override { dodaj_drukarke_wydruku(-1, QStringLiteral("P"), QString(), 0); }
  void exported(const platform::report::ExportFilter& filtr, const QString& plik) override {
    dodaj_eksport_wydruku(filtr, plik);
  }
  void csvSaved(const QString& plik) override { dodaj_eksport_csv(plik); }
};

}  // namespace

// Example: 3, 12, 1500 gives 30000 + 9000 + 999 = 39999, and 2, 1, 5 gives 21005. Only the minor
// and the release are capped; the major is not.
int numer_wersji(int glowna, int poboczna, int wydanie) {
  return glowna * 10000 + std::min(poboczna, 9) * 1000 + std::min(wydanie, 999);
}

// Each set field becomes one child of the root <P> under a short element name, written raw without
// indentation after the XML declaration. Unset fields are left out: zero, empty, false and invalid
// dates.
QByteArray parametry_wydruku(const TWydruk& w) {
  pugi::xml_document doc;
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node p = doc.append_child("P");
  bool cos = false;
  auto dodaj = [&](const char* nazwa, const QString& wartosc) {
    p.append_child(nazwa).text().set(wartosc.toUtf8().constData());
    cos = true;
  };
  if (id_firmy > 1) dodaj("F", QString::number(id_firmy));
  if (w.id_tabeli != 0) dodaj("I", QString::number(w.id_tabeli));
  if (w.podglad) dodaj("P", QStringLiteral("T"));
  for (int k = 1; k <= 3; ++k)
    if (w.kolory(k) != 0) dodaj(k == 1 ? "K1" : k == 2 ? "K2" : "K3", QString::number(w.kolory(k)));
  if (!w.tlo.isEmpty()) dodaj("L", w.tlo);
  if (!w.pytanie.isEmpty()) dodaj("W", w.pytanie);
  if (!w.tytul.isEmpty()) dodaj("T", w.tytul);
  if (data_ustawiona(w.dt1)) dodaj("D1", data_programu(w.dt1.date()));
  if (data_ustawiona(w.dt2)) dodaj("D2", data_programu(w.dt2.date()));
  if (w.obiekt != 0) dodaj("O", QString::number(w.obiekt));
  if (w.exp) dodaj("E", QStringLiteral("T"));
  if (!w.exp_gdzie.isEmpty()) dodaj("G", w.exp_gdzie);
  // With nothing set, the empty result tells zapisz_parametry_wydruku to store no row, rather than
  // a document holding only the declaration.
  if (!cos) return {};
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return QByteArray::fromStdString(out.str());
}

void zapisz_parametry_wydruku(int id_historii, const TWydruk& wydruk) {
  const QByteArray xml = parametry_wydruku(wydruk);
  if (xml.isEmpty()) return;
  Variant wynik;
  if (!wykonaj_sql(nullptr,
                   QStringLiteral("insert into WYD_HIS_PARAM (ID_WYD_HIS, PARAMETRY)\n"
                                  "values (:ID_WYD_HIS, :PARAMETRY) returning ID_WYD_HIS"),
                   QStringLiteral("ID_WYD_HIS;PARAMETRY"), {id_historii, xml}, wynik))
    zglos_blad_historii(QStringLiteral("parametrów wydruku"));
}

// An operator id below 1 falls back to the logged-in operator, or to a fixed id when none is
// logged in. A related id below 1 is stored as -1. An insert that fails, returns an ID of 0 or
// less, or throws yields 0 and is only logged.
int dodaj_historie_wydruku(const TWydruk& wydruk, int nr_wydruku, QChar rodzaj, int id_operatora,
                           int id_powiazane) {
  try {
    if (id_operatora < 1) id_operatora = pxd_operator.id >= 1 ? pxd_operator.id : 109999;
    if (id_powiazane < 1) id_powiazane = -1;
    Variant wynik;
    if (!wykonaj_sql(nullptr,
                     QStringLiteral("insert into WYD_HIS (NR_WYD, ID_OPERATORA, KOMPUTER, ID_POWIAZANE, "
                                    "RODZAJ_POWIAZANE, WERSJA, WERSJA_PG)\n"
                                    "values (:NR_WYD, :ID_OPERATORA, :KOMPUTER, :ID_POWIAZANE, :RODZAJ_POWIAZANE, "
                                    ":WERSJA, :WERSJA_PG)\n"
                                    "returning ID"),
                     QStringLiteral("NR_WYD;ID_OPERATORA;KOMPUTER;ID_POWIAZANE;RODZAJ_POWIAZANE;WERSJA;WERSJA_PG"),
                     {nr_wydruku, id_operatora, id_stacji, id_powiazane, QString(rodzaj),
                      numer_wersji(wersja_glowna, wersja_poboczna, wersja_wydanie),
                      zwroc_wersje(wersja_glowna, wersja_poboczna, wersja_wydanie)},
                     wynik) ||
        wynik.toInt() <= 0) {
      zglos_blad_historii(QStringLiteral("wydruku %1").arg(nr_wydruku));
      return 0;
    }
    const int id = wynik.toInt();
    ostatnia_historia = id;
    if (rodzaj == QLatin1Char('@')) zapisz_parametry_wydruku(id, wydruk);
    return id;
  } catch (const std::exception& e) {
    qWarning("Historia wydruków: %s", e.what());
    return 0;
  }
}

// The printer name is cut to 130 characters. A failed insert or an exception is only logged, so
// the printout itself goes on.
void dodaj_drukarke_wydruku(int id_historii, const QString& rodzaj, const QString& drukarka, int kopii) {
  try {
    if (id_historii < 0) id_historii = ostatnia_historia;
    Variant wynik;
    if (!wykonaj_sql(nullptr,
                     QStringLiteral("insert into WYD_HIS_DRUKARKA (ID_NAG, DRUKARKA, KOPII, RODZAJ)\n"
                                    "values (:ID_NAG, :DRUKARKA, :KOPII, :RODZAJ)"),
                     QStringLiteral("ID_NAG;DRUKARKA;KOPII;RODZAJ"), {id_historii, drukarka.left(130), kopii, rodzaj},
                     wynik))
      zglos_blad_historii(QStringLiteral("wiersza \"%1\"").arg(rodzaj));
  } catch (const std::exception& e) {
    qWarning("Historia wydruków: %s", e.what());
  }
}

// A printer list that cannot be read is treated as empty. An index outside the list is stored as
// its number, so the default printer (-1) is written as "-1".
void dodaj_drukarke_wydruku_nr(int id_historii, int indeks_drukarki, int kopii) {
  QStringList drukarki;
  try {
    drukarki = platform::printers::printerNames();
  } catch (...) {
  }
  const QString nazwa = indeks_drukarki >= 0 && indeks_drukarki < drukarki.size() ? drukarki[indeks_drukarki]
                                                                                  : QString::number(indeks_drukarki);
  dodaj_drukarke_wydruku(id_historii, QStringLiteral("W"), nazwa, kopii);
}

// Non-PDF exports are "E". For a PDF the action is read, lowercased, under the lock. Signed PDFs
// give "M" when mailed and "X" otherwise. Unsigned ones give "m" when mailed, "x" when saved, and
// "E" when no action is set.
QString rodzaj_eksportu(const platform::report::ExportFilter& filtr) {
  if (!filtr.isPdf()) return QStringLiteral("E");
  QString akcja;
  {
    std::lock_guard lock(akcja_straz);
    akcja = akcja_pdf.toLower();
  }
  if (filtr.signs()) return akcja == QLatin1String("m") ? QStringLiteral("M") : QStringLiteral("X");
  if (akcja == QLatin1String("m")) return QStringLiteral("m");
  if (akcja == QLatin1String("x")) return QStringLiteral("x");
  return QStringLiteral("E");
}

// Only the file name is stored, not its folder.
void dodaj_eksport_wydruku(const platform::report::ExportFilter& filtr, const QString& plik) {
  dodaj_drukarke_wydruku(-1, rodzaj_eksportu(filtr), QFileInfo(plik).fileName(), 0);
}

void dodaj_eksport_csv(const QString& plik) {
  dodaj_drukarke_wydruku(-1, QStringLiteral("C"), QFileInfo(plik).fileName(), 0);
}

int ostatnia_historia_wydruku() { return ostatnia_historia; }

// Sets the action for the object's lifetime. The destructor clears it, whatever value is set by
// then.
TAkcjaPdf::TAkcjaPdf(QChar akcja) {
  std::lock_guard lock(akcja_straz);
  akcja_pdf = QString(akcja);
}

TAkcjaPdf::~TAkcjaPdf() {
  std::lock_guard lock(akcja_straz);
  akcja_pdf.clear();
}

void instaluj_haki_wydruku() { platform::report::installReportHooks(std::make_shared<THakiWydruku>()); }
