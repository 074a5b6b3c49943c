/*
 * Builds the surcharge dialog: a red amount beside its caption and two large buttons whose clicks
 * end the dialog with the card or the cash code. doplata_karta shows a fresh dialog for a given
 * shortfall and turns its result into a yes or no.
 */
#include "sales/payment/doplata_.h"

#include "common/helpers/funkcje.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TDoplata::TDoplata(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("TDoplata"));
  setStyleSheet(QStringLiteral("TDoplata { background: white; border: 2px solid gray; }"));
  QFont duzy(QStringLiteral("Arial"));
  duzy.setPixelSize(32);
  duzy.setBold(true);

  auto* caly = new QVBoxLayout(this);
  auto* gora = new QHBoxLayout;
  Label1 = new QLabel(QStringLiteral("Dopłata:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFont(duzy);
  Label2 = new QLabel(this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setFont(duzy);
  Label2->setStyleSheet(QStringLiteral("color: red;"));
  gora->addWidget(Label1);
  gora->addWidget(Label2, 1, Qt::AlignRight);
  caly->addLayout(gora);

  QFont przyciski(QStringLiteral("Arial"));
  przyciski.setPixelSize(24);
  przyciski.setBold(true);
  auto* dol = new QHBoxLayout;
  wyb_got = new QPushButton(QStringLiteral("KARTA"), this);
  wyb_got->setObjectName(QStringLiteral("wyb_got"));
  wyb_kar = new QPushButton(QStringLiteral("GOTÓWKA"), this);
  wyb_kar->setObjectName(QStringLiteral("wyb_kar"));
  for (QPushButton* b : {wyb_got, wyb_kar}) {
    b->setFont(przyciski);
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(220, 150);
    dol->addWidget(b);
  }
  caly->addLayout(dol);
  connect(wyb_got, &QPushButton::clicked, this, [this] { done(Karta); });
  connect(wyb_kar, &QPushButton::clicked, this, [this] { done(Gotowka); });
}

// The amount uses the settings' decimal separator, so a shortfall of 46.25 shows as 46,25 when
// that separator is a comma. Only the card button gives true, and since reject does nothing, one
// of the two buttons must be pressed.
bool TDoplata::doplata_karta(platform::Currency brak) {
  TDoplata d;
  d.Label2->setText(brak.toString(2, formaty().DecimalSeparator));
  return d.exec() == Karta;
}
