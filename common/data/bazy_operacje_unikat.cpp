#include "common/data/bazy_operacje_unikat.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_prawa.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/core/Cp1250.h"
#include "platform/db/Statement.h"

#include "platform/ui/EventPump.h"
#include "platform/ui/Seam.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

using namespace platform::db;

namespace {

std::atomic<bool> g_konczy{false};

Connection& polaczenie_dla(Connection* wlasciciel) {
  if (wlasciciel) return *wlasciciel;
  if (DM1) return DM1->IBBaza;
  if (Connection* baza = baza_glowna()) return *baza;
  throw DbError::notConnected();
}

// Another transaction holds the same (name, document) row. An uncommitted duplicate under
// nowait shows as a unique-key violation rather than a lock conflict.
bool zajety(const DbError& e) { return e.isLockConflict() || e.isDuplicateKey(); }

// How long a wait goes unshown.
constexpr int kChwilaMs = 500;
// A number or stock lock is held for a few milliseconds, so the retries come soon and stay
// frequent: a lock released is taken again at once instead of lying free for a whole pause.
// They never slow down with the wait: whoever asks most often takes a busy lock, and a
// workstation that has waited long would otherwise be passed over by every newcomer.
constexpr int kPierwszaPonowMs = 1;
constexpr int kPonowMs = 8;

bool w_watku_okien() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Without a wait window the screen still lives: timers, painting and the stop request.
class TOczekiwanieBezOkna : public TOczekiwanieBlokady {
 public:
  void pokaz(const QString&, bool) override {}
  bool czekaj(int ms) override {
    using Zegar = std::chrono::steady_clock;
    const auto koniec = Zegar::now() + std::chrono::milliseconds(ms);
    while (Zegar::now() < koniec && !aplikacja_konczy()) {
      if (w_watku_okien()) platform::ui::processNonInputEvents();
      std::this_thread::sleep_for(std::min<Zegar::duration>(std::chrono::milliseconds(10), koniec - Zegar::now()));
    }
    return false;
  }
  void ukryj() override {}
};

TOczekiwanieBlokady& oczekiwanie() {
  static TOczekiwanieBezOkna bez_okna;
  if (w_watku_okien())
    if (TOczekiwanieBlokady* o = platform::ui::Seam<TOczekiwanieBlokady>::current()) return *o;
  return bez_okna;
}

// Shows the wait from the first call of pokaz until it goes out of scope.
class WidokOczekiwania {
 public:
  ~WidokOczekiwania() {
    if (!o_) return;
    try {
      o_->ukryj();
    } catch (const std::exception&) {
    }
  }
  bool pokazany() const { return o_ != nullptr; }
  void pokaz(TOczekiwanieBlokady& o, const QString& tekst, bool mozna_anulowac) {
    o_ = &o;
    o.pokaz(tekst, mozna_anulowac);
  }

