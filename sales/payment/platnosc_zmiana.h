#pragma once
// Moving a saved receipt's whole payment between cash and card: the payment rows are
// rewritten and a cash document added (KW when cash became card, KP when card became cash),
// numbered under the series' document lock and committed together; nothing is written when
// any step fails.

#include "platform/core/Currency.h"
#include "platform/db/Transaction.h"
#include "platform/ui/TouchDialog.h"

#include <QString>
#include <memory>

class QFrame;
class QLabel;
class QPushButton;

// What the change reaches outside its transaction; tests give doubles.
class IZmiana_platnosci_otoczenie {
 public:
  virtual ~IZmiana_platnosci_otoczenie() = default;
  // An information for the operator.
  virtual void komunikat(const QString& tekst) = 0;
  // A buffer procedure run after the commit (BUF_KASA with mnoznik 0).
  virtual bool procedura(const QString& nazwa, int id, int mnoznik) = 0;
};

// The program's own: the question dialog and DM1's procedures.
IZmiana_platnosci_otoczenie& zmiana_platnosci_otoczenie_domyslne();

struct TZmiana_platnosci {
  int id_paragonu = -1;
  platform::Currency karta, gotowka;              // as they are to be
  platform::Currency karta_przed, gotowka_przed;  // as the receipt has them
  // The receipt as the window was opened for it; the change is refused when, read again
  // under the lock, it is not so any more.
  bool anulowany = false, zaksiegowany = false, faktura = false;
  QString podpisal;      // the operator's surname
  int id_operatora = -1;
  QString komputer;      // the workstation id
};

enum class TWynik_zmiany {
  zmieniona,   // committed; the buffer procedures were run (a failing one is logged and told)
  bez_zmian,   // not a whole swap between cash and card: nothing to write
  zablokowana, // another workstation numbers cash documents of the series; told
  nieaktualna, // the receipt changed since the window was opened; nothing written, told
  blad         // a step failed and everything was rolled back; told
};

// Runs the change in tr (read committed, started); the lock is taken on tr's connection.
TWynik_zmiany zmien_forme_platnosci(platform::db::Transaction& tr, const TZmiana_platnosci& z,
                                    IZmiana_platnosci_otoczenie& ot = zmiana_platnosci_otoczenie_domyslne());

// The swap picture: the whole amount moves to the other form; twice gives the start back.
void zamien_kwoty(platform::Currency& karta, platform::Currency& gotowka);

class Tplat_zm : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  explicit Tplat_zm(QWidget* parent = nullptr);
  ~Tplat_zm() override;

  int id_paragonu = -1;
  platform::Currency platnosc_karta;
  platform::Currency platnosc_gotowka;
  platform::Currency platnosc_karta_przed;
  platform::Currency platnosc_gotowka_przed;

  QLabel* karta;
  QLabel* gotowka;
  QFrame* karta_znacznik;
  QFrame* gotowka_znacznik;
  QPushButton* zamien;
  QPushButton* zatwierdz;
  QPushButton* anuluj;

  platform::db::Transaction& IBTr1() { return *IBTr1_; }

  void done(int wynik) override;

 public slots:
  void zamienClick();
  void zatwierdzClick();
  void anulujClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void pokaz_kwoty();
  std::unique_ptr<platform::db::Transaction> IBTr1_;
};

// The history list's payment change opens Tplat_zm.
void zainstaluj_zmiane_platnosci();
