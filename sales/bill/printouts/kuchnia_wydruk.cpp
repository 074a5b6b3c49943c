#include "sales/bill/printouts/kuchnia_wydruk.h"

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "platform/report/Output.h"
#include "platform/report/PrintBackend.h"
#include "sales/bill/printouts/koszyk_posiflex.h"
#include "sales/bill/printouts/kuchnia_rozliczenie.h"
#include "sales/bill/printouts/kuchnia_sledzenie.h"

#include <QDebug>

#include <algorithm>

using platform::db::Connection;
using platform::db::Statement;
using platform::db::Transaction;
using platform::db::Variant;
using namespace kuchnia;

namespace {

const QString kTytul = QStringLiteral("Zamówienie na kuchnię");

// Where a repeat goes: the ticket's queue (or the one that replaced it under its name), else
// where its printer's name leads, else the printer its dishes name now. Empty: nowhere.
QString kolejka_powtorki(Connection& baza, const TBon& b) {
  auto& druk = *platform::report::printBackend();
  const std::vector<platform::report::PrinterInfo> kolejki = druk.printers();
  const auto jest = [&](const QString& k) {
    return !k.isEmpty() && std::any_of(kolejki.begin(), kolejki.end(), [&](const auto& p) { return p.name == k; });
  };
  if (jest(b.kolejka)) return b.kolejka;
  QStringList drukarki{b.drukarka};
  w_transakcji(baza, [&](Transaction& tr) {
    Statement s(tr);
    s.setSql(QStringLiteral("select distinct coalesce(U.BONOWNIK, M.BONOWNIK) from PXD_BONY_KUCHNI_ILOSCI L\r\n"
                            "join PXD_KOSZYK K on K.ID = L.ID_KOSZYKA\r\n"
                            "left join MAGAZYN M on M.ID = K.ID_MAG and K.TYP = 'M'\r\n"
                            "left join USLUGI U on U.ID = K.ID_MAG and K.TYP = 'U'\r\n"
                            "where L.ID_BONU = :ID"));
    s.setParam(QStringLiteral("ID"), Variant(b.id));
    s.execute();
    for (; !s.eof(); s.next())
      if (!s.field(0).toString().trimmed().isEmpty()) drukarki << s.field(0).toString().trimmed();
  });
  for (const QString& d : drukarki) {
    const QString k = platform::report::resolvePrinter(d, druk);
    if (jest(k)) return k;
  }
  return {};
}

// A ticket recorded by an earlier version kept none of its rows: its lines still on its table
// are read again, each as new, as that version repeated them.
platform::report::RowSet wiersze_dawnego_bonu(Connection& baza, const TBon& b) {
  std::vector<int> linie;
  w_transakcji(baza, [&](Transaction& tr) {
    linie.clear();
    Statement s(tr);
    s.setSql(QStringLiteral("select ID_KOSZYKA from PXD_BONY_KUCHNI_POZ where ID_BONU = :ID order by ID_KOSZYKA"));
    s.setParam(QStringLiteral("ID"), Variant(b.id));
    s.execute();
    for (; !s.eof(); s.next()) linie.push_back(s.field(0).toInt());
  });
  if (linie.empty()) return {};
  Tk_posiflex_w k;
  k.baza = baza.attachment();
  k.wybranyStolik = b.stolik;
  k.wybranaDrukarka = b.drukarka;
  k.jakie = Tk_posiflex_w::Wybrane;
  k.lista_id = lista_linii(linie);
  platform::report::RowSet wiersze = k.wczytaj_pozycje();
  const int kNr = wiersze.column(QStringLiteral("WYDRUK_NR"));
  for (auto& w : wiersze.rows) w[kNr] = Variant::null();
  return wiersze;
}

}  // namespace

