/*
 * These tests cover the patient chooser window Twybor_kuracjusza and the identification window
 * Tiden_wiz on the demo data. They check which patients are listed and in what order, how typed
 * keys and a simulated RFID reader pick a row, and what each entry point returns. The fixture
 * calls zainstaluj_wybor_kuracjusza after the demo data is set up. It hands both hooks back to
 * nullptr before the demo data is torn down. It also routes every question to ScriptedQuestions,
 * so a test can prove that no message was shown. A ModalDriver script must be set up before the
 * call that opens its modal window, and each script is checked with finished().
 */
#include "sales/payment/identyfikacja_wizualna.h"
#include "sales/payment/kuracjusz_wybor.h"

#include "common/data/bazy_operacje_dm.h"
#include "common/helpers/funkcje.h"
#include "platform/db/Statement.h"
#include "platform/ui/HtmlCells.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "platform/ui/Seam.h"
#include "sales/payment/rachunek_platnosci.h"
#include "tests/sales/okno_miesci_sie.h"
#include "tests/sim/RfidReader.h"
#include "tests/support/DemoFixture.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace platform::db;
using platform::ui::ModalDriver;

namespace {

// Registry root for the settings the tests write and read. Each call adds a section and a value
// name to it.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

// Ids of the model's rows in display order, so a comparison checks both which patients are listed
// and their order.
std::vector<int> idy(const Twybor_kuracjusza& w) {
  std::vector<int> v;
  for (const auto& k : w.model->wiersze()) v.push_back(k.id);
  return v;
}

// The demo patients in rooms: Zielińska Maria and Zieliński Tadeusz (101, key cards
// 0001001/0001002), Lewandowski Krzysztof (102, 0001003), Wójcik Halina (103), Dąbrowski Marek
// (14); Kamińska Ewa's basket is blocked and Jankowski Adam is archived. Walk-in: Mazur
// Jolanta (0001007) and Król Stanisław.
class Kuracjusze : public testenv::DemoDane {
 protected:
  void SetUp() override {
    DemoDane::SetUp();
    zainstaluj_wybor_kuracjusza();
  }
  // Both hooks are cleared before the demo data goes, so no chooser or identification set up for
  // this test reaches the next one.
  void TearDown() override {
    ustaw_wybor_kuracjusza(nullptr);
    ustaw_identyfikacje(nullptr);
    DemoDane::TearDown();
  }
  // Runs on the other connection in its own committed transaction, so the change is visible before
  // the code under test reads. The blob is bound as :B only when it is not null, so QByteArray("")
  // is written but QByteArray() is not.
  void sql(const QString& tekst, const QByteArray& blob = {}) {
    Transaction tr(*inna);
    Statement s(tr);
    s.setSql(tekst);
    if (!blob.isNull()) s.setParam(QStringLiteral("B"), Variant(blob));
    s.execute();
    tr.commit();
  }
  // Points the chooser at the simulated reader's port.
  void ustaw_czytnik(const QString& port) {
    zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("PortSzeregowyCzytnikaRFID"), port);
  }
  static void potwierdzaj_czytnikiem(bool tak) {
    zapisz_rej_bool(kKlucz, QStringLiteral("Sprzedaz"), QStringLiteral("PotwierdzajKoszykCzytnikiem"), tak);
  }
  // Goes through the payment environment's entry point. It returns whether a patient was chosen,
  // and the id comes back through the reference.
  bool wybierz(int& id) { return platnosci_otoczenie_domyslne().wybierz_kuracjusza(id); }

  platform::ui::ScriptedQuestions pytania;
  // Routes every Questions call to pytania while the fixture lives.
  platform::ui::ScopedSeam<platform::ui::Questions> seam{pytania};
};

