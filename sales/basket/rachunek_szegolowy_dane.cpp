/*
 * Keeps one table's basket for the bill screen. otworz starts a read-committed, nowait
 * transaction, runs the basket select for this sales point and table, and holds the rows in
 * IBlista_; zamknij rolls back and drops both. Ticks live in haczyki, keyed by line id.
 * przelicz_zaznaczenia writes the tick count into column 0's title as a hidden marker, and
 * zaznaczonych reads it back from there, so the count follows the ticks only after
 * przelicz_zaznaczenia has run. The selection, totals, id filter and cell texts all read the
 * loaded rows through pole.
 */
#include "sales/basket/rachunek_szegolowy_dane.h"

#include "common/data/bazy_operacje.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/kwoty_pozycji.h"
#include "common/helpers/stanowisko.h"
#include "sales/basket/do_wyslania.h"

#include <cmath>

using platform::Currency;
using platform::db::Query;
using platform::db::Transaction;
using platform::db::TransactionOptions;
using platform::db::Variant;

namespace {

// Each line takes RABAT_MAX and BONOWNIK from its service or goods row, chosen by TYP, so a line
// with neither row has a maximum discount of 0. SKLADNIKI joins the names of the line's related
// goods. The order, by KOLEJNOSC then ID, keeps adding order within one course.
const QString kZapytanie = QStringLiteral(
    "select K.DATA_WPISU, K.ID_GRUPOWANIA, K.ILOSC, K.NAZWA, K.CENA, K.ID, K.ID_MAG, K.TYP, K.STOLIK,\n"
    "       K.NUMER, K.RABAT, K.WYDRUK_NR, K.OPERATOR, K.KOLEJNOSC,\n"
    "       coalesce(U.MAX_RABAT, M.MAX_RABAT, 0) as RABAT_MAX,\n"
    "       coalesce(U.BONOWNIK, M.BONOWNIK) as BONOWNIK,\n"
    "       (select list(UM.NAZWA, ', ')\n"
    "        from PXD_KOSZYK_POW UP\n"
    "        join MAGAZYN UM on UM.ID = UP.ID_MAG\n"
    "        where UP.ID_PXD_KOSZYK = K.ID) as SKLADNIKI, K.WYDRUK_OPIS, K.MODYFIKACJA_CENY, K.PODRACHUNEK,\n"
    "       ") + sql_do_wyslania(QStringLiteral("K")) + QStringLiteral(" as DO_WYSLANIA\n"
    "from PXD_KOSZYK K\n"
    "left join MAGAZYN M on M.ID = K.ID_MAG and K.TYP = 'M'\n"
    "left join USLUGI U on U.ID = K.ID_MAG and K.TYP = 'U'\n"
    "\n"
    "where K.STOLIK = :STOLIK\n"
    "      and K.ID_SPRZEDAZY = :BAR\n"
    "order by K.KOLEJNOSC, K.ID;");

// The tick count sits in column 0's title after this marker, for example " <!--[@ZAZN:3]-->",
// where zwroc_znacznik_int finds it again.
const QString kZnacznik = QStringLiteral("[@ZAZN:");
constexpr int kGrupa = 250;

// Course and sub-bill numbers: 1 when the stored text is not a number.
int numer_lub_1(const QString& tekst) {
  bool ok = false;
  // The text is trimmed, so " 2" gives 2; an empty or non-numeric text gives 1.
  const int n = tekst.trimmed().toInt(&ok);
  return ok ? n : 1;
}

}  // namespace

// Rounds to two decimals through Currency and then strips trailing zeros. With ',' as the
// separator, 2.50 gives "2,5" and 3.00 gives "3". A text without the separator is left as it is,
// so "10" keeps its zero.
QString format_do_2_miejsc(Currency liczba) {
  QString t = liczba.toString(2, formaty().DecimalSeparator);
  const QChar sep = formaty().DecimalSeparator;
  if (t.contains(sep)) {
    while (t.endsWith(QLatin1Char('0'))) t.chop(1);
    if (t.endsWith(sep)) t.chop(1);
  }
  // A negative amount that strips down to "-0" is shown as "0".
  if (t == QLatin1String("-0")) t = QStringLiteral("0");
  return t;
}

