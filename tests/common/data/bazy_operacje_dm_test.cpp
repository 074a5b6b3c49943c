/*
 * Checks the TDM1 data module against a freshly created shared test database. The areas covered
 * are registering its connection as the main one, the database identifier, computer descriptions,
 * warehouses, auxiliary values, ticket numbers, journal rows, buffer procedures, failing commits,
 * sound playback and F1 help. The fixture connects with the WIN1250 character set, sets a station
 * id and routes every message box into a ScriptedQuestions, so each test can also assert that
 * nothing was shown. zobacz and ddl work through a second connection, so they see only committed
 * data and commit their own changes apart from the module's transaction. The F1 test builds its
 * own widgets and needs no database.
 */
#include "common/data/bazy_operacje_dm.h"

#include "common/data/bazy_operacje.h"
#include "common/helpers/funkcje_siec.h"
#include "common/helpers/stanowisko.h"
#include "platform/ui/Questions.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <mutex>

using namespace platform::db;

namespace {

class NagrywajacyOdtwarzacz : public IOdtwarzaczDzwieku {
 public:
  // Keeps a reference to the caller's list, which must outlive the player; each played path is
  // appended to it.
  explicit NagrywajacyOdtwarzacz(QStringList& zagrane) : zagrane_(zagrane) {}
  void odtworz(const QString& plik) override { zagrane_ << plik; }

 private:
  QStringList& zagrane_;
};

// The data module connected to the shared database of the test, as the main window connects it.
class DaneDM : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::createSharedDatabase(false);
    dm = std::make_unique<TDM1>();
    // WIN1250 is the connection's character set, which decides which characters survive in the
    // journal and description tests.
    dm->polacz(testenv::databasePath(), QStringLiteral("SYSDBA"), QString(), QStringLiteral("WIN1250"));
    id_stacji = QStringLiteral("AA-BB-CC-DD-EE-FF");
    // While the seam lives, questions go to pytania instead of to a window.
    questions_ = std::make_unique<platform::ui::ScopedSeam<platform::ui::Questions>>(pytania);
  }
  void TearDown() override {
    // The seam goes first and then the module, whose destruction also clears the main-connection
    // pointer.
    questions_.reset();
    dm.reset();
    id_stacji.clear();
  }

  // What another workstation sees committed.
  Variant zobacz(const QString& sql) {
    auto inna = testenv::openDatabase();
    // Read committed with record versions and no wait: it sees only what the module has committed
    // and does not wait on the module's open transaction.
    Transaction tr(*inna, TransactionOptions().readCommitted().recVersion().nowait());
    Statement s(tr);
    s.setSql(sql);
    s.execute();
    // No row gives a default Variant, which the tests check with isUnassigned.
    return s.eof() ? Variant() : s.field(0);
  }
  void ddl(const QString& sql) {
    auto inna = testenv::openDatabase();
    Transaction tr(*inna);
    // Committed at once on the second connection, so the module can read it.
    tr.executeImmediate(sql);
    tr.commit();
  }

  std::unique_ptr<TDM1> dm;
  platform::ui::ScriptedQuestions pytania;
  std::unique_ptr<platform::ui::ScopedSeam<platform::ui::Questions>> questions_;
};

TEST_F(DaneDM, IsTheExecutorsMainConnection) {
  EXPECT_EQ(baza_glowna(), &dm->IBBaza);
  EXPECT_EQ(zwroc_sql(QStringLiteral("select count(*) from KOMPUTERY_OPIS"), QString(), {}).toInt(), 0);
  // Destroying the module unregisters its connection.
  dm.reset();
  EXPECT_EQ(baza_glowna(), nullptr);
}

TEST_F(DaneDM, AfterConnectTakesTheTrimmedDatabaseIdentifier) {
  ddl(QStringLiteral("insert into POMOCNICZA (POLE, P_STRING100) values ('GUID', '  {ABC-123}  ')"));
  // Cleared first so the value can only come from the reconnect, and cleared again at the end so
  // later tests start without it.
  ustaw_identyfikator_bazy(QString());
  dm->rozlacz();
  dm->polacz();
  EXPECT_EQ(identyfikator_bazy(), QStringLiteral("{ABC-123}"));
  ustaw_identyfikator_bazy(QString());
}

