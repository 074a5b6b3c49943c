/*
 * Asks for a goods-issue description typed on the on-screen keyboard and, when the company's
 * printer-type setting equals 3, whether to print a confirmation on the fiscal printer. That
 * choice is read per company each time the dialog is shown and written back in done, which both
 * buttons reach, so it is saved on cancel as well as on confirm.
 */
#include "sales/dialogs/wz_.h"

#include "common/dialogs/klawiatura.h"
#include "common/helpers/funkcje.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
}

Twz_::Twz_(int id_firmy, QWidget* parent) : TouchDialog(parent), id_firmy_(id_firmy) {
  setObjectName(QStringLiteral("Twz_"));
  setFixedSize(900, 560);
  auto* l = new QGridLayout(this);
  Label1 = new QLabel(QStringLiteral("Wystaw WZ:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont f(QStringLiteral("Arial"));
  f.setBold(true);
  f.setPointSize(18);
  Label1->setFont(f);
  Label2 = new QLabel(QStringLiteral("Opis:"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setMaxLength(130);
  potw = new QCheckBox(QStringLiteral("drukuj potwierdzenie na drukarce fiskalnej"), this);
  potw->setObjectName(QStringLiteral("potw"));
  klawiat1 = new Tklawiat(this);
  klawiat1->setObjectName(QStringLiteral("klawiat1"));
  bitbtn1 = new QPushButton(QStringLiteral("✔"), this);
  bitbtn1->setObjectName(QStringLiteral("bitbtn1"));
  Image1 = new QPushButton(QStringLiteral("Anuluj"), this);
  Image1->setObjectName(QStringLiteral("Image1"));
  for (QPushButton* b : {bitbtn1, Image1}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(100, 50);
  }
  l->addWidget(Label1, 0, 0, 1, 3);
  l->addWidget(Label2, 1, 0);
  l->addWidget(Edit1, 1, 1, 1, 2);
  l->addWidget(potw, 2, 1, 1, 2);
  l->addWidget(klawiat1, 3, 0, 1, 3);
  l->addWidget(Image1, 4, 1);
  l->addWidget(bitbtn1, 4, 2);
  connect(bitbtn1, &QPushButton::clicked, this, [this] { done(Confirmed); });
  connect(Image1, &QPushButton::clicked, this, [this] { done(Cancelled); });
}

void Twz_::showEvent(QShowEvent* event) {
  // Recorded so done saves the choice only when the box was shown; a missing printer-type setting
  // reads as 1, which keeps the box hidden.
  potw_pokazane_ =
      odczytaj_rej_integer(kKlucz, QStringLiteral("DrukarkaFiskalna"), QStringLiteral("RodzajDrukarki_%1").arg(id_firmy_), 1) == 3;
  potw->setVisible(potw_pokazane_);
  if (potw_pokazane_)
    potw->setChecked(odczytaj_rej_bool(kKlucz, QStringLiteral("DrukarkaFiskalna"),
                                       QStringLiteral("DrukujPotwierdzenieWZ_%1").arg(id_firmy_), false));
  Edit1->setFocus();
  TouchDialog::showEvent(event);
}

void Twz_::done(int r) {
  // With the box hidden the stored choice is left unchanged rather than overwritten with an unseen
  // state.
  if (potw_pokazane_)
    zapisz_rej_bool(kKlucz, QStringLiteral("DrukarkaFiskalna"), QStringLiteral("DrukujPotwierdzenieWZ_%1").arg(id_firmy_),
                    potw->isChecked());
  TouchDialog::done(r);
}
