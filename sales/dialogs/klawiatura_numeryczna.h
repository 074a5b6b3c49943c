#pragma once
// The digit keypad of the price and tax-id dialogs: JvTransparentButton2 ... 10 carry the
// digits 1 to 9 in their "Tag" property, JvTransparentButton11 the digit 0,
// JvTransparentButton12 deletes the last character and JvTransparentButton13 types the
// dialog's extra character.

#include <QString>

class QGridLayout;
class QPushButton;
class QWidget;

namespace pola {

struct KlawiszeNumeryczne {
  QPushButton* cyfry[10] = {};  // index = the digit
  QPushButton* usun = nullptr;
  QPushButton* dodatkowy = nullptr;
};

// Builds the keys into `uklad` (4 rows × 3 columns) on `rodzic`.
KlawiszeNumeryczne zbuduj_klawisze(QWidget* rodzic, QGridLayout* uklad, const QString& napis_dodatkowego);

}  // namespace pola