TEST_F(Kuracjusze, ModesAndOrdersListOnlyPatientsWhoMayBeCharged) {
  // Blocked and archived patients never appear. Room 14 (id 6) sorts after 103, so rooms are not
  // ordered by numeric value. Walk-ins are listed Król (8) before Mazur (7).
  std::vector<int> po_nazwisku{6, 3, 4, 1, 2}, po_pokoju{1, 2, 3, 4, 6}, dochodzacy{8, 7};
  {
    Twybor_kuracjusza w;
    w.show();
    EXPECT_EQ(idy(w), po_nazwisku);
    EXPECT_EQ(w.Label1->text(), QStringLiteral("&Szukaj nazwisko:"));
    // The active order button is yellow and the other one is #daeafd.
    EXPECT_TRUE(w.nz->styleSheet().contains(QStringLiteral("yellow")));
    EXPECT_TRUE(w.pk->styleSheet().contains(QStringLiteral("#daeafd")));
    w.pk->click();
    EXPECT_EQ(idy(w), po_pokoju);
    EXPECT_EQ(w.Label1->text(), QStringLiteral("&Szukaj pokój:"));
    // Walk-ins have no room, so both order buttons hide and the search goes back to the name.
    w.Panel2->click();
    EXPECT_EQ(idy(w), dochodzacy);
    EXPECT_FALSE(w.nz->isVisible());
    EXPECT_FALSE(w.pk->isVisible());
    EXPECT_EQ(w.Label1->text(), QStringLiteral("&Szukaj nazwisko:"));
    EXPECT_TRUE(w.Panel2->styleSheet().contains(QStringLiteral("yellow")));
    // Back to the rooms in the order chosen before.
    w.Panel1->click();
    EXPECT_EQ(idy(w), po_pokoju);
    EXPECT_TRUE(w.pk->isVisible());
    // The cells: room, rating picture and name, stay and building.
    const QString pobyt = w.model->index(0, 2).data().toString();
    EXPECT_EQ(platform::ui::htmlPlainText(w.model->index(0, 0).data().toString()), QStringLiteral("101"));
    EXPECT_TRUE(w.model->index(0, 1).data().toString().contains(QStringLiteral("idx:70")));
    EXPECT_TRUE(pobyt.contains(QDate::currentDate().addDays(-3).toString(QStringLiteral("dd/MM/yyyy")) + " - " +
                               QDate::currentDate().addDays(18).toString(QStringLiteral("dd/MM/yyyy"))));
    EXPECT_TRUE(pobyt.contains(QStringLiteral("Pawilon Zdrój")));
  }
  // The order is kept for the next chooser.
  EXPECT_FALSE(odczytaj_rej_bool(kKlucz, QStringLiteral("ListaKuracjuszy"), QStringLiteral("SortowaniePoNazwisku"), true));
  // The first chooser was destroyed with its block and saved the room order. This reading uses a
  // default of true, so a missing value would fail the check above.
  Twybor_kuracjusza w;
  w.show();
  EXPECT_EQ(idy(w), po_pokoju);
  EXPECT_TRUE(pytania.asked().empty());
}

TEST(KuracjuszeOcena, RatingPictureIsOneOfSixOrTheMiddleOne) {
  // Ratings 1 to 6 map to pictures 66 to 71. Anything outside that range, including 0, 7 and
  // negatives, gets 68, the same picture as rating 3.
  for (auto [ocena, obrazek] : {std::pair{1, 66}, {6, 71}, {3, 68}, {0, 68}, {7, 68}, {-2, 68}})
    EXPECT_EQ(obrazek_oceny(ocena), obrazek) << ocena;
  EXPECT_FALSE(obrazek_kuracjusza(66).isNull());
}

