/*
 * Provides an on-screen keyboard of five rows of buttons. Each character key is recorded in znaki_
 * with its normal, Shift and Alt captions. The latching Shift, Caps and Alt keys rewrite every
 * character key's caption. Pressing a character key posts a key press and release carrying its
 * current caption to the focused widget of the keyboard's window. A latch's state is kept both in
 * a flag and in its buttons' colour, and przelacz_modyfikator flips it by reading that colour;
 * Shift and Alt are released after each key that sends input.
 */
#include "common/dialogs/klawiatura.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Delphi colour values are BGR.
QColor zBgr(unsigned v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }

// A button shows a single "&" only when it is doubled.
QString napisPrzycisku(const QString& znak) { return QString(znak).replace('&', QStringLiteral("&&")); }

// Each row is a bare widget with a horizontal layout, and klawisz adds buttons to it through
// layout().
QWidget* wiersz(QWidget* rodzic, const char* nazwa) {
  auto* w = new QWidget(rodzic);
  w->setObjectName(QString::fromLatin1(nazwa));
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(3);
  return w;
}

}  // namespace

QColor Tklawiat::kolorZnaku() { return zBgr(14540253); }
QColor Tklawiat::kolorFunkcji() { return zBgr(14331396); }
QColor Tklawiat::kolorZatrzasku() { return QColor(128, 128, 128); }
QColor Tklawiat::kolorCzyszczenia() { return zBgr(14869218); }

Tklawiat::Tklawiat(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Tklawiat"));
  auto* glowny = new QHBoxLayout(this);
  glowny->setContentsMargins(0, 0, 0, 0);
  GridPanel1 = new QWidget(this);
  GridPanel1->setObjectName(QStringLiteral("GridPanel1"));
  GridPanel1->setFixedWidth(8);
  mainGrid = new QWidget(this);
  mainGrid->setObjectName(QStringLiteral("mainGrid"));
  glowny->addWidget(GridPanel1);
  glowny->addWidget(mainGrid, 1);
  auto* wiersze = new QVBoxLayout(mainGrid);
  wiersze->setContentsMargins(0, 0, 0, 0);
  wiersze->setSpacing(3);
  wiersz1 = wiersz(mainGrid, "wiersz1");
  wiersz2 = wiersz(mainGrid, "wiersz2");
  wiersz3 = wiersz(mainGrid, "wiersz3");
  wiersz4 = wiersz(mainGrid, "wiersz4");
  wiersz5 = wiersz(mainGrid, "wiersz5");
  for (QWidget* w : {wiersz1, wiersz2, wiersz3, wiersz4, wiersz5}) wiersze->addWidget(w);

  znak(wiersz1, "btntyld", "`", "~");
  const QString cyfry = QStringLiteral("1234567890");
  const QString cyfry_shift = QStringLiteral("!@#$%^&*()");
  // Digit i pairs with the symbol at the same index, so 1 gives ! with Shift and 0 gives ).
  for (int i = 0; i < 10; ++i)
    znak(wiersz1, QStringLiteral("btn") + cyfry[i], QString(cyfry[i]), QString(cyfry_shift[i]));
  znak(wiersz1, "btnmin", "-", "_");
  znak(wiersz1, "btnplus", "+", "=");
  btnbkp = klawisz(wiersz1, "btnbkp", QStringLiteral("←"), kolorZatrzasku());
  connect(btnbkp, &QPushButton::clicked, this, &Tklawiat::btnbkpClick);

  btntab = klawisz(wiersz2, "btntab", QStringLiteral("↹  Tab"), kolorFunkcji());
  connect(btntab, &QPushButton::clicked, this, &Tklawiat::btntabClick);
  // Letters pass an empty Shift caption because ustaw_napisy upper-cases them instead.
  for (QChar c : QStringLiteral("qwertyuiop")) znak(wiersz2, QStringLiteral("btn") + c, QString(c), {});
  znak(wiersz2, "btnnawlew", "[", "{");
  znak(wiersz2, "btnnawpraw", "]", "}");
  znak(wiersz2, "btnbslash", "\\", "|");

  btncaps = klawisz(wiersz3, "btncaps", QStringLiteral("⍓ Caps"), kolorFunkcji());
  connect(btncaps, &QPushButton::clicked, this, &Tklawiat::btncapsClick);
  for (QChar c : QStringLiteral("asdfghjkl")) znak(wiersz3, QStringLiteral("btn") + c, QString(c), {});
  znak(wiersz3, "btnsred", ";", ":");
  znak(wiersz3, "btncudz", "'", "\"");
  btnenter = klawisz(wiersz3, "btnenter", QStringLiteral("Enter ↵"), kolorFunkcji());
  connect(btnenter, &QPushButton::clicked, this, &Tklawiat::btnenterClick);

  btnlshift = klawisz(wiersz4, "btnlshift", QStringLiteral("⇧    Shift"), kolorFunkcji());
  connect(btnlshift, &QPushButton::clicked, this, &Tklawiat::btnlshiftClick);
  for (QChar c : QStringLiteral("zxcvbnm")) znak(wiersz4, QStringLiteral("btn") + c, QString(c), {});
  znak(wiersz4, "btnprzec", ",", "<");
  znak(wiersz4, "btnkrop", ".", ">");
  znak(wiersz4, "btnslash", "/", "?");
  btnshift = klawisz(wiersz4, "btnshift", QStringLiteral("⇧       Shift"), kolorFunkcji());
  // Both Shift buttons share one slot and one latch, as both Alt buttons do.
  connect(btnshift, &QPushButton::clicked, this, &Tklawiat::btnlshiftClick);

  // A blank key with no handler.
  klawisz(wiersz5, "btnpusty", QString(), kolorCzyszczenia());
  btnlalt = klawisz(wiersz5, "btnlalt", QStringLiteral("Alt"), kolorFunkcji());
  connect(btnlalt, &QPushButton::clicked, this, &Tklawiat::btnlaltClick);
  btnspac = klawisz(wiersz5, "btnspac", QStringLiteral("␣"), kolorZnaku());
  // The stretch factor gives the space bar the row's spare width ahead of the other keys.
  static_cast<QHBoxLayout*>(wiersz5->layout())->setStretchFactor(btnspac, 6);
  connect(btnspac, &QPushButton::clicked, this, &Tklawiat::btnspacClick);
  btnalt = klawisz(wiersz5, "btnalt", QStringLiteral("Alt"), kolorFunkcji());
  connect(btnalt, &QPushButton::clicked, this, &Tklawiat::btnlaltClick);
  btnwyczysc = klawisz(wiersz5, "btnwyczysc", QStringLiteral("Wyczyść"), kolorCzyszczenia());
  connect(btnwyczysc, &QPushButton::clicked, this, &Tklawiat::btnwyczyscClick);

  // The Polish letters under Alt.
  const QString lacinskie = QStringLiteral("eoaslzxcn");
  const QString polskie = QStringLiteral("ęóąśłżźćń");
  // Alt letters come from matching positions: l is fifth in the Latin list and ł fifth in the
  // Polish one. Letters not listed keep an empty Alt caption.
  for (Klawisz& k : znaki_)
    if (k.litera) {
      const int i = lacinskie.indexOf(k.zwykly);
      if (i >= 0) k.z_altem = QString(polskie[i]);
    }
  // Sets the starting captions with all latches off.
  ustaw_napisy(shift, caps, alt);
}

