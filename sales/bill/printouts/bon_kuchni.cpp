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
#include "sales/bill/printouts/kuchnia_rejestr.h"
#include "sales/bill/printouts/kuchnia_rozliczenie.h"
#include "sales/bill/printouts/kuchnia_sledzenie.h"
#include "sales/bill/printouts/kuchnia_wydruk.h"
#include "sales/bill/printouts/stolik_wydruk.h"

#include <QDebug>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

using platform::db::Connection;
using platform::db::DbError;
using platform::db::Statement;
using platform::db::Transaction;
using platform::db::TransactionOptions;
using platform::db::Variant;
using platform::report::JobInfo;
using platform::report::JobStatus;
using namespace kuchnia;

namespace {

std::atomic<bool> bony_w_toku{true};  // at start: whatever the last run left

// How long a ticket the print server cannot tell of holds its lines before a person is asked:
// long enough for a print server that restarts to answer again.
constexpr int kNiepewnyMs = 60000;

// What this program told of tickets; several windows and timers settle them.
struct TPamiec {
  std::mutex m;
  std::map<QString, QString> powiedziane;  // per ticket and kind of news: the text told last
  // Answers the database would not take, by ticket and job: acted on by this program.
  std::map<QString, bool> odpowiedzi;
};

TPamiec& pamiec() {
  static TPamiec p;
  return p;
}

QString klucz_odpowiedzi(const QString& klucz, int zadanie) { return klucz + QLatin1Char('#') + QString::number(zadanie); }

std::optional<bool> odpowiedz_z_pamieci(const QString& klucz, int zadanie) {
  std::lock_guard<std::mutex> l(pamiec().m);
  const auto it = pamiec().odpowiedzi.find(klucz_odpowiedzi(klucz, zadanie));
  if (it == pamiec().odpowiedzi.end()) return std::nullopt;
  return it->second;
}

}  // namespace

