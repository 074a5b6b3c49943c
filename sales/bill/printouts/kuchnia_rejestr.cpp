/*
 * Keeps the kitchen ledger in the database: for each ticket, how much of each basket line it told
 * the kitchen, the exact rows it printed and the print server that took its job. A send records
 * the ticket, its lines, ledger and rows in one commit (zapisz_bon), then stores the job id
 * (zapisz_zadanie) and marks the lines taken (oznacz_bon), or undoes the marking (przywroc_bon) or
 * drops the ticket (usun_bon). Every public step runs through w_transakcji, so each is its own
 * non-waiting commit. A ticket's state moves from 'P' (recorded) to 'S' (taken), then 'K' or 'A'.
 * podziel_rejestr keeps the ledger in step when a line is split, and the stored rows come back
 * through wiersze_bonu for a repeat.
 */
#include "sales/bill/printouts/kuchnia_rejestr.h"

#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"

#include "sales/bill/printouts/koszyk_posiflex.h"
#include "sales/bill/printouts/kuchnia_sledzenie.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <map>

using platform::db::Connection;
using platform::db::DbError;
using platform::db::Statement;
using platform::db::Transaction;
using platform::db::TransactionOptions;
using platform::db::Variant;
using platform::report::RowSet;

void wiersze_do_wyslania(RowSet& wiersze) {
  const int kDo = wiersze.column(QStringLiteral("DO_WYSLANIA"));
  // Without DO_WYSLANIA the rows stay exactly as read, and no WCZESNIEJSZA column is added.
  if (kDo < 0) return;
  const int kIlosc = wiersze.column(QStringLiteral("ILOSC")), kNr = wiersze.column(QStringLiteral("WYDRUK_NR"));
  const int kKol = wiersze.column(QStringLiteral("KOLEJNOSC"));
  int kWcz = wiersze.column(QStringLiteral("WCZESNIEJSZA"));
  // The column is appended and every row is widened, so kWcz indexes a real cell in each row.
  if (kWcz < 0) {
    wiersze.columns << QStringLiteral("WCZESNIEJSZA");
    kWcz = wiersze.columns.size() - 1;
    for (auto& w : wiersze.rows) w.resize(wiersze.columns.size());
  }
  for (auto& w : wiersze.rows) {
    // DO_WYSLANIA 2 gives ILOSC 2, no WYDRUK_NR and 'N'; DO_WYSLANIA 0 gives 'T' and keeps the
    // row's ILOSC and number.
    const bool nowa = w[kDo].toDouble() > 0;
    w[kWcz] = Variant(QString(nowa ? QLatin1Char('N') : QLatin1Char('T')));
    if (!nowa) continue;
    w[kIlosc] = w[kDo];
    w[kNr] = Variant::null();
  }
  // What is new leads its course, as a line never sent does.
  std::stable_sort(wiersze.rows.begin(), wiersze.rows.end(), [&](const auto& a, const auto& b) {
    if (a[kKol].toString() != b[kKol].toString()) return false;
    return a[kWcz].toString() == QLatin1String("N") && b[kWcz].toString() != QLatin1String("N");
  });
}

// Each ID appears once, in order of first appearance: IDs 5, 5, 7, 5 give 5, 7.
std::vector<int> linie_wierszy(const RowSet& wiersze) {
  const int kId = wiersze.column(QStringLiteral("ID"));
  std::vector<int> linie;
  for (const auto& w : wiersze.rows) {
    const int id = w[kId].toInt();
    if (std::find(linie.begin(), linie.end(), id) == linie.end()) linie.push_back(id);
  }
  return linie;
}

namespace {

// Integers keep their 64-bit value, Currency becomes a plain double, and every other type is
// stored as its text.
QJsonValue json(const Variant& v) {
  switch (v.type()) {
    case Variant::Type::Unassigned:
    case Variant::Type::Null:
      return QJsonValue::Null;
    case Variant::Type::Integer:
      return QJsonValue(static_cast<qint64>(v.toInt64()));
    case Variant::Type::Currency:
    case Variant::Type::Double:
      return QJsonValue(v.toDouble());
    default:
      return QJsonValue(v.toString());
  }
}

Variant wartosc(const QJsonValue& j) {
  if (j.isNull() || j.isUndefined()) return Variant::null();
  if (j.isDouble()) {
    const double d = j.toDouble();
    // Whole numbers below 1e15 come back as Integer: 3.0 reads as 3, while 2.5 stays a double. A
    // Currency cell therefore does not return as Currency.
    if (d == static_cast<double>(static_cast<qint64>(d)) && std::abs(d) < 1e15) return Variant(static_cast<std::int64_t>(d));
    return Variant(d);
  }
  return Variant(j.toString());
}

}  // namespace

