/*
 * Loads a receipt or invoice from the database into TNaglowekParagonu and a list of
 * TPozycjaParagonu for the fiscal printer. PobierzDaneParagonu reads the document's lines, for an
 * invoice ('F') the lines of its advance invoices marked as advances, then the header with its
 * payment sums and tax number; each line goes through czytaj_pozycje, which maps its VAT
 * description to the printer's letter. RozliczZaliczkiParagonu is then meant to run on that list,
 * offsetting advance lines against the lines of their rate. Lines to drop are marked by nr -1 and
 * removed at the end.
 */
#include "devices/paragon_dane.h"

#include "common/data/bazy_operacje.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/kwoty_pozycji.h"
#include "devices/drukarki_fiskalne.h"
#include "devices/otoczenie.h"

#include <QRegularExpression>
#include <cmath>
#include <stdexcept>

namespace devices {
namespace {

using platform::db::Query;
using platform::db::Variant;

// An empty field is a zero amount; a value that is not a currency goes through double.
platform::Currency kwota(const Variant& v) {
  if (v.isEmpty()) return {};
  if (v.type() == Variant::Type::Currency) return v.toCurrency();
  return platform::Currency::fromDouble(static_cast<long double>(v.toDouble()));
}

// Table names go into the statement text: only plain identifiers, never anything else.
void sprawdz_nazwe_tabeli(const QString& nazwa) {
  // E.g. "FK_POZ" passes; a name with a space, dot or semicolon throws invalid_argument before any
  // statement is built.
  static const QRegularExpression wzor(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  if (!wzor.match(nazwa).hasMatch()) throw std::invalid_argument("receipt data: bad table name");
}

bool same_cyfry(const QString& t) {
  // Used to add "%" to a bare-number rate in the message, e.g. "23" becomes "23%".
  if (t.isEmpty()) return false;
  for (QChar c : t)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

// One line from the current row; false (after the message) when its rate has no letter.
bool czytaj_pozycje(const Query& q, int firma, bool zaliczka, std::vector<TPozycjaParagonu>& pozycje,
                    qint32& total) {
  TPozycjaParagonu p;
  // Numbered from 1 in the order read, across both queries.
  p.nr = static_cast<int>(pozycje.size()) + 1;
  p.nazwa = q.fieldByName(QStringLiteral("NAZWA")).toString();
  const platform::Currency ilosc = kwota(q.fieldByName(QStringLiteral("ILOSC")));
  const TKwotyPozycji k = policz_kwoty_pozycji(kwota(q.fieldByName(QStringLiteral("CENA_SPRZ_NETTO"))), ilosc,
                                               kwota(q.fieldByName(QStringLiteral("RABAT"))));
  p.cena = static_cast<qint32>(k.cena);
  p.ilosc = ilosc.toLongDouble();
  p.wartosc = static_cast<qint32>(k.wartosc);
  p.jm = q.fieldByName(QStringLiteral("J_M")).toString();
  const QString opis = q.fieldByName(QStringLiteral("VAT_SPRZ_OPIS")).toString();
  TDrukarkaFiskalna::LiteraStawkiVat(RodzajStawkiVat(opis), firma, p.Vat);
  p.VatOpis = opis.trimmed();
  p.Zaliczka = zaliczka;
  if (p.Vat.isEmpty()) {
    pokaz_komunikat(QStringLiteral("Nie zdefinowano stawki VAT ") + p.VatOpis +
                    (same_cyfry(p.VatOpis) ? QStringLiteral("%") : QString()) +
                    QStringLiteral(" w konfiguracji drukarki."));
    return false;
  }
  // An advance lowers the running total by its value; total adds to whatever the caller's header
  // already held.
  total += zaliczka ? -p.wartosc : p.wartosc;
  pozycje.push_back(p);
  return true;
}

QString zapytanie_naglowka(QChar rodzaj, const QString& tabela) {
  const bool paragon = rodzaj == QLatin1Char('P');
  // Payments live in the header table's name plus "_PL", one subquery per payment kind.
  const QString pl = QStringLiteral("       (select sum(KWOTA) from ") + tabela;
  QStringList linie;
  linie << QStringLiteral("select ") + (paragon ? QStringLiteral("NR_CALY") : QStringLiteral("NUMER_CALY")) +
               QStringLiteral(" as NUMER,");
  // Summed per kind: a document may carry two rows of one kind.
  linie << pl + QStringLiteral("_PL where ID_NAG = N.ID and RODZAJ = 'G') as KWOTA_GOTOWKA,");
  linie << pl + QStringLiteral("_PL where ID_NAG = N.ID and RODZAJ = 'K') as KWOTA_KARTA,");
  linie << pl + QStringLiteral("_PL where ID_NAG = N.ID and RODZAJ = 'R') as KWOTA_KARNET,");
  linie << pl + QStringLiteral("_PL where ID_NAG = N.ID and RODZAJ = 'P') as KWOTA_PRZELEW,");
  linie << pl + QStringLiteral("_PL where ID_NAG = N.ID and RODZAJ not in ('G', 'K', 'R', 'P')) as KWOTA_PL_INNA,");
  // For a receipt the formatted NIP of the client whose digits match the stored NIP, else the
  // stored NIP as it stands.
  linie << (paragon ? QStringLiteral("coalesce((select K.NIP from KLIENCI K where K.NIP_CYFRY = X.NIP rows 1), X.NIP) as NIP")
                    : QStringLiteral("PLATNIK_NIP as NIP"));
  linie << QStringLiteral("from ") + tabela + QStringLiteral(" N");
  if (paragon) linie << QStringLiteral("left join DET_NIP X on X.ID_DET_NAG = N.ID");
  // Qualified: the joined table may have an ID of its own.
  linie << QStringLiteral("where N.ID = :ID");
  return linie.join(QStringLiteral("\r\n"));
}

}  // namespace

quint8 RodzajStawkiVat(const QString& opis) {
  // "XX" guarantees two characters, so "" gives 'X' (0) and "8" gives 8 without going out of
  // range; "23%" gives 10, "22" gives 9, "25" gives 0.
  const QString t = opis.trimmed() + QStringLiteral("XX");
  switch (t.at(0).toUpper().unicode()) {
    case 'V': return 1;
    case 'N': return 2;
    case 'Z': return 3;
    case '0': return 4;
    case '3': return 5;
    case '5': return 6;
    case '7': return 7;
    case '8': return 8;
    case '2':
      if (t.at(1) == QLatin1Char('2')) return 9;
      if (t.at(1) == QLatin1Char('3')) return 10;
      return 0;
    default: return 0;
  }
}

bool PobierzDaneParagonu(int firma, QChar rodzaj, int id, const QString& tabela_pozycji,
                         const QString& tabela_naglowka, TNaglowekParagonu& naglowek,
                         std::vector<TPozycjaParagonu>& pozycje) {
  // Both names are checked before anything is cleared or queried, so a bad name throws with the
  // output untouched.
  sprawdz_nazwe_tabeli(tabela_pozycji);
  sprawdz_nazwe_tabeli(tabela_naglowka);
  pozycje.clear();
  auto q = utworz_zapytanie(0);

  q->setSql(QStringLiteral("select NAZWA,CENA_SPRZ_NETTO,VAT_SPRZ_OPIS,RABAT,ILOSC,J_M from ") + tabela_pozycji +
            QStringLiteral(" where ID_NAG = :ID order by ID"));
  q->setParam(QStringLiteral("ID"), id);
  q->open();
  for (q->first(); !q->eof(); q->next())
    if (!czytaj_pozycje(*q, firma, false, pozycje, naglowek.total)) return false;
  q->close();

  if (rodzaj == QLatin1Char('F')) {
    // Lines of the advance invoices settled by this invoice, grouped per advance invoice in their
    // own order.
    q->setSql(QStringLiteral("select P.NAZWA, P.CENA_SPRZ_NETTO, P.VAT_SPRZ_OPIS, P.RABAT, P.ILOSC, P.J_M\r\n"
                             "from FK_ZALICZKI Z\r\n"
                             "join FK_POZ P on P.ID_NAG = Z.ID_FK_ZAL\r\n"
                             "where Z.ID_FK_NAG = :ID\r\n"
                             "order by Z.ID_FK_ZAL, P.ID"));
    q->setParam(QStringLiteral("ID"), id);
    q->open();
    for (q->first(); !q->eof(); q->next())
      if (!czytaj_pozycje(*q, firma, true, pozycje, naglowek.total)) return false;
    q->close();
  }

  q->setSql(zapytanie_naglowka(rodzaj, tabela_naglowka));
  q->setParam(QStringLiteral("ID"), id);
  q->open();
  // No header row leaves the number and amounts as the caller set them, and still returns true.
  if (!q->isEmpty()) {
    q->first();
    // The document number is appended after a dash to whatever naglowek.nr already holds.
    naglowek.nr += QStringLiteral("-") + q->fieldByName(QStringLiteral("NUMER")).toString().trimmed();
    auto grosze = [&](const char* pole) {
      return static_cast<qint32>(kwota(q->fieldByName(QString::fromLatin1(pole))).toGrosze());
    };
    naglowek.gotowka = grosze("KWOTA_GOTOWKA");
    naglowek.karta = grosze("KWOTA_KARTA");
    naglowek.karnet = grosze("KWOTA_KARNET");
    naglowek.przelew = grosze("KWOTA_PRZELEW");
    naglowek.pl_inna = grosze("KWOTA_PL_INNA");
    const Variant nip = q->fieldByName(QStringLiteral("NIP"));
    naglowek.nip = nip.isEmpty() ? QString() : nip.toString();
  }
  q->close();
  return true;
}

void RozliczZaliczkiParagonu(std::vector<TPozycjaParagonu>& pozycje, int tryb) {
  // Mode 2 leaves every line as read; so does a list with no advance line.
  if (tryb == 2) return;
  const auto n = pozycje.size();

  bool sa_zaliczki = false;
  bool wiele = false;
  for (const TPozycjaParagonu& z : pozycje) {
    if (!z.Zaliczka) continue;
    sa_zaliczki = true;
    int zwykle = 0;
    for (const TPozycjaParagonu& p : pozycje)
      if (!p.Zaliczka && p.Vat == z.Vat) ++zwykle;
    // Set when any advance's rate has two or more ordinary lines; the whole list then takes the
    // second branch.
    if (zwykle >= 2) wiele = true;
  }
  if (!sa_zaliczki) return;

  if (!wiele) {
    for (std::size_t l = 0; l < n; ++l) {
      TPozycjaParagonu& L = pozycje[l];
      // nr 0 or below marks a line already merged into an earlier one.
      if (!L.Zaliczka || L.nr <= 0) continue;
      std::size_t j = n;
      for (std::size_t k = 0; k < n; ++k)
        if (!pozycje[k].Zaliczka && pozycje[k].Vat == L.Vat) {
          j = k;
          break;
        }
      // An advance with no item of its rate is printed as it stands.
      if (j == n) continue;
      TPozycjaParagonu& J = pozycje[j];
      // Mode 1 only gives the advance the name of the first ordinary line of its rate; values stay
      // as they are.
      if (tryb == 1) {
        L.nazwa = J.nazwa;
        continue;
      }
      qint64 suma = 0;
      // Every advance of this rate from here on is folded into J, e.g. item 10000 with advances
      // 3000 and 2000 leaves J as 1 szt. at 5000.
      for (std::size_t k = l; k < n; ++k) {
        if (pozycje[k].Zaliczka && pozycje[k].Vat == L.Vat) {
          pozycje[k].nr = -1;
          suma += pozycje[k].wartosc;
        }
      }
      const qint32 d = static_cast<qint32>(J.wartosc - suma);
      J.cena = d;
      J.ilosc = 1;
      J.jm = QStringLiteral("szt.");
      J.wartosc = d;
      // Advances equal to or above the item drop the item as well.
      if (d <= 0) J.nr = -1;
    }
  } else {
    // Each rate, with or without advances, becomes one settlement line from its first remaining
    // line: ordinary lines add, advances subtract.
    for (std::size_t l = 0; l < n; ++l) {
      TPozycjaParagonu& L = pozycje[l];
      if (L.nr <= 0) continue;
      qint64 a = L.Zaliczka ? -qint64(L.wartosc) : qint64(L.wartosc);
      for (std::size_t k = l + 1; k < n; ++k) {
        TPozycjaParagonu& p = pozycje[k];
        if (p.nr <= 0 || p.Vat != L.Vat) continue;
        p.nr = -1;
        a += p.Zaliczka ? -qint64(p.wartosc) : qint64(p.wartosc);
      }
      L.nazwa = QStringLiteral("ROZLICZENIE ZALICZKI W STAWCE VAT");
      L.cena = static_cast<qint32>(a);
      L.ilosc = 1;
      L.jm = QStringLiteral("szt.");
      L.wartosc = static_cast<qint32>(a);
      L.Zaliczka = false;
      // E.g. items 4000 and 6000 with an advance 3000 give 7000; a sum of 0 or less drops the
      // line.
      if (a <= 0) L.nr = -1;
    }
  }

  // Walks backwards so erasing a line does not shift the ones not yet checked.
  for (auto i = pozycje.size(); i-- > 0;)
    if (pozycje[i].nr < 0) pozycje.erase(pozycje.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace devices