namespace kuchnia {

void zapisano_bon() { bony_w_toku = true; }

QString opis_stolika(int stolik, const QString& nazwa) {
  return QString::number(stolik) + (nazwa.trimmed().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(nazwa.trimmed()));
}

QString numer_bonu(const QString& bar, int id) { return QStringLiteral("%1/%2").arg(bar.trimmed()).arg(id); }

// Adds tekst unless it is what was told last of the ticket (rodzaj: which kind of news).
void powiedz(QStringList& komunikaty, const QString& klucz, const QString& rodzaj, const QString& tekst) {
  std::lock_guard<std::mutex> l(pamiec().m);
  QString& ostatni = pamiec().powiedziane[klucz + QLatin1Char('#') + rodzaj];
  if (ostatni == tekst) return;
  ostatni = tekst;
  komunikaty << tekst;
}

// Nothing more is printed for the ticket's tables (where its lines were and are) and printer.
void wstrzymaj(TRozliczenieBonow& wynik, const TBon& b, const QString& powod) {
  wynik.wstrzymane.emplace(std::make_pair(b.stolik, b.drukarka), powod);
  for (int t : b.stoliki) wynik.wstrzymane.emplace(std::make_pair(t, b.drukarka), powod);
}

// Where the lines of a ticket that went unprinted wait now: moved lines wait on their new table.
QString gdzie_czekaja(const TBon& b) {
  std::vector<int> stoliki = b.stoliki;
  std::sort(stoliki.begin(), stoliki.end());
  if (stoliki.empty() || stoliki == std::vector<int>{b.stolik}) return QStringLiteral("Pozycje czekają na ponowne wysłanie.");
  QStringList opisy;
  for (int t : stoliki) opisy << (t == b.stolik ? opis_stolika(b.stolik, b.nazwa) : QString::number(t));
  return QStringLiteral("Pozycje czekają na ponowne wysłanie: %1 %2.")
      .arg(stoliki.size() == 1 ? QStringLiteral("stolik") : QStringLiteral("stoliki"), opisy.join(QStringLiteral(", ")));
}

// The same text for every run that meets the same ticket unmarked, so it is told once.
QString komunikat_oznaczenia(int stolik, const QString& nazwa, const QString& drukarka) {
  return QStringLiteral(
             "Zamówienie na kuchnię dla stolika %1 wydrukowano na drukarce „%2”, ale nie udało się oznaczyć jego "
             "pozycji jako wysłanych (inne stanowisko właśnie je zmienia albo baza nie odpowiada). Nie zostanie ono "
             "wydrukowane ponownie; oznaczenie zostanie powtórzone.")
      .arg(opis_stolika(stolik, nazwa), drukarka);
}

// A line held by another transaction leaves the marking to the next settling; until then the
// table is held back so nothing is printed twice.
bool oznacz_albo_wstrzymaj(Connection& baza, const QString& bar, const TBon& b, TRozliczenieBonow& wynik) {
  QString blad;
  if (oznacz_bon(baza, b.id, b.nr, b.zadanie, blad)) return true;
  qWarning().noquote() << "Zamówienie na kuchnię: nie oznaczono pozycji bonu" << b.id << ":" << blad;
  powiedz(wynik.komunikaty, b.klucz, QStringLiteral("stan"), komunikat_oznaczenia(b.stolik, b.nazwa, b.drukarka));
  wstrzymaj(wynik, b, QStringLiteral("wcześniejszego bonu %1 tego stolika nie udało się jeszcze oznaczyć jako wysłanego "
                                     "(inne stanowisko zmienia jego pozycje). Spróbuj ponownie za chwilę.")
                          .arg(numer_bonu(bar, b.id)));
  return false;
}

// A job held in its queue waits for a person: sending or resending into that queue would only
// be held too. Nothing more goes to the printer until it prints or is cancelled.
void wstrzymany_w_kolejce(const QString& bar, const TBon& b, TRozliczenieBonow& wynik) {
  const QString powod =
      QStringLiteral("wydruk bonu %1 czeka wstrzymany w kolejce „%2” (np. na uwierzytelnienie). Zwolnij go w systemie "
                     "drukowania, a wydrukuje się; anulowany wróci do wysłania. Do tego czasu nic więcej nie zostanie "
                     "wysłane na drukarkę „%3”.")
          .arg(numer_bonu(bar, b.id), b.kolejka, b.drukarka);
  wynik.wstrzymane_drukarki.emplace(b.drukarka, powod);
  powiedz(wynik.komunikaty, b.klucz, QStringLiteral("stan"),
          QStringLiteral("Zamówienie na kuchnię: stolik %1, drukarka „%2”: %3").arg(opis_stolika(b.stolik, b.nazwa), b.drukarka, powod));
}

}  // namespace kuchnia