void zapisz_rejestr(Transaction& tr, int id, const RowSet& wiersze) {
  const int kId = wiersze.column(QStringLiteral("ID")), kIlosc = wiersze.column(QStringLiteral("ILOSC"));
  const int kWcz = wiersze.column(QStringLiteral("WCZESNIEJSZA"));
  // A line's components make several rows of it: one ledger row a line.
  std::map<int, std::pair<Variant, bool>> linie;
  // emplace keeps the first row of each ID, so the first component row supplies the quantity and
  // the flag. Without a WCZESNIEJSZA column every line is recorded as 'N'.
  for (const auto& w : wiersze.rows)
    linie.emplace(w[kId].toInt(), std::make_pair(w[kIlosc], kWcz >= 0 && w[kWcz].toString() == QLatin1String("T")));
  // One prepared insert is reused. All four parameters are set again on each pass.
  Statement s(tr);
  s.setSql(QStringLiteral("insert into PXD_BONY_KUCHNI_ILOSCI (ID_BONU, ID_KOSZYKA, ILOSC, WCZESNIEJSZA) "
                          "values (:BON, :ID, :ILOSC, :WCZESNIEJSZA)"));
  for (const auto& [linia, co] : linie) {
    s.setParam(QStringLiteral("BON"), Variant(id));
    s.setParam(QStringLiteral("ID"), Variant(linia));
    s.setParam(QStringLiteral("ILOSC"), co.first);
    s.setParam(QStringLiteral("WCZESNIEJSZA"), Variant(QString(co.second ? QLatin1Char('T') : QLatin1Char('N'))));
    s.execute();
  }
  // The rows are stored as compact JSON {"columns":[...],"rows":[[...],...]}, the shape
  // wiersze_bonu parses back.
  QJsonArray kolumny, rzedy;
  for (const QString& c : wiersze.columns) kolumny.append(c);
  for (const auto& w : wiersze.rows) {
    QJsonArray r;
    for (const Variant& v : w) r.append(json(v));
    rzedy.append(r);
  }
  Statement z(tr);
  z.setSql(QStringLiteral("insert into PXD_BONY_KUCHNI_WYDRUK (ID_BONU, WIERSZE) values (:BON, :WIERSZE)"));
  z.setParam(QStringLiteral("BON"), Variant(id));
  z.setParam(QStringLiteral("WIERSZE"),
             Variant(QString::fromUtf8(QJsonDocument(QJsonObject{{"columns", kolumny}, {"rows", rzedy}}).toJson(QJsonDocument::Compact))));
  z.execute();
}

void zapisz_serwer(Transaction& tr, int id, const QString& serwer) {
  Statement s(tr);
  s.setSql(QStringLiteral("update PXD_BONY_KUCHNI_WYDRUK set SERWER = :SERWER where ID_BONU = :BON"));
  // An empty name is stored as NULL, and longer names are cut to 200 characters.
  s.setParam(QStringLiteral("SERWER"), serwer.isEmpty() ? Variant::null() : Variant(serwer.left(200)));
  s.setParam(QStringLiteral("BON"), Variant(id));
  s.execute();
}

