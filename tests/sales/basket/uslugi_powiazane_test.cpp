/*
 * Tests for the related-services code: the stock colour and quantity-cell helpers, the chooser
 * window Tus_pow_opcj that picks the related rows of one group of a service, the editor window
 * Tus_powiazane that switches rows off and on and journals each switch, and the seams that send
 * basket additions and product-list edits to these windows. Every fixture builds on the demo
 * database, sets the workstation id and puts scripted questions behind the questions seam, so the
 * messages shown can be counted and read back. Chooser tests reuse one window across showings.
 * Basket tests drive the modal windows with ModalDriver and then read the stored lines back from
 * the database.
 */
#include "sales/basket/uslugi_powiazane.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_koszyk.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/basket/szczegolowa_lista.h"
#include "sales/basket/uslugi_pow_opcjonalne.h"
#include "tests/support/DemoFixture.h"
#include "tests/support/TestDatabase.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace platform::db;

namespace {

// Each case pairs stock and per-unit quantity with the colour expected: red whenever stock is not
// above the quantity, so 2 against 2 and 1.99999 against 2 are red, 2.00002 against 2 keeps the
// given colour, and 0 against 0 is red while 1 against 0 is not.
TEST(KolorStanu, RedWhenStockDoesNotCoverOneMoreUnit) {
  const struct {
    long double stan, ilosc;
    const char* kolor;
  } przypadki[] = {{5, 2, "clBlack"}, {2, 2, "clRed"}, {1.99999L, 2, "clRed"}, {2.00002L, 2, "clBlack"},
                   {0, 0, "clRed"},   {1, 0, "clBlack"}};
  // The streamed stock and quantity name the case that failed, since the loop itself does not.
  for (const auto& p : przypadki)
    EXPECT_EQ(kolor_stanu(p.stan, p.ilosc, "clBlack"), QString::fromLatin1(p.kolor)) << double(p.stan) << " " << double(p.ilosc);
}

TEST(KolorStanu, QuantityCellShowsUnitsTheStockAllows) {
  // Stock 5 at 2 per unit shows as 5 over a bold 2 and then 5 / 2 = 2,5 units, written with a
  // decimal comma.
  EXPECT_TRUE(tekst_ilosci(5, 2).contains("5/<b>2</b><br>=2,5"));
  // No per-unit quantity: no units to count.
  EXPECT_TRUE(tekst_ilosci(5, 0).contains("=0<"));
  // Stock 1 against 2 per unit colours the goods text red (#FF0000); stock 10 against 2 leaves it
  // uncoloured.
  EXPECT_TRUE(tekst_towaru("Mleko", "Kuchnia", 1, 2).contains("#FF0000"));
  EXPECT_FALSE(tekst_towaru("Mleko", "Kuchnia", 10, 2).contains("#FF0000"));
}

// Demo service 3 ("Kawa latte"): group A rows 6 and 7, optional rows 8 and 9.
class UslugiPowiazane : public testenv::DemoDane {
 protected:
  void SetUp() override {
    DemoDane::SetUp();
    id_stacji = QStringLiteral("AA-AA-AA-AA-AA-01");
    // The scripted questions stay installed until TearDown, so every message a window raises lands
    // in pytania.
    pytania_ = std::make_unique<platform::ui::ScopedSeam<platform::ui::Questions>>(pytania);
  }
  void TearDown() override {
    // The seam is released before the base fixture closes the data, reversing the order of SetUp.
    pytania_.reset();
    DemoDane::TearDown();
    id_stacji.clear();
  }
  // Used before each showing so that one window can be shown again and again, as a test needs.
  void pokaz(Tus_pow_opcj& okno, const QString& grupa) {
    okno.id_uslugi = 3;
    okno.grupa = grupa;
    // The result is reset before FormShow so that a refused confirmation, which leaves it at 0,
    // can be told from Confirmed.
    okno.setResult(0);
    okno.FormShow();
  }

