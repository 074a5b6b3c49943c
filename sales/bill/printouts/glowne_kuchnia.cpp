#include "sales/bill/printouts/glowne_kuchnia.h"

#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/funkcje.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "platform/settings/IniFile.h"
#include "sales/bill/printouts/koszyk_posiflex.h"

#include <QDebug>
#include <QStringList>

#include <exception>
#include <vector>

using platform::db::Variant;

QString lista_id_sql(const QString& lista) {
  std::vector<int> ids;
  for (const QString& s : lista.split(',', Qt::SkipEmptyParts)) {
    bool ok = false;
    const int id = s.trimmed().toInt(&ok);
    if (ok) ids.push_back(id);
  }
  return ids.empty() ? QString() : lista_in_int(QStringLiteral("K.ID"), ids, 250);
}

namespace {

const QString kZapytanieZ = QStringLiteral(
    "select K.ID_SPRZEDAZY, K.STOLIK, coalesce(U.BONOWNIK, M.BONOWNIK) as BONOWNIK,\r\n"
    "       list(K.ID) as ZAZNACZONE, max(iif(K.WYDRUK_NR is null, 'T', 'N')) as SA_NOWE\r\n"
    "from PXD_KOSZYK K\r\n"
    "left join MAGAZYN M on M.ID = K.ID_MAG and K.TYP = 'M'\r\n"
    "left join USLUGI U on U.ID = K.ID_MAG and K.TYP = 'U'\r\n"
    "where K.ID_SPRZEDAZY = :ID_SPRZEDAZY\r\n"
    "      and coalesce(U.BONOWNIK, M.BONOWNIK) <> ''\r\n"
    "      and K.WYDRUK = 'Z'\r\n"
    "group by 1, 2, 3\r\n"
    "order by 1, 2, 3");

QString zapytanie_trybu(QChar tryb) {
  if (tryb == 'Z') return kZapytanieZ;
  return QStringLiteral(
             "select K.ID_SPRZEDAZY, K.STOLIK, coalesce(U.BONOWNIK, M.BONOWNIK) as BONOWNIK,\r\n"
             "       max(iif(K.WYDRUK_NR is null, 'T', 'N')) as SA_NOWE\r\n"
             "from PXD_KOSZYK K\r\n"
             "left join MAGAZYN M on M.ID = K.ID_MAG and K.TYP = 'M'\r\n"
             "left join USLUGI U on U.ID = K.ID_MAG and K.TYP = 'U'\r\n"
             "where K.ID_SPRZEDAZY = :ID_SPRZEDAZY\r\n"
             "      and coalesce(U.BONOWNIK, M.BONOWNIK) <> ''\r\n"
             "      and K.WYDRUK = '") +
         tryb + QStringLiteral("'\r\ngroup by 1, 2, 3\r\norder by 1, 2, 3");
}

const QString kOznacz = QStringLiteral(
    "update PXD_KOSZYK K\r\n"
    "set K.WYDRUK = 'N',\r\n"
    "    K.WYDRUK_NR = coalesce(K.WYDRUK_NR, iif(cast(:NR as D_INTEGER) > 0, cast(:NR as D_INTEGER), null))\r\n"
    "where K.ID_SPRZEDAZY = :ID_SPRZEDAZY\r\n"
    "      and K.STOLIK = :STOLIK\r\n"
    "      and coalesce((select U.BONOWNIK from USLUGI U where U.ID = K.ID_MAG and K.TYP = 'U'),\r\n"
    "        (select M.BONOWNIK from MAGAZYN M where M.ID = K.ID_MAG and K.TYP = 'M')) = :BONOWNIK");

struct TGrupa {
  int stolik = 0;
  QString drukarka;
  QString zaznaczone;
  bool sa_nowe = false;
};

// The groups of the first mode that has requests.
std::vector<TGrupa> wczytaj_grupy(platform::db::Transaction& tr, const QString& bar, QChar& tryb) {
  platform::db::Query q(tr);
  for (QChar t : {QChar('Z'), QChar('W'), QChar('T')}) {
    q.setSql(zapytanie_trybu(t));
    q.setParam(QStringLiteral("ID_SPRZEDAZY"), Variant(bar));
    q.open();
    if (q.isEmpty()) {
      q.close();
      continue;
    }
    tryb = t;
    std::vector<TGrupa> grupy;
    for (q.first(); !q.eof(); q.next()) {
      TGrupa g;
      g.stolik = q.fieldByName(QStringLiteral("STOLIK")).toInt();
      g.drukarka = q.fieldByName(QStringLiteral("BONOWNIK")).toString();
      if (t == 'Z') g.zaznaczone = q.fieldByName(QStringLiteral("ZAZNACZONE")).toString();
      g.sa_nowe = q.fieldByName(QStringLiteral("SA_NOWE")).toString() == QLatin1String("T");
      grupy.push_back(g);
    }
    q.close();
    return grupy;
  }
  return {};
}

int nowy_numer(platform::db::Transaction& tr) {
  if (DM1) return DM1->zwroc_nr_bonu();
  platform::db::Query q(tr);
  q.setSql(QStringLiteral("select GEN_ID(PXD_WYDRUK,1) as NUMER from rdb$database"));
  q.open();
  return q.fieldByName(QStringLiteral("NUMER")).toInt();
}

// The ticket of the group; the lines it printed and their order number, none when it did
// not print (why, in blad).
bool drukuj_grupe(platform::db::Connection& IBBaza, platform::db::Transaction& tr, const TGrupa& g, QChar tryb, int& nr,
                  const QString& ids, const QString& nazwa_stolika, std::vector<int>& wydrukowane, QString& blad) {
  Tk_posiflex_w k_posiflex_w;
  k_posiflex_w.baza = IBBaza.attachment();
  k_posiflex_w.wybranyStolik = g.stolik;
  k_posiflex_w.wybranaDrukarka = g.drukarka;
  k_posiflex_w.stolik = nazwa_stolika;
  if (g.sa_nowe) k_posiflex_w.nr_nowe = nr;
  k_posiflex_w.numer_nowych = [&tr] { return nowy_numer(tr); };
  if (tryb == 'T') k_posiflex_w.jakie = Tk_posiflex_w::Nowe;
  if (tryb == 'W') k_posiflex_w.jakie = Tk_posiflex_w::Wszystkie;
  if (tryb == 'Z') {
    k_posiflex_w.jakie = Tk_posiflex_w::Wybrane;
    k_posiflex_w.lista_id = ids;
  }
  k_posiflex_w.tytul = QStringLiteral("Zamówienie na kuchnię");
  k_posiflex_w.kopie = 1;
  const bool ok = k_posiflex_w.drukuj();
  blad = k_posiflex_w.blad();
  if (!ok || !blad.isEmpty())
    qWarning().noquote() << "Zamówienie na kuchnię, stolik" << g.stolik << "drukarka" << g.drukarka << ":" << blad;
  if (!ok) return false;
  nr = k_posiflex_w.nr_nowe;
  wydrukowane = k_posiflex_w.wydrukowane();
  return true;
}

// Marks the lines the ticket printed; in modes "W" and "T" the requests of the group's lines
// sent before are reset too. A line added since keeps its request. A failure is rolled back
// and the requests print again.
bool oznacz_grupe(platform::db::Transaction& tr, const QString& bar, const TGrupa& g, int nr, QChar tryb,
                  const std::vector<int>& wydrukowane) {
  const QString ids = wydrukowane.empty() ? QStringLiteral("1=0") : lista_in_int(QStringLiteral("K.ID"), wydrukowane, 250);
  try {
    platform::db::Statement s(tr);
    s.setSql(kOznacz + (tryb == 'Z' ? QStringLiteral(" and ") + ids
                                    : QStringLiteral(" and (") + ids + QStringLiteral(" or K.WYDRUK_NR is not null)")));
    s.setParam(QStringLiteral("NR"), Variant(nr));
    s.setParam(QStringLiteral("ID_SPRZEDAZY"), Variant(bar));
    s.setParam(QStringLiteral("STOLIK"), Variant(g.stolik));
    s.setParam(QStringLiteral("BONOWNIK"), Variant(g.drukarka));
    s.execute();
    tr.commitRetaining();
    return true;
  } catch (const std::exception& e) {
    qWarning().noquote() << "Zamówienie na kuchnię: oznaczenie wydruku nie powiodło się:" << e.what();
    try {
      tr.rollbackRetaining();
    } catch (const std::exception&) {
    }
    return false;
  }
}

}  // namespace