RowSet wiersze_bonu(Transaction& tr, int id) {
  RowSet wiersze;
  Statement s(tr);
  s.setSql(QStringLiteral("select WIERSZE from PXD_BONY_KUCHNI_WYDRUK where ID_BONU = :BON"));
  s.setParam(QStringLiteral("BON"), Variant(id));
  s.execute();
  // A missing ticket or an empty WIERSZE gives an empty RowSet.
  if (s.eof() || s.field(0).isEmpty()) return wiersze;
  // Text that does not parse yields an empty object, and so no columns and no rows.
  const QJsonObject o = QJsonDocument::fromJson(s.field(0).toString().toUtf8()).object();
  for (const QJsonValue& c : o.value(QStringLiteral("columns")).toArray()) wiersze.columns << c.toString();
  for (const QJsonValue& r : o.value(QStringLiteral("rows")).toArray()) {
    platform::db::Variants w;
    for (const QJsonValue& v : r.toArray()) w.push_back(wartosc(v));
    // Each row is padded or cut to the column count, so column indexes stay valid.
    w.resize(wiersze.columns.size());
    wiersze.rows.push_back(std::move(w));
  }
  return wiersze;
}

void podziel_rejestr(Transaction& tr, const std::vector<int>& linie, const std::vector<platform::Currency>& ilosci) {
  using platform::Currency;
  // With fewer than two parts, or a quantity count that differs from the part count, the ledger is
  // left as it is.
  if (linie.size() < 2 || linie.size() != ilosci.size()) return;
  struct Wiersz {
    int bon;
    Currency ilosc;
    QString wczesniejsza;
    bool liczy;
  };
  std::vector<Wiersz> stare;
  {
    Statement s(tr);
    // The fourth column is 1 only for a row told as new ('N') on a ticket not in state 'A'; only
    // such rows draw on the shared room.
    s.setSql(QStringLiteral("select L.ID_BONU, L.ILOSC, L.WCZESNIEJSZA, iif(L.WCZESNIEJSZA = 'N' and B.STAN <> 'A', 1, 0)\r\n"
                            "from PXD_BONY_KUCHNI_ILOSCI L join PXD_BONY_KUCHNI B on B.ID = L.ID_BONU\r\n"
                            "where L.ID_KOSZYKA = :STARA order by L.ID_BONU"));
    s.setParam(QStringLiteral("STARA"), Variant(linie.front()));
    s.execute();
    for (; !s.eof(); s.next())
      stare.push_back({s.field(0).toInt(), s.field(1).toCurrency(), s.field(2).toString(), s.field(3).toInt() == 1});
  }
  // Told portions stay whole: each part takes what was told up to what it holds, the kept
  // part first, the last one the rest. What still counts shares the parts' room across tickets;
  // a struck-out or unprinted row tells nothing and is shared out on its own.
  std::vector<Currency> miejsce = ilosci;
  Statement zmien(tr);
  zmien.setSql(QStringLiteral("update PXD_BONY_KUCHNI_ILOSCI set ILOSC = :ILOSC where ID_BONU = :BON and ID_KOSZYKA = :ID"));
  Statement dodaj(tr);
  dodaj.setSql(QStringLiteral("insert into PXD_BONY_KUCHNI_ILOSCI (ID_BONU, ID_KOSZYKA, ILOSC, WCZESNIEJSZA) "
                              "values (:BON, :ID, :ILOSC, :WCZESNIEJSZA)"));
  for (const Wiersz& w : stare) {
    std::vector<Currency> wlasne = ilosci;
    std::vector<Currency>& wolne = w.liczy ? miejsce : wlasne;
    Currency reszta = w.ilosc;
    for (size_t i = 0; i < linie.size(); ++i) {
      Currency udzial = reszta;
      // The final part takes whatever remains. Example with ilosci {2, 3}: a counting row of 4
      // gives part 0 clamp(2,0,4)=2 and part 1 the remaining 2, leaving room {0, 1}. A second
      // counting row of 3 then gives 0 and 3. A negative remainder caps a share at 0.
      if (i + 1 < linie.size()) udzial = std::clamp(wolne[i], Currency(), reszta < Currency() ? Currency() : reszta);
      wolne[i] -= udzial;
      reszta -= udzial;
      // Part 0 is linie[0] itself, so its existing ledger row is updated in place; every later
      // part gets a new row for the same ticket.
      Statement& s = i == 0 ? zmien : dodaj;
      s.setParam(QStringLiteral("BON"), Variant(w.bon));
      s.setParam(QStringLiteral("ID"), Variant(linie[i]));
      s.setParam(QStringLiteral("ILOSC"), Variant(udzial));
      // Only the insert has a WCZESNIEJSZA parameter. New rows copy the flag of the row they came
      // from.
      if (i > 0) s.setParam(QStringLiteral("WCZESNIEJSZA"), Variant(w.wczesniejsza));
      s.execute();
    }
  }
}