TEST_F(Kuracjusze, SearchTakesTheFirstMatchAndKeysMoveTheList) {
  Twybor_kuracjusza w;
  w.show();
  // Typed text is shown upper-cased. The first match for ZIE is Zielińska (id 1), who is listed
  // before Zieliński.
  QTest::keyClicks(w.Edit1, QStringLiteral("zie"));
  EXPECT_EQ(w.Edit1->text(), QStringLiteral("ZIE"));
  EXPECT_EQ(w.IbKuracjuszID(), 1);
  // The arrow key moves the row without touching the search text, and Home returns to the first
  // row by name.
  QTest::keyClick(w.Edit1, Qt::Key_Down);
  EXPECT_EQ(w.IbKuracjuszID(), 2);
  EXPECT_EQ(w.Edit1->text(), QStringLiteral("ZIE"));
  QTest::keyClick(w.Edit1, Qt::Key_Home);
  EXPECT_EQ(w.IbKuracjuszID(), 6);
  QTest::keyClick(w.Edit1, Qt::Key_Delete);
  EXPECT_EQ(w.Edit1->text(), QString());
  // By room the number is matched from its start.
  w.pk->click();
  // "10" first matches room 101 (id 1). "103" then moves to id 4, and "1039" matches nothing.
  QTest::keyClicks(w.Edit1, QStringLiteral("10"));
  EXPECT_EQ(w.IbKuracjuszID(), 1);
  QTest::keyClicks(w.Edit1, QStringLiteral("3"));
  EXPECT_EQ(w.IbKuracjuszID(), 4);
  // Nothing matches: the row stays.
  QTest::keyClicks(w.Edit1, QStringLiteral("9"));
  EXPECT_EQ(w.IbKuracjuszID(), 4);
}

TEST_F(Kuracjusze, ChosenByTouchOrSearchOrCard) {
  sim::RfidReader czytnik;
  ustaw_czytnik(czytnik.path());
  int id = 0;
  {
    ModalDriver d;
    d.expect(QStringLiteral("Twybor_kuracjusza"))
        .run([](QWidget* w) {
          // Row 2 of the grid, clicked in the name column, selects the third patient by name (id
          // 4). bitbtn1 then confirms.
          auto* siatka = w->findChild<QTableView*>(QStringLiteral("DBAdvGrid1"));
          QTest::mouseClick(siatka->viewport(), Qt::LeftButton, {}, siatka->visualRect(siatka->model()->index(2, 1)).center());
        })
        .click(QStringLiteral("bitbtn1"));
    EXPECT_TRUE(wybierz(id));
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
    EXPECT_EQ(id, 4) << "the third row by name";
  }
  {
    // In walk-in mode "ma" finds Mazur Jolanta (id 7).
    ModalDriver d;
    d.expect(QStringLiteral("Twybor_kuracjusza"))
        .click(QStringLiteral("Panel2"))
        .type(QStringLiteral("Edit1"), QStringLiteral("ma"))
        .click(QStringLiteral("bitbtn1"));
    EXPECT_TRUE(wybierz(id));
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
    EXPECT_EQ(id, 7);
  }
  {
    ModalDriver d;
    // A known card alone closes the chooser with its patient, with no button pressed.
    d.expect(QStringLiteral("Twybor_kuracjusza")).run([&](QWidget*) { czytnik.present(QStringLiteral("0001003")); });
    EXPECT_TRUE(wybierz(id));
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
    EXPECT_EQ(id, 3);
  }
  {
    ModalDriver d;
    // Image1 closes without a choice, so wybierz returns false.
    d.expect(QStringLiteral("Twybor_kuracjusza")).click(QStringLiteral("Image1"));
    EXPECT_FALSE(wybierz(id));
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
  }
  EXPECT_TRUE(pytania.asked().empty());
}

// Answers like the real message window: while it is open the reader goes on reading.
class PytaniaZKarta : public platform::ui::Questions {
 public:
  explicit PytaniaZKarta(sim::RfidReader& c) : czytnik(c) {}
  // Records each text with its font size. On the first question only, it presents another card and
  // keeps the event loop running for 300 ms, as a modal message would. Every question is answered
  // true.
  bool ask(bool, const QString& text, int fontSize, bool) override {
    teksty << QStringLiteral("%1 (%2)").arg(text).arg(fontSize);
    if (teksty.size() == 1) {
      czytnik.present(QStringLiteral("0001004"));
      QTest::qWait(300);
    }
    return true;
  }
  // The reader must outlive this object.
  sim::RfidReader& czytnik;
  QStringList teksty;
};

