#include "sales/bill/printouts/bon_kuchni.h"

#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "platform/report/Output.h"
#include "platform/report/PrintBackend.h"
#include "sales/bill/printouts/koszyk_posiflex.h"

#include <QDebug>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

using platform::db::Connection;
using platform::db::DbError;
using platform::db::Statement;
using platform::db::Transaction;
using platform::db::TransactionOptions;
using platform::db::Variant;
using platform::report::JobInfo;
using platform::report::JobStatus;

namespace {

const QString kTytul = QStringLiteral("Zamówienie na kuchnię");

std::atomic<bool> bony_w_toku{true};  // at start: whatever the last run left

// A line another workstation holds is asked for again for about three seconds.
constexpr int kProby = 12;
constexpr int kPrzerwaMs = 250;

// f in a transaction of its own, committed. A lock conflict is tried again for a bounded
// time; any other error ends at once. False (why in blad) when it did not commit.
bool w_transakcji(Connection& baza, const std::function<void(Transaction&)>& f, QString* blad = nullptr) {
  for (int proba = 1;; ++proba) {
    Transaction tr(baza, TransactionOptions().readCommitted().recVersion().nowait());
    bool konflikt = false;
    try {
      tr.start();
      f(tr);
      tr.commit();
      return true;
    } catch (const DbError& e) {
      try {
        if (tr.isActive()) tr.rollback();
      } catch (const std::exception&) {
      }
      if (blad) *blad = QString::fromUtf8(e.what());
      konflikt = e.isLockConflict();
    }
    if (!konflikt || proba >= kProby) return false;
    QThread::msleep(static_cast<unsigned long>(platform::clock::scaled(kPrzerwaMs)));
  }
}

QString lista(const std::vector<int>& ids) {
  return ids.empty() ? QStringLiteral("1=0") : lista_in_int(QStringLiteral("K.ID"), ids, 250);
}

QString opis_stolika(int stolik, const QString& nazwa) {
  return QString::number(stolik) + (nazwa.trimmed().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(nazwa.trimmed()));
}

// The same text for every run that meets the same ticket unmarked, so it is told once.
QString komunikat_oznaczenia(int stolik, const QString& nazwa, const QString& drukarka) {
  return QStringLiteral(
             "Zamówienie na kuchnię dla stolika %1 wydrukowano na drukarce „%2”, ale nie udało się oznaczyć jego "
             "pozycji jako wysłanych (inne stanowisko właśnie je zmienia albo baza nie odpowiada). Nie zostanie ono "
             "wydrukowane ponownie; oznaczenie zostanie powtórzone.")
      .arg(opis_stolika(stolik, nazwa), drukarka);
}

struct TBon {
  int id = 0;
  int stolik = 0;
  QString drukarka;
  QString kolejka;
  QString nazwa;
  int nr = 0;
  int zadanie = 0;
  QChar stan;
};

int zapisz_bon(Connection& baza, const QString& bar, const Tk_posiflex_w& k, const QString& kolejka, QChar tryb,
               const std::vector<int>& zadania, const std::vector<int>& linie, QString& blad) {
  int id = 0;
  const bool ok = w_transakcji(
      baza,
      [&](Transaction& tr) {
        Statement s(tr);
        s.setSql(QStringLiteral("select next value for PXD_BONY_KUCHNI_ID_GEN from rdb$database"));
        s.execute();
        id = s.field(0).toInt();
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
        s.setParam(QStringLiteral("NR"), Variant(std::max(0, k.nr_nowe)));
        s.setParam(QStringLiteral("NAZWA"), Variant(k.stolik.left(100)));
        s.execute();
        // The request each line answers: those the run read; from the bill screen, whatever
        // request a new line carries.
        const QString zadanie =
            tryb.isNull() ? QStringLiteral("iif(K.WYDRUK_NR is null and K.WYDRUK in ('Z', 'W', 'T'), K.WYDRUK, null)")
                          : QStringLiteral("iif(") + lista(zadania) + QStringLiteral(", cast(:TRYB as char(1)), null)");
        Statement p(tr);
        p.setSql(QStringLiteral("insert into PXD_BONY_KUCHNI_POZ (ID_BONU, ID_KOSZYKA, NOWA, WYDRUK)\r\n"
                                "select cast(:ID as integer), K.ID, iif(K.WYDRUK_NR is null, 'T', 'N'), ") +
                 zadanie + QStringLiteral("\r\nfrom PXD_KOSZYK K where ") + lista(linie));
        p.setParam(QStringLiteral("ID"), Variant(id));
        if (!tryb.isNull()) p.setParam(QStringLiteral("TRYB"), Variant(QString(tryb)));
        p.execute();
      },
      &blad);
  return ok ? id : 0;
}

// The job's id, once the server named it; the title identifies the job without it.
void zapisz_zadanie(Connection& baza, int id, int zadanie) {
  w_transakcji(baza, [&](Transaction& tr) {
    Statement s(tr);
    s.setSql(QStringLiteral("update PXD_BONY_KUCHNI set ZADANIE = :ZADANIE where ID = :ID"));
    s.setParam(QStringLiteral("ZADANIE"), Variant(zadanie));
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
        s.setParam(QStringLiteral("NR"), Variant(nr));
        s.setParam(QStringLiteral("BON"), Variant(id));
        s.execute();
        Statement b(tr);
        b.setSql(QStringLiteral("update PXD_BONY_KUCHNI set STAN = 'S', ZADANIE = coalesce(cast(:ZADANIE as integer), ZADANIE) "
                                "where ID = :ID"));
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
        const QString poz = QStringLiteral("(select P.%1 from PXD_BONY_KUCHNI_POZ P where P.ID_BONU = :BON and P.ID_KOSZYKA = K.ID)");
        Statement s(tr);
        s.setSql(QStringLiteral("update PXD_KOSZYK K\r\n"
                                "set K.WYDRUK_NR = iif(%1 = 'T' and K.WYDRUK_NR = cast(:NR as integer), null, K.WYDRUK_NR),\r\n"
                                "    K.WYDRUK = iif(K.WYDRUK = 'N' and %2 is not null, %2, K.WYDRUK)\r\n"
                                "where K.ID in (select P.ID_KOSZYKA from PXD_BONY_KUCHNI_POZ P where P.ID_BONU = :BON)")
                     .arg(poz.arg(QStringLiteral("NOWA")), poz.arg(QStringLiteral("WYDRUK"))));
        s.setParam(QStringLiteral("NR"), Variant(nr));
        s.setParam(QStringLiteral("BON"), Variant(id));
        s.execute();
        Statement b(tr);
        b.setSql(QStringLiteral("update PXD_BONY_KUCHNI set STAN = 'A' where ID = :ID"));
        b.setParam(QStringLiteral("ID"), Variant(id));
        b.execute();
      },
      &blad);
  if (!ok) qWarning().noquote() << "Zamówienie na kuchnię: nie przywrócono pozycji bonu" << id << ":" << blad;
  return ok;
}

void ustaw_stan(Connection& baza, int id, QChar stan) {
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
    s.setSql(QStringLiteral("delete from PXD_BONY_KUCHNI where ID = :ID and STAN = 'P'"));
    s.setParam(QStringLiteral("ID"), Variant(id));
    s.execute();
  });
}