 private:
  TOczekiwanieBlokady* o_ = nullptr;
};

// Locks the program holds only while a statement or two runs (numbering, the kitchen's
// print): a holder silent that long has lost its link. A lock a person keeps across
// dialogs (a patient's room charge, stock edits) is silent while the person thinks.
bool chwilowa(const QString& nazwa) {
  return nazwa.startsWith(QLatin1String("PR_NR_")) || nazwa.startsWith(QLatin1String("WZ_NR_")) ||
         nazwa.startsWith(QLatin1String("DRK"));
}

// This program's connections say so in a session variable; other programs of the suite
// share the database and their locks, and are never offered to be ended.
const QString kZmiennaProgramu = QStringLiteral("PROGRAM");
const QString kNazwaProgramu = QStringLiteral("OstreliaPXD");

// Ending a holder is work on the settings' level.
constexpr int kPrawoKonczenia = 215;

// A lock's holder as the server sees it: its connection, address and how long this
// workstation has seen it send nothing (its counters of the server's work unchanged).
struct TPosiadacz {
  qint64 polaczenie = 0;
  QString stacja;
  QString adres;
  qint64 liczniki = -1;
  qint64 cisza_ms = 0;
};

QString zmienna_blokady(const QString& nazwa, int id_dok) {
  return QStringLiteral("UNIKATY|%1|%2").arg(id_dok).arg(nazwa);
}

struct TObserwacja {
  qint64 liczniki = -1;
  qint64 od_ms = 0;
};
std::mutex g_obserwacje_m;
std::map<qint64, TObserwacja> g_obserwacje;

void zapomnij_posiadacza(qint64 polaczenie) {
  std::lock_guard l(g_obserwacje_m);
  g_obserwacje.erase(polaczenie);
}

// Reads the holder's connection and its work counters in a transaction of its own (the
// monitoring tables are a snapshot per transaction); nothing when nobody holds the lock.
std::optional<TPosiadacz> obserwuj_posiadacza(Connection& baza, const QString& nazwa, int id_dok) {
  Transaction t(baza, TransactionOptions().read().readCommitted().recVersion().nowait());
  Statement s(t);
  s.setSql(QStringLiteral(
      "select first 1 A.MON$ATTACHMENT_ID, C.MON$VARIABLE_VALUE, A.MON$REMOTE_ADDRESS, A.MON$STATE, "
      "I.MON$PAGE_FETCHES + I.MON$PAGE_READS + I.MON$PAGE_WRITES + I.MON$PAGE_MARKS "
      "from MON$CONTEXT_VARIABLES C "
      "join MON$TRANSACTIONS T on T.MON$TRANSACTION_ID = C.MON$TRANSACTION_ID "
      "join MON$ATTACHMENTS A on A.MON$ATTACHMENT_ID = T.MON$ATTACHMENT_ID "
      "join MON$IO_STATS I on I.MON$STAT_ID = A.MON$STAT_ID "
      "where C.MON$VARIABLE_NAME = :ZMIENNA and A.MON$ATTACHMENT_ID <> current_connection "
      "and exists (select 1 from MON$CONTEXT_VARIABLES P where P.MON$ATTACHMENT_ID = A.MON$ATTACHMENT_ID "
      "and P.MON$VARIABLE_NAME = :PROGRAM and P.MON$VARIABLE_VALUE = :NAZWA)"));
  s.setParam(QStringLiteral("ZMIENNA"), Variant(zmienna_blokady(nazwa, id_dok)));
  s.setParam(QStringLiteral("PROGRAM"), Variant(kZmiennaProgramu));
  s.setParam(QStringLiteral("NAZWA"), Variant(kNazwaProgramu));
  s.execute();
  std::optional<TPosiadacz> p;
  if (!s.eof()) {
    p.emplace();
    p->polaczenie = s.field(0).toInt64();
    p->stacja = s.field(1).toString().section(QLatin1Char('|'), 0, 0);
    p->adres = s.field(2).toString().section(QLatin1Char('/'), 0, 0);
    const bool pracuje = s.field(3).toInt() == 1;
    // A statement running now is work, whatever the counters say.
    const qint64 liczniki = pracuje ? -2 : s.field(4).toInt64();
    p->liczniki = liczniki;
    const qint64 teraz = platform::clock::monotonicMs();
    std::lock_guard l(g_obserwacje_m);
    TObserwacja& o = g_obserwacje[p->polaczenie];
    if (o.liczniki != liczniki || liczniki == -2) o = {liczniki, teraz};
    p->cisza_ms = teraz - o.od_ms;
  }
  s.close();
  t.commit();
  return p;
}

}  // namespace

void oznacz_polaczenie_programu(Connection& baza) {
  try {
    Transaction t(baza, TransactionOptions().read().readCommitted().recVersion().nowait());
    Statement s(t);
    s.setSql(QStringLiteral("select RDB$SET_CONTEXT('USER_SESSION', :PROGRAM, :NAZWA) from RDB$DATABASE"));
    s.setParam(QStringLiteral("PROGRAM"), Variant(kZmiennaProgramu));
    s.setParam(QStringLiteral("NAZWA"), Variant(kNazwaProgramu));
    s.execute();
    s.close();
    t.commit();
  } catch (const DbError&) {
    // Unmarked, this workstation is only never offered to be ended.
  }
}

void ustaw_aplikacja_konczy(bool konczy) { g_konczy = konczy; }

bool aplikacja_konczy() { return g_konczy.load() || QCoreApplication::closingDown(); }

