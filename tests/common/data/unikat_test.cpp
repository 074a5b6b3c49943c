/*
 * Tests TUnikat, a lock on a name and a document id that one connection takes and another is
 * refused, with two connections over one shared database standing for two workstations. The
 * fixture gives operator 2 a name and two computers a description, so a refusal can say who holds
 * the lock and where, and it sets id_stacji, which the tests switch before each workstation's
 * object takes a lock. Dodaj's last argument is the wait: 0 means none, a positive number means a
 * limited wait, and -1 means no limit. Longer waits go through TOczekiwanieBlokady, which
 * ScriptedWait replaces through ScopedSeam. Zwolnij, destruction, the stop flag from
 * ustaw_aplikacja_konczy and a database error end what a lock object holds or waits for.
 */
#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/ui/Seam.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace platform::db;

namespace {

// Two workstations (two connections in this process) over the shared database.
class Unikat : public ::testing::Test {
 protected:
  void SetUp() override {
    stacja1 = testenv::createSharedDatabase(false);
    stacja2 = testenv::openDatabase();
    // Operator 2 has a row, so a refusal can name the holder; operator 0 and operator 5 have none.
    ddl(QStringLiteral("insert into OPERATORZY (ID, NAZWISKO, WAZNOSC_HASLA) values (2, 'Kowalska Anna', '2099-01-01')"));
    ddl(QStringLiteral("insert into KOMPUTERY_OPIS (MAC, OPIS) values ('AA-AA-AA-AA-AA-01', 'Bar przy basenie')"));
    // The description of this computer equals its MAC, and the parameterized cases expect such a
    // holder to be called only another computer, the same as station 02, which has no row.
    ddl(QStringLiteral("insert into KOMPUTERY_OPIS (MAC, OPIS) values ('AA-AA-AA-AA-AA-03', 'AA-AA-AA-AA-AA-03')"));
    id_stacji = QStringLiteral("AA-AA-AA-AA-AA-01");
  }
  void TearDown() override {
    // Tests that stop the wait raise a process-wide flag; it is lowered here so that later tests
    // are not refused at once.
    ustaw_aplikacja_konczy(false);
    id_stacji.clear();
  }

  // Each statement is committed on its own, so the other connections see it at once.
  void ddl(const QString& sql) {
    Transaction tr(*stacja1);
    tr.executeImmediate(sql);
    tr.commit();
  }
  // What a third workstation reads, one value per row joined by spaces.
  QString odczytaj(const QString& sql) {
    // A separate connection with read-committed reads sees only what the workstations have
    // committed or made visible, not their own uncommitted view.
    auto inna = testenv::openDatabase();
    Transaction tr(*inna, TransactionOptions().readCommitted().recVersion().nowait());
    Statement s(tr);
    s.setSql(sql);
    s.execute();
    QStringList w;
    for (; !s.eof(); s.next()) w << s.field(0).toString();
    return w.join(QLatin1Char(' '));
  }
  // The locks held, as "name:id" sorted by name and then id, for example "PXDsp_BAR1:12
  // PXDsp_BAR1:13".
  QString trzymane() {
    return odczytaj(QStringLiteral(
        "select UNIKAT || ':' || ID_DOK from UNIKATY_AKTYWNE order by UNIKAT, ID_DOK"));
  }

