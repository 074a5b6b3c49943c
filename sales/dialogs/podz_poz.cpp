/*
 * A dialog picks a whole count for splitting a basket line, stepped with plus and minus between 1
 * and max_ilosc. The caller sets towar_ile, max_ilosc and podziel_ile before showing, since
 * showEvent only displays them. Podziel and Wydziel both pass the same check and close with
 * Confirmed or Wydzielenie.
 */
#include "sales/dialogs/podz_poz.h"

#include "common/helpers/pytanie_.h"
#include "sales/dialogs/pola_liczbowe.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <cmath>

Tpodz_poz::Tpodz_poz(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("Tpodz_poz"));
  setFixedSize(560, 360);
  auto* l = new QGridLayout(this);
  QFont duza(QStringLiteral("Arial"));
  duza.setBold(true);
  duza.setPointSize(22);
  towar = new QLabel(this);
  towar->setObjectName(QStringLiteral("towar"));
  towar->setWordWrap(true);
  ile = new QLabel(this);
  ile->setObjectName(QStringLiteral("ile"));
  dzielenie = new QLabel(this);
  dzielenie->setObjectName(QStringLiteral("dzielenie"));
  dzielenie->setFont(duza);
  dzielenie->setAlignment(Qt::AlignCenter);
  auto przycisk = [this](const char* nazwa, const QString& napis) {
    auto* b = new QPushButton(napis, this);
    b->setObjectName(QString::fromLatin1(nazwa));
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(100, 50);
    return b;
  };
  minus = przycisk("minus", QStringLiteral("−"));
  plus = przycisk("plus", QStringLiteral("+"));
  podziel = przycisk("podziel", QStringLiteral("Podziel"));
  wydziel = przycisk("wydziel", QStringLiteral("Wydziel"));
  Image1 = przycisk("Image1", QStringLiteral("Anuluj"));
  l->addWidget(towar, 0, 0, 1, 3);
  l->addWidget(new QLabel(QStringLiteral("Ilość:"), this), 1, 0);
  l->addWidget(ile, 1, 1, 1, 2);
  l->addWidget(minus, 2, 0);
  l->addWidget(dzielenie, 2, 1);
  l->addWidget(plus, 2, 2);
  l->addWidget(Image1, 3, 0);
  l->addWidget(wydziel, 3, 1);
  l->addWidget(podziel, 3, 2);
  connect(plus, &QPushButton::clicked, this, &Tpodz_poz::plusClick);
  connect(minus, &QPushButton::clicked, this, &Tpodz_poz::minusClick);
  connect(podziel, &QPushButton::clicked, this, &Tpodz_poz::podzielClick);
  connect(wydziel, &QPushButton::clicked, this, &Tpodz_poz::wydzielClick);
  connect(Image1, &QPushButton::clicked, this, [this] { done(Cancelled); });
}

void Tpodz_poz::showEvent(QShowEvent* event) {
  TouchDialog::showEvent(event);
  // The quantity shows with at most four decimals and no trailing zeros, e.g. 2.5 shows as 2,5
  // with a comma separator.
  ile->setText(pola::format_do_4_miejsc(static_cast<double>(towar_ile)));
  dzielenie->setText(QString::number(podziel_ile));
}

void Tpodz_poz::plusClick() {
  // Plus stops at max_ilosc; the label is rewritten even when the count did not move.
  if (podziel_ile < max_ilosc) ++podziel_ile;
  dzielenie->setText(QString::number(podziel_ile));
}

void Tpodz_poz::minusClick() {
  // Minus never goes below 1.
  if (podziel_ile > 1) --podziel_ile;
  dzielenie->setText(QString::number(podziel_ile));
}

bool Tpodz_poz::sprawdz() {
  // podziel_ile is an int, so this refuses a count of 0 or less.
  if (podziel_ile < 0.0001) {
    zadaj_pytanie(false, QStringLiteral("Ilość musi być większa od 0!"), 22, true);
    return false;
  }
  // A count above the line's quantity is refused: with 2.5 on the line, 3 is refused and 2 passes.
  if (podziel_ile > towar_ile) {
    const auto cale = static_cast<long long>(std::trunc(towar_ile));
    zadaj_pytanie(false, QStringLiteral("Ilość musi być mniejsza od %1!").arg(cale), 22, true);
    return false;
  }
  return true;
}

void Tpodz_poz::podzielClick() {
  if (sprawdz()) done(Confirmed);
}

// Splitting off returns its own result code, so the caller tells the two actions apart by the exec
// result.
void Tpodz_poz::wydzielClick() {
  if (sprawdz()) done(Wydzielenie);
}
