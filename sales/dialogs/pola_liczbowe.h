#pragma once
// What the small touch dialogs share: fields that take only some characters, numbers
// written with the program's decimal separator, and the highlight of the field in use.

#include <QColor>
#include <QString>
#include <QValidator>

class QLineEdit;
class QWidget;

namespace pola {

// Accepts a text made only of the allowed characters (typed or pasted alike); the
// program's decimal separator is added when asked for, with at most `miejsc` decimals
// after it (any number when negative), as the column the number goes to holds; such a
// number also keeps within kCyfrCalosci whole digits, and a digit typed beyond either
// bound is told to the operator (after the key), not dropped silently.
class ZnakiValidator : public QValidator {
 public:
  ZnakiValidator(const QString& dozwolone, bool z_separatorem, QObject* parent, int miejsc = -1);
  State validate(QString& input, int& pos) const override;
  // A number bound for a column (decimals limited), held to kCyfrCalosci whole digits.
  bool liczba() const { return miejsc_ >= 0; }
  // Why a digit that made `tekst` cannot be taken, as the operator is told it; empty when
  // the text is taken or refused for a character the field never takes.
  QString odmowa(const QString& tekst) const;

 private:
  QString dozwolone_;
  int miejsc_;
};

// True when the text has one decimal separator at most and no more than `miejsc` digits after it.
bool miesci_miejsca(const QString& tekst, int miejsc);

// Counts and prices go to numeric(18,2) columns through the money type, which holds 14 whole
// digits: a number with more digits before the separator is refused with kZaDuzaLiczba.
constexpr int kCyfrCalosci = 14;
bool miesci_zakres(const QString& tekst);
extern const char* const kZaDuzaLiczba;
// Tells the operator that a number was refused as too large.
void odmow_za_duzej();
// Tells the operator why a digit was not taken.
void odmow(const QString& powod);

// A number written with the program's decimal separator (and nothing else around it), with
// at most kCyfrCalosci whole digits.
bool czytaj_liczbe(const QString& tekst, double& wynik);
// The number with at most four decimals and no trailing zeros ("0.####").
QString format_do_4_miejsc(double liczba);
// A key of a keypad: appends to the field, or replaces its highlighted text as typing over
// it does, and leaves the caret at the end; a text its validator refuses is not taken, and
// a refused digit is told.
void dopisz(QLineEdit* pole, const QString& tekst);
// Removes the field's last character and leaves the caret at its end.
void usun_ostatni(QLineEdit* pole);

// Paints the field yellow while it has the focus and `opuszczone` when left; a touch
// selects the whole text when `zaznaczaj` is set.
void podswietlaj(QWidget* pole, const QColor& opuszczone, bool zaznaczaj);

}  // namespace pola