std::vector<int> linie_bonu(Connection& baza, int id) {
  std::vector<int> linie;
  w_transakcji(baza, [&](Transaction& tr) {
    linie.clear();
    Statement s(tr);
    s.setSql(QStringLiteral("select ID_KOSZYKA from PXD_BONY_KUCHNI_POZ where ID_BONU = :ID order by ID_KOSZYKA"));
    s.setParam(QStringLiteral("ID"), Variant(id));
    s.execute();
    for (; !s.eof(); s.next()) linie.push_back(s.field(0).toInt());
  });
  return linie;
}

bool niewydrukowane(JobStatus s) { return s == JobStatus::Aborted || s == JobStatus::Cancelled; }

// What the server's list says of a ticket's job.
struct TOdpowiedz {
  bool zapytano = false;  // the server answered with its list
  std::optional<JobInfo> zadanie;
};

// The ticket's job in the server's list: by its id once known, else by the title that
// carries the ticket's number (a job that printed is preferred to one that did not).
TOdpowiedz zadanie_bonu(const QString& kolejka, const QString& bar, int id, int zadanie) {
  TOdpowiedz o;
  if (kolejka.isEmpty()) {
    o.zapytano = true;  // no queue of that name: nothing reached it
    return o;
  }
  const std::optional<std::vector<JobInfo>> lista = platform::report::printBackend()->jobs(kolejka);
  if (!lista) return o;
  o.zapytano = true;
  const QString koncowka = tytul_bonu(QString(), bar, id);
  for (const JobInfo& j : *lista) {
    if (zadanie > 0 ? j.id != zadanie : !j.title.endsWith(koncowka)) continue;
    if (!o.zadanie || niewydrukowane(o.zadanie->status)) o.zadanie = j;
  }
  return o;
}

