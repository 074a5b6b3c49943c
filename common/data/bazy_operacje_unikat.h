#pragma once
// Document lock across workstations: a lock is a row of UNIKATY inserted in the lock's own
// transaction and never committed, so another transaction's insert of the same name and
// document fails at once until this one rolls back.

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"

#include <QString>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// How a lock wait shows itself. Between attempts the screen stays alive (painting and
// timers, input held); a wait longer than a moment is shown with who holds the lock, and
// a wait without a limit can be cancelled. The sales desk installs its wait window
// (platform::ui::Seam); without one the wait still keeps the screen alive.
class TOczekiwanieBlokady {
 public:
  virtual ~TOczekiwanieBlokady() = default;
  // The wait goes on: tekst names the holder; mozna_anulowac for a wait without a limit.
  virtual void pokaz(const QString& tekst, bool mozna_anulowac) = 0;
  // Keeps the screen alive for about ms; true once the operator cancelled the wait.
  virtual bool czekaj(int ms) = 0;
  virtual void ukryj() = 0;
};

// Nominal (scaled) silence of a lock's holder after which its connection may be ended.
constexpr int kCiszaPosiadaczaMs = 60000;

class TUnikat {
 public:
  // Works on the given connection; null means the data module's connection (the
  // executor's main connection when there is no data module). DbError when there is none.
  explicit TUnikat(platform::db::Connection* wlasciciel = nullptr);
  // Releases every lock held; failures are swallowed here.
  ~TUnikat();
  TUnikat(const TUnikat&) = delete;
  TUnikat& operator=(const TUnikat&) = delete;

  // Takes the lock of one document, retrying every few milliseconds while another
  // transaction holds it: czekaj seconds at most, 0 one attempt, negative until taken,
  // cancelled by the operator, or the program ends. A lock this object holds already is
  // taken at once.
  // After a refusal Komputer and Kto name the holder. Errors other than the lock being
  // held are raised at once.
  // A lock with a wait that the program holds only for a moment (numbers, the kitchen's
  // print) refused because its holder, a workstation of this program, has sent nothing to
  // the server for kCiszaPosiadaczaMs (its link stalls): the operator is asked whether to
  // end the holder's connection, which rolls its work back and frees the lock. An operator
  // with the settings right may; the holder is ended only if still silent then, and the
  // journal names both; on success the lock is tried again.
  bool Dodaj(const QString& nazwa, int id_dok, int id_operatora, int czekaj);
  // Takes the locks of all documents in ascending order; stops at the first refusal,
  // keeping those taken before it. True for an empty list.
  bool Dodaj(const QString& nazwa, std::vector<int> id_dok, int id_operatora, int czekaj);
  // The object holds locks.
  bool Antywny() const;
  // Who holds the lock (fills Komputer and Kto); true when somebody does.
  bool SprawdzAntywny(const QString& nazwa, int id_dok);
  // Releases every lock of this object.
  void Zwolnij();
  // The refusal message: "<poczatek> odbywa się na <computer>[\r\nprzez: <operator>] !".
  QString Komunikat(const QString& poczatek) const;

  const QString& Komputer() const { return FKomputer; }
  const QString& Kto() const { return FKto; }

 private:
  bool dodaj(const QString& nazwa, int id_dok, int id_operatora, int czekaj);
  bool zakoncz_milczacego(const QString& nazwa, int id_dok, int id_operatora);
  void wycofaj();

  std::unique_ptr<platform::db::Transaction> FIBTr;
  // The (name, document) pairs held now, so a second take of one is no conflict.
  std::set<std::pair<QString, int>> FTrzymane;
  QString FKomputer;
  QString FKto;
};

// Marks the connection as this program's, the only kind whose silent lock holder may be
// ended from another workstation. Failures are swallowed.
void oznacz_polaczenie_programu(platform::db::Connection& baza);

// The program is ending: lock waits give up. Also true while Qt is shutting down.
void ustaw_aplikacja_konczy(bool konczy);
bool aplikacja_konczy();
