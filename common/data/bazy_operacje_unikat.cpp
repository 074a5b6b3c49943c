#include "common/data/bazy_operacje_unikat.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/db/Statement.h"

#include "platform/ui/EventPump.h"
#include "platform/ui/Seam.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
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

}  // namespace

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
  using Zegar = std::chrono::steady_clock;
  FKomputer.clear();
  FKto.clear();
  if (FTrzymane.count({nazwa, id_dok})) return true;
  const Zegar::time_point poczatek = Zegar::now();
  const bool byl_aktywny = FIBTr->isActive();
  FIBTr->startIfInactive();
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
