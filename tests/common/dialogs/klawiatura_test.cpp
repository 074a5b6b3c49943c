/*
 * Tests the on-screen keyboard by clicking its buttons, found by object name, on a form with two
 * line edits. Each test checks the text that reaches the focused field and the state of the Shift,
 * Caps Lock and Alt latches. Keys type into whichever widget has the focus, so the form is shown
 * and activated and its first field focused before any press. The cases cover letters, digits,
 * signs, Polish letters through Alt, the latches and their colours, Tab, Enter, clearing, presses
 * with no focused field and the count of character keys.
 */
#include "common/dialogs/klawiatura.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

class Forma : public QWidget {
 public:
  Forma() {
    auto* l = new QVBoxLayout(this);
    edit = new QLineEdit(this);
    drugi = new QLineEdit(this);
    klawiat = new Tklawiat(this);
    l->addWidget(edit);
    l->addWidget(drugi);
    l->addWidget(klawiat);
    show();
    QApplication::setActiveWindow(this);
    edit->setFocus();
    // Events are processed so the window is active and the focus set before the first click.
    QCoreApplication::processEvents();
  }
  // Presses the keys named, space-separated ("btnlshift btn1").
  void nacisnij(const QString& klawisze) {
    for (const QString& n : klawisze.split(' ', Qt::SkipEmptyParts)) {
      auto* b = klawiat->findChild<QPushButton*>(n);
      // A missing name fails the test and stops the remaining presses, since the assertion returns
      // from this helper.
      ASSERT_NE(b, nullptr) << n.toStdString();
      b->click();
      // Each touch is its own event: what it posted is delivered before the next one.
      QCoreApplication::processEvents();
    }
  }
  QLineEdit* edit;
  QLineEdit* drugi;
  Tklawiat* klawiat;
};

// The keys pressed in order, the text expected in the first field, and the latch states expected
// afterwards.
struct Sekwencja {
  const char* klawisze;
  const char* tekst;
  bool shift, caps, alt;
};

// The keys without their common prefix, cut to fit a test's name.
void PrintTo(const Sekwencja& s, std::ostream* os) {
  *os << nameText(QString::fromUtf8(s.klawisze).remove(QStringLiteral("btn")) + QStringLiteral(" -> '") +
                  QString::fromUtf8(s.tekst) + QLatin1Char('\''));
}

class KlawiaturaPisze : public ::testing::TestWithParam<Sekwencja> {};

}  // namespace

TEST_P(KlawiaturaPisze, TypesIntoTheFocusedField) {
  const auto c = GetParam();
  Forma f;
  f.nacisnij(c.klawisze);
  EXPECT_EQ(f.edit->text(), QString::fromUtf8(c.tekst));
  EXPECT_EQ(f.klawiat->czyShift(), c.shift);
  EXPECT_EQ(f.klawiat->czyCaps(), c.caps);
  EXPECT_EQ(f.klawiat->czyAlt(), c.alt);
}

// Caps Lock changes letters but not digits ("1QW"), and Caps with left Shift in either order types
// one capital A. Pressing left Shift twice releases it. Alt with Shift gives one capital Polish
// letter and then releases both, and Alt is released after each letter.
INSTANTIATE_TEST_SUITE_P(
    Klawisze, KlawiaturaPisze,
    ::testing::Values(
        Sekwencja{"btnlshift btn1 btn1", "!1", false, false, false},
        Sekwencja{"btncaps btn1 btnq btnw", "1QW", false, true, false},
        Sekwencja{"btnlalt btnshift btna btna", "Ąa", false, false, false},
        Sekwencja{"btnlalt btne btnalt btno btnlalt btna btnlalt btns btnlalt btnl btnlalt btnz btnlalt btnx "
                  "btnlalt btnc btnlalt btnn",
                  "ęóąśłżźćń", false, false, false},
        Sekwencja{"btncaps btnlalt btnz btnlalt btnx btnlalt btnl", "ŻŹŁ", false, true, false},
        Sekwencja{"btncaps btnlshift btna", "A", false, true, false},
        Sekwencja{"btnlshift btncaps btna", "A", false, true, false},
        Sekwencja{"btnlshift btn7 btnlshift btnmin btnlshift btnplus btnlshift btnnawpraw btnlshift btncudz", "&_=}\"",
                  false, false, false},
        Sekwencja{"btntyld btnbslash btnsred btnprzec btnkrop btnslash", "`\\;,./", false, false, false},
        Sekwencja{"btna btnspac btnb btnbkp btnc", "a c", false, false, false},
        Sekwencja{"btnlshift btnlshift btn1", "1", false, false, false},
        // Shift serves one key, Caps Lock stays: letters, digits and the right Shift tell them apart.
        Sekwencja{"btnlshift btna btna", "Aa", false, false, false},
        Sekwencja{"btnshift btnb btnb", "Bb", false, false, false},
        Sekwencja{"btncaps btna btna", "AA", false, true, false},
        Sekwencja{"btncaps btnlshift btn1 btna", "1A", false, true, false},
        Sekwencja{"btncaps btncaps btna", "a", false, false, false},
        Sekwencja{"btnlshift", "", true, false, false}));

