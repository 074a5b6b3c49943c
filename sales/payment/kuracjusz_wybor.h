#pragma once
// The patient chooser: the patients a sale may be charged to, staying in a room
// ("ZAMELDOWANI") or walk-in ("DOCHODZĄCY"), searched by surname or room, taken by touch or
// by the patient's key card. Created for one use, shown modally and freed.

#include "platform/ui/TouchDialog.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QPixmap>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class CzytnikOkna;
namespace platform::db {
class Transaction;
}
namespace platform::io {
class SerialFrameReader;
}

// One listed patient.
struct TKuracjuszListy {
  int id = 0;
  QDate od;
  QDate wyjazd;
  QString nazwisko_imie;
  QString pokoj;
  QString klucz_rfid;
  int ocena = 0;
  QString obiekt;
};

// The list's statement for a mode and an order; its text is fixed, no input goes into it.
QString sql_kuracjuszy(bool dochodzacy, bool po_nazwisku);
// The picture slot of a rating: 65 + rating for 1 to 6, else 68.
int obrazek_oceny(int ocena);
// Slot n of the chooser's image list (the rating pictures are 66 to 71).
QPixmap obrazek_kuracjusza(int n);

class TKuracjuszeModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;
  void ustaw(std::vector<TKuracjuszListy> wiersze);
  const std::vector<TKuracjuszListy>& wiersze() const { return wiersze_; }

  // The first row whose room (po_pokoju, exactly) or name (in any case) starts with the
  // text; -1 when none.
  int znajdz(const QString& poczatek, bool po_pokoju) const;
  // The row whose key card is exactly the code; -1 when none.
  int znajdz_karte(const QString& kod) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<TKuracjuszListy> wiersze_;
};

class Twybor_kuracjusza : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  explicit Twybor_kuracjusza(QWidget* parent = nullptr);
  ~Twybor_kuracjusza() override;

  QLabel* Label1;
  QLineEdit* Edit1;
  QTableView* DBAdvGrid1;
  QPushButton* Panel1;  // ZAMELDOWANI
  QPushButton* Panel2;  // DOCHODZĄCY
  QPushButton* nz;      // NAZWISKO
  QPushButton* pk;      // POKÓJ
  QPushButton* bitbtn1;
  QPushButton* Image1;
  platform::io::SerialFrameReader* SerialPortNG1;
  TKuracjuszeModel* model;

  // The patient of the grid's current row; -1 when the list is empty.
  int IbKuracjuszID() const;
  bool dochodzacy() const { return dochodzacy_; }
  bool po_nazwisku() const { return po_nazwisku_; }

 public slots:
  void FormShow();
  void odswiez_kuracjuszy();
  void Edit1Change();
  void Panel1Click();
  void Panel2Click();
  void nzClick();
  void pkClick();
  void bitbtn1Click();
  void Image1Click() { done(Cancelled); }
  void SerialPortNG1RxClusterEvent(const QByteArray& ramka);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* obiekt, QEvent* zdarzenie) override;

 private:
  void pokoloruj();
  // Sets a choice of the panels; the list is read again only when it changed.
  void przelacz(bool& opcja, bool wartosc);
  void ustaw_wiersz(int wiersz);
  // Card frames read while its message shows are dropped.
  CzytnikOkna* czytnik_;

  std::unique_ptr<platform::db::Transaction> IBTr1;
  bool dochodzacy_ = false;
  bool po_nazwisku_ = true;
};

// Makes the room charge choose and identify patients through these windows.
void zainstaluj_wybor_kuracjusza();
