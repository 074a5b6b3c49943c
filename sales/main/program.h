#pragma once
// The program's start: the long-lived forms created in their fixed order through one
// place, the request to end the program, and the whole start-up sequence.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QObject;

// Asks the program to end: the forms still to be created are created, then the message
// loop ends at once (or does not start).
void zakoncz_aplikacje();
// The same for a program that cannot go on (no database, a failed set-up, a lost
// connection): it ends with exit code 1, and the first such reason goes to the standard
// error too, for whoever started it from a terminal or a script.
void zakoncz_aplikacje_bledem(const QString& powod);
bool aplikacja_konczy_prace();
// 1 after zakoncz_aplikacje_bledem, else 0 (also after a stop from outside).
int kod_wyjscia_programu();
// A stop from outside (logout, shutdown): ends the program in order from any state, a
// message box or a login on screen included.
void zatrzymaj_program();
// Forgets an earlier request (a test that starts the program again).
void wyczysc_zakonczenie_aplikacji();

// One long-lived form: its global's name and how it is made.
struct TFormularz {
  QString nazwa;
  std::function<QObject*()> utworz;
};

// The fifteen forms in the order the program creates them: the data module first (every
// later form binds to it), then the main window (closing it ends the program), then the
// others. A form whose unit is not part of the program yet is an empty, never shown window
// of its name that carries the caption its button shows.
std::vector<TFormularz> formularze_programu();

// Creates the forms in the given order, letting pending events through after each one,
// and keeps them until destroyed (in the reverse order).
class TFormularzeProgramu {
 public:
  TFormularzeProgramu() = default;
  ~TFormularzeProgramu();
  TFormularzeProgramu(const TFormularzeProgramu&) = delete;
  TFormularzeProgramu& operator=(const TFormularzeProgramu&) = delete;

  void utworz(const std::vector<TFormularz>& formularze, const std::function<void()>& po_kazdym = {});
  // Names in the order of creation.
  const QStringList& utworzone() const { return nazwy_; }
  QObject* formularz(const QString& nazwa) const;
  void zwolnij();

 private:
  QStringList nazwy_;
  std::vector<QObject*> formy_;
};

// The name of the running copy's lock and socket: one copy per logon, so each user of a
// shared machine runs their own.
QString nazwa_kopii_programu();
// "--haslo-serwera": stores the line read from standard input as the site's database
// server password (scrambled in the user's settings); the exit code.
int zapisz_haslo_serwera_z_wejscia();
// "--przywolaj": when this user's copy runs, asks it to the front and gives 0; else 1, and
// nothing is started or made.
int przywolaj_dzialajaca_kopie();
// Why no window can be opened here (no display to open it on), or an empty text.
QString brak_sesji_graficznej(int argc, char** argv);

// What the start-up sequence asks of the system; a test replaces any part.
struct TStartProgramu {
  // The units' own start (network helpers, device hooks).
  std::function<void()> inicjuj_jednostki;
  // Update client; true when the process must end now (an installation is running).
  std::function<bool()> inicjuj_aktualizacje;
  // Single instance; false when another copy runs (that copy was asked to come forward).
  std::function<bool()> jedyna_kopia;
  // The application of the one running copy (crash reports).
  std::function<void()> inicjuj_aplikacje;
  std::function<void()> pokaz_powitanie;
  std::function<std::vector<TFormularz>()> formularze;
  // Runs the message loop; its exit code.
  std::function<int()> petla;
  // After the loop, before the forms go: waits for the background threads.
  std::function<void()> czekaj_na_watki;
  // After the forms went.
  std::function<void()> zakonczenie;
};

// A button whose window or work is not in the program yet: one line says so (co names it,
// as its caption does) and nothing opens.
void jeszcze_niedostepne(const QString& co);
// Whether the form is the stand-in of a window not in the program yet.
bool formularz_niezbudowany(const QObject* forma);

// The default start of the program's executable.
TStartProgramu start_programu();
// Runs the sequence: update client, single instance, splash, forms, message loop, end.
// The exit code of the process.
int uruchom_program(const TStartProgramu& start, TFormularzeProgramu& formy);