TWynikDrukowaniaKuchni drukuj_zamowienia_kuchni(platform::db::Connection& IBBaza, const QString& bar,
                                                const QString& katalog_danych) {
  TWynikDrukowaniaKuchni wynik;
  TUnikat blokada(&IBBaza);
  if (!blokada.Dodaj(QStringLiteral("DRK") + bar, 0, 0, 0)) {
    wynik.zablokowane = true;
    return wynik;
  }
  // Read committed: the marking must see the lines a tablet added after the run began.
  platform::db::Transaction tr(IBBaza, platform::db::TransactionOptions().readCommitted().recVersion().nowait());
  tr.start();
  const std::vector<TGrupa> grupy = wczytaj_grupy(tr, bar, wynik.tryb);
  const platform::settings::IniFile ini(katalog_danych + QStringLiteral("OstreliaPXDSK.ini"));
  for (const TGrupa& g : grupy) {
    int nr = 0;
    if (g.sa_nowe) nr = nowy_numer(tr);
    const QString ids = wynik.tryb == 'Z' ? lista_id_sql(g.zaznaczone) : QString();
    // Marked ids that are not numbers are never put into SQL: the group waits.
    if (wynik.tryb == 'Z' && ids.isEmpty()) continue;
    const QString nazwa = ini.readString(QStringLiteral("STOLIK") + QString::number(g.stolik), QStringLiteral("nazwa"));
    std::vector<int> wydrukowane;
    QString blad;
    if (!drukuj_grupe(IBBaza, tr, g, wynik.tryb, nr, ids, nazwa, wydrukowane, blad)) {
      ++wynik.nieudane;
      wynik.bledy << QStringLiteral("Nie wydrukowano zamówienia na kuchnię: stolik %1%2, drukarka „%3”.")
                         .arg(g.stolik)
                         .arg(nazwa.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(nazwa), g.drukarka) +
                         (blad.isEmpty() ? QString() : QStringLiteral("\n") + blad);
      continue;
    }
    if (oznacz_grupe(tr, bar, g, nr, wynik.tryb, wydrukowane)) ++wynik.wydrukowane;
  }
  tr.commit();
  return wynik;
}

QStringList nowe_bledy_kuchni(QStringList& zgloszone, const TWynikDrukowaniaKuchni& wynik) {
  QStringList nowe;
  for (const QString& b : wynik.bledy)
    if (!zgloszone.contains(b)) nowe << b;
  // A run held by another workstation learns nothing: what was told stays told.
  if (!wynik.zablokowane) zgloszone = wynik.bledy;
  return nowe;
}
