/*
 * A touch keypad edits a tax id in Edit1, built from the shared digit keys with '-' as the extra
 * key. Keys append, or replace the highlighted text, up to 15 characters. Zapisz accepts an empty
 * field or one that sprawdz_nip passes; otherwise it shows the red nipNiep label, which any change
 * to the text hides again.
 */
#include "sales/dialogs/nip_ed.h"

#include "common/helpers/funkcje.h"
#include "common/helpers/funkcje_szyfry.h"
#include "sales/dialogs/klawiatura_numeryczna.h"
#include "sales/dialogs/pola_liczbowe.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

Tnip_ed* nip_ed = nullptr;

namespace {

constexpr int kMaksDlugosc = 15;

}  // namespace

// The check itself belongs to sprawdz_nip; accepting an empty field is decided in zapiszClick.
bool Tnip_ed::nip_poprawny(const QString& nip) { return sprawdz_nip(nip); }

Tnip_ed::Tnip_ed(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("Tnip_ed"));
  setFixedSize(420, 580);
  auto* l = new QVBoxLayout(this);
  Edit1 = new QLineEdit(QStringLiteral("000-000-00-00"), this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  // Keys typed on a keyboard stop at 15 characters through maxLength; keypad keys stop there
  // through dopisz_znak.
  Edit1->setMaxLength(kMaksDlugosc);
  Edit1->setValidator(new pola::ZnakiValidator(QStringLiteral("0123456789-"), false, Edit1));
  Edit1->installEventFilter(this);
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(22);
  Edit1->setFont(f);
  nipNiep = new QLabel(QStringLiteral("NIP niepoprawny"), this);
  nipNiep->setObjectName(QStringLiteral("nipNiep"));
  nipNiep->setStyleSheet(QStringLiteral("color:red;font-weight:bold;"));
  nipNiep->hide();
  // Any edit hides the invalid-id label, so the label only ever describes the text that was
  // checked.
  connect(Edit1, &QLineEdit::textChanged, nipNiep, &QLabel::hide);

  auto* siatka = new QGridLayout;
  const pola::KlawiszeNumeryczne k = pola::zbuduj_klawisze(this, siatka, QStringLiteral("-"));
  for (QPushButton* b : k.cyfry)
    connect(b, &QPushButton::clicked, this, [this, b] { dopisz_znak(QString::number(b->property("Tag").toInt())); });
  connect(k.dodatkowy, &QPushButton::clicked, this, [this] { dopisz_znak(QStringLiteral("-")); });
  connect(k.usun, &QPushButton::clicked, this, [this] { pola::usun_ostatni(Edit1); });
  Image1 = new QPushButton(QStringLiteral("C"), this);
  Image1->setObjectName(QStringLiteral("Image1"));
  zapisz = new QPushButton(QStringLiteral("Zapisz"), this);
  zapisz->setObjectName(QStringLiteral("zapisz"));
  anuluj = new QPushButton(QStringLiteral("Anuluj"), this);
  anuluj->setObjectName(QStringLiteral("anuluj"));
  auto* dol = new QHBoxLayout;
  for (QPushButton* b : {Image1, anuluj, zapisz}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(100, 50);
    dol->addWidget(b);
  }
  l->addWidget(Edit1);
  l->addWidget(nipNiep);
  l->addLayout(siatka);
  l->addLayout(dol);
  connect(Image1, &QPushButton::clicked, Edit1, &QLineEdit::clear);
  connect(zapisz, &QPushButton::clicked, this, &Tnip_ed::zapiszClick);
  connect(anuluj, &QPushButton::clicked, this, [this] { done(Cancelled); });
}

// With 15 characters and nothing highlighted, a key is dropped without a message.
void Tnip_ed::dopisz_znak(const QString& znak) {
  // A highlighted number is replaced, whatever its length.
  if (Edit1->hasSelectedText() || Edit1->text().size() < kMaksDlugosc) pola::dopisz(Edit1, znak);
}

void Tnip_ed::showEvent(QShowEvent* event) {
  TouchDialog::showEvent(event);
  // A label left from an earlier refusal does not carry over to a new showing.
  nipNiep->hide();
  Edit1->setFocus();
}

bool Tnip_ed::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Enter is swallowed, so only Zapisz can confirm.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return TouchDialog::eventFilter(watched, event);
}

void Tnip_ed::zapiszClick() {
  // An empty field means no tax id and is confirmed without a check.
  if (Edit1->text().isEmpty() || nip_poprawny(Edit1->text())) {
    done(Confirmed);
    return;
  }
  nipNiep->show();
  Edit1->setFocus();
  Edit1->setCursorPosition(Edit1->text().size());
}

void Tnip_ed::done(int r) {
  pozwalaj_zero = false;
  TouchDialog::done(r);
}
