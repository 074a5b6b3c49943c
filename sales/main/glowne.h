#pragma once
// The sales desk's main window: the 49 category buttons, the receipt, tables, passes and
// cash-drawer buttons, the report buttons, lock and exit, and the status panel. Creating
// it sets the workstation up (data folder, old settings, database, workstation id,
// settings, categories, version and crash-report data).

#include "platform/core/Currency.h"
#include "sales/main/glowne_ustawienia.h"

#include <QStringList>
#include <QWidget>
#include <array>
#include <exception>
#include <functional>

class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class TKodKreskowyGlowne;

class TPXD_brimal : public QWidget {
  Q_OBJECT

 public:
  // Builds the window and runs FormCreate.
  explicit TPXD_brimal(QWidget* parent = nullptr);
  ~TPXD_brimal() override;

  // Basket work (glowne_koszyk.h): a line added to a basket, an item found by its code,
  // the receipt button's picture for the station's own basket.
  bool dodaj_do_rachunku(int num, int id_prod, const QString& typ, platform::Currency ilosc, platform::Currency cena,
                         bool mc, const QString& wyd_opis);
  bool znajdz_towar(const QString& kreskowy, int& id, QChar& typ, QChar& grupa, QChar& mod_cen, QString& nazwa,
                    platform::Currency& cena);
  void odswiez_paragon();

  // Category n (1 to 49): its button l<row><column> and its label Label<n>.
  QToolButton* przycisk_kategorii(int n) const;
  QLabel* etykieta_kategorii(int n) const;

  // The compact layout of an 800-pixel wide screen.
  void uklad_800();
  // The settings, the categories and the kitchen auto-print switch, read again after
  // the settings dialog.
  void czytaj_ustawienia_i_kategorie();
  // The extra lines of a crash report.
  QStringList EurekaLogEvents1CustomDataRequest() const;
  // Reads the company and the computer description and hands the lines above to the crash
  // reporter (again after each login: a crash cannot look anything up).
  void wypelnij_dane_awarii();

  QToolButton* paragon_lista;
  QToolButton* JvTransparentButton1;
  QToolButton* JvTransparentButton2;
  QToolButton* JvTransparentButton4;
  QToolButton* drukuj_rozliczenie;
  QToolButton* historia_sprzedazy;
  QToolButton* Image2;
  QToolButton* Image1;
  QFrame* Panel1;
  QLabel* wersja;
  QLabel* polaczenie;
  QLabel* nwersjalabel;
  QPushButton* p_akt;
  QLabel* Image3;
  QLineEdit* Edit1;
  // Edit1's barcode handling; whoever opens the product list sets its opener.
  TKodKreskowyGlowne* Edit1_kod;
  QTimer* blokowanie;
  QTimer* uaktualnienie;
  QTimer* powitanie;
  QTimer* TimerDrukowanie;
  // Follows this workstation's kitchen tickets to their end while the auto-print is off.
  QTimer* sledzenie_bonow;

 public slots:
  void FormCreate();
  void FormShow();
  void l11Click();
  void paragon_listaClick();
  void JvTransparentButton1Click();
  void JvTransparentButton2Click();
  void JvTransparentButton4Click();
  void historia_sprzedazyClick();
  void drukuj_rozliczenieClick();
  void Image1Click();
  void Image2Click();
  void p_aktClick();
  void blokowanieTimer();
  void uaktualnienieTimer();
  void powitanieTimer();
  void TimerDrukowanieTimer();
  void sledzenie_bonowTimer();
  void FormClose();
  void FormDestroy();
  void wersjaDblClick();
  void Image3DblClick();

 public:
  // The after-update report mail; the public address is looked up on a background thread.
  void wyslij_mail_aktualizacja();
  // An error that escaped a desktop action: a lost connection ends the program, anything
  // else is shown and the work goes on.
  void ApplicationEvents1Exception(const std::exception& e);
  // Keys for the hidden barcode field and Shift+F12; true when the key was taken.
  bool FormShortCut(QKeyEvent* klawisz);
  bool ApplicationEvents1ShortCut(QKeyEvent* klawisz);
  // The product list of a group; kod is a scanned code to look up there.
  void pokaz_liste_grupy(QChar grupa, const QString& kod);
  void pokaz_stoliki();
  void pokaz_karnety();
  // The first login of the run is still to come (the operator may quit it).
  bool pierwsze_logowanie() const { return pierwsze_logowanie_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* obiekt, QEvent* zdarzenie) override;

 private:
  void zbuduj();
  void wczytaj_obrazki_kategorii();
  void uloz_dolne_przyciski();
  void pokaz_kategorie(const TKategorie& kategorie);
  void czytaj_ustawienia();
  void polacz_z_baza();
  bool baza_polaczona() const;
  // Runs one step of the set-up. An essential step that fails shows why and ends the
  // program; any other failing step is passed over.
  bool krok(bool istotny, const std::function<void()>& dzialanie);

  std::array<QToolButton*, 49> przyciski_{};
  std::array<QLabel*, 49> etykiety_{};
  // Runs one desktop action: the station lock pauses for it, and an error it raises is
  // handled here, so the lock comes back on every way out.
  void akcja(const std::function<void()>& dzialanie, bool pauza = true);

  bool pokazane_ = false;
  bool pierwsze_logowanie_ = true;
  bool zamykanie_ = false;
  bool przekazuje_klawisz_ = false;  // a key is on its way to Edit1
  bool uklad_800_ = false;
  QStringList bledy_kuchni_;  // kitchen printers' problems told already

  // The kitchen's print-server work of a timer (zegar, started again after it). While the
  // print server is known not to answer it is first asked on a thread of its own, so the
  // screen never waits for it; the work runs once it answers.
  void praca_kuchni(QTimer* zegar, const std::function<void()>& praca);
  void wykonaj_prace_kuchni(QTimer* zegar, const std::function<void()>& praca);
  // The silent print server is told once, and again only after it answered meanwhile.
  void powiedz_o_serwerze_wydrukow(const QStringList& powiedziane);
  bool sprawdzanie_serwera_ = false;  // the print server is being asked off the screen's thread
  bool praca_kuchni_ = false;         // a kitchen run waits on the print server: other timers wait
  // Whether a timer must come again later: a kitchen run or the screen's wait is under way.
  bool timer_czeka() const;
  bool serwer_wydrukow_milczy_ = false;  // told already
  QTimer* zegar_w_toku_ = nullptr;       // whose kitchen work is under way
};

// The running program's main window.
extern TPXD_brimal* PXD_brimal;