TEST_F(DaneDM, ComputerDescriptionRoundTrip) {
  const QString id = QStringLiteral("11-22-33-44-55-66");
  EXPECT_EQ(dm->zwroc_opis_komputera(id), id) << "no description: the id itself";

  // 61 characters ending in ź come back as the first 50 x: the description is cut to 50
  // characters.
  dm->nadaj_opis_komputera(id, QString(60, QLatin1Char('x')) + QStringLiteral("ź"));
  EXPECT_EQ(dm->zwroc_opis_komputera(id), QString(50, QLatin1Char('x')));
  dm->nadaj_opis_komputera(id, QStringLiteral("Bar przy basenie – kasa łódź"));
  EXPECT_EQ(dm->zwroc_opis_komputera(id), QStringLiteral("Bar przy basenie – kasa łódź"));
  EXPECT_EQ(zobacz(QStringLiteral("select OPIS from KOMPUTERY_OPIS where MAC = '11-22-33-44-55-66'")).toString(),
            QStringLiteral("Bar przy basenie – kasa łódź"))
      << "committed for the other workstations";
  EXPECT_TRUE(pytania.asked().empty());
}

TEST_F(DaneDM, DescriptionThatCannotBeStoredIsDroppedAndStillCommitsTheRest) {
  // A character WIN1250 cannot hold fails the statement; what was pending still commits.
  ddl(QStringLiteral("insert into POMOCNICZA (POLE, P_STRING100) values ('P77', 'x')"));
  // Left pending in the module's transaction until the description call commits it.
  dm->q.setSql(QStringLiteral("update POMOCNICZA set P_STRING100 = 'po zmianie' where POLE = 'P77'"));
  dm->q.execute();
  dm->nadaj_opis_komputera(QStringLiteral("M1"), QStringLiteral("emoji \U0001F600"));
  EXPECT_EQ(zobacz(QStringLiteral("select P_STRING100 from POMOCNICZA where POLE = 'P77'")).toString(),
            QStringLiteral("po zmianie"));
  EXPECT_TRUE(zobacz(QStringLiteral("select OPIS from KOMPUTERY_OPIS where MAC = 'M1'")).isUnassigned());
  EXPECT_TRUE(pytania.asked().empty());
}

TEST_F(DaneDM, NotConnectedQueriesGiveTheirEmptyResults) {
  dm->rozlacz();
  EXPECT_EQ(dm->zwroc_opis_komputera(QStringLiteral("X")), QString());
  EXPECT_EQ(dm->zwroc_magazyn(1), -1);
  EXPECT_EQ(dm->pomocnicza_zwroc_pole_string(QStringLiteral("GUID")), QString());
  EXPECT_THROW(dm->zwroc_nr_bonu(), DbError);
}

TEST_F(DaneDM, WarehouseOfAStockItem) {
  ddl(QStringLiteral("insert into MAGAZYN (ID, MAGAZYN, NAZWA, VAT_SPRZ) values (501, 3, 'Kawa', '23')"));
  EXPECT_EQ(dm->zwroc_magazyn(501), 3);
  EXPECT_EQ(dm->zwroc_magazyn(502), -1);
}

TEST_F(DaneDM, AuxiliaryValuesAreTrimmedAndTheTransactionEnds) {
  ddl(QStringLiteral("insert into POMOCNICZA (POLE, P_STRING100) values ('FTP_LOCAL', '  ftp://10.0.0.5/  ')"));
  ddl(QStringLiteral("insert into POMOCNICZA (POLE, P_STRING100) values ('PUSTE', '     ')"));
  ddl(QStringLiteral("insert into POMOCNICZA (POLE, P_STRING100) values ('NULL', null)"));
  const struct {
    const char* pole;
    const char* wynik;
  } przypadki[] = {{"FTP_LOCAL", "ftp://10.0.0.5/"}, {"PUSTE", ""}, {"NULL", ""}, {"BRAK", ""}};
  for (const auto& p : przypadki) {
    EXPECT_EQ(dm->pomocnicza_zwroc_pole_string(QString::fromLatin1(p.pole)), QString::fromLatin1(p.wynik)) << p.pole;
    EXPECT_FALSE(dm->ibt1.isActive()) << "a full commit ends the default transaction";
  }
}