QString komunikat_konca(const TBon& b, JobStatus s) {
  const QString co = s == JobStatus::Aborted   ? QStringLiteral("system drukowania przerwał wydruk (błąd drukarki)")
                     : s == JobStatus::Held    ? QStringLiteral("wydruk został wstrzymany w kolejce drukarki (np. czekał na "
                                                                "uwierzytelnienie), więc go anulowano")
                     : s == JobStatus::Stopped ? QStringLiteral("wydruk zatrzymał się na błędzie drukarki lub filtra, więc go "
                                                                "anulowano")
                                               : QStringLiteral("wydruk anulowano w kolejce drukarki");
  return QStringLiteral("Nie wydrukowano zamówienia na kuchnię: stolik %1, drukarka „%2”: %3. Pozycje czekają na ponowne "
                        "wysłanie.")
      .arg(opis_stolika(b.stolik, b.nazwa), b.drukarka, co);
}

// Settled tickets are kept a month, for whoever looks into a complaint, then dropped.
void usun_stare_bony(Connection& baza, const QString& bar) {
  w_transakcji(baza, [&](Transaction& tr) {
    Statement s(tr);
    s.setSql(QStringLiteral("delete from PXD_BONY_KUCHNI where ID_SPRZEDAZY = :BAR and STAN in ('K', 'A') "
                            "and KOMPUTER = :KOMPUTER and DATA_WPISU < dateadd(-30 day to current_timestamp)"));
    s.setParam(QStringLiteral("BAR"), Variant(bar));
    s.setParam(QStringLiteral("KOMPUTER"), Variant(id_stacji.left(30)));
    s.execute();
  });
}

std::vector<TBon> bony_do_rozliczenia(Connection& baza, const QString& bar) {
  std::vector<TBon> bony;
  Transaction tr(baza, TransactionOptions().read().readCommitted().recVersion().nowait());
  tr.start();
  Statement s(tr);
  s.setSql(QStringLiteral("select ID, STOLIK, BONOWNIK, KOLEJKA, NAZWA_STOLIKA, NR, ZADANIE, STAN from PXD_BONY_KUCHNI\r\n"
                          "where ID_SPRZEDAZY = :BAR and STAN in ('P', 'S') and KOMPUTER = :KOMPUTER order by ID"));
  s.setParam(QStringLiteral("BAR"), Variant(bar));
  s.setParam(QStringLiteral("KOMPUTER"), Variant(id_stacji.left(30)));
  s.execute();
  for (; !s.eof(); s.next()) {
    TBon b;
    b.id = s.field(0).toInt();
    b.stolik = s.field(1).toInt();
    b.drukarka = s.field(2).toString();
    b.kolejka = s.field(3).toString();
    b.nazwa = s.field(4).toString();
    b.nr = s.field(5).toInt();
    b.zadanie = s.field(6).isNull() ? 0 : s.field(6).toInt();
    b.stan = s.field(7).toString().at(0);
    bony.push_back(b);
  }
  s.close();
  tr.commit();
  return bony;
}

}  // namespace

bool sa_bony_w_toku() { return bony_w_toku; }

QString tytul_bonu(const QString& tytul, const QString& bar, int id) {
  return tytul + QStringLiteral(" (bon %1/%2)").arg(bar.trimmed()).arg(id);
}

TWysylkaBonu wyslij_bon(Connection& baza, const QString& bar, Tk_posiflex_w& k, QChar tryb, const std::vector<int>& zadania) {
  TWysylkaBonu w;
  const QString kolejka = platform::report::resolvePrinter(k.wybranaDrukarka, *platform::report::printBackend());
  const QString tytul = k.tytul;
  int id = 0;
  std::vector<int> linie;
  k.przed_wyslaniem = [&](const std::vector<int>& czytane, QString& tytul_zadania) {
    linie = czytane;
    QString blad;
    id = zapisz_bon(baza, bar, k, kolejka, tryb, zadania, czytane, blad);
    if (id > 0) bony_w_toku = true;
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
      s.setSql(QStringLiteral("update PXD_KOSZYK K set K.WYDRUK = 'N' where K.WYDRUK = :TRYB and ") + lista(pozostale));
      s.setParam(QStringLiteral("TRYB"), Variant(QString(tryb)));
      s.execute();
    });
  return w;
}