QString format_stale_2(long double liczba) {
  // Goes through Currency, so the value is rounded to its precision before two fixed decimals are
  // printed; 12.5 gives "12,50".
  return Currency::fromDouble(liczba).toString(2, formaty().DecimalSeparator);
}

TRachunek_dane::TRachunek_dane() = default;

// zamknij can throw while closing on a broken connection. An exception leaving a destructor would
// end the program, so everything is swallowed here.
TRachunek_dane::~TRachunek_dane() {
  try {
    zamknij();
  } catch (...) {
  }
}

// Always closes first, so a second call discards the previous transaction's uncommitted work.
// Without the main connection it throws before creating anything. The Rollback default action
// means a transaction ended without a commit is rolled back.
void TRachunek_dane::otworz(int stolik) {
  zamknij();
  platform::db::Connection* baza = baza_glowna();
  if (!baza) throw platform::db::DbError(QStringLiteral("Brak połączenia z bazą danych"));
  ibtran_ = std::make_unique<Transaction>(
      *baza, TransactionOptions().readCommitted().recVersion().nowait().defaultAction(platform::db::EndAction::Rollback));
  IBlista_ = std::make_unique<Query>(*ibtran_);
  // Opened for every bill and every sale: prepared once per connection.
  IBlista_->statement().setReusePrepared(true);
  IBlista_->setSql(kZapytanie);
  ibtran_->start();
  // bar limits the basket to this sales point (ID_SPRZEDAZY).
  IBlista_->setParam(QStringLiteral("BAR"), bar);
  IBlista_->setParam(QStringLiteral("STOLIK"), stolik);
  IBlista_->open();
  IBlista_->first();
}

// The query is reset before the transaction because it was built on *ibtran_, so it must not
// outlive it.
void TRachunek_dane::zamknij() {
  if (IBlista_) IBlista_->close();
  // A lost connection has ended the transaction on the server already.
  try {
    if (ibtran_ && ibtran_->isActive()) ibtran_->rollback();
  } catch (const platform::db::DbError&) {
  }
  IBlista_.reset();
  ibtran_.reset();
}

void TRachunek_dane::odswiez() {
  if (!IBlista_) return;
  // A commit or rollback elsewhere on the screen may have ended the transaction; it is started
  // again so the reread sees rows committed since then.
  if (!ibtran_->isActive()) ibtran_->start();
  odswiez_zbior(*IBlista_, QStringLiteral("ID"));
}

int TRachunek_dane::liczba_pozycji() const { return otwarty() ? IBlista_->recordCount() : 0; }

int TRachunek_dane::biezaca() const { return ma_pozycje() ? IBlista_->recNo() - 1 : -1; }

void TRachunek_dane::ustaw_biezaca(int wiersz) {
  if (ma_pozycje()) IBlista_->setRecNo(wiersz + 1);
}

// Reads the rows already loaded. A row outside the basket (for example biezaca() == -1) or an
// unknown column gives an empty Variant instead of an error.
Variant TRachunek_dane::pole(int wiersz, const QString& nazwa) const {
  if (wiersz < 0 || wiersz >= liczba_pozycji()) return Variant();
  const int i = IBlista_->fieldIndex(nazwa);
  if (i < 0) return Variant();
  return IBlista_->rows()[size_t(wiersz)][size_t(i)];
}

bool TRachunek_dane::zaznaczona(int wiersz) const {
  if (wiersz < 0 || wiersz >= liczba_pozycji()) return false;
  // Pobierz is called from const methods, which is why haczyki is mutable.
  return *haczyki.Pobierz(id(wiersz));
}

void TRachunek_dane::zaznacz(int wiersz, bool tak) {
  if (wiersz < 0 || wiersz >= liczba_pozycji()) return;
  *haczyki.Pobierz(id(wiersz)) = tak;
}