TEST_F(DaneDM, TicketNumbersFollowTheGenerator) {
  const int pierwszy = dm->zwroc_nr_bonu();
  EXPECT_EQ(dm->zwroc_nr_bonu(), pierwszy + 1);
  EXPECT_EQ(dm->zwroc_nr_bonu(), pierwszy + 2);
}

TEST_F(DaneDM, JournalRowIsCutToItsColumns) {
  // Version 2, 1, 7 is written as 2.1.007. The 150-character text, 35-character operator and
  // 40-character station are cut to 100, 30 and 30 characters.
  wersja_glowna = 2;
  wersja_poboczna = 1;
  wersja_wydanie = 7;
  id_stacji = QString(40, QLatin1Char('M'));
  const QString dlugi = QString(150, QLatin1Char('a'));
  ASSERT_TRUE(dm->dopisz_pozycje_dziennika(QString(35, QLatin1Char('o')), dlugi, QStringLiteral("USŁUGI")));
  auto wiersz = zwroc_sql(QStringLiteral("select CO_ZROBIONO, OPERATOR, KOMPUTER, WERSJA, GDZIE from HISTORIA"),
                          QString(), {})
                    ;
  // Here zwroc_sql returns the whole first row, one value per selected column.
  ASSERT_EQ(wiersz.size(), 5u);
  EXPECT_EQ(wiersz[0].toString(), dlugi.left(100));
  EXPECT_EQ(wiersz[1].toString(), QString(30, QLatin1Char('o')));
  EXPECT_EQ(wiersz[2].toString(), QString(30, QLatin1Char('M')));
  EXPECT_EQ(wiersz[3].toString(), QStringLiteral("2.1.007"));
  EXPECT_EQ(wiersz[4].toString(), QStringLiteral("USŁUGI"));
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from HISTORIA")).toInt(), 1) << "committed";
}

// A patient's name in Cyrillic (or an emoji) once lost the whole row.
TEST_F(DaneDM, JournalRowKeepsTextsTheCharacterSetLacksAsQuestionMarks) {
  id_stacji = QStringLiteral("KASA→1");
  ASSERT_TRUE(dm->dopisz_pozycje_dziennika(QStringLiteral("Łukasz 😀"),
                                           QStringLiteral("Rachunek: Иванов Иван, ŻÓŁĆ"), QStringLiteral("PXD")));
  EXPECT_EQ(zobacz(QStringLiteral("select CO_ZROBIONO || '|' || OPERATOR || '|' || KOMPUTER from HISTORIA")).toString().toStdString(),
            "Rachunek: ?????? ????, ŻÓŁĆ|Łukasz ?|KASA?1");
}

TEST_F(DaneDM, FailedJournalInsertReturnsFalseWritesNothingAndSaysNothing) {
  ddl(QStringLiteral("create exception DZIENNIK_ZAMKNIETY 'journal closed'"));
  ddl(QStringLiteral("create trigger HISTORIA_ODMOWA for HISTORIA before insert as begin "
                     "exception DZIENNIK_ZAMKNIETY; end"));
  // Reconnecting gives the module a connection opened after the trigger was committed.
  dm->rozlacz();
  dm->polacz();
  EXPECT_FALSE(dm->dopisz_pozycje_dziennika(QStringLiteral("Kowalska Anna"), QStringLiteral("x"),
                                            QStringLiteral("PXD")));
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from HISTORIA")).toInt(), 0);
  EXPECT_TRUE(pytania.asked().empty());
}

