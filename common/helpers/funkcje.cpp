/*
 * Shared helpers: settings kept as strings in the per-user registry, rounding to a step, text
 * padding and joining, hidden tag markers, SQL "in" conditions, and reopening a query on the same
 * record. Every typed setting write goes through zapisz_rej_string, and integer and boolean reads
 * are parsed by naLiczbe. Rounding and amount comparison both use liczba_krokow, so an amount
 * rounds and compares by the same whole number of steps. The formaty() object is shared state,
 * reset by ustaw_formaty_regionalne and read by tylko_cyfry_i_separator.
 */
#include "common/helpers/funkcje.h"

#include "common/helpers/funkcje_szyfry.h"
#include "common/helpers/pytanie_.h"
#include "platform/db/Query.h"
#include "platform/settings/Registry.h"

#include <algorithm>
#include <QCoreApplication>
#include <QDebug>
#include <QRegularExpression>
#include <QThread>

#include <QComboBox>
#include <cmath>

using platform::settings::Registry;

// One object for the whole process, built on the first call; every caller gets the same instance.
FormatyProgramu& formaty() {
  static FormatyProgramu f;
  return f;
}

namespace {

QString sciezka(const QString& klucz, const QString& sekcja) { return Registry::joinKey(klucz, sekcja); }

// A whole decimal integer with an optional sign and nothing else around it (QString::toInt
// would also take surrounding blanks).
bool calkowita(const QString& t, int& wynik) {
  // A blank at either end fails the parse, so " 7" and "7 " both give false; tekst_na_liczbe trims
  // first, and zwroc_znacznik_int strips only leading blanks.
  if (t.isEmpty() || t.front().isSpace() || t.back().isSpace()) return false;
  bool ok = false;
  wynik = t.toInt(&ok, 10);
  return ok;
}

// Delphi's StrToIntDef: optional leading blanks, a sign, decimal or "$"/"0x" hex digits.
bool naLiczbe(const QString& tekst, int& wynik) {
  QString t = tekst;
  while (!t.isEmpty() && t[0].isSpace()) t.remove(0, 1);
  bool ok = false;
  // After a "$" or "0x" prefix the rest is read as hex, so " $1F" and "0x1f" both give 31; a bare
  // "$" leaves nothing to parse and fails.
  if (t.startsWith('$'))
    wynik = t.mid(1).toInt(&ok, 16);
  else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    wynik = t.mid(2).toInt(&ok, 16);
  else
    return calkowita(t, wynik);
  // A trailing blank after hex digits fails too, so hex is as strict as the decimal path.
  return ok && !t.back().isSpace();
}

long double liczba_krokow(long double wartosc, long double krok) {
  const long double q = wartosc / krok;
  // Halves round away from zero, and the extra 0.0001 also pushes values just under a half up;
  // with step 0.01, 2.345 gives q near 234.5, which becomes 235.0001 and truncates to 235, and
  // -2.345 gives -235; NaN stays NaN.
  return (q >= 0 || std::isnan(q)) ? std::truncl(q + 0.5001L) : std::truncl(q - 0.5001L);
}

}  // namespace

bool zapisz_rej_string(const QString& klucz, const QString& sekcja, const QString& nazwa, const QString& wartosc) {
  const Registry rejestr(Registry::Root::CurrentUser);
  // The write goes through a copy of the registry object; rejestr is kept so its file can be named
  // in the warning.
  if (Registry(rejestr).writeValue(sciezka(klucz, sekcja), nazwa, wartosc)) return true;
  // A setting that silently stays as it was would be a surprise at the next start.
  qWarning() << "settings write failed:" << rejestr.file() << sekcja << nazwa;
  auto* app = QCoreApplication::instance();
  // The message is shown only on the application's own thread; with no application object, or from
  // another thread, the failure is only logged and false is returned.
  if (app && QThread::currentThread() == app->thread())
    zadaj_pytanie(false,
                  QStringLiteral("Nie udało się zapisać ustawienia \"%1\" !!!\n\rSprawdź uprawnienia i miejsce na dysku.")
                      .arg(nazwa),
                  12, false);
  return false;
}

