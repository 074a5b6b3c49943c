#pragma once
// The settings dialog of one sales workstation: its registry values, its description in
// the database, the fiscal printer of each company and the card terminal. A stored value
// that a fixed list lacks (a printer, a port or a speed absent right now) is shown as an
// extra entry in red and kept on confirm, never silently replaced.

#include "platform/ui/Seam.h"
#include "platform/ui/TouchDialog.h"

#include <QString>
#include <QStringList>
#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace platform::db {
class Transaction;
}

// The wait window shown while the printer is asked for its VAT letters; the program
// installs its own, a test a recording one.
class IOknoCzekania {
 public:
  virtual ~IOknoCzekania() = default;
  virtual void pokaz(int ktore) = 0;
  virtual void zamknij() = 0;
};
using OknoCzekaniaSeam = platform::ui::Seam<IOknoCzekania>;

// Entry texts of the port choice: an HTML paragraph in the colour with the hidden marker
// of the port's name.
QString wpis_portu(const QString& nazwa, const QString& kolor);
// The serial ports of this machine as port entries in black, in the system's order.
void lista_portow_com(QStringList& lista);

class Tust : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  explicit Tust(QWidget* parent = nullptr);
  ~Tust() override;

  bool sprawdz_dane();
  void zapisz_ini();
  void wczytaj_drukarke_fiskalna(int firma);
  void zapisz_drukarke_fiskalna(int firma);
  void wypelnij_interfejsy(const QString& port);

  // In: whether the main window's current-receipt button is hidden (read from the
  // registry unless the opener sets it). Out after confirm: what it should be.
  bool paragon_ukryty;
  // The company whose fiscal-printer settings the third page shows.
  int firmadf = -1;

  QLabel* tytul;
  QTabWidget* strony;
  QWidget* Podstawowe;
  QWidget* Dodatkowe;
  QWidget* Fiskalne;

  QLineEdit* komp_nazwa;
  QComboBox* uslugi;
  QComboBox* towary;
  QLineEdit* bar;
  QSpinBox* nkwb;
  QSpinBox* dzwoniki;
  QSpinBox* rs;
  QComboBox* prefixfv;
  QComboBox* drukarka_rozl;
  QSpinBox* drukarka_rozl_kopii;
  QCheckBox* drukarka_rozl_podglad;
  QCheckBox* blok_par;
  QCheckBox* blok_sta;
  QCheckBox* pikkddk;
  QCheckBox* basen;
  QCheckBox* fpnk;
  QCheckBox* npor;
  QCheckBox* rozl_stol;

  std::array<QLineEdit*, 4> przycz{};
  QComboBox* com_rfid;
  QComboBox* rfid_com_szybkosc;
  QCheckBox* pkdnk;
  QCheckBox* wydr_kuch;
  QLineEdit* tp_IP;
  QSpinBox* tp_port;
  QComboBox* tp_protokol;
  QLineEdit* tp_dane;

  QComboBox* dffirmy;
  QComboBox* dfRodz;
  QComboBox* dfInterfejs;
  QLabel* lSzybkosc;  // "Prędkość:", or "Host:" for a network printer
  QComboBox* dfSzybkosc;
  QLineEdit* dfEthIP;
  QLabel* lEthPort;
  QSpinBox* dfEthPort;
  QCheckBox* okntk;
  QCheckBox* dpgnp;
  QLineEdit* sv_n;
  QLineEdit* sv_z;
  QLineEdit* sv_0;
  QLineEdit* sv_3;
  QLineEdit* sv_5;
  QLineEdit* sv_7;
  QLineEdit* sv_8;
  QLineEdit* sv_22;
  QLineEdit* sv_23;
  QLineEdit* sv_nn;
  QPushButton* HTMLButton7;

  QPushButton* kategorie;
  QPushButton* stoliki;
  QPushButton* Image1;
  QPushButton* Image2;

 public slots:
  void FormShow();
  void Image1Click();
  void Image2Click();
  void kategorieClick();
  void stolikiClick();
  void dffirmyChange();
  void dfRodzChange();
  void dfInterfejsChange();
  void fpnkClick();
  void HTMLButton7Click();
  void tp_protokolEnter();
  void tp_protokolChange();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* obiekt, QEvent* zdarzenie) override;

 private:
  QWidget* zbuduj_podstawowe();
  QWidget* zbuduj_dodatkowe();
  QWidget* zbuduj_fiskalne();
  void otworz_zapytania();
  void wczytaj_stan_stanowiska();
  void wczytaj_rejestr();
  void wczytaj_terminal();
  void zapisz_stan_stanowiska();
  void zapisz_rejestr();
  void zapisz_terminal();
  void odmow(const QString& komunikat, QWidget* pole);

  std::unique_ptr<platform::db::Transaction> tran_;
  bool pokazany_ = false;
  bool wczytywanie_ = false;
  int protokol_zapamietany_ = -1;
};