void TRachunek_dane::przelicz_zaznaczenia() {
  // Only lines now loaded are counted, so ticks kept for ids that have left the basket add
  // nothing.
  int n = 0;
  for (int w = 0; w < liczba_pozycji(); ++w)
    if (zaznaczona(w)) ++n;
  naglowek_zaznaczenia_ = QStringLiteral(" <!--%1%2]-->").arg(kZnacznik).arg(n);
  odswiez_naglowek_zaznaczenia();
}

void TRachunek_dane::odswiez_naglowek_zaznaczenia() {
  // Rebuilds the title around the count read back from the old one. Before any count is stored the
  // marker is missing, and -1 is written back.
  const int n = zwroc_znacznik_int(naglowek_zaznaczenia_, kZnacznik);
  const QString licznik = QStringLiteral("<!--%1%2]-->").arg(kZnacznik).arg(n);
  // With no lines only the hidden counter remains. Otherwise picture 3 shows when the current line
  // is ticked and picture 2 when it is not.
  if (!ma_pozycje())
    naglowek_zaznaczenia_ = QStringLiteral("<p>") + licznik + QStringLiteral("</p>");
  else
    naglowek_zaznaczenia_ = QStringLiteral("<p align=\"center\"><IMG src=\"idx:%1\">").arg(zaznaczona(biezaca()) ? 3 : 2) +
                            licznik + QStringLiteral("</p>");
}

int TRachunek_dane::zaznaczonych() const { return zwroc_znacznik_int(naglowek_zaznaczenia_, kZnacznik); }

bool TRachunek_dane::w_zaznaczeniu(int wiersz) const {
  // A count of 0, or -1 when nothing has been counted, falls back to matching the current line's
  // PODRACHUNEK text.
  if (zaznaczonych() >= 1) return zaznaczona(wiersz);
  return pole(wiersz, QStringLiteral("PODRACHUNEK")).toString() ==
         pole(biezaca(), QStringLiteral("PODRACHUNEK")).toString();
}

long double TRachunek_dane::wartosc_pozycji(Currency cena, Currency ilosc, Currency rabat, long double krok_rabatu) {
  // The fraction's step in hundredths of a percent: 0.0001 → 1, 0.01 → 100.
  const int krok = static_cast<int>(std::llround(static_cast<double>(krok_rabatu) * 10000.0));
  // policz_kwoty_pozycji gives the value in grosze, so 1250 becomes 12.50.
  return static_cast<long double>(policz_kwoty_pozycji(cena, ilosc, rabat, krok).wartosc) / 100.0L;
}

long double TRachunek_dane::wartosc_pozycji(int wiersz) const {
  return wartosc_pozycji(pole(wiersz, QStringLiteral("CENA")).toCurrency(), pole(wiersz, QStringLiteral("ILOSC")).toCurrency(),
                         pole(wiersz, QStringLiteral("RABAT")).toCurrency());
}

double TRachunek_dane::suma_rachunku(bool wszystkie) const {
  // Integer grosze are summed and divided once, so the total is the exact sum of the rounded line
  // values.
  std::int64_t grosze = 0;
  for (int w = 0; w < liczba_pozycji(); ++w)
    if (wszystkie || w_zaznaczeniu(w))
      grosze += policz_kwoty_pozycji(pole(w, QStringLiteral("CENA")).toCurrency(), pole(w, QStringLiteral("ILOSC")).toCurrency(),
                                     pole(w, QStringLiteral("RABAT")).toCurrency())
                    .wartosc;
  return static_cast<double>(grosze) / 100.0;
}

QString TRachunek_dane::suma_tekst(bool wszystkie) const { return format_stale_2(suma_rachunku(wszystkie)); }

void TRachunek_dane::filtr_zaznaczonych(const QString& prefiks, bool tylko_zaznaczone, QString& wynik) const {
  wynik.clear();
  const std::vector<int> idy = idy_zaznaczonych(tylko_zaznaczone);
  // The condition reaches SQL (and the print history), so it is made only from the ids.
  if (!idy.empty()) wynik = lista_in_int(prefiks + QStringLiteral("ID"), idy, kGrupa);
}