TUnikat::TUnikat(Connection* wlasciciel)
    : FIBTr(std::make_unique<Transaction>(polaczenie_dla(wlasciciel),
                                          TransactionOptions().readCommitted().recVersion().nowait())) {}

TUnikat::~TUnikat() {
  try {
    Zwolnij();
  } catch (const std::exception&) {
  }
}

bool TUnikat::Dodaj(const QString& nazwa, int id_dok, int id_operatora, int czekaj) {
  if (dodaj(nazwa, id_dok, id_operatora, czekaj)) return true;
  if (czekaj == 0 || aplikacja_konczy() || !chwilowa(nazwa)) return false;
  const QString komputer = FKomputer, kto = FKto;
  if (!zakoncz_milczacego(nazwa, id_dok, id_operatora)) {
    FKomputer = komputer;
    FKto = kto;
    return false;
  }
  // The server rolls the ended connection's work back a moment later.
  return dodaj(nazwa, id_dok, id_operatora, 5);
}

bool TUnikat::dodaj(const QString& nazwa, int id_dok, int id_operatora, int czekaj) {
  using Zegar = std::chrono::steady_clock;
  FKomputer.clear();
  FKto.clear();
  if (FTrzymane.count({nazwa, id_dok})) return true;
  const Zegar::time_point poczatek = Zegar::now();
  const bool byl_aktywny = FIBTr->isActive();
  FIBTr->startIfInactive();
  bool obserwowany = false;
  // A refused attempt must not end the transaction of locks held before this call.
  auto wycofaj_nowa = [&] {
    if (!byl_aktywny) wycofaj();
  };

  Statement s(*FIBTr);
  s.setReusePrepared(true);
  s.setSql(QStringLiteral("insert into UNIKATY (UNIKAT, ID_DOK, MAC, OPERATOR) values (:UNIKAT, :ID_DOK, :MAC, :OPERATOR)"));
  WidokOczekiwania widok;
  TOczekiwanieBlokady& o = oczekiwanie();
  int krok = kPierwszaPonowMs;
  for (;;) {
    try {
      s.setParam(QStringLiteral("UNIKAT"), Variant(nazwa));
      s.setParam(QStringLiteral("ID_DOK"), Variant(id_dok));
      s.setParam(QStringLiteral("MAC"), Variant(id_stacji.left(30)));
      s.setParam(QStringLiteral("OPERATOR"), Variant(id_operatora));
      s.execute();
      FTrzymane.insert({nazwa, id_dok});
      // Who held it while this waited is no holder now.
      FKomputer.clear();
      FKto.clear();
      return true;
    } catch (const DbError& e) {
      if (!zajety(e)) {
        wycofaj_nowa();
        throw;
      }
    }
    if (!obserwowany && czekaj != 0 && chwilowa(nazwa)) {
      obserwowany = true;
      try {
        obserwuj_posiadacza(FIBTr->database(), nazwa, id_dok);
      } catch (const std::exception&) {
        // Only the offer to end a silent holder depends on it.
      }
    }
    const auto minelo = std::chrono::duration_cast<std::chrono::milliseconds>(Zegar::now() - poczatek).count();
    const qint64 limit = platform::clock::scaled(czekaj * 1000);
    if (aplikacja_konczy() || czekaj == 0 || (czekaj > 0 && minelo >= limit)) break;
    if (!widok.pokazany() && minelo >= platform::clock::scaled(kChwilaMs)) {
      try {
        SprawdzAntywny(nazwa, id_dok);
      } catch (const std::exception&) {
        // The holder stays unnamed; the wait goes on.
      }
      widok.pokaz(o, Komunikat(QStringLiteral("Czekam na zwolnienie blokady.\r\nPraca")), czekaj < 0);
    }
    qint64 pauza = platform::clock::scaled(krok);
    krok = std::min(krok * 2, kPonowMs);
    if (czekaj > 0) pauza = std::clamp<qint64>(limit - minelo, 1, pauza);
    // The operator's cancel refuses the lock as a holder that never lets go would.
    if (o.czekaj(int(pauza))) break;
  }
  wycofaj_nowa();
  SprawdzAntywny(nazwa, id_dok);
  return false;
}