QPushButton* Tklawiat::klawisz(QWidget* w, const QString& nazwa, const QString& napis, const QColor& k) {
  auto* b = new QPushButton(napis, w);
  b->setObjectName(nazwa);
  b->setFocusPolicy(Qt::NoFocus);  // the focus must stay on the control being typed into
  // The button is not auto-default, so it never becomes a dialog's default button.
  b->setAutoDefault(false);
  b->setMinimumSize(40, 40);
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  ustaw_kolor(b, k);
  w->layout()->addWidget(b);
  return b;
}

void Tklawiat::znak(QWidget* w, const QString& nazwa, const QString& zwykly, const QString& z_shiftem,
                    const QString& z_altem) {
  Klawisz k;
  k.przycisk = klawisz(w, nazwa, napisPrzycisku(zwykly), kolorZnaku());
  k.zwykly = zwykly;
  k.z_shiftem = z_shiftem;
  k.z_altem = z_altem;
  // Only a single-character letter counts. Such keys are upper-cased by Shift or Caps and may have
  // an Alt letter.
  k.litera = zwykly.size() == 1 && zwykly[0].isLetter();
  connect(k.przycisk, &QPushButton::clicked, this, &Tklawiat::btn0Click);
  znaki_.push_back(k);
}

void Tklawiat::ustaw_kolor(QPushButton* b, const QColor& k) {
  // The colour is stored on the button because przelacz_modyfikator reads a latch's state back
  // from it.
  b->setProperty("kolor", k);
  b->setStyleSheet(QStringLiteral("QPushButton{background:%1;font:29px 'Arial';border:1px solid #808080;"
                                  "border-radius:4px;}")
                       .arg(k.name()));
}

QColor Tklawiat::kolor(const QPushButton* b) { return b->property("kolor").value<QColor>(); }

