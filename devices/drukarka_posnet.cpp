/*
 * Builds and sends the command sequences for a fiscal printer that speaks tab-separated commands
 * in STX/ETX frames with a "#" and four-hex-digit checksum. Functions in posnet turn receipts,
 * confirmations, WZ documents, meal and treatment slips into lists of TRozkazPosnet and parse each
 * reply into good, refused or unreadable. TDrukarkaFiskalnaPosnetP sends them through tran one at
 * a time with Wymien, which either shows the operator a message itself or returns a quiet outcome
 * for the caller to judge. Polacz must run first: it sets the frame marks and checksum function on
 * tran and checks the printer's status. A receipt takes the path DrukujParagon, rozkazy_paragonu,
 * WykonajParagon, Stopka, and any false result ends with a prncancel whose reply is not awaited.
 */
#include "devices/drukarka_posnet.h"

#include "common/data/bazy_operacje.h"
#include "devices/otoczenie.h"
#include "devices/paragon_dane.h"
#include "devices/sumy_kontrolne.h"
#include "platform/db/Query.h"

#include <QHash>
#include <array>
#include <cmath>
#include <exception>

namespace devices {
namespace {

// Frame delimiters: ramka puts them around the payload, OdczytajWersje and OdczytStawekVat search
// for STX before the command name, and Polacz hands both to tran as its start and stop strings.
const char STX = '\x02';
const char ETX = '\x03';
const QChar TAB = QLatin1Char('\t');
const QString kLF = QStringLiteral("\n");

// A reply shown to the operator: readable characters only, and not a screenful of garbage.
constexpr int kDlugoscPokazanej = 80;

QString oczysc(const QString& t) { return oczysc_tekst_urzadzenia(t); }

// Trimming happens before the cut, so a 100-character reply becomes its first 80 characters plus
// one ellipsis, 81 in all.
QString pokaz(const QByteArray& odp) {
  QString t = oczysc(TEncoding::Ansi().GetString(odp)).trimmed();
  if (t.size() > kDlugoscPokazanej) t = t.left(kDlugoscPokazanej) + QStringLiteral("…");
  return t;
}

// Replies to a command sent as "!sdev" are headed "sdev"; czytaj_odpowiedz tries this stripped
// name first, then the name as sent.
QString nazwa_bez_wykrzyknika(const QString& komenda) {
  return komenda.startsWith(QLatin1Char('!')) ? komenda.mid(1) : komenda;
}

bool same_cyfry(const QByteArray& t) {
  // Empty input is not a number; at most nine digits always fit in an int, so the toInt in
  // czytaj_odpowiedz cannot overflow.
  if (t.isEmpty() || t.size() > 9) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

// Forms of payment: the amount's field of the header and the parameters around it.
struct FormaPlatnosci {
  // Pointer to the header member holding this form's amount, read in rozkazy_paragonu with
  // nag.*(f.kwota); nazwa, when not null, is sent as one more parameter.
  qint32 TNaglowekParagonu::*kwota;
  const char* typ;
  const char* nazwa;
};

// The row order is the order of the trpayment commands; both "ty6" rows are told apart only by
// their nazwa text.
const FormaPlatnosci kFormy[] = {
    {&TNaglowekParagonu::gotowka, "ty0", nullptr},
    {&TNaglowekParagonu::karta, "ty2", nullptr},
    {&TNaglowekParagonu::karnet, "ty6", "naforma pł./karta przedpł."},
    {&TNaglowekParagonu::pl_inna, "ty6", "naforma pł./inna"},
    {&TNaglowekParagonu::przelew, "ty8", nullptr},
};

// Form 42 of the printer, the one the confirmations are printed on.
const QString kBladWydruku = QStringLiteral("Błąd wydruku:");
const QString kBladKolejki = QStringLiteral("Błąd czyszczenia kolejki wydruku:");

// Every printout list opens with this queue clear, so a half-sent earlier printout cannot merge
// with the new one.
TRozkazPosnet czysc_kolejke() { return {kBladKolejki, QStringLiteral("prncancel"), {}}; }
TRozkazPosnet START() { return {kBladWydruku, QStringLiteral("formstart"), {QStringLiteral("fn42"), QStringLiteral("fh0")}}; }
TRozkazPosnet CMD() { return {kBladWydruku, QStringLiteral("formcmd"), {QStringLiteral("fn42"), QStringLiteral("cm0")}}; }
TRozkazPosnet END() { return {kBladWydruku, QStringLiteral("formend"), {QStringLiteral("fn42")}}; }
// The text travels as "s1" plus the text, so it is never an empty parameter that tresc would drop;
// n is sent as "fl" plus its digits.
TRozkazPosnet LINE(const QString& tekst, int n) {
  return {kBladWydruku, QStringLiteral("formline"),
          {QStringLiteral("s1") + tekst, QStringLiteral("fn42"), QStringLiteral("fl") + QString::number(n)}};
}
// Unlike LINE, no "s1" parameter is sent at all, as opposed to the "s1" with no text in
// rozkazy_komercji.
TRozkazPosnet LINIA_BEZ_TEKSTU(int n) {
  return {kBladWydruku, QStringLiteral("formline"), {QStringLiteral("fn42"), QStringLiteral("fl") + QString::number(n)}};
}

// A dataset field as its text: numbers with the program's decimal separator.
QString tekst_pola(const QVariant& v, QChar separator) {
  // Only floating values are reformatted: 2.5 with a ',' separator gives "2,5", with up to 15
  // significant digits; integers and strings come out of toString unchanged, even a string holding
  // '.'.
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
      return QString::number(v.toDouble(), 'g', 15).replace(QLatin1Char('.'), separator);
    default:
      return v.toString();
  }
}

// Example: name "Kawa" and VatOpis "23%" give "naKawa[23%]"; the name is cut to 34 characters and
// the description to 4 after cleaning.
QString nazwa_linii(const TPozycjaParagonu& p) {
  return QStringLiteral("na") + oczysc(p.nazwa).left(34) + QStringLiteral("[") + oczysc(p.VatOpis).left(4) +
         QStringLiteral("]");
}

}  // namespace

namespace posnet {

// The checksum covers only the bytes given, not STX or ETX; Polacz hands this function to tran
// through FuncCRC.
QByteArray DodajCRC(const QByteArray& dane) { return dane + '#' + hex4(crc16_xmodem(dane)); }

QString tresc(const QString& komenda, const QStringList& parametry) {
  // Each non-empty parameter is followed by a tab and empty ones are skipped, so optional
  // parameters can be passed as "": tresc("ftrcfg", {"cc "}) gives "ftrcfg\tcc \t", and a command
  // with no parameters is its name plus one tab.
  QString t = komenda + TAB;
  for (const QString& p : parametry)
    if (!p.isEmpty()) t += p + TAB;
  return t;
}

// Payload encoded with the Ansi encoding, checksummed by DodajCRC, then wrapped as STX…ETX.
QByteArray ramka(const QString& komenda, const QStringList& parametry) {
  return STX + DodajCRC(TEncoding::Ansi().GetBytes(tresc(komenda, parametry))) + ETX;
}

Odpowiedz czytaj_odpowiedz(const QByteArray& odp, const QString& komenda) {
  Odpowiedz o;
  // A '?' anywhere in the reply makes it an error, checked before the frame or checksum: the
  // digits between the '?' and the next tab (or the end) give the error number, for example
  // "?12\t" gives 12, and anything that is not one to nine digits gives -1.
  const qsizetype pytajnik = odp.indexOf('?');
  if (pytajnik >= 0) {
    o.rodzaj = Odpowiedz::Rodzaj::Blad;
    const qsizetype tab = odp.indexOf('\t', pytajnik + 1);
    const QByteArray numer = odp.mid(pytajnik + 1, tab < 0 ? -1 : tab - pytajnik - 1);
    o.numer = same_cyfry(numer) ? numer.toInt() : -1;
    return o;
  }
  // STX, the payload, "#", four hex digits, ETX.
  if (odp.size() < 8 || odp.front() != STX || odp.back() != ETX) return o;
  const QByteArray wnetrze = odp.mid(1, odp.size() - 2);
  const QByteArray dane = wnetrze.left(wnetrze.size() - 5);
  // The received digits are uppercased before comparing with hex4's output, so lower-case checksum
  // digits still match.
  if (wnetrze.at(wnetrze.size() - 5) != '#' || wnetrze.right(4).toUpper() != hex4(crc16_xmodem(dane))) return o;
  const QString tekst = TEncoding::Ansi().GetString(dane);
  const QString nazwa = nazwa_bez_wykrzyknika(komenda);
  QString poczatek;
  // A reply must start with this command's name and a tab; a correct frame headed by another
  // command is not accepted as this command's answer.
  if (tekst.startsWith(nazwa + TAB))
    poczatek = nazwa + TAB;
  else if (tekst.startsWith(komenda + TAB))
    poczatek = komenda + TAB;
  else
    return o;
  o.rodzaj = Odpowiedz::Rodzaj::Dobra;
  // The payload ends with a tab, like tresc's output, so split leaves one empty last field, which
  // is dropped: "sdev\tds0\t" gives the fields ["ds0"].
  o.pola = tekst.mid(poczatek.size()).split(TAB);
  if (!o.pola.isEmpty() && o.pola.last().isEmpty()) o.pola.removeLast();
  return o;
}

QString OpisBleduPosnet(int numer) {
  // The map is built once, on the first call; an error number with no entry gives an empty
  // QString.
  static const QHash<int, QString> opisy = [] {
    struct Opis {
      int numer;
      const char* tekst;
    };
    static const Opis tabela[] = {
#include "devices/drukarka_posnet_bledy.inc"
    };
    QHash<int, QString> m;
    for (const Opis& o : tabela) m.insert(o.numer, QString::fromUtf8(o.tekst));
    // insert replaces, so codes 50 to 56 get this general text even when the included table lists
    // them.
    for (int n = 50; n <= 56; ++n) m.insert(n, QStringLiteral("Błąd wykonywania operacji przez kasę."));
    return m;
  }();
  return opisy.value(numer);
}

bool OdczytajStawke(const QString& pole, QChar& litera, double& stawka) {
  // A field needs "v", a letter A to G in either case, and a number: "va23,00" gives 'A' and 23.0,
  // while "vA" or "vH5" return false and leave both outputs untouched.
  if (pole.size() <= 2 || pole.at(0) != QLatin1Char('v')) return false;
  const QChar l = pole.at(1).toUpper();
  if (l < QLatin1Char('A') || l > QLatin1Char('G')) return false;
  bool ok = false;
  // The maker's manual and real printers write "23,00"; some firmware "23.00".
  const double s = pole.mid(2).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
  if (!ok) return false;
  litera = l;
  stawka = s;
  return true;
}

QString ilosc(long double wartosc, QChar separator) {
  // Four decimals, then trailing zeros and a bare point are dropped: 2.5 gives "2.5000", then
  // "2,5" with ','; 3 gives "3"; a tiny negative such as -0.00001 prints "-0.0000", ends as "-0"
  // and is turned into "0".
  QString t = QString::number(static_cast<double>(wartosc), 'f', 4);
  while (t.endsWith(QLatin1Char('0'))) t.chop(1);
  if (t.endsWith(QLatin1Char('.'))) t.chop(1);
  if (t == QStringLiteral("-0")) t = QStringLiteral("0");
  return t.replace(QLatin1Char('.'), separator);
}

QString waluta(long double wartosc, const FormatyProgramu& f) {
  // The amount is rounded to whole grosze first, so -0.004 becomes 0 and prints with no minus
  // sign.
  const qint64 grosze = std::llround(static_cast<double>(wartosc) * 100.0);
  const qint64 bez_znaku = grosze < 0 ? -grosze : grosze;
  QString calosc = QString::number(bez_znaku / 100);
  // Separators go in from the right, so earlier insert positions stay valid: 1234567 becomes "1
  // 234 567" with a space separator, and 1234.5 prints as "1 234,50 zł" with ','.
  for (qsizetype i = calosc.size() - 3; i > 0; i -= 3) calosc.insert(i, f.ThousandSeparator);
  return (grosze < 0 ? QStringLiteral("-") : QString()) + calosc + f.DecimalSeparator +
         QString::number(bez_znaku % 100).rightJustified(2, QLatin1Char('0')) + QStringLiteral(" zł");
}

int indeks_litery(const QString& Vat) {
  const QString l = Vat.trimmed().toUpper();
  // A blank rate counts as letter A (0); one letter A to G in either case, spaces trimmed, gives 0
  // to 6, so " c " gives 2; anything else gives -1.
  if (l.isEmpty()) return 0;
  if (l.size() != 1 || l.at(0) < QLatin1Char('A') || l.at(0) > QLatin1Char('G')) return -1;
  return l.at(0).unicode() - 'A';
}

QList<TRozkazPosnet> rozkazy_paragonu(const std::vector<TPozycjaParagonu>& pozycje, const TNaglowekParagonu& nag,
                                      bool online, QChar separator) {
  QList<TRozkazPosnet> r;
  // The order matters to WykonajParagon: setup, lines, advances, payments, then trend, with only
  // footer commands after it.
  r << czysc_kolejke();
  r << TRozkazPosnet{QStringLiteral("Błąd ustawiania stopki wydruku:"), QStringLiteral("ftrcfg"), {QStringLiteral("cc ")}};
  const QString otwarcie = QStringLiteral("Błąd otwarcia paragonu:");
  r << TRozkazPosnet{otwarcie, QStringLiteral("trinit"), {}};
  if (!nag.nip.isEmpty())
    r << TRozkazPosnet{otwarcie, QStringLiteral("trnipset"), {QStringLiteral("ni") + oczysc(nag.nip).left(15)}};

  // Per-letter totals of the non-advance lines, indexed 0 to 6 like indeks_litery; an unknown
  // letter is clamped to A by std::max.
  std::array<qint64, 7> sumy{};
  for (const TPozycjaParagonu& p : pozycje) {
    // Advances are left out here and sent after every sale line, so the totals for their letters
    // are complete.
    if (p.Zaliczka) continue;
    const int i = std::max(0, indeks_litery(p.Vat));
    r << TRozkazPosnet{QStringLiteral("Błąd %1 linii paragonu:").arg(p.nr), QStringLiteral("trline"),
                       {nazwa_linii(p), QStringLiteral("vt%1").arg(i), QStringLiteral("pr%1").arg(p.cena),
                        QStringLiteral("il") + ilosc(p.ilosc, separator)}};
    sumy[static_cast<std::size_t>(i)] += p.wartosc;
  }
  for (const TPozycjaParagonu& p : pozycje) {
    if (!p.Zaliczka) continue;
    const int i = std::max(0, indeks_litery(p.Vat));
    qint64& suma = sumy[static_cast<std::size_t>(i)];
    // Each advance is sent with the letter's total still left before it is deducted: lines under A
    // worth 10000 and advances of 3000 and 2000 send wa10000, then wa7000.
    r << TRozkazPosnet{QStringLiteral("Błąd %1 linii zaliczek:").arg(p.nr), QStringLiteral("tradvance"),
                       {nazwa_linii(p), QStringLiteral("vt%1").arg(i), QStringLiteral("pr%1").arg(p.wartosc),
                        QStringLiteral("wa%1").arg(suma)}};
    suma -= p.wartosc;
  }

  const QString zamkniecie = QStringLiteral("Błąd zamknięcia paragonu:");
  const QString to = QStringLiteral("to%1").arg(nag.total);
  // Payments are itemised unless the document number starts with "FV" while not online; that case
  // ends the receipt with fp0 and sends no trpayment.
  if (!nag.nr.startsWith(QStringLiteral("FV")) || online) {
    qint64 zaplacono = 0;
    for (const FormaPlatnosci& f : kFormy) {
      const qint32 kwota = nag.*(f.kwota);
      // The sum is taken before the skip, so zero or negative amounts still count in fp even
      // though they send no trpayment.
      zaplacono += kwota;
      if (kwota <= 0) continue;
      QStringList par{QString::fromLatin1(f.typ), QStringLiteral("wa%1").arg(kwota)};
      if (f.nazwa) par << QString::fromUtf8(f.nazwa);
      par << QStringLiteral("re0");
      r << TRozkazPosnet{zamkniecie, QStringLiteral("trpayment"), par};
    }
    r << TRozkazPosnet{zamkniecie, QStringLiteral("trend"),
                       {to, QStringLiteral("fp%1").arg(zaplacono), QStringLiteral("fe0")}};
  } else {
    r << TRozkazPosnet{zamkniecie, QStringLiteral("trend"), {to, QStringLiteral("fp0"), QStringLiteral("fe0")}};
  }
  // The document number is cut to 25 characters; these footer lines come after trend, where Stopka
  // sends them.
  r << TRozkazPosnet{zamkniecie, QStringLiteral("trftrln"),
                     {QStringLiteral("id25"), QStringLiteral("naNr brimal.erp: ") + oczysc(nag.nr).left(25)}};
  r << TRozkazPosnet{zamkniecie, QStringLiteral("trftrln"), {QStringLiteral("id25"), QStringLiteral("na ")}};
  r << TRozkazPosnet{zamkniecie, QStringLiteral("trftrend"), {}};
  return r;
}

QList<TRozkazPosnet> rozkazy_potwierdzenia(RowCursor& w, const QString& oper, const QString& kuracjusz,
                                           const QString& pokoj, const QString& bar, const QString& nazwa,
                                           const QString& cena, const QString& ilosc, const QString& jm,
                                           const QString& zaznaczony, const FormatyProgramu& f) {
  const QString k = oczysc(kuracjusz);
  const QString p = oczysc(pokoj);
  // The cursor is walked from its first row to eof, so the caller's position moves; an empty
  // zaznaczony selects every row, otherwise only rows whose field is "T".
  QList<TRozkazPosnet> r{czysc_kolejke(), START(), CMD()};
  // With both guest and room one line holds both; with only one, k + p is just the non-empty one.
  if (!k.isEmpty() && !p.isEmpty())
    r << LINE(k + QStringLiteral("  Pokój: ") + p, 25);
  else if (!k.isEmpty() || !p.isEmpty())
    r << LINE(k + p, 10);
  if (!bar.isEmpty()) r << LINE(oczysc(bar), 19);
  r << LINE(oczysc(oper), 23) << CMD();

  long double suma = 0;
  for (w.first(); !w.eof(); w.next()) {
    if (!zaznaczony.isEmpty() && w.field(zaznaczony).toString() != QStringLiteral("T")) continue;
    r << LINE(oczysc(w.field(nazwa).toString()).left(34), 11);
    const QVariant il = w.field(ilosc);
    const long double c = w.field(cena).toDouble();
    // The row value is quantity times price in long double; the total printed below is the sum of
    // the selected rows' values.
    const long double wartosc = static_cast<long double>(il.toDouble()) * c;
    suma += wartosc;
    // The quantity keeps its field's formatting through tekst_pola, while prices and values go
    // through waluta.
    r << LINE(oczysc(tekst_pola(il, f.DecimalSeparator)) + QStringLiteral(" ") + oczysc(w.field(jm).toString()) +
                  QStringLiteral(" x ") + waluta(c, f) + QStringLiteral(" = ") + waluta(wartosc, f),
              27)
      << CMD();
  }
  // Without a guest name the receiver line reads "ODBIORCY".
  r << LINE(waluta(suma, f), 47) << CMD() << LINE(k.isEmpty() ? QStringLiteral("ODBIORCY") : k, 56) << CMD()
    << CMD() << LINIA_BEZ_TEKSTU(55) << END();
  return r;
}

QList<TRozkazPosnet> rozkazy_posilku(const QString& oper, const QString& posilek, const QString& dieta,
                                     const QString& data, const QString& godzina, const QString& bc) {
  QList<TRozkazPosnet> r{czysc_kolejke(), START(), CMD()};
  // Date and time share one line, joined by a line feed.
  r << LINE(oczysc(posilek).left(34), 11) << LINE(QStringLiteral("diety ") + oczysc(dieta).left(30), 16)
    << LINE(QStringLiteral(" ") + oczysc(data).left(16) + kLF + oczysc(godzina).left(10), 9) << CMD()
    << LINE(oczysc(oper).left(31), 23) << CMD();
  // The barcode command is sent only for a non-empty code, cut to 15 characters.
  if (!bc.isEmpty())
    r << TRozkazPosnet{kBladWydruku, QStringLiteral("formbarcode"),
                       {QStringLiteral("fn42"), QStringLiteral("bc") + oczysc(bc).left(15)}};
  r << END();
  return r;
}

QList<TRozkazPosnet> rozkazy_wz(const QString& oper, const QString& nr_caly, const QString& opis,
                                const std::vector<TPozycjaWZ>& pozycje, QChar separator) {
  // The document number and description are sent without a length cut, unlike the item names.
  QList<TRozkazPosnet> r{czysc_kolejke(), START(), CMD(), LINE(oczysc(nr_caly), 4)};
  if (!opis.isEmpty()) r << LINE(oczysc(opis), 10);
  r << LINE(oczysc(oper), 23) << CMD();
  // Each item prints its name, then its quantity and unit; no price is printed.
  for (const TPozycjaWZ& p : pozycje)
    r << LINE(oczysc(p.nazwa).left(34), 11)
      << LINE(ilosc(p.ilosc, separator) + QStringLiteral(" ") + oczysc(p.jm), 27) << CMD();
  r << LINE(QStringLiteral("ODBIORCY"), 56) << CMD() << CMD() << LINIA_BEZ_TEKSTU(55) << END();
  return r;
}

QList<TRozkazPosnet> rozkazy_komercji(const QString& pacjent, const QString& zabieg, const QString& data,
                                      const QString& godzina) {
  // Every value is printed after ": ". The fl55 line sends "s1" with no text, which tresc keeps
  // because the parameter is not empty.
  const QString d = QStringLiteral(": ");
  QList<TRozkazPosnet> r{czysc_kolejke(), START(), CMD()};
  r << TRozkazPosnet{kBladWydruku, QStringLiteral("formline"),
                     {QStringLiteral("s1 wykonania zabiegu"), QStringLiteral("fn42"), QStringLiteral("fl0")}}
    << CMD() << LINE(d + QStringLiteral("Zabieg komercyjny"), 16) << LINE(d + oczysc(zabieg).left(32), 11)
    << LINE(d + oczysc(data).left(14) + kLF + d + oczysc(godzina).left(8), 9) << CMD()
    << LINE(d + oczysc(pacjent).left(32), 25) << CMD() << CMD()
    << TRozkazPosnet{kBladWydruku, QStringLiteral("formline"),
                     {QStringLiteral("s1"), QStringLiteral("fn42"), QStringLiteral("fl55")}}
    << TRozkazPosnet{kBladWydruku, QStringLiteral("formline"),
                     {QStringLiteral("s1klienta"), QStringLiteral("fn42"), QStringLiteral("fl56")}}
    << CMD() << END();
  return r;
}

}  // namespace posnet

// --- the conversation ---

QString TDrukarkaFiskalnaPosnetP::komunikat_braku_odpowiedzi(const QString& poczatek, const QByteArray& odp) const {
  // Any bytes that did arrive are shown; the wording then depends on whether tran still reports a
  // connection.
  const QString czesc = odp.isEmpty() ? QString() : QStringLiteral(", odp:") + pokaz(odp);
  return poczatek + czesc +
         (tran && tran->poloczony() ? QStringLiteral(" (błąd komunikacji, drukarka nieodpowiedziała w wyznaczonym czasie)")
                                    : QStringLiteral(" (nastąpiło zerwanie połączenia z drukarką)"));
}

TDrukarkaFiskalnaPosnetP::Wymiana TDrukarkaFiskalnaPosnetP::Wymien(QByteArray& odp, const QString& blad,
                                                                   const QString& komenda,
                                                                   const QStringList& parametry, bool cicho) {
  // Cleared first, so on any failure the caller never sees an older reply in odp.
  odp.clear();
  const QString poczatek = blad + QStringLiteral(" ") + komenda;
  // With cicho the messages are left to the caller, which gets Brak, Odmowa or Zla instead;
  // Pokazana means the operator has already been told.
  if (!tran || !tran->wyslij(posnet::tresc(komenda, parametry))) {
    // Some of it reached the line: the printer may carry it out, as with a lost reply.
    if (cicho && tran && tran->Przekazano()) return Wymiana::Brak;
    pokaz_komunikat(poczatek + (tran && tran->poloczony()
                                    ? QStringLiteral(" (błąd wysyłania)")
                                    : QStringLiteral(" (podczas wysyłania nastąpiło zerwanie połączenia z drukarką)")));
    return Wymiana::Pokazana;
  }
  if (!tran->odczytaj(odp)) {
    // A lost reply in quiet mode gives Brak; the partial bytes stay in odp for OpisWymiany.
    if (cicho) return Wymiana::Brak;
    pokaz_komunikat(komunikat_braku_odpowiedzi(poczatek, odp));
    return Wymiana::Pokazana;
  }
  const posnet::Odpowiedz o = posnet::czytaj_odpowiedz(odp, komenda);
  switch (o.rodzaj) {
    case posnet::Odpowiedz::Rodzaj::Dobra:
      return Wymiana::Dobra;
    case posnet::Odpowiedz::Rodzaj::Blad:
      if (cicho) return Wymiana::Odmowa;
      // Error numbers above zero are described from OpisBleduPosnet; otherwise the raw reply is
      // shown.
      pokaz_komunikat(poczatek + QStringLiteral(" ") + (o.numer > 0 ? posnet::OpisBleduPosnet(o.numer) : pokaz(odp)));
      return Wymiana::Pokazana;
    case posnet::Odpowiedz::Rodzaj::Zla:
      break;
  }
  return Wymiana::Zla;
}

bool TDrukarkaFiskalnaPosnetP::Rozkaz(QString& odp, const QString& blad, const QString& komenda,
                                      const QStringList& parametry) {
  QByteArray bajty;
  const Wymiana w = Wymien(bajty, blad, komenda, parametry);
  // The reply text is handed back whatever the outcome, so a failed call can still leave text in
  // odp.
  odp = TEncoding::Ansi().GetString(bajty);
  // Pokazana was already shown inside Wymien; only an unreadable reply is reported here.
  if (w == Wymiana::Zla) {
    // Not a reply to this command (cut short, garbled, another command's): never a success.
    pokaz_komunikat(blad + QStringLiteral(" ") + komenda + QStringLiteral(", odp:") + pokaz(bajty) +
                    QStringLiteral(" (błędna odpowiedź drukarki)"));
  }
  return w == Wymiana::Dobra;
}

bool TDrukarkaFiskalnaPosnetP::Rozkaz(const QString& blad, const QString& komenda, const QStringList& parametry) {
  QString odp;
  return Rozkaz(odp, blad, komenda, parametry);
}

bool TDrukarkaFiskalnaPosnetP::Rozkaz(const QString& blad, const QString& komenda, const QString& parametr) {
  // An empty parameter sends the command with no parameters at all.
  return Rozkaz(blad, komenda, parametr.isEmpty() ? QStringList() : QStringList{parametr});
}

bool TDrukarkaFiskalnaPosnetP::Wykonaj(const QList<TRozkazPosnet>& rozkazy) {
  // Stops at the first failed command and sends none of the rest; the failure has already been
  // shown, and no prncancel follows.
  for (const TRozkazPosnet& r : rozkazy)
    if (!Rozkaz(r.blad, r.komenda, r.parametry)) return false;
  return true;
}

QString TDrukarkaFiskalnaPosnetP::OpisWymiany(Wymiana w, const TRozkazPosnet& r, const QByteArray& odp) const {
  // Gives the text Wymien would have shown for a quiet outcome: Odmowa reparses odp for its error
  // number, Zla names the bad reply, and anything else gets the no-reply message.
  const QString poczatek = r.blad + QStringLiteral(" ") + r.komenda;
  if (w == Wymiana::Odmowa) {
    const posnet::Odpowiedz o = posnet::czytaj_odpowiedz(odp, r.komenda);
    return poczatek + QStringLiteral(" ") + (o.numer > 0 ? posnet::OpisBleduPosnet(o.numer) : pokaz(odp));
  }
  if (w == Wymiana::Zla)
    return poczatek + QStringLiteral(", odp:") + pokaz(odp) + QStringLiteral(" (błędna odpowiedź drukarki)");
  return komunikat_braku_odpowiedzi(poczatek, odp);
}

bool TDrukarkaFiskalnaPosnetP::WykonajParagon(const QList<TRozkazPosnet>& rozkazy) {
  for (qsizetype i = 0; i < rozkazy.size(); ++i) {
    const TRozkazPosnet& r = rozkazy[i];
    // Every command before trend goes through Rozkaz; a failure there returns false, and
    // DrukujParagon then sends prncancel.
    if (r.komenda != QLatin1String("trend")) {
      if (!Rozkaz(r.blad, r.komenda, r.parametry)) return false;
      continue;
    }
    QByteArray odp;
    // Called before each trend, ahead of the quiet exchange.
    PrzedZamknieciem();
    const Wymiana w = Wymien(odp, r.blad, r.komenda, r.parametry, true);
    // Ended for sure: the footer is sent from its first command, and Stopka returns true whatever
    // the footer does.
    if (w == Wymiana::Dobra) return Stopka(rozkazy.mid(i + 1), 0);
    if (w == Wymiana::Pokazana) return false;
    const QString opis = OpisWymiany(w, r, odp);
    if (w == Wymiana::Odmowa) {
      // Refused by the printer: the receipt was not ended.
      pokaz_komunikat(opis);
      return false;
    }
    // Lost or unreadable: the printer may have ended the receipt, and a second receipt for
    // the same sale must not follow a guess. It takes the footer line only after the ending,
    // so the footer asks.
    const QList<TRozkazPosnet> stopka = rozkazy.mid(i + 1);
    Wymiana s = Wymiana::Brak;
    // The first footer command is sent quietly as a probe, only while tran is connected; a good
    // reply proves the receipt ended, so Stopka goes on from the second footer command.
    if (!stopka.isEmpty() && tran && tran->poloczony()) {
      QByteArray odp_stopki;
      s = Wymien(odp_stopki, stopka.front().blad, stopka.front().komenda, stopka.front().parametry, true);
    }
    if (s == Wymiana::Dobra) return Stopka(stopka, 1);
    // The printer refused the footer line, so the receipt is taken as not ended and the trend
    // problem is shown.
    if (s == Wymiana::Odmowa) {
      pokaz_komunikat(opis);
      return false;
    }
    // Neither reply settles it: the receipt is marked uncertain and the operator is warned that it
    // may have printed.
    ParagonNiepewny = true;
    pokaz_komunikat(opis + QStringLiteral("\r\n") + paragon_mogl_zostac_wydrukowany());
    return false;
  }
  // Reached only when the list holds no trend.
  return true;
}

bool TDrukarkaFiskalnaPosnetP::Stopka(const QList<TRozkazPosnet>& stopka, qsizetype od) {
  // The receipt is ended and printed: whatever the footer does, it stays printed.
  for (qsizetype i = od; i < stopka.size(); ++i) {
    QByteArray odp;
    // Each command is quiet, and the first one that is not Dobra ends the loop; both returns are
    // true, so DrukujParagon sends no prncancel for a printed receipt.
    const Wymiana w = Wymien(odp, stopka[i].blad, stopka[i].komenda, stopka[i].parametry, true);
    if (w == Wymiana::Dobra) continue;
    const QString wydrukowany =
        QStringLiteral("Paragon fiskalny został wydrukowany, ale bez pełnej stopki (numeru dokumentu).");
    // After Pokazana the cause is already on screen, so only the "printed without footer" note
    // follows.
    pokaz_komunikat(w == Wymiana::Pokazana ? wydrukowany
                                           : OpisWymiany(w, stopka[i], odp) + QStringLiteral("\r\n") + wydrukowany);
    // The printer's unfinished footer is given up; the receipt itself stays.
    try {
      // Sent without reading a reply, and any exception is swallowed, so the true result stands.
      if (tran) tran->wyslij(posnet::tresc(QStringLiteral("prncancel"), {}));
    } catch (...) {
    }
    return true;
  }
  return true;
}

bool TDrukarkaFiskalnaPosnetP::Polacz() {
  // Reset before TDrukarkaFiskalna::Polacz runs.
  parity = 0;
  flowCtrl = 0;
  if (!TDrukarkaFiskalna::Polacz()) return false;
  // Framing and checksum are set only after a successful base connect, and the status check runs
  // last; its result is Polacz's result.
  tran->StartStr(QString(QChar(STX)));
  tran->StopStr(QString(QChar(ETX)));
  tran->FuncCRC(&posnet::DodajCRC);
  return SprawdzStatus();
}

bool TDrukarkaFiskalnaPosnetP::SprawdzStatus() {
  QString odp;
  if (!Rozkaz(odp, QStringLiteral("Błąd sprawdzania statusu drukarki fiskalnej!"), QStringLiteral("!sdev"), QStringList()))
    return false;
  // The trailing tab ends the token, so "ds1\t" cannot match a longer code such as "ds10".
  if (odp.contains(QStringLiteral("ds1\t"))) {
    pokaz_komunikat(QStringLiteral("Drukarka fiskalna w menu!"));
    return false;
  }
  if (odp.contains(QStringLiteral("ds2\t"))) {
    pokaz_komunikat(QStringLiteral("Drukarka fiskalna oczekuje na reakcję!"));
    return false;
  }
  // odp is reused: this check reads the mechanism reply, after the device status passed.
  if (!Rozkaz(odp, QStringLiteral("Błąd sprawdzania statusu mechanizmu drukarki fiskalnej!"), QStringLiteral("!sprn"),
              QStringList()))
    return false;
  if (odp.contains(QStringLiteral("pr3\t")) || odp.contains(QStringLiteral("pr10\t"))) {
    pokaz_komunikat(QStringLiteral("Podniesiona pokrywa drukarki fiskalnej!"));
    return false;
  }
  if (odp.contains(QStringLiteral("pr4\t")) || odp.contains(QStringLiteral("pr5\t"))) {
    pokaz_komunikat(QStringLiteral("Brak papieru drukarki fiskalnej!"));
    return false;
  }
  // Cover and paper are checked first for their own messages; any other reply without pr0 counts
  // as a mechanism fault.
  if (!odp.contains(QStringLiteral("pr0\t"))) {
    pokaz_komunikat(QStringLiteral("Błąd mechanizmu drukarki fiskalnej!"));
    return false;
  }
  return true;
}

QString TDrukarkaFiskalnaPosnetP::OdczytajWersje() {
  // Goes straight to tran, without Wymien or czytaj_odpowiedz: no checksum check and no messages,
  // only an empty string on any failure.
  if (!tran || !tran->wyslij(posnet::tresc(QStringLiteral("sid"), {}))) return QString();
  QString odp;
  if (!tran->odczytaj(odp)) return QString();
  const QString znacznik = QString(QChar(STX)) + QStringLiteral("sid") + TAB;
  const qsizetype p = odp.indexOf(znacznik);
  if (p < 0) return QString();
  const QStringList pola = odp.mid(p).split(TAB);
  QString wynik;
  // Only fields 1 and 2 are read: the nm value goes first and the vr value after "/", whatever
  // their order, so "vr1.0" then "nmX" still gives "X/1.0".
  for (int i = 1; i <= 2 && i < pola.size(); ++i) {
    const QString& pole = pola.at(i);
    if (pole.startsWith(QStringLiteral("nm")))
      wynik = oczysc(pole.mid(2)) + wynik;
    else if (pole.startsWith(QStringLiteral("vr")))
      wynik += QStringLiteral("/") + oczysc(pole.mid(2));
  }
  return wynik;
}

bool TDrukarkaFiskalnaPosnetP::DrukujParagon(const std::vector<TPozycjaParagonu>& pozycjeParagonu,
                                             const TNaglowekParagonu& nagParagonu) {
  std::vector<TPozycjaParagonu> pozycje = pozycjeParagonu;
  // Works on a copy, so the caller's items keep their advances and rate texts.
  RozliczZaliczkiParagonu(pozycje, online ? 2 : 0);

  // A line under a letter the printer has no rate for would be sold at another rate: the
  // receipt is not started.
  for (TPozycjaParagonu& p : pozycje) {
    const int i = posnet::indeks_litery(p.Vat);
    if (i < 0) {
      NieznanaStawka(p);
      return false;
    }
    // The letter is stored normalised, so " b" becomes "B" and a blank rate "A" before the
    // commands are built; the first unknown letter goes to NieznanaStawka and nothing is sent.
    p.Vat = QString(QChar('A' + i));
  }

  bool wynik = false;
  // Any exception while building or sending is reported through BladParagonu and leaves wynik
  // false.
  try {
    wynik = WykonajParagon(posnet::rozkazy_paragonu(pozycje, nagParagonu, online, FormatSett.DecimalSeparator));
  } catch (const std::exception& e) {
    BladParagonu(QStringLiteral("Błąd wydruku paragonu: ") + QString::fromLocal8Bit(e.what()));
  } catch (...) {
    BladParagonu(QStringLiteral("Błąd wydruku paragonu."));
  }
  // This runs on every false result, including the uncertain ending in WykonajParagon.
  if (!wynik) {
    // The printer's open transaction is given up; its answer is not awaited.
    try {
      if (tran) tran->wyslij(posnet::tresc(QStringLiteral("prncancel"), {}));
    } catch (...) {
    }
  }
  return wynik;
}

bool TDrukarkaFiskalnaPosnetP::RaportDobowy(const QDate& data) {
  // The report is requested only after the queue clear succeeds.
  return Rozkaz(kBladKolejki, QStringLiteral("prncancel")) &&
         Rozkaz(QStringLiteral("Błąd wydruku raportu dobowego:"), QStringLiteral("dailyrep"),
                QStringLiteral("da") + data.toString(QStringLiteral("yyyy-MM-dd")));
}

bool TDrukarkaFiskalnaPosnetP::SynchronizujCzas(const QDateTime& czas) {
  return Rozkaz(QStringLiteral("Błąd ustawiania czasu drukarki:"), QStringLiteral("rtcset"),
                QStringLiteral("da") + czas.toString(QStringLiteral("yyyy-MM-dd;HH:mm")));
}

bool TDrukarkaFiskalnaPosnetP::RaportOkresowy(const QDate& dt1, const QDate& dt2, QChar tylko_podsumowanie) {
  return Rozkaz(kBladKolejki, QStringLiteral("prncancel")) &&
         Rozkaz(QStringLiteral("Błąd wydruku raportu okresowego:"), QStringLiteral("periodicrepbydates"),
                QStringList{QStringLiteral("fd") + dt1.toString(QStringLiteral("yyyy-MM-dd")),
                            QStringLiteral("td") + dt2.toString(QStringLiteral("yyyy-MM-dd")),
                            QStringLiteral("su") + oczysc(QString(tylko_podsumowanie))});
}

// The date goes as yyyy-MM-dd and the summary flag as one cleaned character.
bool TDrukarkaFiskalnaPosnetP::RaportMiesieczny(const QDate& data, QChar tylko_podsumowanie) {
  return Rozkaz(kBladKolejki, QStringLiteral("prncancel")) &&
         Rozkaz(QStringLiteral("Błąd wydruku raportu miesiecznego:"), QStringLiteral("monthlyrep"),
                QStringList{QStringLiteral("da") + data.toString(QStringLiteral("yyyy-MM-dd")),
                            QStringLiteral("su") + oczysc(QString(tylko_podsumowanie))});
}

bool TDrukarkaFiskalnaPosnetP::RaportZmianowy(QChar zerujacy, const QString& zmiana) {
  // The shift name and zeroing flag are cleaned before sending.
  return Rozkaz(kBladKolejki, QStringLiteral("prncancel")) &&
         Rozkaz(QStringLiteral("Błąd wydruku raportu zmianowego:"), QStringLiteral("shiftrep"),
                QStringList{QStringLiteral("sh") + oczysc(zmiana), QStringLiteral("zr") + oczysc(QString(zerujacy))});
}

bool TDrukarkaFiskalnaPosnetP::OtworzKasetke() {
  return Rozkaz(QStringLiteral("Błąd otwierania szuflady:"), QStringLiteral("opendrwr"));
}

bool TDrukarkaFiskalnaPosnetP::Potwierdzenie(RowCursor& w, const QString& oper, const QString& kuracjusz,
                                             const QString& pokoj, const QString& bar, const QString& nazwa,
                                             const QString& cena, const QString& ilosc, const QString& jm,
                                             const QString& zaznaczony) {
  return Wykonaj(
      posnet::rozkazy_potwierdzenia(w, oper, kuracjusz, pokoj, bar, nazwa, cena, ilosc, jm, zaznaczony, FormatSett));
}

bool TDrukarkaFiskalnaPosnetP::PotwierdzeniePosilki(const QString& oper, const QString& posilek, const QString& dieta,
                                                    const QString& data, const QString& godzina, const QString& bc) {
  return Wykonaj(posnet::rozkazy_posilku(oper, posilek, dieta, data, godzina, bc));
}

bool TDrukarkaFiskalnaPosnetP::PotwierdzenieWZ(const QString& oper, int id_wz) {
  QString nr_caly;
  QString opis;
  std::vector<posnet::TPozycjaWZ> pozycje;
  {
    // The query lives only in this block, so it is destroyed before printing starts.
    auto q = utworz_zapytanie(0);
    q->setSql(QStringLiteral("select NR_CALY, OPIS from WZ_NAG where ID = :ID"));
    q->setParam(QStringLiteral("ID"), id_wz);
    q->open();
    // A missing header leaves the number and description empty; the document still prints if it
    // has items.
    if (!q->isEmpty()) {
      q->first();
      nr_caly = q->fieldByName(QStringLiteral("NR_CALY")).toString();
      opis = q->fieldByName(QStringLiteral("OPIS")).toString();
    }
    q->close();
    // The same query object is reused after close, so the ID parameter is set again.
    q->setSql(QStringLiteral("select NAZWA, ILOSC, J_M\r\nfrom WZ_POZ\r\nwhere ID_NAG = :ID"));
    q->setParam(QStringLiteral("ID"), id_wz);
    q->open();
    for (q->first(); !q->eof(); q->next()) {
      posnet::TPozycjaWZ p;
      p.nazwa = q->fieldByName(QStringLiteral("NAZWA")).toString();
      p.ilosc = q->fieldByName(QStringLiteral("ILOSC")).toDouble();
      p.jm = q->fieldByName(QStringLiteral("J_M")).toString();
      pozycje.push_back(p);
    }
    q->close();
  }
  if (pozycje.empty()) {
    // Nothing is printed; the operator learns why.
    pokaz_komunikat(QStringLiteral("Dokument WZ nie ma pozycji: potwierdzenie nie zostało wydrukowane."));
    return false;
  }
  return Wykonaj(posnet::rozkazy_wz(oper, nr_caly, opis, pozycje, FormatSett.DecimalSeparator));
}

// The first parameter is ignored.
bool TDrukarkaFiskalnaPosnetP::PotwierdzenieKomercja(const QString&, const QString& pacjent,
                                                     const QString& zabieg, const QString& data,
                                                     const QString& godzina) {
  return Wykonaj(posnet::rozkazy_komercji(pacjent, zabieg, data, godzina));
}

bool TDrukarkaFiskalnaPosnetP::OdczytStawekVat(TdrukarkaStawkiVAT& stawki) {
  // Every slot is cleared first, so a rate the printer does not report stays empty.
  for (QString& s : stawki) s.clear();
  const QString blad = QStringLiteral("Błąd pobierania stawek VAT.");
  QByteArray bajty;
  const Wymiana w = Wymien(bajty, blad, QStringLiteral("vatget"), {});
  // Pokazana has already been shown; an unreadable reply or one lacking the "vatget" header is
  // reported here.
  if (w == Wymiana::Pokazana) return false;
  const QString odp = TEncoding::Ansi().GetString(bajty);
  const QString znacznik = QString(QChar(STX)) + QStringLiteral("vatget") + TAB;
  const qsizetype p = odp.indexOf(znacznik);
  if (w == Wymiana::Zla || p < 0) {
    pokaz_komunikat(blad + QStringLiteral(" (błędna odpowiedź)"));
    return false;
  }
  struct Wpis {
    double stawka;
    std::size_t pozycja;
  };
  // Each known rate maps to a fixed slot of stawki; a rate missing from this table fills nothing.
  static const Wpis wpisy[] = {{0, 3}, {3, 4}, {5, 5}, {7, 6}, {8, 7}, {22, 8}, {23, 9}, {100, 2}};
  const QStringList pola = odp.mid(p).split(TAB);
  for (qsizetype i = 1; i < pola.size(); ++i) {
    QChar litera;
    double stawka = 0;
    if (!posnet::OdczytajStawke(pola.at(i), litera, stawka)) continue;
    for (const Wpis& e : wpisy)
      if (std::fabs(stawka - e.stawka) < 0.001) stawki[e.pozycja] = QString(litera);
  }
  return true;
}

}  // namespace devices
