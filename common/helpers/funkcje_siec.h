#pragma once
// Routines that leave the program: connection test, public address, HTTP(S) GET, mail,
// documentation, the workstation's adapter address and id, the temporary folder.

#include <QString>

#include <chrono>
#include <functional>

// The maker's addresses and accounts and the system services these routines use. The
// defaults come from literals stored scrambled; an installation or a test may replace them.
struct TKonfiguracjaSieci {
  QString adres_ip;                  // service answering with the caller's public address
  QString dokumentacja;              // documentation site's base address, ending in "/"
  QString dokumentacja_domyslna;     // this program's default documentation page
  QString serwer_poczty;
  int port_poczty = 0;               // 0: the port the caller asks for (587 or 25)
  QString konto_poczty;              // no login when empty
  QString haslo_poczty;
  QString nadawca;                   // sender's address
  QString ukryta_kopia;              // blind-copy address; none when empty
  QString serwer_aktualizacji;       // host publishing this program's updates
  QString zaufane_ca;                // issuers of the mail server trusted in place of the system's

  std::chrono::milliseconds limit_ip{3000};
  std::chrono::milliseconds limit_http{15000};
  std::chrono::milliseconds limit_polaczenia_poczty{10000};
  std::chrono::milliseconds limit_poczty{60000};

  // The system's Internet connection state; the network interfaces when not set.
  std::function<bool()> stan_polaczenia;
  // Opens an address with the desktop's handler; xdg-open when not set.
  std::function<void(const QString&)> otworz_adres;
  // Folder of the network interfaces ("/sys/class/net").
  QString katalog_interfejsow = QStringLiteral("/sys/class/net");
};

// Read from the settings (per-user registry, Software\BRIMAL\Ostrelia\Siec: AdresIP,
// Dokumentacja, DokumentacjaDomyslna, SerwerPoczty, PortPoczty, KontoPoczty, HasloPoczty,
// Nadawca, UkrytaKopia, SerwerAktualizacji) at the unit's start; an address not set is empty.
TKonfiguracjaSieci konfiguracja_sieci();
void ustaw_konfiguracje_sieci(const TKonfiguracjaSieci& konfiguracja);

// The update server's host: the database's own local one when it names one, else the site's
// setting; empty, with blad saying which setting is missing, when neither is set.
QString serwer_aktualizacji(const QString& serwer_lokalny, QString& blad);
// Back to what the settings say.
void przywroc_konfiguracje_sieci();
// Whether the help for an address can be opened: an address of the help site ("/...") or
// none at all needs the help site's setting.
bool dokumentacja_ustawiona(const QString& adres);

// The database identifier (set by the data module after connecting; the documentation
// opener sends it).
void ustaw_identyfikator_bazy(const QString& identyfikator);
QString identyfikator_bazy();

bool jest_polaczenie();
// The workstation's public address; empty when offline or when the service does not
// answer within its short limit. The main thread is not held longer than that limit.
QString pobierz_ip();
// The body of an HTTP(S) GET as text (a byte-order mark chooses the decoding); empty on
// any failure.
QString pobierz_https(const QString& adres);

// Sends one HTML mail. Not synchronous: a background thread sends copies of the values and
// this returns at once. Synchronous: blad is empty when the mail went out, else the
// reason. Recipients are separated by spaces, attachment paths by "|".
void wyslij_mail(bool synchronicznie, const QString& mail_do, const QString& opis_do, const QString& mail_reply,
                 const QString& temat, const QString& wysylajacy, const QString& ostrelia_nazwa, const QString& firma,
                 const QString& mac, const QString& polaczenie, const QString& tresc, const QString& wersja, int port,
                 const QString& pliki, QString& blad);

// The port used for a requested one: 587 or 25 as asked, anything else 587.
int port_poczty(int port);

// The values of one mail, owned by the thread that sends it.
struct TDaneMaila {
  QString mail_do, opis_do, mail_reply, temat, wysylajacy, ostrelia_nazwa, firma, mac, polaczenie, tresc, wersja;
  int port = 587;
  QString pliki;
};

// Sends one mail on a thread of its own, which ends by itself; the program waits for such
// threads, within a bound, when it ends (zakoncz_funkcje_siec).
class Twyslij_mail_Thread {
 public:
  static void uruchom(TDaneMaila dane);

 private:
  explicit Twyslij_mail_Thread(TDaneMaila dane) : dane_(std::move(dane)) {}
  void Execute();
  TDaneMaila dane_;
};

// Opens documentation on a background thread counted by the busy counter.
void OtworzDokumentacje(const QString& adres);
void zwieksz_licznik_watkow();
void zmniejsz_licznik_watkow();
int licznik_watkow();
// Until the busy counter is 0: pending events, then 10 ms of sleep.
void czekaj_na_watki();

// Mail and address-lookup threads still running; true when none is left. When the limit
// passes they are told to stop, and given one more second.
bool czekaj_na_watki_sieci(std::chrono::milliseconds limit);

// "XX-XX-XX-XX-XX-XX" of the first network adapter (not loopback) with a non-zero address;
// empty when none can be read.
QString adres_mac();
// The workstation id: the adapter address, else the stored id, else 17 random letters A
// to T that are stored for the next start.
QString wyznacz_id_stacji();

// The program's private temporary folder, ending in "/".
QString zwroc_katalog_tymczasowy();

// The unit's start and end: the end waits for documentation threads, for mail threads
// within limit_watkow, and forgets the database identifier.
void inicjuj_funkcje_siec();
void zakoncz_funkcje_siec(std::chrono::milliseconds limit_watkow = std::chrono::seconds(10));