TEST(Tklawiat, ClearEmptiesTheFocusedFieldAndKeepsTheLatches) {
  Forma f;
  f.edit->setText("Kowalski");
  f.nacisnij("btncaps btnlalt btnwyczysc");
  EXPECT_EQ(f.edit->text(), "");
  EXPECT_TRUE(f.klawiat->czyCaps());
  EXPECT_TRUE(f.klawiat->czyAlt());
}

TEST(Tklawiat, AmpersandKeyShowsOneAndTypesOne) {
  Forma f;
  f.nacisnij("btnlshift");
  // Qt reads a single & in button text as a mnemonic marker, so the label holds && to show one,
  // while the key types a single &.
  EXPECT_EQ(f.klawiat->findChild<QPushButton*>("btn7")->text(), "&&");
  f.nacisnij("btn7");
  EXPECT_EQ(f.edit->text(), "&");
}

TEST(Tklawiat, LatchedKeysTurnGreyWithTheirTwin) {
  Forma f;
  // The colour is read from the kolor property: (4, 174, 218) is unlatched and (128, 128, 128)
  // latched.
  auto kolor = [&](const char* n) { return f.klawiat->findChild<QPushButton*>(n)->property("kolor").value<QColor>(); };
  EXPECT_EQ(kolor("btnshift"), QColor(4, 174, 218));
  f.nacisnij("btnshift");
  // The right Shift greys both Shift keys and shows capital labels. One letter releases them, and
  // the labels return to lower case.
  EXPECT_EQ(kolor("btnlshift"), QColor(128, 128, 128));
  EXPECT_EQ(kolor("btnshift"), QColor(128, 128, 128));
  EXPECT_EQ(f.klawiat->findChild<QPushButton*>("btna")->text(), "A");
  f.nacisnij("btna");
  EXPECT_EQ(kolor("btnlshift"), QColor(4, 174, 218));
  EXPECT_EQ(f.klawiat->findChild<QPushButton*>("btna")->text(), "a");
}

TEST(Tklawiat, TabMovesTheFocusAndTypingFollowsIt) {
  Forma f;
  f.nacisnij("btna btntab btnb");
  EXPECT_EQ(f.edit->text(), "a");
  EXPECT_EQ(f.drugi->text(), "b");
}

TEST(Tklawiat, EnterReachesTheField) {
  Forma f;
  int enter = 0;
  QObject::connect(f.edit, &QLineEdit::returnPressed, [&] { ++enter; });
  f.nacisnij("btnenter");
  EXPECT_EQ(enter, 1);
}

TEST(Tklawiat, NothingHappensWithoutAFocusedControl) {
  Forma f;
  f.edit->clearFocus();
  QCoreApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), nullptr);
  f.nacisnij("btnlshift btna btnb btnenter btnspac");
  EXPECT_EQ(f.edit->text(), "");
  EXPECT_EQ(f.drugi->text(), "");
  // The latch a letter would have used up is used up all the same, and typing goes on
  // once a field has the focus.
  EXPECT_FALSE(f.klawiat->czyShift());
  f.edit->setFocus();
  QCoreApplication::processEvents();
  f.nacisnij("btnc");
  EXPECT_EQ(f.edit->text(), "c");
}

TEST(Tklawiat, HasFortySevenCharacterKeysInFiveRows) {
  Tklawiat k;
  int znaki = 0;
  for (const char* w : {"wiersz1", "wiersz2", "wiersz3", "wiersz4", "wiersz5"})
    ASSERT_NE(k.findChild<QWidget*>(w), nullptr);
  // Character keys are counted as buttons drawn in kolorZnaku, leaving out the space bar.
  for (QPushButton* b : k.findChildren<QPushButton*>())
    if (b->property("kolor").value<QColor>() == Tklawiat::kolorZnaku() && b->objectName() != "btnspac") ++znaki;
  EXPECT_EQ(znaki, 47);
}
