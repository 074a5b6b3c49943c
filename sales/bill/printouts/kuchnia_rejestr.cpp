#include "sales/bill/printouts/kuchnia_rejestr.h"

#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <map>

using platform::db::Statement;
using platform::db::Transaction;
using platform::db::Variant;
using platform::report::RowSet;

QString sql_do_wyslania(const QString& alias) {
  // A line numbered by a program that keeps no ledger told all it holds.
  return QStringLiteral(
             "(%1.ILOSC - coalesce((select sum(L.ILOSC) from PXD_BONY_KUCHNI_ILOSCI L\r\n"
             "  join PXD_BONY_KUCHNI B on B.ID = L.ID_BONU\r\n"
             "  where L.ID_KOSZYKA = %1.ID and L.WCZESNIEJSZA = 'N' and B.STAN <> 'A'),\r\n"
             "  iif(%1.WYDRUK_NR is null or exists (select 1 from PXD_BONY_KUCHNI_ILOSCI L where L.ID_KOSZYKA = %1.ID),\r\n"
             "      0, %1.ILOSC)))")
      .arg(alias);
}

void wiersze_do_wyslania(RowSet& wiersze) {
  const int kDo = wiersze.column(QStringLiteral("DO_WYSLANIA"));
  if (kDo < 0) return;
  const int kIlosc = wiersze.column(QStringLiteral("ILOSC")), kNr = wiersze.column(QStringLiteral("WYDRUK_NR"));
  const int kKol = wiersze.column(QStringLiteral("KOLEJNOSC"));
  int kWcz = wiersze.column(QStringLiteral("WCZESNIEJSZA"));
  if (kWcz < 0) {
    wiersze.columns << QStringLiteral("WCZESNIEJSZA");
    kWcz = wiersze.columns.size() - 1;
    for (auto& w : wiersze.rows) w.resize(wiersze.columns.size());
  }
  for (auto& w : wiersze.rows) {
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
  for (const auto& w : wiersze.rows)
    linie.emplace(w[kId].toInt(), std::make_pair(w[kIlosc], kWcz >= 0 && w[kWcz].toString() == QLatin1String("T")));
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
  if (s.eof() || s.field(0).isEmpty()) return wiersze;
  const QJsonObject o = QJsonDocument::fromJson(s.field(0).toString().toUtf8()).object();
  for (const QJsonValue& c : o.value(QStringLiteral("columns")).toArray()) wiersze.columns << c.toString();
  for (const QJsonValue& r : o.value(QStringLiteral("rows")).toArray()) {
    platform::db::Variants w;
    for (const QJsonValue& v : r.toArray()) w.push_back(wartosc(v));
    w.resize(wiersze.columns.size());
    wiersze.rows.push_back(std::move(w));
  }
  return wiersze;
}

void podziel_rejestr(Transaction& tr, int stara, int nowa, const Variant& ilosc, const Variant& calosc) {
  Statement s(tr);
  s.setSql(QStringLiteral("insert into PXD_BONY_KUCHNI_ILOSCI (ID_BONU, ID_KOSZYKA, ILOSC, WCZESNIEJSZA)\r\n"
                          "select L.ID_BONU, :NOWA, cast(L.ILOSC * cast(:ILOSC as numeric(18,4)) / cast(:CALOSC as numeric(18,4)) "
                          "as numeric(15,4)), L.WCZESNIEJSZA\r\n"
                          "from PXD_BONY_KUCHNI_ILOSCI L where L.ID_KOSZYKA = :STARA"));
  s.setParam(QStringLiteral("NOWA"), Variant(nowa));
  s.setParam(QStringLiteral("ILOSC"), ilosc);
  s.setParam(QStringLiteral("CALOSC"), calosc);
  s.setParam(QStringLiteral("STARA"), Variant(stara));
  s.execute();
}

void zostaw_udzial(Transaction& tr, int stara, const Variant& ilosc, const Variant& calosc) {
  Statement s(tr);
  s.setSql(QStringLiteral("update PXD_BONY_KUCHNI_ILOSCI L set L.ILOSC = cast(L.ILOSC * cast(:ILOSC as numeric(18,4)) / "
                          "cast(:CALOSC as numeric(18,4)) as numeric(15,4)) where L.ID_KOSZYKA = :STARA"));
  s.setParam(QStringLiteral("ILOSC"), ilosc);
  s.setParam(QStringLiteral("CALOSC"), calosc);
  s.setParam(QStringLiteral("STARA"), Variant(stara));
  s.execute();
}