QString odczytaj_rej_string(const QString& klucz, const QString& sekcja, const QString& nazwa, const QString& domyslna) {
  auto v = Registry(Registry::Root::CurrentUser).readValue(sciezka(klucz, sekcja), nazwa);
  // A value that exists, even an empty one, is returned as it is; the default is used only when
  // the value is missing.
  return v ? *v : domyslna;
}

bool zapisz_rej_haslo(const QString& klucz, const QString& sekcja, const QString& nazwa, const QString& haslo) {
  // An empty password is stored as an empty value, which reads back empty without decoding; any
  // other text goes through tekst_na_ansi, then zakoduj, then Base64.
  return zapisz_rej_string(klucz, sekcja, nazwa, haslo.isEmpty() ? QString() : koduj_base64(zakoduj(tekst_na_ansi(haslo)), 0));
}

QString odczytaj_rej_haslo(const QString& klucz, const QString& sekcja, const QString& nazwa) {
  // Blanks around the stored text are dropped before decoding.
  const QString zapisane = odczytaj_rej_string(klucz, sekcja, nazwa, QString()).trimmed();
  if (zapisane.isEmpty()) return {};
  // Only EBladKodowania becomes an empty answer; any other exception from decoding reaches the
  // caller.
  try {
    return ansi_na_tekst(odkoduj(dekoduj_base64(zapisane)));
  } catch (const EBladKodowania&) {
    return {};
  }
}

bool zapisz_rej_integer(const QString& klucz, const QString& sekcja, const QString& nazwa, int wartosc) {
  return zapisz_rej_string(klucz, sekcja, nazwa, QString::number(wartosc));
}

int odczytaj_rej_integer(const QString& klucz, const QString& sekcja, const QString& nazwa, int domyslna) {
  auto v = Registry(Registry::Root::CurrentUser).readValue(sciezka(klucz, sekcja), nazwa);
  int n = 0;
  // A missing value, or one naLiczbe rejects such as "12 " or "abc", gives the default.
  return v && naLiczbe(*v, n) ? n : domyslna;
}

bool zapisz_rej_bool(const QString& klucz, const QString& sekcja, const QString& nazwa, bool wartosc) {
  return zapisz_rej_string(klucz, sekcja, nazwa, wartosc ? QStringLiteral("1") : QStringLiteral("0"));
}

bool odczytaj_rej_bool(const QString& klucz, const QString& sekcja, const QString& nazwa, bool domyslna) {
  // Any non-zero number reads as true, so "2" or "$FF" is true; text that is no number gives the
  // default.
  return odczytaj_rej_integer(klucz, sekcja, nazwa, domyslna ? 1 : 0) != 0;
}

// The result is the step times a whole count, so it carries binary error: 0.01 × 235 is not
// exactly 2.35 in long double.
long double zaokraglij_do(long double wartosc, long double krok) { return krok * liczba_krokow(wartosc, krok); }

long double zaokraglij_do_groszy(long double wartosc) { return zaokraglij_do(wartosc, 0.01L); }

long double zaokraglij_do_4_miejsc(long double wartosc) { return zaokraglij_do(wartosc, 0.0001L); }

int porownaj_kwoty(long double x, long double y, long double krok) {
  // Amounts that round to the same number of steps compare equal: with step 0.01, 1.004 and 0.996
  // both give 100 steps and the answer 0.
  const long double a = liczba_krokow(x, krok);
  const long double b = liczba_krokow(y, krok);
  return a < b ? -1 : (a > b ? 1 : 0);
}

QString zwroc_wersje(int glowna, int poboczna, int wydanie) {
  // The release is padded to three digits: 5 becomes "005" and 42 becomes "042", while 1234 stays
  // "1234".
  QString w = QString::number(wydanie);
  if (wydanie < 100) w.prepend('0');
  if (wydanie < 10) w.prepend('0');
  return QString::number(glowna) + '.' + QString::number(poboczna) + '.' + w;
}

void ustaw_formaty_regionalne() {
  FormatyProgramu& f = formaty();
  // These are the values the struct starts with, so this call restores the program's formats after
  // any change.
  f.DecimalSeparator = QLatin1Char(',');
  f.ThousandSeparator = QLatin1Char(' ');
  f.DateSeparator = QLatin1Char('/');
  f.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
}

