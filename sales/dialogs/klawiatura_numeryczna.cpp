/*
 * Builds the ten digit keys, the delete key and the extra key into a 4 × 3 grid and returns them
 * unconnected, so each dialog wires its own actions.
 */
#include "sales/dialogs/klawiatura_numeryczna.h"

#include <QGridLayout>
#include <QPushButton>

namespace pola {

KlawiszeNumeryczne zbuduj_klawisze(QWidget* rodzic, QGridLayout* uklad, const QString& napis_dodatkowego) {
  KlawiszeNumeryczne k;
  auto przycisk = [&](int numer, const QString& napis) {
    auto* b = new QPushButton(napis, rodzic);
    b->setObjectName(QStringLiteral("JvTransparentButton%1").arg(numer));
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(80, 60);
    QFont f(QStringLiteral("Arial"));
    f.setBold(true);
    f.setPointSize(20);
    b->setFont(f);
    return b;
  };
  for (int cyfra = 1; cyfra <= 9; ++cyfra) {
    QPushButton* b = przycisk(cyfra + 1, QString::number(cyfra));
    b->setProperty("Tag", cyfra);
    k.cyfry[cyfra] = b;
    // The rows run 7-8-9 over 4-5-6 over 1-2-3: digit 5 lands at row (9-5)/3 = 1, column (5-1)%3 =
    // 1.
    uklad->addWidget(b, (9 - cyfra) / 3, (cyfra - 1) % 3);
  }
  k.cyfry[0] = przycisk(11, QStringLiteral("0"));
  k.cyfry[0]->setProperty("Tag", 0);
  k.usun = przycisk(12, QStringLiteral("←"));
  k.dodatkowy = przycisk(13, napis_dodatkowego);
  // The bottom row holds the extra key, 0 and delete.
  uklad->addWidget(k.dodatkowy, 3, 0);
  uklad->addWidget(k.cyfry[0], 3, 1);
  uklad->addWidget(k.usun, 3, 2);
  return k;
}

}  // namespace pola