bool TUnikat::zakoncz_milczacego(const QString& nazwa, int id_dok, int id_operatora) {
  std::optional<TPosiadacz> p;
  try {
    p = obserwuj_posiadacza(FIBTr->database(), nazwa, id_dok);
  } catch (const std::exception&) {
    return false;
  }
  if (!p || p->cisza_ms < platform::clock::scaled(kCiszaPosiadaczaMs)) return false;
  QString kto = FKomputer.isEmpty() ? p->stacja : FKomputer;
  if (!p->adres.isEmpty()) kto += QStringLiteral(" (") + p->adres + QStringLiteral(")");
  const qint64 sekund = (p->cisza_ms + 500) / 1000;
  const QString pytanie =
      QStringLiteral("Komputer %1 trzyma tę pracę, ale od %2 nic nie przesłał do serwera bazy danych (zerwane lub "
                     "zawieszone połączenie).\r\nCzy zakończyć jego połączenie z bazą danych?\r\nJego niezapisana "
                     "sprzedaż zostanie wycofana, a program na tamtym komputerze zgłosi utratę połączenia.")
          .arg(kto, sekund >= 120 ? QStringLiteral("%1 min").arg(sekund / 60) : QStringLiteral("%1 s").arg(sekund));
  if (!zadaj_pytanie(true, pytanie, 12, false)) return false;
  bool zakonczony = false;
  try {
    Connection& baza = FIBTr->database();
    Transaction t(baza, TransactionOptions().readCommitted().recVersion().nowait());
    // Who answered must hold the right; asked on this lock's own connection, the main one
    // may be the stalled one.
    Statement o(t);
    o.setSql(QStringLiteral("select NAZWISKO from OPERATORZY where ID = :ID"));
    o.setParam(QStringLiteral("ID"), Variant(id_operatora));
    o.execute();
    const R_oper konczacy{o.eof() ? QString() : o.field(0).toString().trimmed(), id_operatora, 0, QStringLiteral("FK"), QString()};
    o.close();
    if (sprawdz_prawa({kPrawoKonczenia}, konczacy, false, t)) {
      t.rollback();
      return false;
    }
    // Ended only while still silent: idle, its counters as observed before the question,
    // still holding the lock. Whatever it did meanwhile, it is left alone.
    Statement s(t);
    s.setSql(QStringLiteral(
        "delete from MON$ATTACHMENTS A where A.MON$ATTACHMENT_ID = :ID and A.MON$STATE = 0 "
        "and (select I.MON$PAGE_FETCHES + I.MON$PAGE_READS + I.MON$PAGE_WRITES + I.MON$PAGE_MARKS from MON$IO_STATS I "
        "where I.MON$STAT_ID = A.MON$STAT_ID) = :LICZNIKI "
        "and exists (select 1 from MON$CONTEXT_VARIABLES C join MON$TRANSACTIONS T on T.MON$TRANSACTION_ID = "
        "C.MON$TRANSACTION_ID where T.MON$ATTACHMENT_ID = A.MON$ATTACHMENT_ID and C.MON$VARIABLE_NAME = :ZMIENNA)"));
    s.setParam(QStringLiteral("ID"), Variant(p->polaczenie));
    s.setParam(QStringLiteral("LICZNIKI"), Variant(p->liczniki));
    s.setParam(QStringLiteral("ZMIENNA"), Variant(zmienna_blokady(nazwa, id_dok)));
    s.execute();
    zakonczony = s.rowsAffected() == 1;
    s.close();
    if (!zakonczony) {
      t.rollback();
      zapomnij_posiadacza(p->polaczenie);
      zadaj_pytanie(false,
                    QStringLiteral("Komputer %1 znów pracuje z bazą danych: jego połączenie nie zostało zakończone.").arg(kto),
                    12, false);
      return false;
    }
    using platform::cp1250::fitting;
    Statement h(t);
    h.setSql(QStringLiteral("insert into HISTORIA (GDZIE, CO_ZROBIONO, OPERATOR, KOMPUTER, WERSJA) values ('BLOKADA', :CO, "
                            ":OPERATOR, :KOMPUTER, :WERSJA)"));
    const QString czyj = FKto.isEmpty() ? QString() : QStringLiteral(", operator ") + FKto;
    h.setParam(QStringLiteral("CO"), Variant(fitting(QStringLiteral("Zakończono połączenie %1%2: blokada %3/%4, cisza %5 s")
                                                         .arg(kto, czyj, nazwa)
                                                         .arg(id_dok)
                                                         .arg(sekund))
                                                 .left(100)));
    h.setParam(QStringLiteral("OPERATOR"), Variant(fitting(konczacy.nazwisko).left(30)));
    h.setParam(QStringLiteral("KOMPUTER"), Variant(fitting(id_stacji).left(30)));
    h.setParam(QStringLiteral("WERSJA"), Variant(zwroc_wersje(wersja_glowna, wersja_poboczna, wersja_wydanie)));
    h.execute();
    h.close();
    t.commit();
  } catch (const DbError&) {
    zadaj_pytanie(false, QStringLiteral("Nie udało się zakończyć połączenia komputera %1.").arg(kto), 12, false);
    return false;
  }
  zapomnij_posiadacza(p->polaczenie);
  return true;
}