// A ticked line is always taken. Untick lines join only when tylko_zaznaczone is false and no tick
// is counted, and then only if they share the current line's sub-bill. Example: count 0, current
// sub-bill "2" → every "2" line. With tylko_zaznaczone set and no ticks the list is empty.
std::vector<int> TRachunek_dane::idy_zaznaczonych(bool tylko_zaznaczone) const {
  const int n = zaznaczonych();
  const QString podrachunek = pole(biezaca(), QStringLiteral("PODRACHUNEK")).toString();
  std::vector<int> idy;
  for (int w = 0; w < liczba_pozycji(); ++w) {
    bool bierz = zaznaczona(w);
    if (!bierz && !tylko_zaznaczone && n <= 0) bierz = pole(w, QStringLiteral("PODRACHUNEK")).toString() == podrachunek;
    if (bierz) idy.push_back(id(w));
  }
  return idy;
}

// Each line is valued with the discount rounded in steps of 0.01. The result is true only when
// every line is worth at least 0.005, so a line that rounds to zero grosze, or an empty bill,
// gives false.
bool TRachunek_dane::sprawdz_pozycje_zerowe() const {
  if (!ma_pozycje()) return false;
  for (int w = 0; w < liczba_pozycji(); ++w) {
    const long double v = wartosc_pozycji(pole(w, QStringLiteral("CENA")).toCurrency(), pole(w, QStringLiteral("ILOSC")).toCurrency(),
                                          pole(w, QStringLiteral("RABAT")).toCurrency(), 0.01L);
    if (v < 0.005L) return false;
  }
  return true;
}

bool TRachunek_dane::rabat_dozwolony() const {
  // RABAT_MAX is 0 when neither the goods nor the service row gives one, so such a line allows no
  // discount.
  const auto pozwala = [this](int w) { return pole(w, QStringLiteral("RABAT_MAX")).toDouble() > 0.005; };
  if (zaznaczonych() < 1) return ma_pozycje() && pozwala(biezaca());
  for (int w = 0; w < liczba_pozycji(); ++w)
    if (zaznaczona(w) && pozwala(w)) return true;
  return false;
}

// Only a first character from '2' to '9' indexes the table: '2'→5, '5'→8, '6'→12, '9'→15. An empty
// text, '0', '1' or any other character gives 4.
int TRachunek_dane::obrazek_podrachunku(const QString& podrachunek) {
  static const int obrazki[] = {4, 4, 5, 6, 7, 8, 12, 13, 14, 15};
  if (podrachunek.isEmpty()) return 4;
  const QChar c = podrachunek.at(0);
  if (c < QLatin1Char('2') || c > QLatin1Char('9')) return 4;
  return obrazki[c.unicode() - '0'];
}

QString TRachunek_dane::tytul_kolumny(int kolumna) const {
  switch (kolumna) {
    // Column 0's title is the live tick title kept by przelicz_zaznaczenia and
    // odswiez_naglowek_zaznaczenia.
    case 0: return naglowek_zaznaczenia_;
    case 1: return QStringLiteral("<p align=\"center\"><font size=\"16\">NAZWA</font></p>");
    case 2: return QStringLiteral("<p align=\"center\"><font size=\"16\">UW</font></p>");
    case 3: return QStringLiteral("<p align=\"center\"><font size=\"16\" color =\"clMaroon\">KnK</font></p>");
    case 4: return QStringLiteral("<p align=\"center\"><font size=\"16\">ILOŚĆ</font></p>");
    case 5: return QStringLiteral(" ");
    case 6: return QStringLiteral("<p align=\"center\"><font size=\"16\">RABAT</font></p>");
    case 7:
      return QStringLiteral(
          "<p align=\"center\"><font size=\"16\" color=\"clMaroon\">WART</font><font size=\"16\" color=\"clBlack\">/CENA</font></p>");
    case 8: return QStringLiteral("R");
    default: return QString();
  }
}

