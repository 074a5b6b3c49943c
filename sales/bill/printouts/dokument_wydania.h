#pragma once
// The options of a table's printout: an issue document (A4 or the narrow printer, or a
// confirmation on the fiscal printer, perhaps for a patient's basket) or a kitchen order
// (new, ticked or all lines, perhaps with an extra copy).

#include "platform/ui/TouchDialog.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class Tklawiat;

namespace platform::db {
class Transaction;
}

class Tdok_wyd : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  // Modal results of the kitchen buttons.
  static constexpr int Nowe = 1;
  static constexpr int Wybrane = 6;
  static constexpr int Wszystkie = 12;

  // transakcja: the bill screen's, for the patient's basket check (null: one of its own).
  explicit Tdok_wyd(platform::db::Transaction* transakcja = nullptr, QWidget* parent = nullptr);

  int jaki_wydruk = 0;  // 1: kitchen order, else issue document
  bool sa_nowe = false;
  bool sa_wybrane = false;
  int id_kuracjusza = -1;

  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* Edit1;
  Tklawiat* klawiat1;
  QCheckBox* PomSkladowe;
  QGroupBox* GroupBox1;
  QComboBox* drukarka;
  QLabel* Label29;
  QSpinBox* kopi;
  QCheckBox* podglad;
  QLabel* Label3;
  QComboBox* model;
  QRadioButton* DrukStand;
  QRadioButton* DrukFisk;
  QCheckBox* DrukKopia;
  QPushButton* drukuj;
  QPushButton* pokoj;
  QPushButton* drukuj_nowe;
  QPushButton* drukuj_wybrane;
  QPushButton* drukuj_wszystkie;
  QPushButton* Image2;

  void done(int r) override;

 public slots:
  void drukujClick();
  void pokojClick();
  void kuchniaClick(int wynik);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void pokaz_kuchnie();
  void pokaz_wydanie();
  void pokaz_skladowe();
  bool kuchnia() const { return jaki_wydruk == 1; }

  platform::db::Transaction* transakcja_;
};

// Whether the patient's basket may take more charges; an empty komunikat means it may.
void sprawdz_koszyk_kuracjusza(platform::db::Transaction& transakcja, int id, QString& komunikat);
