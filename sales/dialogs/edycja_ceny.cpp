/*
 * A touch keypad edits a single amount in Edit1 with at most two decimals. Its keys go through the
 * pola helpers, so a refused character is explained to the operator. Only the tick button can
 * confirm, and only an amount of at least 0.01, unless the caller set pozwalaj_zero for this
 * showing; done clears that flag on every close.
 */
#include "sales/dialogs/edycja_ceny.h"

#include "common/helpers/funkcje.h"
#include "sales/dialogs/klawiatura_numeryczna.h"
#include "sales/dialogs/pola_liczbowe.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

Tedycja_ceny* edycja_ceny = nullptr;

Tedycja_ceny::Tedycja_ceny(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("Tedycja_ceny"));
  setFixedSize(420, 560);
  auto* l = new QVBoxLayout(this);
  towar = new QLabel(this);
  towar->setObjectName(QStringLiteral("towar"));
  towar->setWordWrap(true);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setValidator(new pola::ZnakiValidator(QStringLiteral("0123456789"), true, Edit1, 2));
  Edit1->installEventFilter(this);
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(22);
  Edit1->setFont(f);
  auto* siatka = new QGridLayout;
  // The extra key types the locale's decimal separator, which the validator also accepts.
  const pola::KlawiszeNumeryczne k = pola::zbuduj_klawisze(this, siatka, QString(formaty().DecimalSeparator));
  for (QPushButton* b : k.cyfry)
    connect(b, &QPushButton::clicked, this, [this, b] { pola::dopisz(Edit1, QString::number(b->property("Tag").toInt())); });
  connect(k.dodatkowy, &QPushButton::clicked, this, [this] { pola::dopisz(Edit1, QString(formaty().DecimalSeparator)); });
  connect(k.usun, &QPushButton::clicked, this, [this] { pola::usun_ostatni(Edit1); });
  Image1 = new QPushButton(QStringLiteral("C"), this);
  Image1->setObjectName(QStringLiteral("Image1"));
  karnet_rozlicz = new QPushButton(QStringLiteral("✔"), this);
  karnet_rozlicz->setObjectName(QStringLiteral("karnet_rozlicz"));
  Image2 = new QPushButton(QStringLiteral("Anuluj"), this);
  Image2->setObjectName(QStringLiteral("Image2"));
  auto* dol = new QHBoxLayout;
  for (QPushButton* b : {Image1, Image2, karnet_rozlicz}) {
    // The buttons take no focus, so Edit1 keeps its caret and its highlighted text while they are
    // touched.
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(100, 50);
    dol->addWidget(b);
  }
  l->addWidget(towar);
  l->addWidget(Edit1);
  l->addLayout(siatka);
  l->addLayout(dol);
  connect(Image1, &QPushButton::clicked, Edit1, &QLineEdit::clear);
  connect(karnet_rozlicz, &QPushButton::clicked, this, &Tedycja_ceny::karnet_rozliczClick);
  connect(Image2, &QPushButton::clicked, this, [this] { done(Cancelled); });
}

void Tedycja_ceny::showEvent(QShowEvent* event) {
  TouchDialog::showEvent(event);
  Edit1->setFocus();
  // The amount offered comes up highlighted on every display: a key replaces it.
  Edit1->selectAll();
}

bool Tedycja_ceny::eventFilter(QObject* watched, QEvent* event) {
  // Enter must not accept the amount: only the tick does.
  if (watched == Edit1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Returning true stops the key here, so neither the field nor the dialog acts on it.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return TouchDialog::eventFilter(watched, event);
}

void Tedycja_ceny::karnet_rozliczClick() {
  double v = 0;
  // Text that does not parse counts as 0, so an empty field is refused just like zero.
  if (!pola::czytaj_liczbe(Edit1->text(), v)) v = 0;
  if (pozwalaj_zero || v >= 0.01) {
    done(Confirmed);
    return;
  }
  // A refused amount shows no message: the keypad stays open with the caret at the end of the
  // text.
  Edit1->setFocus();
  Edit1->setCursorPosition(Edit1->text().size());
}

void Tedycja_ceny::done(int r) {
  pozwalaj_zero = false;
  TouchDialog::done(r);
}