QString TRachunek_dane::tekst_komorki(int w, int kolumna, int szerokosc_ekranu) const {
  if (w < 0 || w >= liczba_pozycji()) return QString();
  const auto tekst = [&](const char* nazwa) { return pole(w, QLatin1String(nazwa)).toString(); };
  const auto kwota = [&](const char* nazwa) { return pole(w, QLatin1String(nazwa)).toCurrency(); };
  switch (kolumna) {
    case 0:
      return zaznaczona(w) ? QStringLiteral("<IMG src=\"idx:0\">") : QString();
    case 1: {
      QString t = QStringLiteral("<p align=\"left\"><font align=\"left\" size=\"") +
                  (szerokosc_ekranu > 1365 ? QStringLiteral("18") : QStringLiteral("16")) + QStringLiteral("\">") +
                  tekst("NAZWA");
      const QString skladniki = tekst("SKLADNIKI");
      if (!skladniki.isEmpty())
        t += QStringLiteral("</font><br><font size=\"10\" color=\"clSilver\">(") + skladniki + QStringLiteral(")");
      return t + QStringLiteral("</font></p>");
    }
    case 2:
      // Picture 9 marks a line with a print description, and picture 10 one without.
      return QStringLiteral("<p align=\"center\"><IMG src=\"idx:%1\"></p>").arg(tekst("WYDRUK_OPIS").trimmed().isEmpty() ? 10 : 9);
    case 3:
      // The course number picks the picture: KOLEJNOSC "2" gives idx:5, and a non-numeric text
      // gives idx:4.
      return QStringLiteral("<IMG src=\"idx:%1\">").arg(numer_lub_1(tekst("KOLEJNOSC")) + 3);
    case 4:
      return QStringLiteral("<p align=\"right\"><font size=\"24\">") + format_do_2_miejsc(kwota("ILOSC")) +
             QStringLiteral("</font></p>");
    case 5:
      return QStringLiteral("<p align=\"center\">") +
             (kwota("ILOSC") > Currency::fromInt(1) ? QStringLiteral("<img src=\"idx:11\">") : QString()) +
             QStringLiteral("</p>");
    case 6: {
      const Currency rabat = kwota("RABAT");
      QString t = QStringLiteral("<p align=\"right\">");
      // Below Currency's raw 50 the discount is left blank, but the maximum is still shown under
      // it.
      if (rabat < Currency::fromRaw(50))
        t += QStringLiteral("<font size=\"18\"> </font>");
      else
        t += QStringLiteral("<font size=\"18\">") + format_do_2_miejsc(rabat) + QStringLiteral(" %</font>");
      return t + QStringLiteral("<br><font size=\"10\" color=\"clSilver\">max: ") + format_do_2_miejsc(kwota("RABAT_MAX")) +
             QStringLiteral(" %</font></p>");
    }
    case 7:
      return QStringLiteral("<p align=\"right\"><font size=\"18\" color=\"clMaroon\"><b>") + format_stale_2(wartosc_pozycji(w)) +
             QStringLiteral("</b></font><br><font size=\"10\"><b>") + kwota("CENA").toString(2, formaty().DecimalSeparator) +
             QStringLiteral("</b></font></p>");
    case 8:
      return QStringLiteral("<p align=\"center\"><IMG src=\"idx:%1\"></p>").arg(obrazek_podrachunku(tekst("PODRACHUNEK")));
    default:
      return QString();
  }
}

// rollbackRetaining undoes the change but keeps the transaction, so the grid's query on it can be
// reread. Its errors are swallowed.
void cofnij_zmiane(platform::db::Transaction& tr) {
  try {
    if (tr.isActive()) tr.rollbackRetaining();
  } catch (const std::exception&) {
  }
}

// Only std::exception is caught. Any other exception passes through without a rollback. The error
// itself is not reported here.
bool wykonaj_albo_cofnij(platform::db::Transaction& tr, const std::function<void()>& krok) {
  try {
    krok();
    return true;
  } catch (const std::exception&) {
    cofnij_zmiane(tr);
    return false;
  }
}
