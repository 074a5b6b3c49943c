#pragma once
// The main window's work apart from its widgets: the operator login and the station lock,
// the lock timer's pause around every desktop action, the unsettled-tables check, the
// new-version actions and their report mail, remote support and the handling of a lost
// database connection.

#include <QChar>
#include <QString>
#include <QStringList>
#include <functional>

struct TWydruk;
class QTimer;
class QDateTime;
class QWidget;

// Nominal lengths of the window's timers (scaled through platform::clock::scaled).
constexpr int kBlokowanieMs = 5000;
constexpr int kUaktualnienieMs = 60000;
constexpr int kPowitanieMs = 3000;
// The first login follows the window's show at once.
constexpr int kPierwszeLogowanieMs = 1;

// Switches the station-lock timer off for the length of one desktop action and, on every
// way out (errors included), on again exactly when station locking is on. Switching it on
// restarts the count, so the lock comes back the full time after the action ended.
class TPauzaBlokady {
 public:
  explicit TPauzaBlokady(QTimer* blokowanie);
  ~TPauzaBlokady();
  TPauzaBlokady(const TPauzaBlokady&) = delete;
  TPauzaBlokady& operator=(const TPauzaBlokady&) = delete;

 private:
  QTimer* blokowanie_;
};

// Asks for logins (place 561) until an operator with right 149 or 150 comes; each attempt
// replaces pxd_operator, a cancelled one too. During a station lock there is no way out;
// at the first login a refused or cancelled attempt asks whether to end the work. True
// when a permitted operator logged in. Also gives up when the program is ending.
bool petla_logowania(bool pierwsze);

// True when the logged-in operator has no lines on restaurant tables of this sales point.
// A check that fails counts as not settled: its message is shown here and sprawdzone
// (when given) is set false, so the caller adds none of its own.
bool stoliki_rozliczone(bool* sprawdzone = nullptr);

// The stored number of the running version (21320 for 2.1.320).
int numer_wersji();
// The version that last closed normally is older than numer (or unknown): the program runs
// for the first time after an update.
bool nowa_wersja_programu(const QString& zapisana, int numer);
// The previous version for the report's subject: "2.1.310 - " from "21310"; empty for a
// text shorter than five characters.
QString poprzednia_wersja_tematu(const QString& zapisana);
// The body of the after-update report.
QString tresc_maila_aktualizacji(const QString& firma, const QString& id_stacji, const QDateTime& teraz,
                                 const QString& ip, const QString& ftp_local, const QString& wersja_qnv);
// The report's fixed address and the suffix of its subject.
// The after-update report's recipient: the setting Siec\AdresRaportuAktualizacji.
QString adres_raportu_aktualizacji();
QString koncowka_tematu_aktualizacji();

// Opens a file with the program the desktop associates with it; a test may replace it.
std::function<void(const QString&)>& otwieracz_plikow();
// Opens katalog_programu + "CoNowego.txt" when it is there.
void pokaz_co_nowego();

// Remote support.
// The access code shown as three groups of three digits.
QString kod_dostepu_tekst(int kod);
// A random nine-digit access code.
int losuj_kod_dostepu();
struct TSerwisZdalny {
  QString program;     // the client; a setting, by default in the program's folder
  QString host;        // the support server
  int limit_ms = 5000; // the longest wait for each step
};
// Program\SerwisZdalny and Program\SerwisZdalnyHost, with their defaults.
TSerwisZdalny konfiguracja_serwisu_zdalnego();
// Stops a running client, starts a new one with the code and says what happened: the
// code, or "Błąd !!!". Every wait is bounded.
void uruchom_serwis_zdalny(const TSerwisZdalny& s, int kod);
// The name by which a running client is recognised.
QString mutex_serwisu_zdalnego();

// A database error reached the desktop. When it means the connection is gone, tells the
// operator, asks the program to end and ends the process; true then. Otherwise false: the
// caller shows the error.
bool obsluz_utrate_polaczenia(const QString& komunikat, bool polaczenie_zerwane);
// The application's one handling of errors: one raised in any slot of any window is shown
// in Polish (or ends the program in order after a lost connection) and the window goes on.
void zainstaluj_obsluge_bledow();
// How the process ends at once after a lost connection; a test replaces it.
std::function<void()>& zakoncz_proces_hak();
// A cheap query on the main connection; false when the database does not answer.
bool test_polaczenia();

// The windows the desktop opens. Each entry shows its window modally and returns when it
// closed; until a window's own unit is in the program the entry shows the empty form of
// that name. A test or a later unit replaces an entry.
struct TEkranyPulpitu {
  // The product list of a group: the group code, whether the counter-receipt buttons show,
  // the scanned code to look up.
  std::function<void(QChar grupa, bool paragon, const QString& kod)> lista;
  // The bill screen with its title for a table.
  std::function<void(const QString& tytul, int stolik)> rachunek;
  std::function<void()> stoliki;
  std::function<void()> karnety;
  std::function<void()> historia;
  std::function<void()> ustawienia;
  // The operator's sales-by-payment report; empty when the report is not in the program.
  std::function<void(const TWydruk&)> raport_operatora;
  std::function<void(int id_firmy)> szuflada;
};
TEkranyPulpitu& ekrany_pulpitu();
// Back to the default windows.
void przywroc_ekrany_pulpitu();
// Shows a window modally until it is hidden or closed; a dialog through exec().
int pokaz_modalnie(QWidget* okno);
// The long-lived window of that object name, or nullptr.
QWidget* formularz_o_nazwie(const QString& nazwa);
// The request of the operator's sales-by-payment report for today.
TWydruk zlecenie_raportu_operatora();