namespace kuchnia {

// The ticket in this program's memory: the database, the sales point and its number.
QString klucz_bonu(const QString& baza, const QString& bar, int id) {
  // The bar name is trimmed, so "B1 " and "B1" give the same key, e.g. baza|B1|57.
  return baza + QLatin1Char('|') + bar.trimmed() + QLatin1Char('|') + QString::number(id);
}

// f in a transaction of its own, committed, never waiting: these run on the screen's thread,
// and a line another workstation holds is left to a later settlement. False (why in blad)
// when it did not commit.
bool w_transakcji(Connection& baza, const std::function<void(Transaction&)>& f, QString* blad) {
  // nowait makes a lock conflict fail at once as a DbError instead of blocking the caller.
  Transaction tr(baza, TransactionOptions().readCommitted().recVersion().nowait());
  try {
    tr.start();
    f(tr);
    tr.commit();
    return true;
  } catch (const DbError& e) {
    // A failing rollback is swallowed so the original DbError's text is reported. Exceptions other
    // than DbError are not caught here.
    try {
      if (tr.isActive()) tr.rollback();
    } catch (const std::exception&) {
    }
    if (blad) *blad = QString::fromUtf8(e.what());
    return false;
  }
}

QString lista_linii(const std::vector<int>& ids) {
  // An empty list gives "1=0", which keeps the SQL valid and matches no line.
  return ids.empty() ? QStringLiteral("1=0") : lista_in_int(QStringLiteral("K.ID"), ids, 250);
}

int zapisz_bon(Connection& baza, const QString& bar, const Tk_posiflex_w& k, const QString& kolejka, QChar tryb,
               const std::vector<int>& zadania, const platform::report::RowSet& wiersze, const std::vector<int>& linie,
               QString& blad, QString& klucz) {
  int id = 0;
  const bool ok = w_transakcji(
      baza,
      [&](Transaction& tr) {
        Statement s(tr);
        // The ID and the database name come from one round trip. The name feeds klucz_bonu, so the
        // same number in another database gives another key.
        s.setSql(QStringLiteral("select next value for PXD_BONY_KUCHNI_ID_GEN, rdb$get_context('SYSTEM', 'DB_NAME') "
                                "from rdb$database"));
        s.execute();
        id = s.field(0).toInt();
        klucz = klucz_bonu(s.field(1).toString(), bar, id);
        // The select is closed before the same statement is reused for the insert.
        s.close();
        s.setSql(QStringLiteral(
            "insert into PXD_BONY_KUCHNI (ID, ID_SPRZEDAZY, STOLIK, BONOWNIK, KOLEJKA, KOMPUTER, NR, STAN, NAZWA_STOLIKA)\r\n"
            "values (:ID, :BAR, :STOLIK, :BONOWNIK, :KOLEJKA, :KOMPUTER, :NR, 'P', :NAZWA)"));
        s.setParam(QStringLiteral("ID"), Variant(id));
        s.setParam(QStringLiteral("BAR"), Variant(bar));
        s.setParam(QStringLiteral("STOLIK"), Variant(k.wybranyStolik));
        s.setParam(QStringLiteral("BONOWNIK"), Variant(k.wybranaDrukarka));
        s.setParam(QStringLiteral("KOLEJKA"), Variant(kolejka));
        s.setParam(QStringLiteral("KOMPUTER"), Variant(id_stacji.left(30)));
        // A negative order number is stored as 0.
        s.setParam(QStringLiteral("NR"), Variant(std::max(0, k.nr_nowe)));
        s.setParam(QStringLiteral("NAZWA"), Variant(k.stolik.left(100)));
        s.execute();
        // The request each line answers: those the run read; from the bill screen, whatever
        // request a new line carries.
        const QString zadanie =
            tryb.isNull() ? QStringLiteral("iif(K.WYDRUK_NR is null and K.WYDRUK in ('Z', 'W', 'T'), K.WYDRUK, null)")
                          : QStringLiteral("iif(") + lista_linii(zadania) + QStringLiteral(", cast(:TRYB as char(1)), null)");
        Statement p(tr);
        p.setSql(QStringLiteral("insert into PXD_BONY_KUCHNI_POZ (ID_BONU, ID_KOSZYKA, NOWA, WYDRUK)\r\n"
                                "select cast(:ID as integer), K.ID, iif(K.WYDRUK_NR is null, 'T', 'N'), ") +
                 zadanie + QStringLiteral("\r\nfrom PXD_KOSZYK K where ") + lista_linii(linie));
        p.setParam(QStringLiteral("ID"), Variant(id));
        // TRYB is bound only when the SQL above contains it.
        if (!tryb.isNull()) p.setParam(QStringLiteral("TRYB"), Variant(QString(tryb)));
        p.execute();
        // The ledger and rows go in after the ticket row they reference, all before the single
        // commit.
        zapisz_rejestr(tr, id, wiersze);
        zapisz_serwer(tr, id, serwer_wydruku());
      },
      &blad);
  // Any failure yields 0; the transaction was rolled back, so nothing of the ticket stays.
  return ok ? id : 0;
}

// The job's id, once the server named it; the title identifies the job without it. A repeat
// records the queue it went to as well, and its time: whoever follows it asks that queue.
bool zapisz_zadanie(Connection& baza, int id, int zadanie, const QString& kolejka) {
  return w_transakcji(baza, [&](Transaction& tr) {
    Statement s(tr);
    // Without a queue only the job id changes; with one, the queue and DATA_WPISU are set too.
    s.setSql(kolejka.isEmpty() ? QStringLiteral("update PXD_BONY_KUCHNI set ZADANIE = :ZADANIE where ID = :ID")
                               : QStringLiteral("update PXD_BONY_KUCHNI set ZADANIE = :ZADANIE, KOLEJKA = :KOLEJKA, "
                                                "DATA_WPISU = current_timestamp where ID = :ID"));
    s.setParam(QStringLiteral("ZADANIE"), Variant(zadanie));
    if (!kolejka.isEmpty()) s.setParam(QStringLiteral("KOLEJKA"), Variant(kolejka));
    s.setParam(QStringLiteral("ID"), Variant(id));
    s.execute();
  });
}

// The ticket's lines get its order number where they had none, the requests it answers
// are reset (a request set since stays), and the ticket counts as taken: one commit.
bool oznacz_bon(Connection& baza, int id, int nr, int zadanie, QString& blad) {
  return w_transakcji(
      baza,
      [&](Transaction& tr) {
        // This subquery is the request this ticket recorded for the line
        // (PXD_BONY_KUCHNI_POZ.WYDRUK).
        const QString odczytane =
            QStringLiteral("(select P.WYDRUK from PXD_BONY_KUCHNI_POZ P where P.ID_BONU = :BON and P.ID_KOSZYKA = K.ID)");
        Statement s(tr);
        // Only lines that change are written: a line another workstation edits is left alone
        // when this ticket has nothing to store on it.
        s.setSql(QStringLiteral("update PXD_KOSZYK K\r\n"
                                "set K.WYDRUK_NR = iif(K.WYDRUK_NR is null and cast(:NR as integer) > 0, cast(:NR as integer), K.WYDRUK_NR),\r\n"
                                "    K.WYDRUK = iif(K.WYDRUK = ") +
                 odczytane + QStringLiteral(", 'N', K.WYDRUK)\r\n"
                                            "where K.ID in (select P.ID_KOSZYKA from PXD_BONY_KUCHNI_POZ P where P.ID_BONU = :BON)\r\n"
                                            "  and ((K.WYDRUK_NR is null and cast(:NR as integer) > 0) or K.WYDRUK = ") +
                 odczytane + QStringLiteral(")"));
        // A number of 0 or less never sets WYDRUK_NR. A line gets the number only when it had
        // none.
        s.setParam(QStringLiteral("NR"), Variant(nr));
        s.setParam(QStringLiteral("BON"), Variant(id));
        s.execute();
        Statement b(tr);
        b.setSql(QStringLiteral("update PXD_BONY_KUCHNI set STAN = 'S', ZADANIE = coalesce(cast(:ZADANIE as integer), ZADANIE) "
                                "where ID = :ID"));
        // A job id of 0 or less binds NULL, so coalesce keeps the ZADANIE already stored.
        b.setParam(QStringLiteral("ZADANIE"), zadanie > 0 ? Variant(zadanie) : Variant::null());
        b.setParam(QStringLiteral("ID"), Variant(id));
        b.execute();
      },
      &blad);
}

// A job that ended unprinted: the lines are put back as they were read (the number this
// ticket gave taken off, the request it answered set again) and the ticket is closed.
bool przywroc_bon(Connection& baza, int id, int nr) {
  QString blad;
  const bool ok = w_transakcji(
      baza,
      [&](Transaction& tr) {
        // %1 is later filled with NOWA or WYDRUK, giving the ticket's own record for the line.
        const QString poz = QStringLiteral("(select P.%1 from PXD_BONY_KUCHNI_POZ P where P.ID_BONU = :BON and P.ID_KOSZYKA = K.ID)");
        Statement s(tr);
        // The number comes off only if the ticket saw the line as new and the line still carries
        // this ticket's number. The request comes back only if the line is now 'N' and the ticket
        // recorded one.
        s.setSql(QStringLiteral("update PXD_KOSZYK K\r\n"
                                "set K.WYDRUK_NR = iif(%1 = 'T' and K.WYDRUK_NR = cast(:NR as integer), null, K.WYDRUK_NR),\r\n"
                                "    K.WYDRUK = iif(K.WYDRUK = 'N' and %2 is not null, %2, K.WYDRUK)\r\n"
                                "where K.ID in (select P.ID_KOSZYKA from PXD_BONY_KUCHNI_POZ P where P.ID_BONU = :BON)")
                     .arg(poz.arg(QStringLiteral("NOWA")), poz.arg(QStringLiteral("WYDRUK"))));
        s.setParam(QStringLiteral("NR"), Variant(nr));
        s.setParam(QStringLiteral("BON"), Variant(id));
        s.execute();
        Statement b(tr);
        // State 'A' also removes the ticket's rows from the shared room in podziel_rejestr.
        b.setSql(QStringLiteral("update PXD_BONY_KUCHNI set STAN = 'A' where ID = :ID"));
        b.setParam(QStringLiteral("ID"), Variant(id));
        b.execute();
      },
      &blad);
  // The reason is only logged; the caller gets just the boolean.
  if (!ok) qWarning().noquote() << "Zamówienie na kuchnię: nie przywrócono pozycji bonu" << id << ":" << blad;
  return ok;
}

void ustaw_stan(Connection& baza, int id, QChar stan) {
  // The outcome is ignored, so a failed update leaves the state unchanged without notice.
  w_transakcji(baza, [&](Transaction& tr) {
    Statement s(tr);
    s.setSql(QStringLiteral("update PXD_BONY_KUCHNI set STAN = :STAN where ID = :ID"));
    s.setParam(QStringLiteral("STAN"), Variant(QString(stan)));
    s.setParam(QStringLiteral("ID"), Variant(id));
    s.execute();
  });
}

// A ticket whose job never reached the server: nothing of it stays.
bool usun_bon(Connection& baza, int id) {
  return w_transakcji(baza, [&](Transaction& tr) {
    Statement s(tr);
    // Only a ticket still in 'P' is deleted; one already marked 'S' or later stays.
    s.setSql(QStringLiteral("delete from PXD_BONY_KUCHNI where ID = :ID and STAN = 'P'"));
    s.setParam(QStringLiteral("ID"), Variant(id));
    s.execute();
  });
}

// Settled tickets are kept a month, for whoever looks into a complaint, then dropped.
void usun_stare_bony(Connection& baza, const QString& bar) {
  w_transakcji(baza, [&](Transaction& tr) {
    Statement s(tr);
    // Only tickets in 'K' or 'A' at this sales point, recorded more than 30 days ago, are removed.
    s.setSql(QStringLiteral("delete from PXD_BONY_KUCHNI where ID_SPRZEDAZY = :BAR and STAN in ('K', 'A') "
                            "and DATA_WPISU < dateadd(-30 day to current_timestamp)"));
    s.setParam(QStringLiteral("BAR"), Variant(bar));
    s.execute();
  });
}

}  // namespace kuchnia
