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

// Tells the operator why a digit typed into a number field did not appear: the validator
// itself only refuses, and is asked also when nothing was typed.
class StraznikZakresu : public QObject {
 public:
  explicit StraznikZakresu(QLineEdit* pole) : QObject(pole), pole_(pole) { pole->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress || pole_->hasSelectedText()) return false;
    const QString znak = static_cast<QKeyEvent*>(e)->text();
    if (znak.size() != 1 || !znak[0].isDigit()) return false;
    QString nowy = pole_->text();
    nowy.insert(pole_->cursorPosition(), znak);
    if (!miesci_zakres(nowy) && !w_drodze_) {
      // After the key's own handling, never from inside it.
      w_drodze_ = true;
      QTimer::singleShot(0, this, [this] {
        w_drodze_ = false;
        odmow_za_duzej();
      });
    }
    return false;
  }

 private:
  QLineEdit* pole_;
  bool w_drodze_ = false;
};

}  // namespace

ZnakiValidator::ZnakiValidator(const QString& dozwolone, bool z_separatorem, QObject* parent, int miejsc)
    : QValidator(parent), dozwolone_(dozwolone), miejsc_(miejsc) {
  if (z_separatorem) dozwolone_ += formaty().DecimalSeparator;
  if (auto* pole = qobject_cast<QLineEdit*>(parent); pole && miejsc_ >= 0) new StraznikZakresu(pole);
}

QValidator::State ZnakiValidator::validate(QString& input, int&) const {
  for (QChar c : input)
    if (!dozwolone_.contains(c)) return Invalid;
  if (miejsc_ >= 0 && !miesci_miejsca(input, miejsc_)) return Invalid;
  if (miejsc_ >= 0 && !miesci_zakres(input)) return Invalid;
  return Acceptable;
}

const char* const kZaDuzaLiczba = "Za duża liczba: najwyżej 14 cyfr przed przecinkiem.";

bool miesci_zakres(const QString& tekst) {
  const int sep = tekst.indexOf(formaty().DecimalSeparator);
  int cyfr = 0;
  bool znaczace = false;
  for (QChar c : sep < 0 ? tekst : tekst.left(sep)) {
    if (!c.isDigit()) continue;
    // Leading zeros add nothing to the number.
    if (c != QLatin1Char('0')) znaczace = true;
    if (znaczace) ++cyfr;
  }
  return cyfr <= kCyfrCalosci;
}

void odmow_za_duzej() { zadaj_pytanie(false, QString::fromUtf8(kZaDuzaLiczba), 22, true); }

bool miesci_miejsca(const QString& tekst, int miejsc) {
  const QChar sep = formaty().DecimalSeparator;
  const int i = tekst.indexOf(sep);
  if (i < 0) return true;
  if (tekst.indexOf(sep, i + 1) >= 0) return false;
  return tekst.size() - i - 1 <= miejsc;
}

bool czytaj_liczbe(const QString& tekst, double& wynik) {
  const QChar sep = formaty().DecimalSeparator;
  QString t = tekst;
  if (t.isEmpty() || t.front().isSpace() || t.back().isSpace()) return false;
  if (sep != QLatin1Char('.')) {
    if (t.contains(QLatin1Char('.'))) return false;
    t.replace(sep, QLatin1Char('.'));
  }
  bool ok = false;
  const double v = QLocale::c().toDouble(t, &ok);
  if (!ok || !std::isfinite(v) || !miesci_zakres(tekst)) return false;
  wynik = v;
  return true;
}

QString format_do_4_miejsc(double liczba) {
  QString t = QString::number(liczba, 'f', 4);
  while (t.contains(QLatin1Char('.')) && (t.endsWith(QLatin1Char('0')) || t.endsWith(QLatin1Char('.')))) t.chop(1);
  if (t == QLatin1String("-0")) t = QStringLiteral("0");
  return t.replace(QLatin1Char('.'), formaty().DecimalSeparator);
}

void dopisz(QLineEdit* pole, const QString& tekst) {
  QString nowy = pole->text() + tekst;
  int pozycja = nowy.size();
  if (pole->validator() && pole->validator()->validate(nowy, pozycja) == QValidator::Invalid) {
    const auto* znaki = dynamic_cast<const ZnakiValidator*>(pole->validator());
    if (znaki && znaki->liczba() && !miesci_zakres(nowy)) odmow_za_duzej();
    return;
  }
  pole->setText(nowy);
  pole->setCursorPosition(pole->text().size());
}

void usun_ostatni(QLineEdit* pole) {
  QString t = pole->text();
  t.chop(1);
  pole->setText(t);
  pole->setCursorPosition(t.size());
}

namespace {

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