TEST_F(Kuracjusze, UnknownCardIsToldOnceAndCardsWhileTheMessageShowsAreDropped) {
  sim::RfidReader czytnik;
  ustaw_czytnik(czytnik.path());
  PytaniaZKarta odpowiedzi(czytnik);
  platform::ui::ScopedSeam<platform::ui::Questions> moje(odpowiedzi);
  int id = 0;
  ModalDriver d;
  // The script waits until the unknown card has been answered. The 100 ms pause lets any queued
  // card read arrive before Image1 closes the window.
  d.expect(QStringLiteral("Twybor_kuracjusza"))
      .run([&](QWidget*) { czytnik.present(QStringLiteral("0001099")); })
      .waitUntil(QStringLiteral("the card is answered"), [&](QWidget*) { return !odpowiedzi.teksty.isEmpty(); })
      .run([](QWidget*) { QTest::qWait(100); })
      .click(QStringLiteral("Image1"));
  EXPECT_FALSE(wybierz(id));
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  // Exactly one text: the card shown during the message neither chose a patient nor raised a
  // second message.
  EXPECT_EQ(odpowiedzi.teksty, QStringList{"Nie rozpoznano karty! (14)"});
}

TEST_F(Kuracjusze, WithCardConfirmationOnlyTheKeyCardChooses) {
  potwierdzaj_czytnikiem(true);
  sim::RfidReader czytnik(sim::RfidReader::Model::Bare);
  ustaw_czytnik(czytnik.path());
  int id = 0;
  ModalDriver d;
  // With confirmation on, bitbtn1 only asks for the card, at font size 12. The key card 0001002
  // then returns its own patient, id 2.
  d.expect(QStringLiteral("Twybor_kuracjusza"))
      .click(QStringLiteral("bitbtn1"))
      .run([&](QWidget*) { czytnik.present(QStringLiteral("0001002")); });
  EXPECT_TRUE(wybierz(id));
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(id, 2);
  ASSERT_EQ(pytania.asked().size(), 1u);
  EXPECT_EQ(pytania.asked()[0].text, QStringLiteral("Musisz potwierdzić właściwą kartę RFID kuracjusza!"));
  EXPECT_EQ(pytania.asked()[0].fontSize, 12);
}

