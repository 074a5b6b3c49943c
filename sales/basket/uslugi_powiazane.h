#pragma once
// The related goods of a service: the editor that switches single rows off and on
// (Tus_powiazane), and the cell texts its grid shares with the optional-items chooser.

#include "common/helpers/typy.h"
#include "platform/db/Query.h"
#include "platform/ui/TouchDialog.h"

#include <QStyledItemDelegate>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace platform::db {
class Transaction;
}

// Grid cells written in the small HTML of the touch grids; "idx:n" pictures come from the list.
class TKomorkaHtml : public QStyledItemDelegate {
 public:
  TKomorkaHtml(QList<QPixmap> obrazki, QObject* parent);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QList<QPixmap> obrazki_;
};

// "clRed" when the stock does not cover one more unit of the service, else kolor.
QString kolor_stanu(long double stan, long double ilosc, const QString& kolor);
// The goods, quantity and unit cells of a related row (stock STAN, per-unit quantity ILOSC).
QString tekst_towaru(const QString& nazwa, const QString& magazyn, long double stan, long double ilosc);
QString tekst_ilosci(long double stan, long double ilosc);
QString tekst_jm(const QString& jm, long double stan, long double ilosc);

class Tus_powiazane : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  explicit Tus_powiazane(QWidget* parent = nullptr);

  int uslugi_powiazane_id = 0;
  // A row was switched since the form was created.
  bool byly_zmiany = false;
  // The product list's transaction the switch commits in; null: one of the form's own.
  platform::db::Transaction* tran1 = nullptr;
  // Asks who is switching (the login window by default).
  std::function<void(int miejsce, R_oper& op)> logowanie;

  QLabel* nazwa;
  QLabel* suma;
  QTableWidget* f;
  QPushButton* Image2;
  std::unique_ptr<platform::db::Query> IBUslugiPowiazane;

 public slots:
  void FormShow();
  void fClickCell(int wiersz, int kolumna);
  void Image2Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void wypelnij();
};

extern Tus_powiazane* us_powiazane;

// Lets the product list open the long-lived editor for its current service.
void zainstaluj_edytor_powiazanych_listy();
