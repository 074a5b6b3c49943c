#pragma once
// The chooser of one choice group (or the optional extras "O") of a service's related goods,
// shown while a service line is being added; and the start-up call that makes the data
// module choose through it.

#include "platform/db/Query.h"
#include "platform/ui/TouchDialog.h"

#include <QList>
#include <memory>

class QLabel;
class QPushButton;
class QTableWidget;

class Tus_pow_opcj : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  explicit Tus_pow_opcj(QWidget* parent = nullptr);

  int id_uslugi = 0;
  QString grupa;
  // The chosen USLUGI_POWIAZANE ids, in grid order.
  QList<int> lista_id;

  QLabel* nazwa;
  QTableWidget* lista;
  QLabel* ImageOpcja;
  QLabel* ImageGrupa;
  QPushButton* Image2;
  std::unique_ptr<platform::db::Query> IBUslugiPowiazane;

  // The row (1 = first data row) is chosen.
  bool wybrany(int wiersz) const;
  // Escape or the window's close: a group to choose from is not left without a choice.
  void reject() override;

 public slots:
  void FormShow();
  void listaClickCell(int wiersz, int kolumna);
  void Image2Click();
  void IBUslugiPowiazaneBeforeOpen();
  void IBUslugiPowiazaneAfterOpen();

 protected:
  void showEvent(QShowEvent* event) override;
};

extern Tus_pow_opcj* us_pow_opcj;

// Installs the data module's choice of related goods for new basket lines, and the chooser
// above for the groups it offers.
void zainstaluj_wybor_powiazanych();