namespace {

QString komunikat_konca(const TBon& b, JobStatus s) {
  const QString co = s == JobStatus::Aborted   ? QStringLiteral("system drukowania przerwał wydruk (błąd drukarki)")
                     : s == JobStatus::Stopped ? QStringLiteral("wydruk zatrzymał się na błędzie drukarki lub filtra, więc go "
                                                                "anulowano")
                                               : QStringLiteral("wydruk anulowano w kolejce drukarki");
  return QStringLiteral("Nie wydrukowano zamówienia na kuchnię: stolik %1, drukarka „%2”: %3. %4")
      .arg(opis_stolika(b.stolik, b.nazwa), b.drukarka, co, gdzie_czekaja(b));
}

// Every unsettled ticket of the sales point, whichever workstation recorded it.
std::vector<TBon> bony_do_rozliczenia(Connection& baza, const QString& bar) {
  std::vector<TBon> bony;
  Transaction tr(baza, TransactionOptions().read().readCommitted().recVersion().nowait());
  tr.start();
  Statement s(tr);
  s.setSql(QStringLiteral(
      "select B.ID, B.STOLIK, B.BONOWNIK, B.KOLEJKA, B.NAZWA_STOLIKA, B.NR, B.ZADANIE, B.STAN,\r\n"
      "  coalesce(datediff(millisecond from B.DATA_WPISU to current_timestamp), 2147483647),\r\n"
      "  rdb$get_context('SYSTEM', 'DB_NAME'),\r\n"
      "  (select cast(list(distinct K.STOLIK) as varchar(2000)) from PXD_BONY_KUCHNI_POZ P\r\n"
      "   join PXD_KOSZYK K on K.ID = P.ID_KOSZYKA where P.ID_BONU = B.ID and K.ID_SPRZEDAZY = B.ID_SPRZEDAZY),\r\n"
      "  (select O.ODPOWIEDZ from PXD_BONY_KUCHNI_ODP O where O.ID_BONU = B.ID and O.ZADANIE = coalesce(B.ZADANIE, 0)),\r\n"
      "  (select count(*) from PXD_BONY_KUCHNI_ODP O where O.ID_BONU = B.ID and O.ODPOWIEDZ = 'N'),\r\n"
      "  (select W.SERWER from PXD_BONY_KUCHNI_WYDRUK W where W.ID_BONU = B.ID)\r\n"
      "from PXD_BONY_KUCHNI B\r\n"
      "where B.ID_SPRZEDAZY = :BAR and B.STAN in ('P', 'S') order by B.ID"));
  s.setParam(QStringLiteral("BAR"), Variant(bar));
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
    b.wiek_ms = s.field(8).toInt64();
    b.klucz = klucz_bonu(s.field(9).toString(), bar, b.id);
    for (const QString& t : s.field(10).toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) b.stoliki.push_back(t.trimmed().toInt());
    if (!s.field(11).isNull()) b.odpowiedz = s.field(11).toString() == QLatin1String("T");
    else b.odpowiedz = odpowiedz_z_pamieci(b.klucz, b.zadanie);
    b.powtorzony = s.field(12).toInt() > 0 || b.odpowiedz == std::optional<bool>(false);
    b.serwer = s.field(13).toString();
    bony.push_back(b);
  }
  s.close();
  tr.commit();
  return bony;
}

// "1 x Żurek" per line of the ticket still in a basket.
QStringList dania_bonu(Connection& baza, int id) {
  QStringList dania;
  w_transakcji(baza, [&](Transaction& tr) {
    dania.clear();
    Statement s(tr);
    s.setSql(QStringLiteral("select K.ILOSC, K.NAZWA from PXD_BONY_KUCHNI_POZ P join PXD_KOSZYK K on K.ID = P.ID_KOSZYKA "
                            "where P.ID_BONU = :ID order by K.ID"));
    s.setParam(QStringLiteral("ID"), Variant(id));
    s.execute();
    for (; !s.eof(); s.next()) dania << format_ogolny(s.field(0).toDouble()) + QStringLiteral(" x ") + s.field(1).toString().trimmed();
  });
  return dania;
}

QString pytanie_o_bon(const QString& bar, const TBon& b, const QStringList& dania, const QString& powod) {
  return QStringLiteral("Nie wiadomo, czy kuchnia dostała zamówienie (bon %1): stolik %2, drukarka „%3”:\n%4\n"
                        "Powód: %5.\nCzy kuchnia dostała to zamówienie?\n„Tak”: pozycje zostaną oznaczone jako wysłane. "
                        "„Nie”: zamówienie zostanie wydrukowane ponownie z nagłówkiem „%6”.")
      .arg(numer_bonu(bar, b.id), opis_stolika(b.stolik, b.nazwa), b.drukarka, dania.join(QLatin1Char('\n')), powod,
           naglowek_powtorki(bar, b.id));
}

