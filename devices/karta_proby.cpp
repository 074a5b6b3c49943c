/*
 * Keeps card-payment attempts of unknown outcome in KARTA_PROBY. zapisz_probe_karty inserts an
 * attempt with a statement of its own and commits it, returning the generated ID. usun_probe_karty
 * and zatwierdzona_proba_karty change single rows by that ID. niepewne_proby_karty reads a
 * document's rows oldest first, and rozstrzygnij_proby_karty deletes them in bulk, optionally in
 * one transaction with a journal entry. suma_prob and komunikat_niepewnej_proby turn the list read
 * into the amount and the text shown to the operator.
 */
#include "devices/karta_proby.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"

#include <QStringList>

using platform::Currency;
using platform::db::Variant;

namespace devices {

namespace {

// Two decimals with the program's separator, e.g. 46.25 becomes "46,25 zł" when the separator is a
// comma.
QString zl(Currency k) { return k.toString(2, formaty().DecimalSeparator) + QStringLiteral(" zł"); }

}  // namespace

int zapisz_probe_karty(QChar rodzaj, int id_dokumentu, Currency kwota, const QString& terminal, int oper) {
  auto s = utworz_sql(0);
  s->setSql(QStringLiteral("insert into KARTA_PROBY (RODZAJ, ID_POW, KWOTA, TERMINAL, KOMP, OPERATOR) values (:RODZAJ, "
                           ":ID_POW, :KWOTA, :TERMINAL, :KOMP, :OPERATOR) returning ID"));
  s->setParam(QStringLiteral("RODZAJ"), QString(rodzaj));
  s->setParam(QStringLiteral("ID_POW"), id_dokumentu);
  s->setParam(QStringLiteral("KWOTA"), kwota);
  // Longer terminal and workstation names are cut to 80 and 30 characters rather than rejected.
  s->setParam(QStringLiteral("TERMINAL"), terminal.left(80));
  s->setParam(QStringLiteral("KOMP"), id_stacji.left(30));
  s->setParam(QStringLiteral("OPERATOR"), oper);
  s->execute();
  // The ID comes from the insert's returning clause and is read before the statement is closed.
  const int id = s->field(0).toInt();
  s->close();
  // Committed before returning, so the attempt is stored before the request can go out; errors
  // from execute or commit are not caught here and reach the caller.
  s->transaction().commit();
  return id;
}

bool usun_probe_karty(int id_proby) {
  Variant w;
  // The parameter-name list is separated by semicolons and matched in order to the values, as in
  // "KWOTA;ID" below.
  return wykonaj_sql(nullptr, QStringLiteral("delete from KARTA_PROBY where ID = :ID"), QStringLiteral("ID"), {id_proby}, w);
}

bool zatwierdzona_proba_karty(int id_proby, Currency kwota) {
  Variant w;
  return wykonaj_sql(nullptr, QStringLiteral("update KARTA_PROBY set KWOTA = :KWOTA where ID = :ID"), QStringLiteral("KWOTA;ID"),
                     {kwota, id_proby}, w);
}

TProbyKarty niepewne_proby_karty(QChar rodzaj, int id_dokumentu) {
  TProbyKarty proby;
  try {
    auto q = utworz_sql(4);
    q->setSql(QStringLiteral("select ID, KWOTA, TERMINAL, DATA from KARTA_PROBY where RODZAJ = :RODZAJ and ID_POW = :ID_POW "
                             "order by ID"));
    q->setParam(QStringLiteral("RODZAJ"), QString(rodzaj));
    q->setParam(QStringLiteral("ID_POW"), id_dokumentu);
    q->execute();
    // The rows come in ID order, so the oldest attempt comes first; terminal names are trimmed.
    for (; !q->eof(); q->next())
      proby.proby.push_back({q->field(0).toInt(), q->field(1).toCurrency(), q->field(2).toString().trimmed(),
                             q->field(3).toDateTime()});
    q->close();
    q->transaction().commit();
  } catch (const std::exception&) {
    proby.proby.clear();
    proby.nieczytelne = true;
  }
  return proby;
}

bool rozstrzygnij_proby_karty(QChar rodzaj, int id_dokumentu, const std::vector<int>& poza, const QString& operator_,
                              const QString& wpis) {
  QString sql = QStringLiteral("delete from KARTA_PROBY where RODZAJ = :RODZAJ and ID_POW = :ID_POW");
  QStringList numery;
  for (int id : poza) numery << QString::number(id);
  // Kept IDs are spliced in as integer literals, e.g. poza {7, 9} adds "and ID not in (7,9)"; an
  // empty poza deletes every attempt of the document.
  if (!numery.isEmpty()) sql += QStringLiteral(" and ID not in (") + numery.join(QLatin1Char(',')) + QLatin1Char(')');
  Variant w;
  // Without a journal text the delete runs alone.
  if (wpis.isEmpty()) return wykonaj_sql(nullptr, sql, QStringLiteral("RODZAJ;ID_POW"), {QString(rodzaj), id_dokumentu}, w);
  try {
    auto tr = utworz_transakcje(0);
    // A failed delete is rolled back so no journal entry is written without it; an exception
    // returns false before any commit.
    if (!wykonaj_sql(tr.get(), sql, QStringLiteral("RODZAJ;ID_POW"), {QString(rodzaj), id_dokumentu}, w)) {
      tr->rollback();
      return false;
    }
    platform::db::Statement j(*tr);
    dopisz_do_dziennika(j, operator_, wpis, QStringLiteral("Płatność kartą"));
    tr->commit();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// An unreadable list has had its rows cleared, so it sums to the default-constructed amount.
Currency suma_prob(const TProbyKarty& proby) {
  Currency suma;
  for (const auto& p : proby.proby) suma += p.kwota;
  return suma;
}

QString komunikat_niepewnej_proby(const TProbyKarty& proby) {
  // An unreadable list gets a message of its own, since no amounts are known.
  if (proby.nieczytelne)
    return QStringLiteral("Nie udało się odczytać wcześniejszych prób płatności kartą za ten rachunek: któraś z nich mogła "
                          "obciążyć kartę. Sprawdź wydruk terminala.");
  QStringList opisy;
  // Each attempt reads "kwota X zł", with the terminal and the date added only when known; the
  // descriptions are joined with "; ".
  for (const auto& p : proby.proby) {
    QString o = QStringLiteral("kwota ") + zl(p.kwota);
    if (!p.terminal.isEmpty()) o += QStringLiteral(", terminal ") + p.terminal;
    if (p.data.isValid()) o += QStringLiteral(", ") + p.data.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    opisy << o;
  }
  // The singular or plural sentence is chosen by the number of attempts.
  return (proby.proby.size() > 1 ? QStringLiteral("Poprzednie próby płatności kartą za ten rachunek mogły obciążyć kartę (")
                           : QStringLiteral("Poprzednia próba płatności kartą za ten rachunek mogła obciążyć kartę (")) +
         opisy.join(QStringLiteral("; ")) + QStringLiteral("). Sprawdź wydruk terminala.");
}

}  // namespace devices