  std::unique_ptr<Connection> stacja1, stacja2;
};

TEST_F(Unikat, SecondWorkstationIsRefusedAndToldWhoHoldsTheLock) {
  TUnikat pierwszy(stacja1.get());
  ASSERT_TRUE(pierwszy.Dodaj(QStringLiteral("PXDsp_BAR1"), 12, 2, 0));
  EXPECT_TRUE(pierwszy.Antywny());

  // The second workstation takes a lock under a different station id, so the holder found is
  // station 01, which has a description.
  id_stacji = QStringLiteral("AA-AA-AA-AA-AA-02");
  TUnikat drugi(stacja2.get());
  EXPECT_FALSE(drugi.Dodaj(QStringLiteral("PXDsp_BAR1"), 12, 5, 0));
  EXPECT_FALSE(drugi.Antywny());
  EXPECT_EQ(drugi.Komputer(), QStringLiteral("Bar przy basenie"));
  EXPECT_EQ(drugi.Kto(), QStringLiteral("Kowalska Anna"));
  EXPECT_EQ(drugi.Komunikat(QStringLiteral("Sprzedaż na stolik")),
            QStringLiteral("Sprzedaż na stolik odbywa się na Bar przy basenie\r\nprzez: Kowalska Anna !"));

  // The lock is per name and id: id 13 under the same name does not conflict with id 12.
  EXPECT_TRUE(drugi.Dodaj(QStringLiteral("PXDsp_BAR1"), 13, 5, 0)) << "another document is free";
  EXPECT_EQ(trzymane(), QStringLiteral("PXDsp_BAR1:12 PXDsp_BAR1:13"));
}

// One case of who holds the lock, with the message a refused workstation is expected to build from
// it.
struct Trzymajacy {
  const char* mac;
  int operator_id;
  const char* komunikat;
};

// Lets gtest print a case readably when it fails, instead of raw bytes.
void PrintTo(const Trzymajacy& t, std::ostream* os) { *os << "station " << t.mac << ", operator " << t.operator_id; }

class UnikatTrzymajacy : public Unikat, public ::testing::WithParamInterface<Trzymajacy> {};

TEST_P(UnikatTrzymajacy, MessageNamesWhatIsKnownOfTheHolder) {
  id_stacji = QString::fromLatin1(GetParam().mac);
  TUnikat pierwszy(stacja1.get());
  ASSERT_TRUE(pierwszy.Dodaj(QStringLiteral("DRK"), 0, GetParam().operator_id, 0));
  // The waiter's station 09 has no row; only the holder's station and operator shape the message.
  id_stacji = QStringLiteral("AA-AA-AA-AA-AA-09");
  TUnikat drugi(stacja2.get());
  ASSERT_FALSE(drugi.Dodaj(QStringLiteral("DRK"), 0, 0, 0));
  EXPECT_EQ(drugi.Komunikat(QStringLiteral("Drukowanie")), QString::fromUtf8(GetParam().komunikat));
}

INSTANTIATE_TEST_SUITE_P(
    Przypadki, UnikatTrzymajacy,
    ::testing::Values(
        Trzymajacy{"AA-AA-AA-AA-AA-01", 2, "Drukowanie odbywa się na Bar przy basenie\r\nprzez: Kowalska Anna !"},
        Trzymajacy{"AA-AA-AA-AA-AA-01", 0, "Drukowanie odbywa się na Bar przy basenie !"},
        Trzymajacy{"AA-AA-AA-AA-AA-02", 2, "Drukowanie odbywa się na innym komputerze\r\nprzez: Kowalska Anna !"},
        Trzymajacy{"AA-AA-AA-AA-AA-03", 0, "Drukowanie odbywa się na innym komputerze !"}),
    [](const auto& info) { return "holder_" + std::to_string(info.index); });

TEST_F(Unikat, TwoObjectsOfOneWorkstationExcludeEachOther) {
  // Both objects share one connection, yet the second is refused, so exclusion is kept between
  // objects and not between connections.
  TUnikat a(stacja1.get()), b(stacja1.get());
  ASSERT_TRUE(a.Dodaj(QStringLiteral("KUR_SPRZ"), 40, 2, 0));
  EXPECT_FALSE(b.Dodaj(QStringLiteral("KUR_SPRZ"), 40, 2, 0));
  EXPECT_EQ(b.Komputer(), QStringLiteral("Bar przy basenie"));
}

TEST_F(Unikat, WaiterGetsTheLockWhenTheHolderReleasesWithinTheWait) {
  TUnikat pierwszy(stacja1.get());
  ASSERT_TRUE(pierwszy.Dodaj(QStringLiteral("KUR_SPRZ"), 7, 2, 0));
  // Long enough for the wait to be shown with its holder.
  std::thread zwolnienie([&] {
    // At 900 ms this is well inside the 3-unit wait given below, yet long enough for the wait to
    // be shown before the lock is freed.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    pierwszy.Zwolnij();
  });
  TUnikat drugi(stacja2.get());
  const bool wziety = drugi.Dodaj(QStringLiteral("KUR_SPRZ"), 7, 5, 3);
  zwolnienie.join();
  EXPECT_TRUE(wziety);
  // A successful take clears the holder details left from the refused attempts.
  EXPECT_TRUE(drugi.Komputer().isEmpty());
  EXPECT_FALSE(pierwszy.Antywny());
}

TEST_F(Unikat, UnlimitedWaitEndsWhenTheLockIsFreed) {
  TUnikat pierwszy(stacja1.get());
  ASSERT_TRUE(pierwszy.Dodaj(QStringLiteral("MAG_SPIS"), 1, 2, 0));
  std::thread zwolnienie([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pierwszy.Zwolnij();
  });
  TUnikat drugi(stacja2.get());
  EXPECT_TRUE(drugi.Dodaj(QStringLiteral("MAG_SPIS"), 1, 5, -1));
  zwolnienie.join();
}

TEST_F(Unikat, UnlimitedWaitEndsWhenTheProgramEnds) {
  TUnikat pierwszy(stacja1.get());
  ASSERT_TRUE(pierwszy.Dodaj(QStringLiteral("MAG_SPIS"), 1, 2, 0));
  std::thread koniec([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The flag is raised from another thread while Dodaj waits with no limit.
    ustaw_aplikacja_konczy(true);
  });
  TUnikat drugi(stacja2.get());
  EXPECT_FALSE(drugi.Dodaj(QStringLiteral("MAG_SPIS"), 1, 5, -1));
  koniec.join();
  // Ended by the stop, the wait is refused like any conflict: the holder is known and the first
  // object still holds its lock.
  EXPECT_EQ(drugi.Komputer(), QStringLiteral("Bar przy basenie"));
  EXPECT_TRUE(pierwszy.Antywny());
}

// The wait of a till keeps its screen alive: timers run and a stop is heard while waiting.
TEST_F(Unikat, TimersKeepRunningWhileAWaitLasts) {
  TUnikat pierwszy(stacja1.get());
  ASSERT_TRUE(pierwszy.Dodaj(QStringLiteral("KUR_SPRZ"), 7, 2, 0));
  int tykniec = 0;
  QTimer zegar;
  QObject::connect(&zegar, &QTimer::timeout, [&] { ++tykniec; });
  // The timer lives on this thread, so it can only tick if the wait inside Dodaj runs the event
  // loop; a wait of 1 at 50 ms a tick gives about 20 ticks, and at least 5 are required.
  zegar.start(50);
  TUnikat drugi(stacja2.get());
  EXPECT_FALSE(drugi.Dodaj(QStringLiteral("KUR_SPRZ"), 7, 5, 1));
  EXPECT_GE(tykniec, 5);
}

TEST_F(Unikat, StopRequestedByTheEventLoopEndsAnUnlimitedWait) {
  TUnikat pierwszy(stacja1.get());
  ASSERT_TRUE(pierwszy.Dodaj(QStringLiteral("MAG_SPIS"), 1, 2, 0));
  // As a termination signal reaches the program: through its event loop.
  QTimer::singleShot(300, [] { ustaw_aplikacja_konczy(true); });
  // Should the stop never be heard, the holder lets go and the wait wrongly succeeds.
  std::atomic<bool> koniec{false};
  std::thread ratunek([&] {
    // 160 steps of 50 ms is 8000 ms; after that the holder is released so the test cannot hang,
    // and the expected refusal then fails.
    for (int i = 0; i < 160 && !koniec; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!koniec) pierwszy.Zwolnij();
  });
  TUnikat drugi(stacja2.get());
  EXPECT_FALSE(drugi.Dodaj(QStringLiteral("MAG_SPIS"), 1, 5, -1));
  koniec = true;
  ratunek.join();
}

// A limited wait gives up at its length, not before and not much later.
TEST_F(Unikat, PositiveWaitExpiresAtItsLength) {
  // With the time scale at 0.5, a wait of 2 is expected to last at least 1000 ms of real time.
  platform::clock::setTimeScale(0.5);
  TUnikat pierwszy(stacja1.get());
  ASSERT_TRUE(pierwszy.Dodaj(QStringLiteral("DRUK_FISK"), 5, 2, 0));
  std::atomic<bool> koniec{false};
  std::thread zwolnienie([&] {
    // The holder is released after about 6000 ms, so a wait that ran far past its length would
    // succeed and fail the check below.
    for (int i = 0; i < 120 && !koniec; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!koniec) pierwszy.Zwolnij();
  });
  TUnikat drugi(stacja2.get());
  QElapsedTimer t;
  t.start();
  const bool wziety = drugi.Dodaj(QStringLiteral("DRUK_FISK"), 5, 5, 2);
  const qint64 ms = t.elapsed();
  koniec = true;
  zwolnienie.join();
  // The scale is restored here, before the checks, so later tests run at normal speed.
  platform::clock::setTimeScale(1.0);
  EXPECT_FALSE(wziety) << "the wait outlived its length";
  EXPECT_GE(ms, 1000);
  EXPECT_EQ(drugi.Komputer(), QStringLiteral("Bar przy basenie"));
}

// Stands in for the wait window: records what it was shown and cancels when told to.
class ScriptedWait : public TOczekiwanieBlokady {
 public:
  void pokaz(const QString& tekst, bool mozna_anulowac) override {
    pokazane << tekst;
    anulowanie = mozna_anulowac;
  }
  // Sleeps the given pause and reports a cancel only after the window was shown and the
  // anuluj_po-th pause since then has passed; before showing, it never cancels.
  bool czekaj(int ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return !pokazane.isEmpty() && ++po_pokazaniu >= anuluj_po;
  }
  void ukryj() override { ++ukryte; }
  QStringList pokazane;
  bool anulowanie = false;
  int po_pokazaniu = 0;
  int anuluj_po = 1000000;
  int ukryte = 0;
};

TEST_F(Unikat, UnlimitedWaitIsShownWithTheHolderAndCancelRefusesTheLock) {
  TUnikat pierwszy(stacja1.get());
  ASSERT_TRUE(pierwszy.Dodaj(QStringLiteral("MAG_SPIS"), 1, 2, 0));
  ScriptedWait okno;
  okno.anuluj_po = 3;
  // For its scope, this makes the scripted window the one every lock wait shows.
  platform::ui::ScopedSeam<TOczekiwanieBlokady> seam(okno);
  TUnikat drugi(stacja2.get());
  EXPECT_FALSE(drugi.Dodaj(QStringLiteral("MAG_SPIS"), 1, 5, -1));
  ASSERT_EQ(okno.pokazane.size(), 1);
  EXPECT_TRUE(okno.pokazane[0].contains(QStringLiteral("Bar przy basenie"))) << okno.pokazane[0].toStdString();
  EXPECT_TRUE(okno.pokazane[0].contains(QStringLiteral("Kowalska Anna")));
  // An unlimited wait is offered with a cancel button, and the window is hidden once when the wait
  // ends.
  EXPECT_TRUE(okno.anulowanie);
  EXPECT_EQ(okno.ukryte, 1);
  // Refused as by a holder: who holds it is known, nothing is held.
  EXPECT_FALSE(drugi.Antywny());
  EXPECT_EQ(drugi.Kto(), QStringLiteral("Kowalska Anna"));
}

// A stock or number lock is held for milliseconds: one freed must not lie idle for a long
// pause while others queue for it, and a workstation that has waited long, its wait shown,
// must ask as often as one that has just come, or under steady traffic it never gets a turn.
TEST_F(Unikat, RetriesComeWithinMillisecondsHoweverLongTheWaitLasts) {
  class Pauzy : public ScriptedWait {
   public:
    // Files each pause under before or after the window was shown, then waits as the base class
    // does.
    bool czekaj(int ms) override {
      (pokazane.isEmpty() ? przed : po) << ms;
      return ScriptedWait::czekaj(ms);
    }
    QList<int> przed, po;
  } okno;
  okno.anuluj_po = 3;
  TUnikat pierwszy(stacja1.get());
  ASSERT_TRUE(pierwszy.Dodaj(QStringLiteral("MAG_SPIS"), 1, 2, 0));
  platform::ui::ScopedSeam<TOczekiwanieBlokady> seam(okno);
  TUnikat drugi(stacja2.get());
  EXPECT_FALSE(drugi.Dodaj(QStringLiteral("MAG_SPIS"), 1, 5, -1));
  // Some retries come before the window appears; with anuluj_po at 3, exactly three come after it.
  ASSERT_GE(okno.przed.size(), 2);
  ASSERT_EQ(okno.po.size(), 3);
  // Every pause, however long the wait has lasted, stays within 8 ms on the scaled clock.
  for (const int ms : okno.przed + okno.po) EXPECT_LE(ms, platform::clock::scaled(8));
}

TEST_F(Unikat, ShortWaitsAreNotShownAndLimitedOnesCannotBeCancelled) {
  TUnikat pierwszy(stacja1.get());
  ASSERT_TRUE(pierwszy.Dodaj(QStringLiteral("KUR_SPRZ"), 7, 2, 0));
  ScriptedWait okno;
  platform::ui::ScopedSeam<TOczekiwanieBlokady> seam(okno);
  TUnikat drugi(stacja2.get());
  // With no wait, nothing is shown.
  EXPECT_FALSE(drugi.Dodaj(QStringLiteral("KUR_SPRZ"), 7, 5, 0));
  EXPECT_TRUE(okno.pokazane.isEmpty());
  // A limited wait shows the window once, with no cancel, and hides it once.
  EXPECT_FALSE(drugi.Dodaj(QStringLiteral("KUR_SPRZ"), 7, 5, 1));
  ASSERT_EQ(okno.pokazane.size(), 1);
  EXPECT_FALSE(okno.anulowanie);
  EXPECT_EQ(okno.ukryte, 1);
}

// What this object holds already is no conflict, whatever the wait.
TEST_F(Unikat, RetakingItsOwnLockOrAnIdTwiceSucceedsAtOnce) {
  ScriptedWait okno;
  platform::ui::ScopedSeam<TOczekiwanieBlokady> seam(okno);
  TUnikat blokada(stacja1.get());
  ASSERT_TRUE(blokada.Dodaj(QStringLiteral("MAG_SPIS"), 1, 2, 0));
  QElapsedTimer t;
  t.start();
  EXPECT_TRUE(blokada.Dodaj(QStringLiteral("MAG_SPIS"), 1, 2, 3));
  EXPECT_TRUE(blokada.Dodaj(QStringLiteral("MAG_SPIS"), 1, 2, -1));
  // The list holds a duplicate and id 1, which is held already; all of it succeeds without showing
  // a wait, and 4 is held only once.
  EXPECT_TRUE(blokada.Dodaj(QStringLiteral("MAG_SPIS"), std::vector<int>{4, 1, 4}, 2, -1));
  EXPECT_LT(t.elapsed(), 1000);
  EXPECT_TRUE(okno.pokazane.isEmpty());
  EXPECT_TRUE(blokada.Komputer().isEmpty());
  EXPECT_EQ(trzymane(), QStringLiteral("MAG_SPIS:1 MAG_SPIS:4"));
  // Released, the same object takes them anew.
  blokada.Zwolnij();
  // After Zwolnij, a list with duplicates again yields a single row.
  EXPECT_TRUE(blokada.Dodaj(QStringLiteral("MAG_SPIS"), std::vector<int>{4, 4}, 2, 0));
  EXPECT_EQ(trzymane(), QStringLiteral("MAG_SPIS:4"));
}

TEST_F(Unikat, RefusalKeepsTheLocksTakenBefore) {
  id_stacji = QStringLiteral("AA-AA-AA-AA-AA-02");
  TUnikat inny(stacja2.get());
  ASSERT_TRUE(inny.Dodaj(QStringLiteral("PR_NR_A"), 0, 5, 0));

  id_stacji = QStringLiteral("AA-AA-AA-AA-AA-01");
  TUnikat moj(stacja1.get());
  ASSERT_TRUE(moj.Dodaj(QStringLiteral("PXDsp_BAR1"), 3, 2, 0));
  // This refusal leaves PXDsp_BAR1:3, taken earlier by the same object, in place.
  EXPECT_FALSE(moj.Dodaj(QStringLiteral("PR_NR_A"), 0, 2, 0));
  EXPECT_TRUE(moj.Antywny());
  EXPECT_EQ(trzymane(), QStringLiteral("PR_NR_A:0 PXDsp_BAR1:3"));
}

TEST_F(Unikat, ListIsTakenInAscendingOrderAndStopsAtTheFirstRefusal) {
  TUnikat wszystkie(stacja1.get());
  // The ids are taken in ascending order whatever the order given, giving 3 5 7.
  ASSERT_TRUE(wszystkie.Dodaj(QStringLiteral("X"), std::vector<int>{7, 3, 5}, 2, 0));
  EXPECT_EQ(odczytaj(QStringLiteral("select ID_DOK from UNIKATY_AKTYWNE where UNIKAT = 'X' order by ID_DOK")),
            QStringLiteral("3 5 7"));
  wszystkie.Zwolnij();

  id_stacji = QStringLiteral("AA-AA-AA-AA-AA-02");
  TUnikat inny(stacja2.get());
  ASSERT_TRUE(inny.Dodaj(QStringLiteral("X"), 5, 5, 0));
  id_stacji = QStringLiteral("AA-AA-AA-AA-AA-01");
  TUnikat moj(stacja1.get());
  // With 5 held elsewhere, 3 is taken, 5 is refused and 7 is never tried, so only 3 stays held by
  // station 01.
  EXPECT_FALSE(moj.Dodaj(QStringLiteral("X"), std::vector<int>{7, 3, 5}, 2, 0));
  EXPECT_EQ(odczytaj(QStringLiteral("select ID_DOK from UNIKATY_AKTYWNE where MAC = 'AA-AA-AA-AA-AA-01'")),
            QStringLiteral("3"));
  // An empty list succeeds and takes nothing.
  EXPECT_TRUE(moj.Dodaj(QStringLiteral("X"), std::vector<int>{}, 2, 0));
}

TEST_F(Unikat, ReleaseFreesTheLocksAndRemovesALockCommittedByMistake) {
  // A lock row some program committed would refuse everybody for ever.
  ddl(QStringLiteral("insert into UNIKATY (UNIKAT, ID_DOK, MAC, OPERATOR) values ('X', 9, 'AA', 2)"));
  {
    TUnikat a(stacja1.get());
    ASSERT_TRUE(a.Dodaj(QStringLiteral("X"), 1, 2, 0));
    ASSERT_TRUE(a.Dodaj(QStringLiteral("X"), 2, 2, 0));
    EXPECT_FALSE(a.Dodaj(QStringLiteral("X"), 9, 2, 0));
    // Zwolnij frees this object's locks and also deletes the committed row, so the count reads 0
    // and id 9 can be taken afterwards.
    a.Zwolnij();
    EXPECT_FALSE(a.Antywny());
    EXPECT_EQ(trzymane(), QString());
    EXPECT_EQ(odczytaj(QStringLiteral("select count(*) from UNIKATY")), QStringLiteral("0"));
    ASSERT_TRUE(a.Dodaj(QStringLiteral("X"), 9, 2, 0));
    ASSERT_TRUE(a.Dodaj(QStringLiteral("X"), 3, 2, 0));
  }
  // The object going out of scope frees what it held, so another connection can take id 3.
  EXPECT_EQ(trzymane(), QString()) << "freed with the object";
  TUnikat b(stacja2.get());
  EXPECT_TRUE(b.Dodaj(QStringLiteral("X"), 3, 2, 0));
}

TEST_F(Unikat, OtherErrorsAreRaisedAtOnceInsteadOfRetried) {
  TUnikat a(stacja1.get());
  ASSERT_TRUE(a.Dodaj(QStringLiteral("Y"), 1, 2, 0));
  // A name longer than the column: no retry could ever succeed, even without a limit.
  EXPECT_THROW(a.Dodaj(QString(40, QLatin1Char('N')), 1, 2, -1), DbError);
  EXPECT_TRUE(a.Antywny()) << "the locks held before stay";

  TUnikat b(stacja2.get());
  EXPECT_THROW(b.Dodaj(QString(40, QLatin1Char('N')), 1, 2, -1), DbError);
  EXPECT_FALSE(b.Antywny());
  EXPECT_EQ(trzymane(), QStringLiteral("Y:1"));
}

TEST_F(Unikat, LostConnectionIsRaisedNotRetried) {
  auto krotka = testenv::openDatabase();
  TUnikat a(krotka.get());
  ASSERT_TRUE(a.Dodaj(QStringLiteral("Z"), 1, 2, 0));
  // Another workstation's administrator cuts this attachment off while it holds a lock.
  ddl(QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION"));
  EXPECT_THROW(a.Dodaj(QStringLiteral("Z"), 2, 2, -1), DbError);
}

TEST_F(Unikat, MainConnectionIsUsedWithoutAnOwner) {
  ustaw_baze_glowna(stacja1.get());
  {
    // Made without a connection, the object uses the main connection set just above.
    TUnikat a;
    EXPECT_TRUE(a.Dodaj(QStringLiteral("W"), 1, 2, 0));
    TUnikat b(stacja2.get());
    EXPECT_FALSE(b.Dodaj(QStringLiteral("W"), 1, 2, 0));
  }
  ustaw_baze_glowna(nullptr);
  // With no main connection set, constructing the object throws DbError.
  EXPECT_THROW(TUnikat{}, DbError);
}

}  // namespace
