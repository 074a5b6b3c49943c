// The windows besides the product list and the main window whose key filters pass keys on
// to another widget: keys nobody there has a use for leave them open and working. Each case
// runs in a process of its own, so a key passed back and forth without end fails it alone.

#include "sales/bill/rachunek_szegolowy.h"
#include "sales/payment/kuracjusz_wybor.h"

#include "common/helpers/stanowisko.h"
#include "platform/ui/Questions.h"
#include "platform/ui/Seam.h"
#include "tests/sales/klawisze_bez_uzytku.h"
#include "tests/support/DemoFixture.h"
#include "tests/support/OsobnyProces.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class KlawiszeOkien : public testenv::StanowiskoBar1 {
 protected:
  void SetUp() override {
    StanowiskoBar1::SetUp();
    stolik_stanowiska = -1;
    biezacy_stolik = -1;
    pxd_operator = R_oper{QStringLiteral("Kowalska Anna"), 2, 0, QStringLiteral("FK"), QString()};
  }
  void TearDown() override {
    StanowiskoBar1::TearDown();
    pxd_operator = R_oper();
  }

  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam{pytania};
};

}  // namespace

// The bill passes the grid's keys to its hidden barcode box: after the stray keys a code
// typed into the grid still lands there whole.
TEST_F(KlawiszeOkien, BillStaysOpenAndItsBarcodeBoxTakesACode) {
  if (!testenv::wOsobnymProcesie()) return;
  Trachunek_szcz r;
  r.show();
  QApplication::setActiveWindow(&r);
  r.rachunek_wykaz->setFocus();
  QApplication::processEvents();
  testokna::nacisnij_klawisze_bez_uzytku(&r, r.rachunek_wykaz);
  QApplication::processEvents();
  EXPECT_TRUE(r.isVisible());
  r.rachunek_wykaz->setFocus();
  for (QChar z : QStringLiteral("5449000000996")) {
    QWidget* cel = QApplication::focusWidget() ? QApplication::focusWidget() : r.rachunek_wykaz;
    QKeyEvent k(QEvent::KeyPress, Qt::Key_0 + (z.unicode() - '0'), Qt::NoModifier, QString(z));
    QApplication::sendEvent(cel, &k);
    QApplication::processEvents();
  }
  EXPECT_EQ(r.Edit1->text().toStdString(), "5449000000996");
  EXPECT_TRUE(r.isVisible());
  EXPECT_TRUE(pytania.texts().isEmpty()) << pytania.texts().join('|').toStdString();
  r.Image1Click();
}

// The patient chooser passes its search box's arrows and page keys to the list: after the
// stray keys the search still finds its patient.
TEST_F(KlawiszeOkien, PatientChooserStaysOpenAndItsSearchFinds) {
  if (!testenv::wOsobnymProcesie()) return;
  Twybor_kuracjusza w;
  w.show();
  QApplication::setActiveWindow(&w);
  w.Edit1->setFocus();
  testokna::nacisnij_klawisze_bez_uzytku(&w, w.DBAdvGrid1);
  QApplication::processEvents();
  EXPECT_TRUE(w.isVisible());
  w.Edit1->setFocus();
  QTest::keyClicks(w.Edit1, QStringLiteral("zie"));
  EXPECT_EQ(w.Edit1->text(), QStringLiteral("ZIE"));
  EXPECT_EQ(w.IbKuracjuszID(), 1);
}