TRozliczenieBonow rozlicz_bony(Connection& baza, const QString& bar) {
  TRozliczenieBonow wynik;
  bony_w_toku = false;
  const std::vector<TBon> bony = bony_do_rozliczenia(baza, bar);
  // Every ticket not closed below is still followed.
  if (!bony.empty()) bony_w_toku = true;
  for (TBon b : bony) {
    const TOdpowiedz o = zadanie_bonu(b.kolejka, bar, b.id, b.zadanie);
    if (!o.zapytano) {
      // The server cannot be asked now: an unmarked ticket keeps its lines from other tickets.
      if (b.stan == 'P') wynik.wstrzymane.insert({b.stolik, b.drukarka});
      continue;
    }
    const std::optional<JobInfo>& j = o.zadanie;
    if (b.stan == 'S') {
      // Followed to its end; a job the server no longer lists is long done.
      if (!j || j->status == JobStatus::Completed) {
        ustaw_stan(baza, b.id, 'K');
        continue;
      }
      JobStatus koniec = j->status;
      if (koniec == JobStatus::Held || koniec == JobStatus::Stopped) {
        // A held or stopped ticket prints only when somebody releases it: it is cancelled
        // here and its lines wait to be sent again, rather than print late or twice.
        if (!platform::report::printBackend()->cancelJob(b.kolejka, j->id)) continue;
      } else if (!niewydrukowane(koniec)) {
        continue;
      }
      if (przywroc_bon(baza, b.id, b.nr)) wynik.komunikaty << komunikat_konca(b, koniec);
      continue;
    }
    // Recorded, not known to be sent: the program stopped between recording the ticket and
    // marking its lines.
    if (j && niewydrukowane(j->status)) {
      ustaw_stan(baza, b.id, 'A');
      wynik.komunikaty << komunikat_konca(b, j->status);
      continue;
    }
    const std::vector<int> linie = linie_bonu(baza, b.id);
    if (!j && b.zadanie <= 0) {
      // It never reached the server: it is sent again, as the same ticket.
      Tk_posiflex_w k;
      k.baza = baza.attachment();
      k.wybranyStolik = b.stolik;
      k.wybranaDrukarka = b.drukarka;
      k.stolik = b.nazwa;
      k.jakie = Tk_posiflex_w::Wybrane;
      k.lista_id = lista(linie);
      k.nr_nowe = b.nr;
      k.tytul = kTytul;
      k.kopie = 1;
      k.przed_wyslaniem = [&](const std::vector<int>&, QString& tytul_zadania) {
        tytul_zadania = tytul_bonu(kTytul, bar, b.id);
        return QString();
      };
      if (linie.empty()) {
        usun_bon(baza, b.id);  // its lines are gone: nothing to send
        continue;
      }
      if (!k.drukuj()) {
        if (!k.blad().isEmpty())
          wynik.komunikaty << QStringLiteral("Nie wydrukowano zamówienia na kuchnię: stolik %1, drukarka „%2”.\n%3")
                                  .arg(opis_stolika(b.stolik, b.nazwa), b.drukarka, k.blad());
        wynik.wstrzymane.insert({b.stolik, b.drukarka});
        continue;
      }
      if (k.zadanie() <= 0) {
        usun_bon(baza, b.id);  // its lines are gone: nothing to send
        continue;
      }
      b.zadanie = k.zadanie();
      zapisz_zadanie(baza, b.id, b.zadanie);
    } else if (b.zadanie <= 0) {
      // The server took it: its lines are marked, never sent again.
      b.zadanie = j->id;
      zapisz_zadanie(baza, b.id, b.zadanie);
    }
    QString blad;
    if (!oznacz_bon(baza, b.id, b.nr, b.zadanie, blad)) {
      qWarning().noquote() << "Zamówienie na kuchnię: nie oznaczono pozycji bonu" << b.id << ":" << blad;
      wynik.komunikaty << komunikat_oznaczenia(b.stolik, b.nazwa, b.drukarka);
      wynik.wstrzymane.insert({b.stolik, b.drukarka});
    }
  }
  usun_stare_bony(baza, bar);
  return wynik;
}