TEST_F(DaneDM, FailingProcedureStillCommitsAndReportsTheCommit) {
  ddl(QStringLiteral("create exception BUFOR_ZEPSUTY 'buffer broken'"));
  ddl(QStringLiteral("create procedure BUF_ZEPSUTY (ID integer) as begin exception BUFOR_ZEPSUTY; end"));
  ddl(QStringLiteral("insert into POMOCNICZA (POLE, P_STRING100) values ('P78', 'x')"));
  dm->q.setSql(QStringLiteral("update POMOCNICZA set P_STRING100 = 'zapisany' where POLE = 'P78'"));
  dm->q.execute();

  // A procedure that raises and one that does not exist both still return true, and the pending
  // update is committed with them.
  EXPECT_TRUE(dm->wykonaj_procedure(QStringLiteral("BUF_ZEPSUTY"), 5, 0));
  EXPECT_TRUE(dm->wykonaj_procedure(QStringLiteral("NIE_MA_TAKIEJ"), 5, 1));
  EXPECT_EQ(zobacz(QStringLiteral("select P_STRING100 from POMOCNICZA where POLE = 'P78'")).toString(),
            QStringLiteral("zapisany"));
  EXPECT_FALSE(dm->ibt1.isActive());
  EXPECT_TRUE(pytania.asked().empty());
}

TEST_F(DaneDM, BufferProceduresGetTheirArguments) {
  EXPECT_TRUE(dm->wykonaj_procedure(QStringLiteral("BUF_DET"), 41, 1));
  EXPECT_TRUE(dm->wykonaj_procedure(QStringLiteral("BUF_KASA"), 42, 0));
  EXPECT_TRUE(dm->wykonaj_procedure(QStringLiteral("BUF_WZ"), 43, 0));
  // Only BUF_DET receives the multiplier. The other two log a null, shown as '-', even though 0
  // was passed.
  EXPECT_EQ(zobacz(QStringLiteral("select list(PROC || ':' || ID_DOK || ':' || coalesce(MNOZNIK, '-'), ' ') "
                                  "from (select * from BUF_LOG order by ID)"))
                .toString(),
            QStringLiteral("BUF_DET:41:1 BUF_KASA:42:- BUF_WZ:43:-"));
}

TEST_F(DaneDM, FailedCommitRollsBackAndNamesTheCallingSite) {
  ddl(QStringLiteral("create exception ODMOWA_ZATWIERDZENIA 'no commit'"));
  // The commit trigger fails only a transaction that set ODMOWA to '1', so the fixture's own
  // connections still commit.
  ddl(QStringLiteral("create trigger ODMOWA_ZATWIERDZENIA on transaction commit as begin "
                     "if (rdb$get_context('USER_TRANSACTION', 'ODMOWA') = '1') then exception ODMOWA_ZATWIERDZENIA; "
                     "end"));
  dm->rozlacz();
  dm->polacz();
  dm->q.setSql(QStringLiteral("insert into KOMPUTERY_OPIS (MAC, OPIS) values ('Z', 'z')"));
  dm->q.execute();
  // Sets the flag inside the module's transaction, after its insert.
  dm->q.setSql(QStringLiteral("select rdb$set_context('USER_TRANSACTION', 'ODMOWA', '1') from rdb$database"));
  dm->q.execute();
  dm->q.close();

  // One message, not a question, names the calling site by its number and uses font size 12. The
  // insert is rolled back, so neither connection sees it.
  EXPECT_FALSE(dm->zatwierdz_tranzakcje(333));
  ASSERT_EQ(pytania.asked().size(), 1u);
  EXPECT_FALSE(pytania.asked()[0].question);
  EXPECT_EQ(pytania.asked()[0].text, QStringLiteral("BŁĄD ZATWIERDZENIA TRANZAKCJI !!! - [Numer błędu : 333]"));
  EXPECT_EQ(pytania.asked()[0].fontSize, 12);
  EXPECT_TRUE(zobacz(QStringLiteral("select OPIS from KOMPUTERY_OPIS where MAC = 'Z'")).isUnassigned());
  EXPECT_EQ(dm->zwroc_opis_komputera(QStringLiteral("Z")), QStringLiteral("Z")) << "rolled back";
}

