#pragma once
// The bill screen: the basket of one table of this sales point in a grid, its ticks,
// sub-bills and courses, the totals "DO ZAPŁATY" of the selection and of the whole bill,
// the tax id, and the barcode input that adds items to the table. The screen works in a
// transaction of its own; closing it rolls back whatever was not committed.

#include "sales/basket/rachunek_szegolowy_dane.h"
#include "sales/payment/rachunek_zapis.h"

#include "platform/ui/Seam.h"

#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QTableView;
class QToolButton;
class TRachunekModel;
namespace platform::ui {
class HtmlHeaderView;
}

// The bill's moves pick the table on a tables screen of their own, which refuses no table
// for its bill being open: the table, or 0 when none was picked. The tables screen's unit
// installs it.
class IWyborStolikaPrzeniesienia {
 public:
  virtual ~IWyborStolikaPrzeniesienia() = default;
  virtual int wybierz_stolik(QWidget* rodzic) = 0;
};
using WyborStolikaPrzeniesieniaSeam = platform::ui::Seam<IWyborStolikaPrzeniesienia>;

class Trachunek_szcz : public QDialog {
  Q_OBJECT

 public:
  explicit Trachunek_szcz(QWidget* parent = nullptr);
  ~Trachunek_szcz() override;

  // The basket, its transaction ibtran, the grid's dataset IBlista and the ticks.
  TRachunek_dane dane;

  // Whether receipts may be issued from this opening: without it the payment and issue
  // buttons (gotowka, karnet, karta, pokoj, wz, dw) stay hidden whatever else would show them.
  void ustaw_platnosci(bool widoczne);
  bool platnosci() const { return platnosci_; }

  double suma_rachunku(bool wszystkie) const { return dane.suma_rachunku(wszystkie); }
  void filtr_zaznaczonych(const QString& prefiks, bool tylko_zaznaczone, QString& wynik) const {
    dane.filtr_zaznaczonych(prefiks, tylko_zaznaczone, wynik);
  }
  bool sprawdz_pozycje_zerowe() const { return dane.sprawdz_pozycje_zerowe(); }
  void przelicz_zaznaczenia();
  void ustaw_rabatuj();
  void ustaw_przyciski(bool wlacz);
  void wyczysc_nip_pustego();
  // Label2, Label6 and Label6's visibility from the totals.
  void odswiez_sumy();
  // Reads the basket again keeping the current line, and shows it.
  void odswiez_liste();

  // The eleven buttons that actions disable while they run.
  QList<QToolButton*> przyciski_akcji() const;

  QLabel* Label4;
  QTableView* rachunek_wykaz;
  TRachunekModel* model;
  platform::ui::HtmlHeaderView* naglowek;
  QFrame* Panel1;
  QLabel* Label3;
  QLabel* Label2;
  QLabel* Label6;
  QLabel* Label1;
  QLabel* DBText1;
  QLabel* nipLabel;
  QToolButton* nip;
  QToolButton* edytuj_pozycje;
  QToolButton* usun_pozycje;
  QToolButton* rabatuj;
  QToolButton* rs;
  QToolButton* przenies;
  QToolButton* gotowka;
  QToolButton* karta;
  QToolButton* karnet;
  QToolButton* wz;
  QToolButton* basen;
  QToolButton* pokoj;
  QToolButton* dw;
  QToolButton* zm_kucnia;
  QToolButton* Image1;
  QLineEdit* Edit1;

 public slots:
  void FormCreate();
  void FormShow();
  void FormClose();
  void IBlistaAfterOpen();
  void IBlistaAfterScroll();
  void nipClick();
  void Image1Click();
  void Edit1Enter();
  // True when the key was Enter and has been dealt with.
  bool Edit1KeyDown(int klawisz);

  void rachunek_wykazClickCell(int wiersz, int kolumna);
  void rachunek_wykazDblClickCell(int wiersz, int kolumna);
  void rachunek_wykazRightClickCell(int wiersz, int kolumna);
  void edytuj_pozycjeClick();
  void usun_pozycjeClick();
  void rabatujClick();
  void rsClick();
  void przeniesClick();
  void basenClick();
  void wzClick();
  void dwClick();
  void zm_kucniaClick();
  // The serve ticket of the current line's course on each of its kitchen printers.
  void wydaj_kolejnosc();
  void gotowkaClick();
  void kartaClick();
  void karnetClick();
  void pokojClick();

  // Line editing (rachunek_edycja_pozycji_ekran.cpp): the quantity, price and note editor,
  // focused on the note when asked; splitting the current line.
  void zmien_pozycje(bool fokus_na_opis);
  void rozdziel_pozycje(bool odlacz, int ile);

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int r) override;
  bool eventFilter(QObject* obiekt, QEvent* zdarzenie) override;

 private:
  // The totals' fonts for the room their labels have.
  void dopasuj_sumy();
  void platnosc(QToolButton* przycisk, TWynik_zapisu (*zaplac)(TRachunek_dane&, int, const QString&, const QString&,
                                                                 class IPlatnosci_otoczenie&));
  void zbuduj();
  // Whether the lines may leave the table without their receipt: not while the card
  // terminal holds money taken for them, unless the operator releases it (refunded).
  bool karta_puszcza(const std::vector<int>& idy);
  // The view's current row follows the dataset's.
  void pokaz_biezaca();

  bool platnosci_ = true;
  bool synchronizacja_ = false;
  bool zamkniety_ = true;
};

// Created at start-up.
extern Trachunek_szcz* rachunek_szcz;
// The table whose basket the screen shows.
extern int biezacy_stolik;
// Series of the last saved receipt.
extern QString seria_paragonu;

// Shows the bill screen modally for the table of this sales point (the caller holds the
// table's basket lock "PXDsp_" + bar): title in Label4, the payment buttons allowed or not,
// biezacy_stolik set. Uses rachunek_szcz, or a screen made for this showing when there is
// none. Returns the modal result.
int pokaz_rachunek(const QString& tytul, int stolik, bool platnosci = true);

// The whole opening of a basket: takes the lock "PXDsp_" + bar of the table for the
// logged-in operator without waiting; refused, tells the lock's message for `odmowa`
// ("Sprzedaż na paragon", "Sprzedaż na stolik") and returns false; taken, shows the screen
// as pokaz_rachunek does and releases the lock after it closes.
bool otworz_rachunek(const QString& tytul, int stolik, const QString& odmowa, bool platnosci = true);

// Lets the product list show the bill of a basket whose lock it already holds.
void zainstaluj_rachunek_listy();
