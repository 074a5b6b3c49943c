#pragma once
// The point of sale's side of the update service: registration at start-up, the
// version and update-server reports, the prepared-update status, and starting the
// updater window.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

// The update status the main window shows.
struct TQNVStatus {
  QDateTime Sprawdzony;  // time of the prepared-version file, or of the last check
  bool Nowsza = false;   // the prepared version is newer than the running one
  QString Wersja;        // the prepared version, empty when there is none
  bool Update = false;   // an update can be installed now
};

// The unit's status, filled by sprawdz_aktualizacje.
TQNVStatus& status_aktualizacji();

// What the unit asks of the system; a test may replace any of them.
struct TQNVSystem {
  // Starts a program with its arguments, detached; true when it started.
  std::function<bool(const QString& program, const QStringList& arguments)> uruchom_program;
  // Ends the process at once, before anything else of the program starts.
  std::function<void()> zakoncz_proces;
  // Asks the program's message loop to quit with exit code 0.
  std::function<void()> zamknij_program;
};
TQNVSystem& system_aktualizacji();

// Registers the program under its key; true when the program must not go on: an
// installation moving its files was found and the updater was started for it, or its run
// lock cannot be taken (the operator is told why). With zakoncz the process ends then.
bool inicjuj_aktualizacje(const QString& klucz_programu, bool zakoncz);
// Reports the running version to the service and refreshes the status; the new Update.
bool sprawdz_aktualizacje(const QString& wersja);
// Starts the updater window for this program; with zakoncz the program then quits.
bool uruchom_aktualizacje(bool zakoncz);
// Tells the service where this program's updates are published.
void ustaw_serwer_aktualizacji(const QString& adres);
// The service's own version, empty when unknown.
QString zwroc_wersje_aktualizatora();
// The service is preparing or installing this program's update.
bool aktualizacja_zablokowana();
// Program end: gives up the " Run" lock.
void zakoncz_aktualizacje();
// Forgets everything registered (for a program that registers anew).
void wyczysc_aktualizacje();