TEST_F(Kuracjusze, EmptyListConfirmsNothing) {
  // Blocks every patient without a first room, which leaves the walk-in list empty. bitbtn1 then
  // has nothing to confirm.
  sql(QStringLiteral("update KURACJUSZE set BLOKUJ_KOSZYK = 'T' where ID_POKOJU1 is null"));
  int id = 0;
  ModalDriver d;
  d.expect(QStringLiteral("Twybor_kuracjusza")).click(QStringLiteral("Panel2")).click(QStringLiteral("bitbtn1"));
  EXPECT_FALSE(wybierz(id));
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

// A small JPEG encoded in memory, for the ZDJECIE column.
QByteArray jpeg() {
  QImage obraz(40, 30, QImage::Format_RGB32);
  obraz.fill(Qt::darkCyan);
  QByteArray b;
  QBuffer bufor(&b);
  bufor.open(QIODevice::WriteOnly);
  obraz.save(&bufor, "JPEG");
  return b;
}

struct Zdjecie {
  const char* nazwa;
  QByteArray bajty;  // null: no photograph
  // Whether Image3 should end up holding a pixmap.
  bool widac;
};
void PrintTo(const Zdjecie& p, std::ostream* os) { *os << p.nazwa; }

class Identyfikacja : public Kuracjusze, public ::testing::WithParamInterface<Zdjecie> {};

// Patient 3 shows as name and room with the building code in brackets. Image1 confirms, and
// identyfikacja returns 1. Any photograph bytes, readable or not, must not bring up a message.
TEST_P(Identyfikacja, ShowsNameRoomAndAPhotographThatCanBeRead) {
  if (!GetParam().bajty.isNull())
    sql(QStringLiteral("update KURACJUSZE set ZDJECIE = :B where ID = 3"), GetParam().bajty);
  // -1 until the script step runs; 0 means no pixmap was set.
  int pixmapa_szer = -1;
  ModalDriver d;
  d.expect(QStringLiteral("Tiden_wiz"))
      .run([&](QWidget* w) {
        auto* okno = static_cast<Tiden_wiz*>(w);
        EXPECT_EQ(okno->nz->text(), QStringLiteral("Lewandowski Krzysztof"));
        EXPECT_EQ(okno->pok->text(), QStringLiteral("102 [ZDR]"));
        pixmapa_szer = okno->Image3->pixmap().isNull() ? 0 : okno->Image3->pixmap().width();
      })
      .click(QStringLiteral("Image1"));
  EXPECT_EQ(platnosci_otoczenie_domyslne().identyfikacja(3), 1);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(pixmapa_szer > 0, GetParam().widac);
  EXPECT_TRUE(pytania.asked().empty());
}

// None leaves the column untouched. Empty stores an empty, non-null blob. Corrupt stores bytes
// that do not decode as a picture.
INSTANTIATE_TEST_SUITE_P(Zdjecia, Identyfikacja,
                         ::testing::Values(Zdjecie{"None", QByteArray(), false}, Zdjecie{"Jpeg", jpeg(), true},
                                           Zdjecie{"Corrupt", QByteArray("\xFF\xD8\xFF\xE0 nie jest zdjeciem"), false},
                                           Zdjecie{"Empty", QByteArray(""), false}),
                         [](const auto& i) { return std::string(i.param.nazwa); });

TEST_F(Kuracjusze, WalkInPatientHasNoRoomAndCanBeRejected) {
  ModalDriver d;
  d.expect(QStringLiteral("Tiden_wiz"))
      .run([](QWidget* w) {
        EXPECT_EQ(static_cast<Tiden_wiz*>(w)->nz->text(), QStringLiteral("Mazur Jolanta"));
        EXPECT_EQ(static_cast<Tiden_wiz*>(w)->pok->text(), QString());
      })
      .click(QStringLiteral("Image2"));
  // The walk-in has no room, so the room label is empty. Image2 rejects, and the static
  // identyfikuj returns 2.
  EXPECT_EQ(Tiden_wiz::identyfikuj(7), 2);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

class KuracjuszeEkran : public Kuracjusze, public ::testing::WithParamInterface<QSize> {};

TEST_P(KuracjuszeEkran, WindowsFitWithTheirFiguresWhole) {
  // Emulates a screen of the given size. The chooser must fill all of it.
  platform::ui::ScopedScreenMetrics ekran(QRect(QPoint(0, 0), GetParam()));
  sql(QStringLiteral("update KURACJUSZE set ZDJECIE = :B where ID = 3"), jpeg());
  Twybor_kuracjusza w;
  w.show();
  EXPECT_EQ(w.geometry(), QRect(QPoint(0, 0), GetParam()));
  // co_sie_nie_miesci lists the widgets cut off by the window, joined with "|", so a failure
  // prints them. Both modes and the identification window with a photograph are checked.
  EXPECT_EQ(testokna::co_sie_nie_miesci(&w).join('|').toStdString(), "");
  w.Panel2->click();
  EXPECT_EQ(testokna::co_sie_nie_miesci(&w).join('|').toStdString(), "");
  Tiden_wiz i;
  // The id is set before show, so the window loads patient 3 with the photograph stored above.
  i.ID = 3;
  i.show();
  EXPECT_EQ(testokna::co_sie_nie_miesci(&i).join('|').toStdString(), "");
}

// Instances are named by screen width.
INSTANTIATE_TEST_SUITE_P(Rozmiary, KuracjuszeEkran, ::testing::Values(QSize(800, 600), QSize(1024, 768)),
                         [](const auto& i) { return std::to_string(i.param.width()); });

}  // namespace