namespace kuchnia {

// Sends the ticket again, exactly as it printed (earlier orders struck out), under the heading
// that marks the repeat. Its lines stay where they are now and keep what the ticket told.
// When nowhere can take it, its lines go back to be sent, and the waiters are told where.
// True once it is settled.
bool wyslij_ponownie(Connection& baza, const QString& bar, TBon& b, TRozliczenieBonow& wynik) {
  platform::report::RowSet wiersze;
  w_transakcji(baza, [&](Transaction& tr) { wiersze = wiersze_bonu(tr, b.id); });
  if (wiersze.rows.empty()) wiersze = wiersze_dawnego_bonu(baza, b);
  const QString kolejka = wiersze.rows.empty() ? QString() : kolejka_powtorki(baza, b);
  if (kolejka.isEmpty() && platform::report::printBackend()->serverSilent()) {
    const QString powod = platform::report::silentPrintServerMessage();
    powiedz(wynik.komunikaty, b.klucz, QStringLiteral("stan"),
            QStringLiteral("Nie wydrukowano ponownie zamówienia na kuchnię (bon %1): stolik %2, drukarka „%3”.\n%4\n"
                           "Zostanie wysłane, gdy drukarka zacznie przyjmować wydruki.")
                .arg(numer_bonu(bar, b.id), opis_stolika(b.stolik, b.nazwa), b.drukarka, powod));
    wstrzymaj(wynik, b, QStringLiteral("wcześniejszy bon %1 tego stolika czeka na ponowne wysłanie (%2).").arg(numer_bonu(bar, b.id), powod));
    return false;
  }
  if (kolejka.isEmpty()) {
    if (!przywroc_bon(baza, b.id, b.nr)) return false;
    powiedz(wynik.komunikaty, b.klucz, QStringLiteral("stan"),
            QStringLiteral("Nie można wydrukować ponownie zamówienia na kuchnię (bon %1): stolik %2: nie ma już drukarki „%3” "
                           "ani drukarki, którą wskazują jego dania. %4 Wyślij je przyciskiem KUCHNIA, gdy drukarka będzie.")
                .arg(numer_bonu(bar, b.id), opis_stolika(b.stolik, b.nazwa), b.drukarka, gdzie_czekaja(b)));
    return true;
  }
  b.kolejka = kolejka;
  if (platform::report::printBackend()->queueState(kolejka).held) {
    wstrzymany_w_kolejce(bar, b, wynik);
    return false;
  }
  Tk_posiflex_w k;
  k.baza = baza.attachment();
  k.wybranyStolik = b.stolik;
  k.wybranaDrukarka = kolejka;
  k.stolik = b.nazwa;
  k.zapisane = wiersze;
  k.nr_nowe = b.nr;
  k.tytul = kTytul;
  k.powtorka = naglowek_powtorki(bar, b.id);
  k.kopie = 1;
  k.przed_wyslaniem = [&](const platform::report::RowSet&, QString& tytul_zadania) {
    tytul_zadania = tytul_bonu(kTytul, bar, b.id);
    return QString();
  };
  if (!k.drukuj()) {
    const QString powod = k.blad().isEmpty() ? QStringLiteral("drukarka go nie przyjęła") : k.blad();
    powiedz(wynik.komunikaty, b.klucz, QStringLiteral("stan"),
            QStringLiteral("Nie wydrukowano ponownie zamówienia na kuchnię (bon %1): stolik %2, drukarka „%3”.\n%4\n"
                           "Zostanie wysłane, gdy drukarka zacznie przyjmować wydruki.")
                .arg(numer_bonu(bar, b.id), opis_stolika(b.stolik, b.nazwa), b.drukarka, powod));
    wstrzymaj(wynik, b,
              QStringLiteral("wcześniejszy bon %1 tego stolika czeka na ponowne wysłanie (%2). Sprawdź drukarkę „%3”.")
                  .arg(numer_bonu(bar, b.id), powod, b.drukarka));
    return false;
  }
  b.zadanie = k.zadanie();
  zapisz_zadanie(baza, b.id, b.zadanie, b.kolejka);
  w_transakcji(baza, [&](Transaction& tr) { zapisz_serwer(tr, b.id, serwer_wydruku()); });
  b.serwer = serwer_wydruku();
  oznacz_albo_wstrzymaj(baza, bar, b, wynik);
  return true;
}

}  // namespace kuchnia

