/*
 * Number fields of the sales dialogs are guarded here. ZnakiValidator refuses text with a foreign
 * character, too many decimals or too many integer digits. The reason is shown whether the digit
 * came from the keyboard (through StraznikOdmowy) or from a keypad button (through dopisz).
 * czytaj_liczbe and miesci_miejsca let a dialog recheck the final text on confirmation, and
 * podswietlaj colours a field by its focus.
 */
#include "sales/dialogs/pola_liczbowe.h"

#include "common/helpers/funkcje.h"
#include "common/helpers/pytanie_.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QTimer>
#include <QWidget>
#include <cmath>

namespace pola {

namespace {

// The field's text once `tekst` is typed at its caret, over its highlighted text.
QString po_wpisaniu(const QLineEdit* pole, const QString& tekst) {
  QString nowy = pole->text();
  if (pole->hasSelectedText()) return nowy.replace(pole->selectionStart(), pole->selectedText().size(), tekst);
  return nowy.insert(pole->cursorPosition(), tekst);
}

// Tells the operator why a digit typed into a number field did not appear: the validator
// itself only refuses, and is asked also when nothing was typed.
class StraznikOdmowy : public QObject {
 public:
  StraznikOdmowy(QLineEdit* pole, const ZnakiValidator* walidator) : QObject(pole), pole_(pole), walidator_(walidator) {
    pole->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress || pole_->validator() != walidator_) return false;
    const QString znak = static_cast<QKeyEvent*>(e)->text();
    // Only a single typed digit is explained; other refused characters are refused silently.
    if (znak.size() != 1 || !znak[0].isDigit()) return false;
    const QString powod = walidator_->odmowa(po_wpisaniu(pole_, znak));
    // w_drodze_ keeps a burst of keys from queuing more than one message before the first one is
    // shown.
    if (!powod.isEmpty() && !w_drodze_) {
      // After the key's own handling, never from inside it.
      w_drodze_ = true;
      QTimer::singleShot(0, this, [this, powod] {
        w_drodze_ = false;
        odmow(powod);
      });
    }
    // The key always goes on, so the validator still decides whether it appears.
    return false;
  }

 private:
  QLineEdit* pole_;
  const ZnakiValidator* walidator_;
  bool w_drodze_ = false;
};

}  // namespace

ZnakiValidator::ZnakiValidator(const QString& dozwolone, bool z_separatorem, QObject* parent, int miejsc)
    : QValidator(parent), dozwolone_(dozwolone), miejsc_(miejsc) {
  if (z_separatorem) dozwolone_ += formaty().DecimalSeparator;
  // A negative miejsc turns off the decimal and size rules, and with them the explanations.
  if (auto* pole = qobject_cast<QLineEdit*>(parent); pole && miejsc_ >= 0) new StraznikOdmowy(pole, this);
}

QString ZnakiValidator::odmowa(const QString& tekst) const {
  if (miejsc_ < 0) return {};
  for (QChar c : tekst)
    if (!dozwolone_.contains(c)) return {};
  if (!miesci_zakres(tekst)) return QString::fromUtf8(kZaDuzaLiczba);
  const QChar sep = formaty().DecimalSeparator;
  const qsizetype i = tekst.indexOf(sep);
  // Only a text with exactly one separator is measured: with miejsc 2, "12,345" has 3 decimals and
  // gets this reason.
  if (i >= 0 && tekst.indexOf(sep, i + 1) < 0 && tekst.size() - i - 1 > miejsc_)
    return QStringLiteral("Za dużo cyfr po przecinku: najwyżej %1.").arg(miejsc_);
  return {};
}

QValidator::State ZnakiValidator::validate(QString& input, int&) const {
  for (QChar c : input)
    if (!dozwolone_.contains(c)) return Invalid;
  // validate never returns Intermediate, so any edit that would make the text invalid is simply
  // not applied.
  if (miejsc_ >= 0 && !miesci_miejsca(input, miejsc_)) return Invalid;
  if (miejsc_ >= 0 && !miesci_zakres(input)) return Invalid;
  return Acceptable;
}

const char* const kZaDuzaLiczba = "Za duża liczba: najwyżej 14 cyfr przed przecinkiem.";

bool miesci_zakres(const QString& tekst) {
  const int sep = tekst.indexOf(formaty().DecimalSeparator);
  int cyfr = 0;
  bool znaczace = false;
  // Only the digits before the separator count, and a minus sign is skipped; "00123" counts 3.
  for (QChar c : sep < 0 ? tekst : tekst.left(sep)) {
    if (!c.isDigit()) continue;
    // Leading zeros add nothing to the number.
    if (c != QLatin1Char('0')) znaczace = true;
    if (znaczace) ++cyfr;
  }
  return cyfr <= kCyfrCalosci;
}

