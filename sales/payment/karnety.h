#pragma once
// The value-pass window: finds a pass by its number (typed on the keypad or the keyboard)
// or by its card on the reader and shows whom it is for, until when it is valid and what
// is left. Opened from the main window it only informs; opened by the bill's pass payment
// (Label11 holds the amount due) it can also settle the bill with the pass. It writes
// nothing: the sale records the pass payment.

#include "platform/core/Currency.h"
#include "platform/ui/TouchDialog.h"

#include <QString>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class CzytnikOkna;
namespace platform::db {
class Query;
class Transaction;
}  // namespace platform::db
namespace platform::io {
class SerialFrameReader;
}

class Tkarnety_form : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  static constexpr int Rozlicz = 1;
  static constexpr int Zamknij = 2;

  explicit Tkarnety_form(QWidget* parent = nullptr);
  ~Tkarnety_form() override;

  // The pass found by a card read; -1 when the number in Edit1 is the key.
  int karnet_id = -1;

  QLineEdit* Edit1;
  // Keypad: 2 to 10 the digits 1 to 9, 11 the digit 0, 12 backspace, 13 clear.
  QPushButton* JvTransparentButton[14] = {};
  QPushButton* szukaj;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QLabel* Label11;
  QPushButton* karnet_rozlicz;
  QPushButton* Image1;
  platform::io::SerialFrameReader* SerialPortNG1;

  // The pass of the last search and its balance; false when none was found.
  bool znaleziony(int& id, platform::Currency& saldo) const;
  // Ends the window's read transaction (the payment caller does it after reading the pass).
  void zatwierdz_transakcje();

 public slots:
  void FormShow();
  void szukajClick();
  void klawiszClick(int tag);
  void karnet_rozliczClick() { done(Rozlicz); }
  void Image1Click() { done(Zamknij); }
  void SerialPortNG1RxClusterEvent(const QByteArray& ramka);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* obiekt, QEvent* zdarzenie) override;

 private:
  void wyczysc_wynik();
  void nowa_transakcja();
  void pokaz_blad(const std::exception& e);

  std::unique_ptr<platform::db::Transaction> IBTransaction1;
  std::unique_ptr<platform::db::Query> IBQuery1;
  // Cards read while its message shows are dropped.
  CzytnikOkna* czytnik_;
};

// The long-lived pass window made at start-up.
extern Tkarnety_form* karnety_form;

// The main window's passes button: the window only informs.
void pokaz_karnety_informacyjnie();
// The bill's pass payment: the window with the amount due ("46,25 zł."); true with the
// pass and its balance when the operator settles.
bool wybierz_karnet_do_zaplaty(const QString& suma, int& id_karnetu, platform::Currency& dostepne);

// Makes the pass payment choose through this window and the surcharge dialog.
void zainstaluj_karnety();
