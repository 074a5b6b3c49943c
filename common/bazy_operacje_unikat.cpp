/*
 * Marks a (name, document) pair as in use by inserting a row into UNIKATY inside a private
 * read-committed, no-wait transaction. A successful Dodaj leaves that transaction open, so the row
 * stays held. When another transaction already holds the pair, the insert fails with a lock
 * conflict or duplicate key, and Dodaj retries until its wait runs out. After giving up, it asks
 * SprawdzAntywny which computer and operator hold the pair, filling FKomputer and FKto for
 * Komunikat. Zwolnij rolls back every held row and runs a cleanup procedure. A process-wide flag,
 * or Qt closing down, stops any waiting early.
 */
#include "common/bazy_operacje_unikat.h"

#include "common/bazy_operacje.h"
#include "common/bazy_operacje_dm.h"
#include "common/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/db/Statement.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace platform::db;

namespace {

// Atomic so it can be set from one thread and read in another thread's retry loop.
std::atomic<bool> g_konczy{false};

// Prefers the owner's connection, then DM1's, then the registered main connection, and raises
// DbError when there is none.
Connection& polaczenie_dla(Connection* wlasciciel) {
  if (wlasciciel) return *wlasciciel;
  if (DM1) return DM1->IBBaza;
  if (Connection* baza = baza_glowna()) return *baza;
  throw DbError(QStringLiteral("The database is not connected."));
}

// Another transaction holds the same (name, document) row. An uncommitted duplicate under
// nowait shows as a unique-key violation rather than a lock conflict.
bool zajety(const DbError& e) { return e.isLockConflict() || e.isDuplicateKey(); }

}  // namespace

void ustaw_aplikacja_konczy(bool konczy) { g_konczy = konczy; }

bool aplikacja_konczy() { return g_konczy.load() || QCoreApplication::closingDown(); }

// The connection is fixed here. Every later call works in this one transaction.
TUnikat::TUnikat(Connection* wlasciciel)
    : FIBTr(std::make_unique<Transaction>(polaczenie_dla(wlasciciel),
                                          TransactionOptions().readCommitted().recVersion().nowait())) {}

// Errors are swallowed because a destructor must not throw.
TUnikat::~TUnikat() {
  try {
    Zwolnij();
  } catch (const std::exception&) {
  }
}

// czekaj is in seconds. 0 means one attempt, and a negative value waits until the application
// closes. A positive value stops once scaled(czekaj * 1000) ms have passed since the first
// attempt; for example, czekaj 3 gives up after about 3,000 scaled ms. Attempts are spaced
// scaled(200) ms apart.
bool TUnikat::Dodaj(const QString& nazwa, int id_dok, int id_operatora, int czekaj) {
  using Zegar = std::chrono::steady_clock;
  FKomputer.clear();
  FKto.clear();
  const Zegar::time_point poczatek = Zegar::now();
  // Records whether earlier Dodaj calls already hold rows in this transaction.
  const bool byl_aktywny = FIBTr->isActive();
  FIBTr->startIfInactive();
  // A refused attempt must not end the transaction of locks held before this call.
  auto wycofaj_nowa = [&] {
    if (byl_aktywny || !FIBTr->isActive()) return;
    try {
      FIBTr->rollback();
    } catch (const std::exception&) {
    }
  };

  Statement s(*FIBTr);
  s.setSql(QStringLiteral("insert into UNIKATY (UNIKAT, ID_DOK, MAC, OPERATOR) values (:UNIKAT, :ID_DOK, :MAC, :OPERATOR)"));
  for (;;) {
    try {
      s.setParam(QStringLiteral("UNIKAT"), Variant(nazwa));
      s.setParam(QStringLiteral("ID_DOK"), Variant(id_dok));
      s.setParam(QStringLiteral("MAC"), Variant(id_stacji.left(30)));
      s.setParam(QStringLiteral("OPERATOR"), Variant(id_operatora));
      s.execute();
      // Returns with the transaction still open, so the inserted row stays held until Zwolnij.
      return true;
    } catch (const DbError& e) {
      // Any other database error rolls back a transaction this call started and is raised again.
      if (!zajety(e)) {
        wycofaj_nowa();
        throw;
      }
    }
    const auto minelo = std::chrono::duration_cast<std::chrono::milliseconds>(Zegar::now() - poczatek).count();
    if (aplikacja_konczy() || czekaj == 0 || (czekaj > 0 && minelo >= platform::clock::scaled(czekaj * 1000))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(platform::clock::scaled(200)));
  }
  wycofaj_nowa();
  // Fills FKomputer and FKto for Komunikat; the yes-or-no result is ignored. If rows were held
  // before this call, the check runs inside that same transaction.
  SprawdzAntywny(nazwa, id_dok);
  return false;
}

// id_dok is a copy, so sorting it does not change the caller's vector. The loop stops at the first
// refusal, and ids taken before it stay held.
bool TUnikat::Dodaj(const QString& nazwa, std::vector<int> id_dok, int id_operatora, int czekaj) {
  // One order everywhere, so two workstations taking overlapping lists cannot deadlock.
  std::sort(id_dok.begin(), id_dok.end());
  for (int id : id_dok)
    if (!Dodaj(nazwa, id, id_operatora, czekaj)) return false;
  return true;
}

bool TUnikat::Antywny() const { return FIBTr->isActive(); }

// Starts the transaction only if it is inactive, and in that case commits it. On error it also
// commits, then raises again.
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
    // The computer's description is used only when, once trimmed, it differs from its MAC.
    // Otherwise FKomputer stays empty and Komunikat says "innym komputerze".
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
  // The rollback discards every row this object inserted, which releases them all at once.
  if (FIBTr->isActive()) FIBTr->rollback();
  FIBTr->start();
  try {
    // A failing cleanup procedure is ignored so the commit still runs. Afterwards the transaction
    // is inactive, and Antywny returns false.
    FIBTr->executeImmediate(QStringLiteral("execute procedure UNIKATY_CZYSC"));
  } catch (const std::exception&) {
  }
  if (FIBTr->isActive()) FIBTr->commit();
}

// For example, with poczatek "Edycja", FKomputer "Kasa 2" and an operator, this gives "Edycja
// odbywa się na Kasa 2", a CRLF, "przez: " with the operator, and " !".
QString TUnikat::Komunikat(const QString& poczatek) const {
  QString t = poczatek + QStringLiteral(" odbywa się na ") +
              (FKomputer.isEmpty() ? QStringLiteral("innym komputerze") : FKomputer);
  if (!FKto.isEmpty()) t += QStringLiteral("\r\nprzez: ") + FKto;
  return t + QStringLiteral(" !");
}