// A ticket the server cannot tell of and nobody has answered about: an unmarked ticket holds
// its lines and, past the bound, the question is put.
void niepewny(Connection& baza, const QString& bar, const TBon& b, const QString& powod, TRozliczenieBonow& wynik) {
  if (b.stan == 'P')
    wstrzymaj(wynik, b,
              QStringLiteral("nie wiadomo, czy kuchnia dostała wcześniejszy bon %1 tego stolika, bo %2. Pozycje czekają, "
                             "aby nie trafiły do kuchni dwa razy. Sprawdź drukarkę „%3” i jej kolejkę; jeśli system "
                             "drukowania nadal nie odpowie, program zapyta, czy kuchnia dostała tamten bon.")
                  .arg(numer_bonu(bar, b.id), powod, b.drukarka));
  if (b.wiek_ms < platform::clock::scaled(kNiepewnyMs)) return;
  const QStringList dania = dania_bonu(baza, b.id);
  if (dania.isEmpty()) {
    ustaw_stan(baza, b.id, b.stan == 'S' ? 'K' : 'A');  // its lines are paid or gone: nothing to ask about
    return;
  }
  wynik.pytania.push_back({b.klucz, pytanie_o_bon(bar, b, dania, powod), b.id, b.zadanie});
}

// A ticket on a print server this workstation cannot see holds its lines while unmarked; past
// the bound nobody there settled it, and the waiters are told, never asked to guess.
void na_innym_serwerze(const QString& bar, const TBon& b, TRozliczenieBonow& wynik) {
  const QString powod = QStringLiteral("jego wydruk przyjął serwer wydruku „%1”, którego to stanowisko nie widzi")
                            .arg(b.serwer);
  if (b.stan == 'P')
    wstrzymaj(wynik, b, QStringLiteral("wcześniejszy bon %1 tego stolika nie jest jeszcze rozliczony (%2).").arg(numer_bonu(bar, b.id), powod));
  if (b.wiek_ms < platform::clock::scaled(kNiepewnyMs)) return;
  powiedz(wynik.komunikaty, b.klucz, QStringLiteral("serwer"),
          QStringLiteral("Nie wiadomo, czy kuchnia dostała zamówienie (bon %1): stolik %2, drukarka „%3”: %4, a żadne "
                         "stanowisko drukujące przez ten serwer go nie rozliczyło. Sprawdź drukarkę „%3” i jej kolejkę "
                         "na tamtym serwerze albo uruchom stanowisko, które przez niego drukuje.")
              .arg(numer_bonu(bar, b.id), opis_stolika(b.stolik, b.nazwa), b.drukarka, powod));
}

// "No" about a ticket: its job is cancelled where the server still knows it, then the ticket
// goes again under the heading the question promised. A job found printed after all settles
// it; while the server cannot be asked, nothing goes again (the job may still print).
void po_odpowiedzi_nie(Connection& baza, const QString& bar, TBon& b, const TOdpowiedz& o, TRozliczenieBonow& wynik) {
  const std::optional<JobInfo>& j = o.zadanie;
  if (!o.zapytano && !kolejka_usunieta(b.kolejka)) {
    const QString powod = QStringLiteral("bon %1 tego stolika zostanie wydrukowany ponownie, gdy system drukowania odpowie "
                                         "(jego pierwszy wydruk trzeba najpierw anulować). Sprawdź drukarkę „%2”.")
                              .arg(numer_bonu(bar, b.id), b.drukarka);
    if (b.stan == 'P') wstrzymaj(wynik, b, powod);
    powiedz(wynik.komunikaty, b.klucz, QStringLiteral("stan"),
            QStringLiteral("Zamówienie na kuchnię (bon %1): stolik %2, drukarka „%3”: %4")
                .arg(numer_bonu(bar, b.id), opis_stolika(b.stolik, b.nazwa), b.drukarka, powod));
    return;
  }
  if (j && j->status == JobStatus::Completed) {
    if (b.stan == 'S' || oznacz_albo_wstrzymaj(baza, bar, b, wynik)) ustaw_stan(baza, b.id, 'K');
    return;
  }
  if (j && j->status == JobStatus::Held) {
    wstrzymany_w_kolejce(bar, b, wynik);
    return;
  }
  if (j && !niewydrukowane(j->status) && !platform::report::printBackend()->cancelJob(b.kolejka, j->id)) return;
  wyslij_ponownie(baza, bar, b, wynik);
}

}  // namespace