void odmow_za_duzej() { odmow(QString::fromUtf8(kZaDuzaLiczba)); }

void odmow(const QString& powod) { zadaj_pytanie(false, powod, 22, true); }

bool miesci_miejsca(const QString& tekst, int miejsc) {
  const QChar sep = formaty().DecimalSeparator;
  const int i = tekst.indexOf(sep);
  if (i < 0) return true;
  if (tekst.indexOf(sep, i + 1) >= 0) return false;
  // For example, "1,5" with miejsc 2 gives 3 - 1 - 1 = 1 decimal and is accepted.
  return tekst.size() - i - 1 <= miejsc;
}

bool czytaj_liczbe(const QString& tekst, double& wynik) {
  const QChar sep = formaty().DecimalSeparator;
  QString t = tekst;
  // Empty text and text with a space at either end do not parse.
  if (t.isEmpty() || t.front().isSpace() || t.back().isSpace()) return false;
  if (sep != QLatin1Char('.')) {
    // When the separator is not a dot, a dot is refused rather than read as the separator, so
    // "1.5" fails.
    if (t.contains(QLatin1Char('.'))) return false;
    t.replace(sep, QLatin1Char('.'));
  }
  bool ok = false;
  const double v = QLocale::c().toDouble(t, &ok);
  // wynik is written only on success, so callers keep their own default on failure.
  if (!ok || !std::isfinite(v) || !miesci_zakres(tekst)) return false;
  wynik = v;
  return true;
}

QString format_do_4_miejsc(double liczba) {
  QString t = QString::number(liczba, 'f', 4);
  while (t.contains(QLatin1Char('.')) && (t.endsWith(QLatin1Char('0')) || t.endsWith(QLatin1Char('.')))) t.chop(1);
  // For example, -0.00001 formats as "-0.0000", trims to "-0" and shows as 0.
  if (t == QLatin1String("-0")) t = QStringLiteral("0");
  return t.replace(QLatin1Char('.'), formaty().DecimalSeparator);
}

void dopisz(QLineEdit* pole, const QString& tekst) {
  // What the field shows highlighted is what a key replaces; otherwise it appends.
  QString nowy = pole->hasSelectedText() ? po_wpisaniu(pole, tekst) : pole->text() + tekst;
  int pozycja = nowy.size();
  if (pole->validator() && pole->validator()->validate(nowy, pozycja) == QValidator::Invalid) {
    if (const auto* znaki = dynamic_cast<const ZnakiValidator*>(pole->validator())) {
      const QString powod = znaki->odmowa(nowy);
      if (!powod.isEmpty()) odmow(powod);
    }
    return;
  }
  pole->setText(nowy);
  pole->setCursorPosition(pole->text().size());
}

// Drops the last character whatever the caret or selection; an empty field stays empty.
void usun_ostatni(QLineEdit* pole) {
  QString t = pole->text();
  t.chop(1);
  pole->setText(t);
  pole->setCursorPosition(t.size());
}

namespace {

// Paints a field's background yellow while it has focus and the given colour otherwise; it is a
// child of the field, so it goes with it.
class Podswietlenie : public QObject {
 public:
  Podswietlenie(QWidget* pole, const QColor& opuszczone, bool zaznaczaj)
      : QObject(pole), opuszczone_(opuszczone), zaznaczaj_(zaznaczaj) {
    pole->setAutoFillBackground(true);
    maluj(pole, opuszczone_);
  }

  bool eventFilter(QObject* o, QEvent* e) override {
    auto* w = static_cast<QWidget*>(o);
    if (e->type() == QEvent::FocusIn) {
      maluj(w, Qt::yellow);
    } else if (e->type() == QEvent::FocusOut) {
      maluj(w, opuszczone_);
    } else if (e->type() == QEvent::MouseButtonRelease && zaznaczaj_) {
      // Deferred so the select runs after the line edit's own click handling has placed the caret.
      if (auto* edit = qobject_cast<QLineEdit*>(w)) QTimer::singleShot(0, edit, &QLineEdit::selectAll);
    }
    return false;
  }

 private:
  static void maluj(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
  }
  QColor opuszczone_;
  bool zaznaczaj_;
};

}  // namespace

void podswietlaj(QWidget* pole, const QColor& opuszczone, bool zaznaczaj) {
  pole->installEventFilter(new Podswietlenie(pole, opuszczone, zaznaczaj));
}

}  // namespace pola