QString naglowek_powtorki(const QString& bar, int id) { return QStringLiteral("PONOWNY WYDRUK bonu ") + numer_bonu(bar, id); }

TWysylkaBonu wyslij_bon(Connection& baza, const QString& bar, Tk_posiflex_w& k, QChar tryb, const std::vector<int>& zadania) {
  TWysylkaBonu w;
  const QString kolejka = platform::report::resolvePrinter(k.wybranaDrukarka, *platform::report::printBackend());
  // A ticket recorded without its queue counts as never sent: none is recorded while the
  // print server cannot say which queue it goes to.
  if (kolejka.isEmpty() && platform::report::printBackend()->serverSilent()) {
    w.blad = platform::report::silentPrintServerMessage();
    return w;
  }
  const QString tytul = k.tytul;
  int id = 0;
  QString klucz;
  std::vector<int> linie;
  k.przed_wyslaniem = [&](const platform::report::RowSet& wiersze, QString& tytul_zadania) {
    linie = linie_wierszy(wiersze);
    QString blad;
    id = zapisz_bon(baza, bar, k, kolejka, tryb, zadania, wiersze, linie, blad, klucz);
    if (id > 0) zapisano_bon();
    if (id <= 0) {
      qWarning().noquote() << "Zamówienie na kuchnię: nie zapisano bonu:" << blad;
      return QStringLiteral("Nie można zapisać zamówienia w bazie danych; nic nie wysłano do drukarki.");
    }
    tytul_zadania = tytul_bonu(tytul, bar, id);
    return QString();
  };
  const bool ok = k.drukuj();
  k.przed_wyslaniem = nullptr;
  w.nr = k.nr_nowe;
  w.blad = k.blad();
  int zadanie = k.zadanie();
  if (id > 0 && !ok) {
    // The server's answer may have been lost while it took the job: its list says. Without
    // a list the ticket stays recorded, and a later settlement decides.
    const TOdpowiedz o = zadanie_bonu(kolejka, bar, id, 0);
    if (!o.zapytano) return w;
    if (!o.zadanie || niewydrukowane(o.zadanie->status)) {
      usun_bon(baza, id);
      return w;
    }
    zadanie = o.zadanie->id;
  } else if (!ok) {
    return w;
  }
  w.wyslany = true;
  w.linie = id > 0 ? linie : k.wydrukowane();
  if (id > 0) {
    if (zadanie > 0) zapisz_zadanie(baza, id, zadanie);
    QString blad;
    w.oznaczony = oznacz_bon(baza, id, w.nr, zadanie, blad);
    if (!w.oznaczony) {
      qWarning().noquote() << "Zamówienie na kuchnię: nie oznaczono pozycji bonu" << id << ":" << blad;
      w.blad = komunikat_oznaczenia(k.wybranyStolik, k.stolik, k.wybranaDrukarka);
      // Told here; the settlements that retry the marking do not tell it again.
      QStringList powiedziane;
      powiedz(powiedziane, klucz, QStringLiteral("stan"), w.blad);
      return w;
    }
  } else {
    w.oznaczony = true;  // nothing printed, nothing to mark
  }
  if (w.oznaczony && !w.blad.isEmpty() && !ok) w.blad.clear();  // the lost answer: it printed after all
  // The run's other requests (lines with a number that a new-lines ticket does not print)
  // are answered apart; one held by another workstation waits for the next run.
  std::vector<int> pozostale;
  for (int z : zadania)
    if (std::find(w.linie.begin(), w.linie.end(), z) == w.linie.end()) pozostale.push_back(z);
  if (!tryb.isNull() && !pozostale.empty())
    w_transakcji(baza, [&](Transaction& tr) {
      Statement s(tr);
      s.setSql(QStringLiteral("update PXD_KOSZYK K set K.WYDRUK = 'N' where K.WYDRUK = :TRYB and ") + lista_linii(pozostale));
      s.setParam(QStringLiteral("TRYB"), Variant(QString(tryb)));
      s.execute();
    });
  return w;
}