bool sa_bony_w_toku() { return bony_w_toku; }

QString TRozliczenieBonow::wstrzymanie(int stolik, const QString& drukarka) const {
  const auto it = wstrzymane.find({stolik, drukarka});
  if (it == wstrzymane.end()) return {};
  return QStringLiteral("Nie wysłano zamówienia na kuchnię dla stolika %1 na drukarkę „%2”: %3").arg(stolik).arg(drukarka, it->second);
}

TRozliczenieBonow rozlicz_bony(Connection& baza, const QString& bar) {
  TRozliczenieBonow wynik;
  bony_w_toku = false;
  const std::vector<TBon> bony = bony_do_rozliczenia(baza, bar);
  // Every ticket not closed below is still followed.
  if (!bony.empty()) bony_w_toku = true;
  for (TBon b : bony) {
    // Another print server's job is followed and asked about by the workstations printing there.
    if (!widoczny(b.serwer)) {
      na_innym_serwerze(bar, b, wynik);
      continue;
    }
    const TOdpowiedz o = zadanie_bonu(b.kolejka, bar, b.id, b.zadanie);
    const std::optional<JobInfo>& j = o.zadanie;
    const QString nieczytelna = QStringLiteral("system drukowania nie podaje listy wydruków kolejki „%1” (kolejki nie ma "
                                               "albo serwer wydruku nie odpowiada)")
                                    .arg(b.kolejka);
    const QString nieznany = QStringLiteral("system drukowania nie zna już jego wydruku (kolejkę „%1” wymieniono albo "
                                            "wyczyszczono historię wydruków)")
                                 .arg(b.kolejka);
    // A person's answer, from any workstation, is acted on before anything else.
    if (b.odpowiedz == std::optional<bool>(false)) {
      po_odpowiedzi_nie(baza, bar, b, o, wynik);
      continue;
    }
    if (b.odpowiedz == std::optional<bool>(true)) {
      if (b.stan == 'S')
        ustaw_stan(baza, b.id, 'K');
      else
        oznacz_albo_wstrzymaj(baza, bar, b, wynik);
      continue;
    }
    if (b.stan == 'S') {
      if (!o.zapytano) {
        // Its lines are marked; whether the kitchen got it only a person can say now.
        niepewny(baza, bar, b, nieczytelna, wynik);
        continue;
      }
      // Followed to its end. A job the server no longer lists may have gone unprinted with
      // its queue or history (held, or waiting in a stopped queue): a person says.
      if (!j) {
        niepewny(baza, bar, b, nieznany, wynik);
        continue;
      }
      if (j->status == JobStatus::Completed) {
        ustaw_stan(baza, b.id, 'K');
        continue;
      }
      const JobStatus koniec = j->status;
      if (koniec == JobStatus::Held) {
        wstrzymany_w_kolejce(bar, b, wynik);
        continue;
      }
      if (koniec == JobStatus::Stopped) {
        // A stopped ticket prints only when somebody restarts it: it is cancelled here and
        // its lines wait to be sent again, rather than print late or twice.
        if (!platform::report::printBackend()->cancelJob(b.kolejka, j->id)) continue;
      } else if (!niewydrukowane(koniec)) {
        continue;
      }
      if (b.powtorzony) {
        // After a "no" the dishes go only under the repeat heading.
        wyslij_ponownie(baza, bar, b, wynik);
        continue;
      }
      if (przywroc_bon(baza, b.id, b.nr)) powiedz(wynik.komunikaty, b.klucz, QStringLiteral("stan"), komunikat_konca(b, koniec));
      continue;
    }
    // Recorded, not known to be marked: its workstation stopped between recording the ticket
    // and marking its lines, or the marking met a line another transaction held.
    if (j && niewydrukowane(j->status)) {
      if (b.powtorzony) {
        wyslij_ponownie(baza, bar, b, wynik);
        continue;
      }
      ustaw_stan(baza, b.id, 'A');
      powiedz(wynik.komunikaty, b.klucz, QStringLiteral("stan"), komunikat_konca(b, j->status));
      continue;
    }
    if (!j && b.zadanie <= 0) {
      if (b.kolejka.isEmpty()) {
        // No queue of that name when it was recorded: it cannot have reached one.
        wyslij_ponownie(baza, bar, b, wynik);
        continue;
      }
      // The server cannot say whether it took the job: a person does.
      niepewny(baza, bar, b, o.zapytano ? nieznany : nieczytelna, wynik);
      continue;
    }
    if (b.zadanie <= 0) {
      // The server took it: its lines are marked, never sent again.
      b.zadanie = j->id;
      zapisz_zadanie(baza, b.id, b.zadanie);
    }
    oznacz_albo_wstrzymaj(baza, bar, b, wynik);
  }
  usun_stare_bony(baza, bar);
  return wynik;
}