TEST_F(DaneDM, CommitOfAnIdleTransactionStillShowsTheMessage) {
  ASSERT_FALSE(dm->ibt1.isActive());
  // With nothing to commit, the call still reports failure and shows the message.
  EXPECT_FALSE(dm->zatwierdz_tranzakcje(12));
  ASSERT_EQ(pytania.asked().size(), 1u);
  EXPECT_TRUE(pytania.asked()[0].text.endsWith(QStringLiteral("[Numer błędu : 12]")));
}

TEST_F(DaneDM, SoundIsPlayedOnlyWhenTheFileExists) {
  QStringList zagrane;
  dm->ustaw_odtwarzacz(std::make_unique<NagrywajacyOdtwarzacz>(zagrane));
  const QString program = testenv::makeFolder(QStringLiteral("program"));
  // Relative sound paths are resolved against this folder, as the played file shows.
  katalog_programu = program + QLatin1Char('/');
  QDir(program).mkpath(QStringLiteral("gpzd"));
  QFile plik(program + QStringLiteral("/gpzd/dd-wyd.wav"));
  ASSERT_TRUE(plik.open(QIODevice::WriteOnly));
  plik.close();

  dm->graj_dzwiek(QStringLiteral("gpzd/dd-wyd.wav"));
  dm->graj_dzwiek(QStringLiteral("gpzd/brak.wav"));
  // A folder that exists is not played.
  dm->graj_dzwiek(program + QStringLiteral("/gpzd"));
  // Cleared before the asserts, because a failing ASSERT returns early and would leave the global
  // set.
  katalog_programu.clear();
  ASSERT_EQ(zagrane.size(), 1);
  EXPECT_EQ(QFileInfo(zagrane[0]).canonicalFilePath(), QFileInfo(plik).canonicalFilePath());
}

// F1 needs no database.
struct Dokumentacja {
  // The openings run on other threads, so the list is guarded by the mutex and shared with the
  // callback through the pointer.
  std::mutex m;
  QStringList otwarte;
};

TEST(DaneDM_F1, OpensTheNearestHelpKeywordOfTheFocusedControl) {
  auto dokumentacja = std::make_shared<Dokumentacja>();
  TKonfiguracjaSieci k = konfiguracja_sieci();
  // With no documentation address set, the keyword itself is opened, and domyslna is opened when
  // no keyword is found.
  k.dokumentacja.clear();
  k.dokumentacja_domyslna = QStringLiteral("domyslna");
  k.otworz_adres = [dokumentacja](const QString& a) {
    std::lock_guard l(dokumentacja->m);
    dokumentacja->otwarte << a;
  };
  ustaw_konfiguracje_sieci(k);

  // Only an unconnected TDM1 is created; the F1 handling works without a database.
  TDM1 dm;
  QWidget okno;
  // The keyword sits on the window, two levels above the focused field, so F1 finds it by walking
  // up the parents.
  okno.setProperty("helpKeyword", QStringLiteral("sprzedaz.html"));
  auto* panel = new QWidget(&okno);
  auto* pole = new QLineEdit(panel);
  auto* uklad = new QVBoxLayout(&okno);
  uklad->addWidget(panel);
  okno.show();
  // The window must be active for setFocus to make the field the focus widget.
  QApplication::setActiveWindow(&okno);
  pole->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), pole);

  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  EXPECT_TRUE(QApplication::sendEvent(pole, &f1)) << "handled";
  czekaj_na_watki();  // each opening runs on a thread of its own
  QKeyEvent litera(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(pole, &litera);
  EXPECT_EQ(pole->text(), QStringLiteral("a")) << "other keys pass";

  // With no keyword anywhere up the chain, F1 opens the default.
  okno.setProperty("helpKeyword", QVariant());
  QKeyEvent f1_bez(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QApplication::sendEvent(pole, &f1_bez);

  czekaj_na_watki();
  przywroc_konfiguracje_sieci();
  // This lock pairs with the one in the callback.
  std::lock_guard l(dokumentacja->m);
  EXPECT_EQ(dokumentacja->otwarte, (QStringList{QStringLiteral("sprzedaz.html"), QStringLiteral("domyslna")}));
}

}  // namespace
