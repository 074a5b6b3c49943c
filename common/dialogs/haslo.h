#pragma once
// Operator login: the full-screen password form Tpassword (password or quick code typed on
// the on-screen keyboard, or an RFID card held to the reader), the lookup in OPERATORZY,
// the password's validity and the login log.

#include "common/helpers/typy.h"
#include "platform/ui/TouchDialog.h"

#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class Tklawiat;
namespace platform::io {
class SerialFrameReader;
}

// Where a login is asked for; written into the login log.
enum TMiejsceLogowania : int {
  logowanie_blokada_stacji = 561,
  logowanie_ustawienia_stanowiska = 562,
  logowanie_wz_na_kuracjusza = 563,
  logowanie_zmniejszenie_ilosci = 564,
  logowanie_platnosc_karta = 565,
  logowanie_na_pokoj = 566,
  logowanie_platnosc_karnetem = 567,
  logowanie_platnosc_gotowka = 568,
  logowanie_usuniecie_pozycji = 569,
  logowanie_wz_ze_stolika = 570,
  logowanie_usluga_powiazana = 571,
};

class Tpassword : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  static constexpr int kSzerokoscPanelu = 989;
  static constexpr int kWysokoscPanelu = 600;

  explicit Tpassword(QWidget* parent = nullptr);
  ~Tpassword() override;

  QFrame* Panel1;
  QPushButton* Image3;
  QFrame* panelG;
  QPushButton* Image1;
  QPushButton* Image2;
  QLineEdit* haslo1;
  Tklawiat* klawiat1;
  QFrame* Panel2;
  QLabel* Label1;
  platform::io::SerialFrameReader* SerialPortNG1;

 public slots:
  void FormShow();
  void FormClose();
  void SerialPortNG1RxClusterEvent(const QByteArray& ramka);
  void haslo1Change();
  // Enter confirms, Escape cancels; true when the key was one of them.
  bool haslo1KeyPress(int klawisz);
  void Image1Click();
  void Image2Click();
  void Panel1Click() {}

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int wynik) override;
  bool eventFilter(QObject* obiekt, QEvent* zdarzenie) override;
};

// Shows Tpassword and finds the operator. The record: id >= 1 with nazwisko, fk_prefix and
// email on success; id -1 and no name when cancelled; id -2 when refused or expired.
void zaloguj_operatora(int miejsce, R_oper& op);

// crypt(3) hash of the upper-cased text (its ANSI bytes; the salt is its last character then
// its first): 13 characters; empty for a text shorter than two characters.
QString skrot_hasla(const QString& tekst);

// Opens the RFID reader named in the settings (Program\PortSzeregowyCzytnikaRFID at
// PredkoscPortuCzytnikaRFID, default 9600). False when none is set or it cannot be
// opened; the screen then works without it.
bool otworz_czytnik_rfid(platform::io::SerialFrameReader& czytnik);