bool bierz_pytanie(Connection& baza, const TPytanieOBon& p) {
  bool pytac = false;
  w_transakcji(baza, [&](Transaction& tr) {
    Statement s(tr);
    s.setSql(QStringLiteral("select count(*) from PXD_BONY_KUCHNI B where B.ID = :ID and B.STAN in ('P', 'S') "
                            "and coalesce(B.ZADANIE, 0) = :ZADANIE and not exists (select 1 from PXD_BONY_KUCHNI_ODP O "
                            "where O.ID_BONU = B.ID and O.ZADANIE = :ZADANIE)"));
    s.setParam(QStringLiteral("ID"), Variant(p.id));
    s.setParam(QStringLiteral("ZADANIE"), Variant(p.zadanie));
    s.execute();
    pytac = s.field(0).toInt() > 0;
  });
  return pytac && !odpowiedz_z_pamieci(p.klucz, p.zadanie);
}

QString nazwa_blokady_pytania(const QString& bar) { return QStringLiteral("PYTBON") + bar.trimmed(); }

void zapisz_odpowiedz(Connection& baza, const TPytanieOBon& p, bool dotarl) {
  QString blad;
  const bool ok = w_transakcji(
      baza,
      [&](Transaction& tr) {
        Statement s(tr);
        s.setSql(QStringLiteral("update or insert into PXD_BONY_KUCHNI_ODP (ID_BONU, ZADANIE, ODPOWIEDZ, KOMPUTER) "
                                "values (:ID, :ZADANIE, :ODPOWIEDZ, :KOMPUTER) matching (ID_BONU, ZADANIE)"));
        s.setParam(QStringLiteral("ID"), Variant(p.id));
        s.setParam(QStringLiteral("ZADANIE"), Variant(p.zadanie));
        s.setParam(QStringLiteral("ODPOWIEDZ"), Variant(QString(dotarl ? QLatin1Char('T') : QLatin1Char('N'))));
        s.setParam(QStringLiteral("KOMPUTER"), Variant(id_stacji.left(30)));
        s.execute();
      },
      &blad);
  if (ok) return;
  // Not lost: this program acts on it, and the other workstations may ask once more.
  qWarning().noquote() << "Zamówienie na kuchnię: nie zapisano odpowiedzi o bon" << p.id << ":" << blad;
  std::lock_guard<std::mutex> l(pamiec().m);
  pamiec().odpowiedzi[klucz_odpowiedzi(p.klucz, p.zadanie)] = dotarl;
}