QString dopelnij_spacjami(const QString& tekst, int n) {
  // The result is exactly n characters: shorter text gets spaces on the right and longer text is
  // cut; an n of zero or less gives an empty string.
  if (tekst.size() < n) return tekst + QString(n - tekst.size(), ' ');
  return tekst.left(std::max(n, 0));
}

QString dopelnij_zerami(const QString& tekst, int n) {
  QString t = tekst;
  while (t.size() < n) t.prepend('0');
  return t;
}

QString usun_podwojne_spacje(const QString& tekst) {
  const QString t = tekst.trimmed();
  QString out;
  out.reserve(t.size());
  for (int i = 0; i < t.size(); ++i)
    if (!(t[i] == ' ' && i > 0 && t[i - 1] == ' ')) out += t[i];
  return out;
}

QString tylko_cyfry(const QString& tekst) {
  QString out;
  for (QChar c : tekst)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

QString tylko_cyfry_i_separator(const QString& tekst) {
  // The separator comes from formaty(), so with the default comma "1 234,50" gives "1234,50".
  const QChar sep = formaty().DecimalSeparator;
  QString out;
  for (QChar c : tekst)
    if ((c >= '0' && c <= '9') || c == sep) out += c;
  return out;
}

int tekst_na_liczbe(const QString& tekst) {
  int n = 0;
  // Decimal only, unlike odczytaj_rej_integer: blanks around the text are trimmed, and hex or any
  // other text gives 0, which looks the same as a real 0.
  return calkowita(tekst.trimmed(), n) ? n : 0;
}

QString zwroc_font_html(const QString& tekst, const QString& kolor, int rozmiar) {
  QString s = QStringLiteral("<font ");
  // An empty colour or a size of zero or less leaves that attribute out; ("a", "red", 3) gives
  // <font color="red" size="3">a</font>.
  if (!kolor.isEmpty()) s += QStringLiteral("color=\"%1\"").arg(kolor);
  if (rozmiar > 0) s += QStringLiteral(" size=\"%1\"").arg(rozmiar);
  return s + '>' + tekst + QStringLiteral("</font>");
}

QString polacz_z_separatorem(const QString& a, const QString& separator, const QString& b) {
  // The separator goes in only when both sides are non-empty, so an empty part adds no stray
  // separator.
  return (!a.isEmpty() && !b.isEmpty()) ? a + separator + b : a + b;
}

QString polacz_liste(const QString& separator, const QStringList& elementy) {
  QString wynik;
  // Empty items add nothing: ["a", "", "b"] joined with ", " gives "a, b".
  for (const QString& e : elementy) wynik = polacz_z_separatorem(wynik, separator, e);
  return wynik;
}

QString odmien_przez_liczbe(int n, const QString& forma1, const QString& forma2_4, const QString& forma5) {
  // The absolute value is taken in long long, so the lowest int does not overflow; a negative
  // count takes the same form as its positive.
  const long long a = std::llabs(static_cast<long long>(n));
  if (a == 1) return forma1;
  // Only exactly 1 takes forma1, so 21 and 101 do not; 11 to 19 take forma5 before the last digit
  // is checked; otherwise a last digit of 2 to 4 gives forma2_4 (22, 104), and 0, 5, 12 or 25 give
  // forma5.
  if (a >= 11 && a <= 19) return forma5;
  const long long ostatnia = a % 10;
  if (ostatnia >= 2 && ostatnia <= 4) return forma2_4;
  return forma5;
}

int zwroc_znacznik_int(const QString& tekst, const QString& znacznik) {
  // Only the first occurrence of the marker is read.
  const int p = tekst.indexOf(znacznik);
  if (p < 0) return -1;
  const int start = p + znacznik.size();
  const int koniec = tekst.indexOf(']', start);
  if (koniec < 0) return -1;
  QString v = tekst.mid(start, koniec - start);
  while (!v.isEmpty() && v[0].isSpace()) v.remove(0, 1);
  int n = 0;
  // Leading blanks are dropped but trailing ones fail the parse; a missing marker, a missing "]"
  // or a value that is no number all give -1.
  return calkowita(v, n) ? n : -1;
}

QString zwroc_znacznik_string(const QString& tekst, const QString& znacznik, const QString& domyslna) {
  const int p = tekst.indexOf(znacznik);
  if (p < 0) return domyslna;
  // The value is trimmed, and a marker with nothing after it gives an empty string, not the
  // default.
  const int start = p + znacznik.size();
  const int koniec = tekst.indexOf(']', start);
  // Without a closing bracket the rest of the text is the value.
  return (koniec < 0 ? tekst.mid(start) : tekst.mid(start, koniec - start)).trimmed();
}

int znajdz_po_znaczniku(const QStringList& lista, const QString& znacznik, const QString& wartosc) {
  for (int i = 0; i < lista.size(); ++i)
    if (zwroc_znacznik_string(lista[i], znacznik, QString()) == wartosc) return i;
  return -1;
}

int zwroc_obiekt_combo(const QComboBox* combo, int domyslna) {
  // A null combo, no selection, or item data that is not a number all give the default.
  if (!combo || combo->currentIndex() < 0) return domyslna;
  bool ok = false;
  const int v = combo->currentData().toInt(&ok);
  return ok ? v : domyslna;
}

QString lista_in(const QString& kolumna, const QStringList& elementy, bool cudzyslow, bool wzorce, int grupa) {
  // An empty list gives the always-false "1=0", so the caller's condition selects nothing.
  if (elementy.isEmpty()) return QStringLiteral("1=0");
  QString wynik = '(' + kolumna + QStringLiteral(" in (");
  QString wzorzec;
  int ile = 0;
  int wszystkich = 0;
  for (const QString& e : elementy) {
    if (e.trimmed().isEmpty()) continue;
    // With wzorce, an item holding "%" becomes its own "or C like '...'" with single quotes
    // doubled, and it does not count toward a group.
    if (wzorce && e.contains('%')) {
      QString t = e;
      wzorzec += QStringLiteral(" or ") + kolumna + QStringLiteral(" like '") + t.replace('\'', QLatin1String("''")) + '\'';
      continue;
    }
    // A full group closes the current list and opens another: items 1, 2, 3 with grupa 2 give "(C
    // in (1,2) or C in (3))".
    if (ile >= grupa) {
      wynik += QStringLiteral(") or ") + kolumna + QStringLiteral(" in (");
      ile = 0;
    } else if (ile > 0) {
      wynik += ',';
    }
    if (cudzyslow) {
      QString t = e;
      wynik += '\'' + t.replace('\'', QLatin1String("''")) + '\'';
    } else {
      wynik += e;
    }
    ++ile;
    ++wszystkich;
  }
  // When every item is blank, the answer is the same "1=0" as for an empty list.
  if (wszystkich == 0 && wzorzec.isEmpty()) return QStringLiteral("1=0");
  if (wzorzec.isEmpty()) return wynik + QStringLiteral("))");
  // Plain items with patterns give "(C in (1) or C like 'a%')"; with patterns alone the leading "
  // or " is cut, giving "(C like 'a%')".
  if (wszystkich > 0) return wynik + ')' + wzorzec + ')';
  return '(' + wzorzec.mid(4) + ')';
}

QString lista_in_int(const QString& kolumna, const std::vector<int>& elementy, int grupa) {
  QStringList teksty;
  teksty.reserve(static_cast<int>(elementy.size()));
  for (int n : elementy) teksty << QString::number(n);
  return lista_in(kolumna, teksty, false, false, grupa);
}

TListaInParametrow lista_in_parametrow(const QString& kolumna, const std::vector<int>& elementy, const QString& nazwa) {
  constexpr std::size_t kNajwiecej = 128;
  TListaInParametrow w;
  if (elementy.empty()) {
    w.warunek = QStringLiteral("(1 = 0)");
    return w;
  }
  // The length is a power of two up to 128, then a multiple of 128: 5 ids give 8 parameters, 128
  // give 128, and 129 or 130 give 256.
  std::size_t dlugosc = 1;
  while (dlugosc < elementy.size() && dlugosc < kNajwiecej) dlugosc *= 2;
  if (elementy.size() > kNajwiecej) dlugosc = (elementy.size() + kNajwiecej - 1) / kNajwiecej * kNajwiecej;
  QStringList listy;
  QStringList nazwy;
  for (std::size_t i = 0; i < dlugosc; ++i) {
    const QString n = nazwa + QString::number(i + 1);
    // Positions past the last id repeat it, so with 5 ids :N6 to :N8 all carry the fifth; names
    // count from 1.
    w.parametry.emplace_back(n, elementy[std::min(i, elementy.size() - 1)]);
    nazwy << QLatin1Char(':') + n;
    // A list is closed after every 128 names and after the last parameter, so 256 parameters make
    // two lists joined by " or ".
    if (nazwy.size() == static_cast<qsizetype>(kNajwiecej) || i + 1 == dlugosc) {
      listy << kolumna + QStringLiteral(" in (") + nazwy.join(QStringLiteral(", ")) + QLatin1Char(')');
      nazwy.clear();
    }
  }
  w.warunek = QLatin1Char('(') + listy.join(QStringLiteral(" or ")) + QLatin1Char(')');
  return w;
}

namespace {

void odswiez(platform::db::Query& zbior, QString pole, platform::db::Variant wartosc, bool podana) {
  // With no field named, "ID" is used when the open query has it.
  if (pole.isEmpty() && zbior.isOpen() && zbior.hasField(QStringLiteral("ID"))) pole = QStringLiteral("ID");
  // With no value given, the current record's value is read before closing; on a closed query or
  // without the field it stays unassigned, and only the record number is used.
  if (!pole.isEmpty() && !podana && zbior.isOpen() && zbior.hasField(pole)) wartosc = zbior.fieldByName(pole);
  // The record number is taken before closing, because reopening moves the cursor.
  const int nr = zbior.recNo();
  zbior.disableControls();
  // This guard's destructor turns controls back on, also when close, open or locate throws.
  struct Wlacz {
    platform::db::Query& z;
    ~Wlacz() { z.enableControls(); }
  } wlacz{zbior};
  zbior.close();
  zbior.open();
  // A key field the query no longer has counts as no key field.
  if (!pole.isEmpty() && zbior.hasField(pole) && !wartosc.isUnassigned() && zbior.locate(pole, wartosc)) return;
  // The fallback is the old record number, capped at the new record count when fewer rows return;
  // a number of 0 or an empty result leaves the cursor where open put it.
  if (nr > 0 && !zbior.isEmpty()) zbior.setRecNo(std::min(nr, zbior.recordCount()));
}

}  // namespace

void odswiez_zbior(platform::db::Query& zbior, const QString& pole_klucza, const platform::db::Variant& wartosc_klucza) {
  odswiez(zbior, pole_klucza, wartosc_klucza, true);
}

void odswiez_zbior(platform::db::Query& zbior, const QString& pole_klucza) {
  // The value is left unassigned so odswiez reads it from the current record.
  odswiez(zbior, pole_klucza, platform::db::Variant(), false);
}

QString html_na_qt(const QString& html) {
  static const std::pair<const char*, const char*> kolory[] = {
      {"clNAVY", "#000080"}, {"clRED", "#ff0000"},  {"clBLACK", "#000000"}, {"clWHITE", "#ffffff"},
      {"clGREEN", "#008000"}, {"clBLUE", "#0000ff"}, {"clMAROON", "#800000"}, {"clGRAY", "#808080"}};
  QString wynik = html;
  // Colour names are replaced regardless of case, but only in the exact form color="name" with
  // double quotes.
  for (const auto& [nazwa, hex] : kolory)
    wynik.replace(QStringLiteral("color=\"%1\"").arg(QLatin1String(nazwa)), QStringLiteral("color=\"%1\"").arg(QLatin1String(hex)),
                  Qt::CaseInsensitive);
  // The desktop toolkit's size is in points; Qt's is the HTML scale of 1 to 7.
  static const QRegularExpression rozmiar(QStringLiteral("<font([^>]*)\\ssize=\"(\\d+)\"([^>]*)>"));
  // <font color="#ff0000" size="10"> becomes <font color="#ff0000" style="font-size:10pt">,
  // keeping the attributes on both sides of size.
  wynik.replace(rozmiar, QStringLiteral("<font\\1\\3 style=\"font-size:\\2pt\">"));
  return wynik;
}
