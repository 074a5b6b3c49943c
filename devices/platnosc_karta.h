#pragma once
// The card-payment dialog: the card part of a sale is paid on the terminal in one or more
// amounts, part of it may be moved to cash, and the final card/cash split goes back to
// the caller. What the terminal confirmed for the document is counted from
// KARTA_POTW_ZAPL, so a dialog reopened for the same document starts from it; a request
// whose answer never came back stays in KARTA_PROBY, so any later attempt asks first.

#include "common/helpers/typy.h"
#include "devices/terminale_platnicze.h"
#include "platform/ui/TouchDialog.h"

#include <QString>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class TTimeOut;

// The dialog's amounts in grosze, apart from its widgets.
struct TKwotyPlatnosciKarta {
  qint64 platnosc_karta = 0;    // in: the card part; out: the final card part
  qint64 platnosc_gotowka = 0;  // in: the cash part; out: the final cash part
  qint64 platnosc_dozaplaty = 0;
  qint64 platnosc_zaplacono = 0;

  // At show time: the total due and what the terminal already confirmed.
  void rozpocznij(qint64 zaplacono);
  // The card part follows the cash part.
  void przelicz();
  // The card amount still to pay.
  qint64 pozostalo() const { return platnosc_karta - platnosc_zaplacono; }
  bool zaplacone() const { return platnosc_karta <= platnosc_zaplacono; }
  // Moves to cash at most what the card still owes (what the terminal already took
  // stays card); nothing for an amount of zero or less. Returns what was moved.
  qint64 na_gotowke(qint64 kwota);
  // An amount the terminal may be asked for: more than zero and not above the rest.
  bool kwota_dozwolona(qint64 kwota) const { return kwota > 0 && kwota <= pozostalo(); }
  // Counts what the terminal authorised. More than the card part comes off the cash part:
  // the card part is what was taken, as far as the bill goes.
  void przyjmij(qint64 autoryzowano);
  // The terminal took more than the whole bill: the sale cannot be booked as it is.
  bool ponad_rachunek() const { return platnosc_zaplacono > platnosc_dozaplaty; }
};

// "100,00 zł"
QString kwota_w_zlotych(qint64 grosze);

class Tplat_karta : public platform::ui::TouchDialog,
                    public TKwotyPlatnosciKarta,
                    private devices::TKontrolkiTerminala {
  Q_OBJECT

 public:
  explicit Tplat_karta(QWidget* parent = nullptr);
  ~Tplat_karta() override;

  R_oper oper;
  int id_platnosci = 0;
  QChar typ_platnosci = QLatin1Char('P');
  // The attempts counted as paid although the terminal's approval of them is not on record.
  const std::vector<int>& zaliczone_proby() const { return zatwierdzone_; }

  // Closing while the terminal works is refused; a covered card part always closes OK.
  void done(int r) override;
  void reject() override;

  QLabel* dozaplaty;
  QLabel* zaplacono;
  QLabel* karta;
  QLabel* gotowka;
  QLabel* status;
  QLineEdit* kwota;
  QPushButton* potwierdz;
  QPushButton* nagotowke;
  QPushButton* wroc;
  QPushButton* pomin;
  QPushButton* tak;
  QPushButton* nie;
  QPushButton* przeslij;
  QLineEdit* wprowadz;
  TTimeOut* TimeOut1;

  devices::Tterm_plat* terminal() const { return term_plat.get(); }
  // True while the terminal works.
  bool w_trakcie() const { return w_trakcie_; }

 public slots:
  void FormShow();
  void potwierdzClick();
  void nagotowkeClick();
  void pominClick();
  void wrocClick();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void odswiez();
  void wylacz_przyciski();
  void wlacz_przyciski();
  void klawisz(int key, const QString& text);
  double kwota_pola() const;
  // The protocol and address recorded with an attempt.
  QString opis_terminala() const;

  // The terminal's view of the dialog.
  bool jest(Kontrolka k) const override;
  void pokaz(Kontrolka k, bool widoczna) override;
  void ustaw_tekst_statusu(const QString& tekst) override;
  QString tekst_wprowadz() const override;
  void ustaw_tekst_wprowadz(const QString& tekst) override;
  void ustaw_limit_wprowadz(int znakow) override;
  int rodzaj_wprowadz() const override;
  void ustaw_rodzaj_wprowadz(int rodzaj) override;
  void przetworz_komunikaty() override;
  bool zamykanie() const override;

  // Tells the operator of an authorisation above the amount asked; true when there was one.
  bool nadwyzka(qint64 zadano, qint64 autoryzowano);

  std::unique_ptr<devices::Tterm_plat> term_plat;
  bool w_trakcie_ = false;
  // The terminal took more than asked: the operator closes the dialog, it never closes itself.
  bool nadwyzka_ = false;
  int rodzaj_wprowadz_ = 0;
  // Attempts this dialog keeps for approvals it counted but could not put on record.
  std::vector<int> zatwierdzone_;
};

// Created for one sale by the bill screen and freed after ShowModal.
extern Tplat_karta* plat_karta;