void Tklawiat::wyslij_do_kontrolki(int kod, const QString& tekst) {
  // The target is the focus widget of the keyboard's window, which the keys never take because
  // they refuse focus.
  QWidget* cel = window()->focusWidget();
  if (!cel) return;
  // The events are posted, not sent, so they reach the control after this slot returns, press
  // first and then release.
  QCoreApplication::postEvent(cel, new QKeyEvent(QEvent::KeyPress, kod, Qt::NoModifier, tekst));
  QCoreApplication::postEvent(cel, new QKeyEvent(QEvent::KeyRelease, kod, Qt::NoModifier, tekst));
}

void Tklawiat::btn0Click() {
  auto* b = qobject_cast<QPushButton*>(sender());
  if (!b || b->text().isEmpty()) return;
  // The caption already reflects the latches, so its first character is what gets typed; a doubled
  // & still starts with &.
  const QChar c = b->text().front();
  const ushort u = c.toUpper().unicode();
  // Printable ASCII gives the upper-case key code, so a gives Qt::Key_A with text "a". A Polish
  // letter such as ą goes as Key_unknown carrying its text.
  wyslij_do_kontrolki(u >= 0x20 && u < 0x7f ? int(u) : int(Qt::Key_unknown), QString(c));
  zwolnij_modyfikatory();
}

void Tklawiat::btnenterClick() {
  wyslij_do_kontrolki(Qt::Key_Return, QStringLiteral("\r"));
  zwolnij_modyfikatory();
}

void Tklawiat::btnbkpClick() {
  wyslij_do_kontrolki(Qt::Key_Backspace, QString());
  zwolnij_modyfikatory();
}

void Tklawiat::btntabClick() {
  wyslij_do_kontrolki(Qt::Key_Tab, QStringLiteral("\t"));
  zwolnij_modyfikatory();
}

void Tklawiat::btnspacClick() {
  wyslij_do_kontrolki(Qt::Key_Space, QStringLiteral(" "));
  zwolnij_modyfikatory();
}

// Clears the focused control directly instead of sending keys. Other control types and
// non-editable combo boxes are left as they are.
void Tklawiat::btnwyczyscClick() {
  QWidget* cel = window()->focusWidget();
  if (auto* e = qobject_cast<QLineEdit*>(cel))
    e->clear();
  else if (auto* p = qobject_cast<QPlainTextEdit*>(cel))
    p->clear();
  else if (auto* t = qobject_cast<QTextEdit*>(cel))
    t->clear();
  else if (auto* s = qobject_cast<QAbstractSpinBox*>(cel))
    s->clear();
  else if (auto* c = qobject_cast<QComboBox*>(cel); c && c->isEditable())
    c->clearEditText();
}

void Tklawiat::btnlshiftClick() {
  // Shift is ignored while Caps is latched.
  if (caps) return;
  przelacz_modyfikator(btnlshift, btnshift, shift);
}

void Tklawiat::btncapsClick() {
  przelacz_modyfikator(btncaps, btncaps, caps);
  // Latching or releasing Caps also releases a latched Shift.
  if (shift) przelacz_modyfikator(btnlshift, btnshift, shift);
}

void Tklawiat::btnlaltClick() { przelacz_modyfikator(btnlalt, btnalt, alt); }

void Tklawiat::zwolnij_modyfikatory() {
  if (alt) przelacz_modyfikator(btnlalt, btnalt, alt);
  if (shift) przelacz_modyfikator(btnlshift, btnshift, shift);
}

void Tklawiat::przelacz_modyfikator(QPushButton* k, QPushButton* blizniak, bool& zatrzask) {
  // If either button shows the function colour the latch is off, so it is switched on and both
  // buttons go grey. Otherwise both go back to the function colour. Caps passes its own button
  // twice.
  if (kolor(k) == kolorFunkcji() || kolor(blizniak) == kolorFunkcji()) {
    zatrzask = true;
    ustaw_kolor(k, kolorZatrzasku());
    ustaw_kolor(blizniak, kolorZatrzasku());
  } else {
    zatrzask = false;
    ustaw_kolor(k, kolorFunkcji());
    ustaw_kolor(blizniak, kolorFunkcji());
  }
  ustaw_napisy(shift, caps, alt);
}

void Tklawiat::ustaw_napisy(bool z_shift, bool z_caps, bool z_alt) {
  for (const Klawisz& k : znaki_) {
    QString n;
    if (k.litera) {
      // Letters take the Alt letter when one exists and are upper-cased by Shift or Caps, so Alt
      // with Shift on a shows Ą. Other keys show their Shift symbol only with Shift, so Caps
      // leaves 1 as 1 and Alt changes nothing.
      n = (z_alt && !k.z_altem.isEmpty()) ? k.z_altem : k.zwykly;
      if (z_shift || z_caps) n = n.toUpper();
    } else {
      n = z_shift ? k.z_shiftem : k.zwykly;
    }
    k.przycisk->setText(napisPrzycisku(n));
  }
}