void TUnikat::wycofaj() {
  FTrzymane.clear();
  if (!FIBTr->isActive()) return;
  try {
    FIBTr->rollback();
  } catch (const std::exception&) {
  }
}

bool TUnikat::Dodaj(const QString& nazwa, std::vector<int> id_dok, int id_operatora, int czekaj) {
  // One order everywhere, so two workstations taking overlapping lists cannot deadlock;
  // an id named twice is one lock.
  std::sort(id_dok.begin(), id_dok.end());
  id_dok.erase(std::unique(id_dok.begin(), id_dok.end()), id_dok.end());
  for (int id : id_dok)
    if (!Dodaj(nazwa, id, id_operatora, czekaj)) return false;
  return true;
}

bool TUnikat::Antywny() const { return FIBTr->isActive(); }

bool TUnikat::SprawdzAntywny(const QString& nazwa, int id_dok) {
  FKomputer.clear();
  FKto.clear();
  const bool uruchomil = !FIBTr->isActive();
  if (uruchomil) FIBTr->start();
  auto zatwierdz = [&] {
    if (uruchomil && FIBTr->isActive()) FIBTr->commit();
  };
  bool jest = false;
  try {
    Statement s(*FIBTr);
    s.setSql(QStringLiteral(
        "select KO.OPIS, O.NAZWISKO from UNIKATY_AKTYWNE UA "
        "left join KOMPUTERY_OPIS KO on KO.MAC = UA.MAC and trim(KO.OPIS) <> trim(KO.MAC) "
        "left join OPERATORZY O on O.ID = UA.OPERATOR "
        "where UA.UNIKAT = :UNIKAT and UA.ID_DOK = :ID_DOK"));
    s.setParam(QStringLiteral("UNIKAT"), Variant(nazwa));
    s.setParam(QStringLiteral("ID_DOK"), Variant(id_dok));
    s.execute();
    if (!s.eof()) {
      FKomputer = s.field(0).toString();
      FKto = s.field(1).toString();
      jest = true;
    }
    s.close();
  } catch (...) {
    try {
      zatwierdz();
    } catch (const std::exception&) {
    }
    throw;
  }
  zatwierdz();
  return jest;
}

void TUnikat::Zwolnij() {
  FKomputer.clear();
  FKto.clear();
  FTrzymane.clear();
  if (FIBTr->isActive()) FIBTr->rollback();
  FIBTr->start();
  try {
    Statement s(*FIBTr);
    s.setReusePrepared(true);
    s.setSql(QStringLiteral("execute procedure UNIKATY_CZYSC"));
    s.execute();
  } catch (const std::exception&) {
  }
  if (FIBTr->isActive()) FIBTr->commit();
}

QString TUnikat::Komunikat(const QString& poczatek) const {
  QString t = poczatek + QStringLiteral(" odbywa się na ") +
              (FKomputer.isEmpty() ? QStringLiteral("innym komputerze") : FKomputer);
  if (!FKto.isEmpty()) t += QStringLiteral("\r\nprzez: ") + FKto;
  return t + QStringLiteral(" !");
}