  // Declared before pytania_, so it is destroyed after the seam that points at it.
  platform::ui::ScriptedQuestions pytania;
  std::unique_ptr<platform::ui::ScopedSeam<platform::ui::Questions>> pytania_;
};

// The message that a required group shows when it is confirmed with nothing chosen.
const QString kMusisz = QStringLiteral("Musisz wybrać co najmniej jeden element!");

// Rows are clicked as 2 and then 1, yet the result lists ids 6 and 7 in grid order; listaClickCell
// counts rows from 1.
TEST_F(UslugiPowiazane, ChooserGivesTheChosenRowsInGridOrder) {
  Tus_pow_opcj okno;
  pokaz(okno, "A");
  ASSERT_EQ(okno.lista->rowCount(), 2);
  // Group A widens ImageGrupa to 420 and hides ImageOpcja; the optional group "O" does the
  // reverse.
  EXPECT_EQ(okno.ImageGrupa->width(), 420);
  EXPECT_EQ(okno.ImageOpcja->width(), 0);
  okno.listaClickCell(2, 0);
  okno.listaClickCell(1, 0);
  okno.Image2Click();
  EXPECT_EQ(okno.lista_id, QList<int>({6, 7}));
  EXPECT_EQ(okno.result(), Tus_pow_opcj::Confirmed);
  // A new showing starts with nothing chosen; a row touched twice is not chosen.
  pokaz(okno, "A");
  // A new showing clears the ids of the previous one.
  EXPECT_TRUE(okno.lista_id.isEmpty());
  okno.listaClickCell(1, 0);
  okno.listaClickCell(1, 0);
  okno.listaClickCell(2, 0);
  okno.Image2Click();
  EXPECT_EQ(okno.lista_id, QList<int>({7}));
}

// A finger on the grid: the cell of that row and column, as the touch screen delivers it.
void dotknij(QTableWidget* lista, int wiersz, int kolumna) {
  // Scrolling first makes visualRect give a point on screen; the press and the release go to the
  // viewport, the release with no button still held.
  const QModelIndex i = lista->model()->index(wiersz, kolumna);
  lista->scrollTo(i);
  const QPoint p = lista->visualRect(i).center();
  for (QEvent::Type typ : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(typ, p, lista->viewport()->mapToGlobal(p), Qt::LeftButton,
                  typ == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(lista->viewport(), &e);
  }
}

// The parameter is the column touched, from 0 to 3.
class UslugiPowiazaneDotyk : public UslugiPowiazane, public ::testing::WithParamInterface<int> {};

TEST_P(UslugiPowiazaneDotyk, ATouchOnAnyCellOfTheRowChoosesIt) {
  Tus_pow_opcj okno;
  okno.id_uslugi = 3;
  okno.grupa = QStringLiteral("A");
  // Plain show() rather than pokaz, so the ordinary show path must fill the grid and clear any
  // earlier choice.
  okno.show();
  ASSERT_EQ(okno.lista->rowCount(), 2);
  dotknij(okno.lista, 1, GetParam());
  okno.Image2Click();
  EXPECT_EQ(okno.lista_id, QList<int>({7}));
  // A second touch there takes the choice back.
  okno.show();
  // Model rows count from 0, so row 1 here is id 7, the same row as listaClickCell row 2.
  dotknij(okno.lista, 0, GetParam());
  dotknij(okno.lista, 1, GetParam());
  dotknij(okno.lista, 1, GetParam());
  okno.Image2Click();
  EXPECT_EQ(okno.lista_id, QList<int>({6}));
}

// Names each instance after its column, so the index must stay within 0 to 3, as the values given.
std::string nazwa_kolumny(const ::testing::TestParamInfo<int>& info) {
  static const char* const nazwy[] = {"Picture", "Name", "Quantity", "Unit"};
  return nazwy[info.param];
}

// Runs the touch test once for each of the four columns.
INSTANTIATE_TEST_SUITE_P(Kolumny, UslugiPowiazaneDotyk, ::testing::Values(0, 1, 2, 3), nazwa_kolumny);

TEST_F(UslugiPowiazane, RequiredGroupRefusesAnEmptyChoiceOptionalGroupAllowsIt) {
  Tus_pow_opcj okno;
  pokaz(okno, "A");
  okno.Image2Click();
  // An empty confirmation of group A leaves the result at 0 and shows the message once.
  EXPECT_EQ(okno.result(), 0);
  EXPECT_EQ(pytania.texts(), QStringList({kMusisz}));
  okno.listaClickCell(1, 0);
  okno.Image2Click();
  EXPECT_EQ(okno.result(), Tus_pow_opcj::Confirmed);

  pokaz(okno, "O");
  EXPECT_EQ(okno.ImageOpcja->width(), 420);
  EXPECT_EQ(okno.ImageGrupa->width(), 0);
  okno.Image2Click();
  EXPECT_EQ(okno.result(), Tus_pow_opcj::Confirmed);
  EXPECT_TRUE(okno.lista_id.isEmpty());
  // Still one message: confirming the optional group empty raised none.
  EXPECT_EQ(pytania.texts().size(), 1);
}

TEST_F(UslugiPowiazane, GroupSwitchedOffMeanwhileCanBeClosedWithNoChoice) {
  wykonaj("update USLUGI_POWIAZANE set WYLACZONA = 'T' where ID in (6, 7)");
  Tus_pow_opcj okno;
  pokaz(okno, "A");
  // With both group A rows switched off a single row remains; clicking it yields no id, and
  // confirmation is accepted without the message.
  EXPECT_EQ(okno.lista->rowCount(), 1);
  okno.listaClickCell(1, 0);
  okno.Image2Click();
  EXPECT_EQ(okno.result(), Tus_pow_opcj::Confirmed);
  EXPECT_TRUE(okno.lista_id.isEmpty());
  EXPECT_TRUE(pytania.texts().isEmpty());
}

TEST_F(UslugiPowiazane, SwitchedOffRowIsNotOffered) {
  wykonaj("update USLUGI_POWIAZANE set WYLACZONA = 'T' where ID = 6");
  Tus_pow_opcj okno;
  pokaz(okno, "A");
  // Row 6 switched off leaves row 7 as the only row, shown first.
  ASSERT_EQ(okno.lista->rowCount(), 1);
  okno.listaClickCell(1, 0);
  okno.Image2Click();
  EXPECT_EQ(okno.lista_id, QList<int>({7}));
}

class UslugiPowiazaneEdytor : public UslugiPowiazane {
 protected:
  void SetUp() override {
    UslugiPowiazane::SetUp();
    okno = std::make_unique<Tus_powiazane>();
    okno->uslugi_powiazane_id = 3;
    okno->nazwa->setText("Kawa latte");
    // The login hook records the place it is asked for and hands back operator_, so a test can
    // change operator_ before a click to act as another login.
    okno->logowanie = [this](int miejsce, R_oper& op) {
      miejsca << miejsce;
      op = operator_;
    };
    okno->FormShow();
  }
  void TearDown() override {
    okno.reset();
    UslugiPowiazane::TearDown();
  }
  // The grid row (1 = first) showing the related row with the id.
  int wiersz(int id) {
    // locate moves the dataset cursor to the id, and recNo gives its grid row counted from 1; a
    // missing id fails the test.
    auto& z = *okno->IBUslugiPowiazane;
    EXPECT_TRUE(z.locate("ID", Variant(id)));
    return z.recNo();
  }
  std::unique_ptr<Tus_powiazane> okno;
  // The default login; tests overwrite it before clicking to be refused or to cancel.
  R_oper operator_{QStringLiteral("Administrator"), 1, 0, QStringLiteral("PA"), QString()};
  QList<int> miejsca;
};

TEST_F(UslugiPowiazaneEdytor, AuthorisedOperatorSwitchesARowOffAndOnWithJournal) {
  // Service 3 shows five related rows in the editor.
  EXPECT_EQ(okno->f->rowCount(), 5);
  okno->fClickCell(wiersz(8), 0);
  // A switch asks for a login once, at place 571.
  EXPECT_EQ(miejsca, QList<int>({571}));
  EXPECT_TRUE(okno->byly_zmiany);
  EXPECT_EQ(zobacz("select WYLACZONA from USLUGI_POWIAZANE where ID = 8"), "T");
  EXPECT_EQ(okno->IBUslugiPowiazane->fieldByName("ID").toInt(), 8);
  // After the switch the cursor stays on row 8, and its first cell carries "idx:1".
  EXPECT_TRUE(okno->f->item(okno->IBUslugiPowiazane->recNo() - 1, 0)->text().contains("idx:1"));
  okno->fClickCell(wiersz(8), 0);
  EXPECT_EQ(zobacz("select WYLACZONA from USLUGI_POWIAZANE where ID = 8"), "N");
  const std::string nazwa = zobacz("select NAZWA from MAGAZYN where ID = 104");
  // Two journal rows in ID order, one for switching off and one for switching on, each naming
  // service 3 with goods 104 and that goods' name read from MAGAZYN.
  EXPECT_EQ(zobacz("select OPERATOR, GDZIE, CO_ZROBIONO from HISTORIA order by ID"),
            "Administrator;USŁUGI;Wyłączono powiązaną (PXD) dla [3(104)] Kawa latte, [" + nazwa + "]|"
            "Administrator;USŁUGI;Włączono powiązaną (PXD) dla [3(104)] Kawa latte, [" + nazwa + "]");
}

TEST_F(UslugiPowiazaneEdytor, WithoutTheRightNothingIsSwitched) {
  operator_ = R_oper{QStringLiteral("Kowalska Anna"), 2, 0, QStringLiteral("PA"), QString()};
  okno->fClickCell(wiersz(8), 0);
  // A refused operator raises one message; the cancelled login that follows adds none.
  EXPECT_EQ(pytania.texts().size(), 1);
  // A cancelled login says nothing.
  operator_ = R_oper();
  okno->fClickCell(wiersz(8), 0);
  EXPECT_EQ(pytania.texts().size(), 1);
  EXPECT_FALSE(okno->byly_zmiany);
  EXPECT_EQ(zobacz("select WYLACZONA from USLUGI_POWIAZANE where ID = 8"), "N");
  EXPECT_EQ(zobacz("select count(*) from HISTORIA"), "0");
}

TEST_F(UslugiPowiazaneEdytor, FailedSwitchLeavesNoJournalRow) {
  // Another workstation holds the row: the switch fails at once and is not recorded.
  Transaction tr(*inna, parametry_transakcji(0));
  // The other connection changes row 8 and so holds it until the rollback after the click.
  tr.executeImmediate("update USLUGI_POWIAZANE set KOLEJNOSC = 5 where ID = 8");
  okno->fClickCell(wiersz(8), 0);
  tr.rollback();
  // The failed switch marks nothing changed, shows no message, and leaves the row as it was.
  EXPECT_FALSE(okno->byly_zmiany);
  EXPECT_TRUE(pytania.texts().isEmpty());
  EXPECT_EQ(zobacz("select WYLACZONA from USLUGI_POWIAZANE where ID = 8"), "N");
  EXPECT_EQ(zobacz("select count(*) from HISTORIA"), "0");
}

TEST_F(UslugiPowiazaneEdytor, SwitchedOffRowIsNoLongerChosenForNewLines) {
  okno->fClickCell(wiersz(6), 0);
  okno->fClickCell(wiersz(7), 0);
  // Group A keeps no active row; the optional group is still offered.
  class Wybor : public IWyborOpcjiPowiazanych {
   public:
    // The stub records each group it is asked about and chooses nothing.
    QList<int> wybierz(int, const QString& grupa, const QString&) override {
      grupy << grupa;
      return {};
    }
    QStringList grupy;
  } wybor;
  // The stub is the option chooser only within this test.
  platform::ui::ScopedSeam<IWyborOpcjiPowiazanych> seam(wybor);
  QList<int> lista;
  dm->wybierz_powiazane(3, lista);
  EXPECT_TRUE(lista.isEmpty());
  // Only the optional group is asked about, because group A has no active row left.
  EXPECT_EQ(wybor.grupy, QStringList({"O"}));
}

// zainstaluj_wybor_powiazanych replaces both global choosers, so the test saves them first and
// puts them back at the end, together with us_pow_opcj.
TEST_F(UslugiPowiazane, StartUpMakesBasketAdditionsChooseThroughTheDataModule) {
  Tus_pow_opcj okno;
  us_pow_opcj = &okno;
  IWyborPowiazanych* byl = WyborPowiazanychSeam::current();
  IWyborOpcjiPowiazanych* byl_opcji = WyborOpcjiPowiazanychSeam::current();
  zainstaluj_wybor_powiazanych();
  ASSERT_NE(WyborPowiazanychSeam::current(), nullptr);
  // Service 4 has only an always-taken row: nothing to choose, no window.
  QList<int> lista{1};
  // The list starts with 1, so its emptiness after the call shows the call emptied it.
  WyborPowiazanychSeam::current()->wybierz_powiazane(4, lista);
  EXPECT_TRUE(lista.isEmpty());
  WyborPowiazanychSeam::install(byl);
  WyborOpcjiPowiazanychSeam::install(byl_opcji);
  us_pow_opcj = nullptr;
}

// Sales point BAR1 adds service lines with the real chooser of related goods.
class UslugiPowiazaneKoszyk : public UslugiPowiazane {
 protected:
  void SetUp() override {
    UslugiPowiazane::SetUp();
    bar = QStringLiteral("BAR1");
    stolik_stanowiska = -1;
    id_firmy = 1;
    magazyn_towarow = 1;
    magazyn_uslug = 3;
    // All category codes are cleared before code 1 is set to 'A'; TearDown clears them again so
    // nothing carries into other tests.
    kody_kategorii_.fill(QChar());
    kody_kategorii(1) = QLatin1Char('A');
    pxd_operator = R_oper{QStringLiteral("Kowalska Anna"), 2, 0, QStringLiteral("PA"), QString()};
    okno_ = std::make_unique<Tus_pow_opcj>();
    us_pow_opcj = okno_.get();
    byl_ = WyborPowiazanychSeam::current();
    byl_opcji_ = WyborOpcjiPowiazanychSeam::current();
    zainstaluj_wybor_powiazanych();
  }
  void TearDown() override {
    // The choosers are put back and us_pow_opcj cleared before okno_ is destroyed, since that
    // global points at it.
    WyborPowiazanychSeam::install(byl_);
    WyborOpcjiPowiazanychSeam::install(byl_opcji_);
    us_pow_opcj = nullptr;
    okno_.reset();
    bar.clear();
    pxd_operator = R_oper();
    kody_kategorii_.fill(QChar());
    UslugiPowiazane::TearDown();
  }

  std::unique_ptr<Tus_pow_opcj> okno_;
  IWyborPowiazanych* byl_ = nullptr;
  IWyborOpcjiPowiazanych* byl_opcji_ = nullptr;
};

TEST_F(UslugiPowiazaneKoszyk, ServiceLineTakesTheRowsChosenInTheRealChooser) {
  // The script is played in order against each modal window as it opens; finished() later confirms
  // that every step ran.
  platform::ui::ModalDriver d;
  // Group A refuses an empty choice, then takes its second row; the optional group none.
  d.expect("Tus_pow_opcj")
      .run([](QWidget* w) { EXPECT_EQ(static_cast<Tus_pow_opcj*>(w)->grupa, "A"); })
      .click("Image2")
      .run([](QWidget* w) { static_cast<Tus_pow_opcj*>(w)->listaClickCell(2, 0); })
      .click("Image2")
      .expect("Tus_pow_opcj")
      .run([](QWidget* w) { EXPECT_EQ(static_cast<Tus_pow_opcj*>(w)->grupa, "O"); })
      .click("Image2");
  // Adds service 3 as a "U" line at the station's basket -1; the two chooser windows open inside
  // this call.
  const bool dodany = dodaj_do_rachunku(-1, 3, QStringLiteral("U"), platform::Currency::fromInt(1),
                                        platform::Currency::fromInt(-1), false, QString());
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_TRUE(dodany);
  EXPECT_EQ(pytania.texts(), QStringList({kMusisz}));
  // Related lines of the service line are read back ordered and joined with '|'.
  EXPECT_EQ(zobacz("select P.ID_MAG from PXD_KOSZYK_POW P join PXD_KOSZYK K on K.ID = P.ID_PXD_KOSZYK "
                   "where K.ID_MAG = 3 order by P.ID_MAG"),
            "101|103");
}

// Escape and the window's close leave a group to choose from no more than an empty
// confirmation does; the optional extras they leave with none.
TEST_F(UslugiPowiazaneKoszyk, RequiredGroupIsNotLeftByEscapeOrClosingTheWindow) {
  // In group A, Escape and close() each raise the message and leave the window open; in the
  // optional group, Escape drops the row just clicked.
  platform::ui::ModalDriver d;
  d.expect("Tus_pow_opcj")
      .press("lista", Qt::Key_Escape)
      .run([](QWidget* w) { w->close(); })
      .run([](QWidget* w) {
        // The window is still visible after close(), so the group still has to be chosen from.
        EXPECT_TRUE(w->isVisible());
        static_cast<Tus_pow_opcj*>(w)->listaClickCell(2, 0);
      })
      .click("Image2")
      .expect("Tus_pow_opcj")
      .run([](QWidget* w) {
        EXPECT_EQ(static_cast<Tus_pow_opcj*>(w)->grupa, "O");
        static_cast<Tus_pow_opcj*>(w)->listaClickCell(1, 0);
      })
      .press("lista", Qt::Key_Escape);
  const bool dodany = dodaj_do_rachunku(-1, 3, QStringLiteral("U"), platform::Currency::fromInt(1),
                                        platform::Currency::fromInt(-1), false, QString());
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_TRUE(dodany);
  // One message from Escape and one from the close, and none from the optional group's Escape.
  EXPECT_EQ(pytania.texts(), QStringList({kMusisz, kMusisz}));
  EXPECT_EQ(zobacz("select P.ID_MAG from PXD_KOSZYK_POW P join PXD_KOSZYK K on K.ID = P.ID_PXD_KOSZYK "
                   "where K.ID_MAG = 3 order by P.ID_MAG"),
            "101|103");
}

}  // namespace

namespace {

TEST_F(UslugiPowiazane, ProductListOpensTheLongLivedEditorForItsService) {
  zainstaluj_edytor_powiazanych_listy();
  IUslugiPowiazaneListy* edytor = UslugiPowiazaneListySeam::current();
  ASSERT_NE(edytor, nullptr);
  // With no editor window set, edytuj_powiazane returns false and opens nothing.
  us_powiazane = nullptr;
  EXPECT_FALSE(edytor->edytuj_powiazane(3, "Kawa latte", "9,00 zł"));

  Tus_powiazane okno;
  us_powiazane = &okno;
  platform::ui::ModalDriver driver;
  driver.expect("Tus_powiazane").run([](QWidget* w) {
    auto* o = static_cast<Tus_powiazane*>(w);
    EXPECT_EQ(o->uslugi_powiazane_id, 3);
    EXPECT_EQ(o->nazwa->text(), "Kawa latte");
    // The window gets the service id and name before it shows, and its grid is already filled.
    EXPECT_GT(o->f->rowCount(), 0);
  });
  driver.click("Image2");
  EXPECT_FALSE(edytor->edytuj_powiazane(3, "Kawa latte", "9,00 zł"));  // nothing switched
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
  // Closing the editor leaves tran1 null.
  EXPECT_EQ(okno.tran1, nullptr);
  us_powiazane = nullptr;
  // Clears the list-editor seam that zainstaluj_edytor_powiazanych_listy installed, so later tests
  // do not use it.
  UslugiPowiazaneListySeam::install(nullptr);
}

}  // namespace
