/*
 * Tests the operator login form and the rights checks against a shared test database whose seeded
 * operators are known by ID. Message boxes are scripted through a questions seam, and modal
 * windows are driven by object name. Each login goes through zaloguj_operatora while a ModalDriver
 * types into the form and confirms or cancels it. Results are read from the returned R_oper, the
 * recorded messages and the login log table. A pseudo-terminal whose name is stored in the
 * registry settings serves as the card reader. Further cases check the password hash, the centring
 * of the form's panel and the rights each place demands.
 */
#include "common/dialogs/haslo.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_prawa.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/io/SerialFrameReader.h"
#include "platform/settings/Registry.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "platform/ui/ScreenMetrics.h"
#include "tests/support/TestDatabase.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace platform::db;
using platform::ui::ModalDriver;

namespace {

const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
const QString kOdmowa = QStringLiteral("Nieprawidłowe hasło lub karta !!!");

// A pseudo-terminal pair standing in for the reader's serial cable: the program opens the
// slave by name, the test writes the reader's frames into the master.
class Czytnik {
 public:
  // Both ends are opened in raw mode so frames pass byte for byte. On failure the name stays empty
  // and the descriptors keep -1, so the destructor closes nothing.
  Czytnik() {
    termios raw{};
    cfmakeraw(&raw);
    char nazwa[128] = {};
    if (openpty(&master_, &slave_, nazwa, &raw, nullptr) == 0) nazwa_ = QString::fromLocal8Bit(nazwa);
  }
  ~Czytnik() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  const QString& nazwa() const { return nazwa_; }
  // A partial or failed write fails the calling test, including a write on a pair that never
  // opened.
  void wyslij(const QByteArray& b) { ASSERT_EQ(::write(master_, b.constData(), size_t(b.size())), b.size()); }

 private:
  int master_ = -1, slave_ = -1;
  QString nazwa_;
};

// The reader's port is taken from this registry value; an empty value means no reader, as the
// CzytnikRFID test shows.
void ustaw_czytnik(const QString& port) {
  zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("PortSzeregowyCzytnikaRFID"), port);
}

class Logowanie : public ::testing::Test {
 protected:
  // Every test gets the shared database as the main one, a fixed station id, and scripted answers
  // in place of message boxes. TearDown undoes these in reverse order.
  void SetUp() override {
    db = testenv::createSharedDatabase(true);
    ustaw_baze_glowna(db.get());
    id_stacji = QStringLiteral("AA-BB-CC-00-11-22");
    questions_ = std::make_unique<platform::ui::ScopedSeam<platform::ui::Questions>>(pytania);
  }
  void TearDown() override {
    questions_.reset();
    ustaw_baze_glowna(nullptr);
    platform::clock::reset();
    id_stacji.clear();
  }

  // Each statement runs in its own committed transaction, so the login code's queries see the
  // change.
  void ddl(const QString& sql) {
    Transaction tr(*db);
    tr.executeImmediate(sql);
    tr.commit();
  }
  // Sets one operator's password expiry, written into the SQL text as an ISO date.
  void waznosc(int id, const QDate& data) {
    ddl(QStringLiteral("update OPERATORZY set WAZNOSC_HASLA = '%1' where ID = %2")
            .arg(data.toString(Qt::ISODate))
            .arg(id));
  }
  int logowan() {
    return zwroc_sql(QStringLiteral("select count(*) from OPERATORZY_LOGOWANIA"), QString(), {}).toInt();
  }

  // Types the text on the login form and confirms it with Enter.
  R_oper zaloguj(const QString& wpisz, int miejsce = logowanie_platnosc_gotowka) {
    // The driver expects the form named Tpassword, types into haslo1 only when there is text, and
    // presses Return. The email is preset to a marker so the test can show that a refused login
    // leaves it untouched.
    ModalDriver d;
    d.expect(QStringLiteral("Tpassword"));
    if (!wpisz.isEmpty()) d.type(QStringLiteral("haslo1"), wpisz);
    d.press(QStringLiteral("haslo1"), Qt::Key_Return);
    R_oper op;
    op.email = QStringLiteral("poprzedni");
    zaloguj_operatora(miejsce, op);
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
    return op;
  }

  std::unique_ptr<Connection> db;
  platform::ui::ScriptedQuestions pytania;
  // While it lives, this seam sends every question to pytania instead of a real message box.
  std::unique_ptr<platform::ui::ScopedSeam<platform::ui::Questions>> questions_;
};

// One typed text and its expected outcome; an id of -2 with an empty surname means a refused
// login.
struct Wejscie {
  const char* wpisane;
  int id;
  const char* nazwisko;
};

// Gives the parameter's description in test output.
void PrintTo(const Wejscie& w, std::ostream* os) {
  *os << '\'' << w.wpisane << "' -> " << (w.id > 0 ? w.nazwisko : "refused");
}

class LogowanieWpisane : public Logowanie, public ::testing::WithParamInterface<Wejscie> {};

// A success sets prefix PA, asks nothing and writes one log row. A refusal shows one plain message
// at font size 18, switches the prefix to FK, and writes neither the email nor a log row.
TEST_P(LogowanieWpisane, FindsTheOperatorOrRefuses) {
  const Wejscie& w = GetParam();
  const R_oper op = zaloguj(QString::fromUtf8(w.wpisane));
  EXPECT_EQ(op.id, w.id);
  EXPECT_EQ(op.nazwisko, QString::fromUtf8(w.nazwisko));
  if (w.id > 0) {
    EXPECT_EQ(op.fk_prefix, QStringLiteral("PA"));
    EXPECT_TRUE(pytania.asked().empty());
    EXPECT_EQ(logowan(), 1);
  } else {
    ASSERT_EQ(pytania.asked().size(), 1u);
    EXPECT_EQ(pytania.asked()[0].text, kOdmowa);
    EXPECT_EQ(pytania.asked()[0].fontSize, 18);
    EXPECT_FALSE(pytania.asked()[0].question);
    EXPECT_EQ(op.fk_prefix, QStringLiteral("FK"));
    EXPECT_EQ(op.email, QStringLiteral("poprzedni")) << "written only on success";
    EXPECT_EQ(logowan(), 0);
  }
}

// Cases are named by index because several inputs hold characters a test name cannot take. The
// inputs show the rules: letters match in either case and leading spaces are dropped. A leading $
// marks a quick code and a leading * a card code. A bare prefix, an empty text or a one-character
// text is refused.
INSTANTIATE_TEST_SUITE_P(
    Przypadki, LogowanieWpisane,
    ::testing::Values(Wejscie{"ADMIN123", 1, "Administrator"},   //
                      Wejscie{"admin123", 1, "Administrator"},   // typed in lower case
                      Wejscie{"  1111", 2, "Kowalska Anna"},      //
                      Wejscie{"$1", 2, "Kowalska Anna"},          // quick code
                      Wejscie{"*0004712", 3, "Nowak Piotr"},      // card code typed
                      Wejscie{"1112", -2, ""},                    // wrong password
                      Wejscie{"5555", -2, ""},                    // switched-off operator
                      Wejscie{"1", -2, ""},                       // too short to hash
                      Wejscie{"", -2, ""},                        //
                      Wejscie{"$", -2, ""},                       //
                      Wejscie{"*", -2, ""},
                      Wejscie{"*0004712☺", -2, ""},               // a card code the database cannot hold
                      Wejscie{"$☺", -2, ""}),
    [](const auto& info) { return "case_" + std::to_string(info.index); });

// The EMIAL column of operator 2 is copied into the result. The log row holds the operator, kind
// P, the station id, program S and the place code, which is 569 for logowanie_usuniecie_pozycji.
TEST_F(Logowanie, SuccessfulLoginIsLoggedWithItsPlace) {
  ddl(QStringLiteral("update OPERATORZY set EMIAL = 'anna@example.com' where ID = 2"));
  const R_oper op = zaloguj(QStringLiteral("1111"), logowanie_usuniecie_pozycji);
  EXPECT_EQ(op.email, QStringLiteral("anna@example.com"));
  const Variant w = zwroc_sql(
      QStringLiteral("select ID_OPERATORA, RODZAJ, KOMPUTER, PROGRAM, MIEJSCE from OPERATORZY_LOGOWANIA"), QString(), {});
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w[0].toInt(), 2);
  EXPECT_EQ(w[1].toString(), QStringLiteral("P"));
  EXPECT_EQ(w[2].toString(), id_stacji);
  EXPECT_EQ(w[3].toString(), QStringLiteral("S"));
  EXPECT_EQ(w[4].toInt(), 569);
}

TEST_F(Logowanie, FailedLoginLogDoesNotRefuseTheLogin) {
  // With the log table gone the log insert fails, yet "2222" still logs in operator 3.
  ddl(QStringLiteral("drop table OPERATORZY_LOGOWANIA"));
  EXPECT_EQ(zaloguj(QStringLiteral("2222")).id, 3);
}

// A column of OPERATORZY and a text that matches operator 2 through that column.
struct Wspolne {
  const char* kolumna;
  const char* wpisane;
};

void PrintTo(const Wspolne& w, std::ostream* os) { *os << w.kolumna << " '" << w.wpisane << '\''; }

class LogowanieWspolne : public Logowanie, public ::testing::WithParamInterface<Wspolne> {};

// Two active operators answering to one password, code or card: nobody is logged in.
TEST_P(LogowanieWspolne, MoreThanOneActiveOperatorIsRefused) {
  const QString kolumna = QString::fromLatin1(GetParam().kolumna);
  // The column's value is copied from operator 2 to operator 1, so both operators match the same
  // text and the login is refused with its own message instead of choosing one.
  ddl(QStringLiteral("update OPERATORZY set %1 = (select %1 from OPERATORZY where ID = 2) where ID = 1").arg(kolumna));
  const R_oper op = zaloguj(QString::fromUtf8(GetParam().wpisane));
  EXPECT_EQ(op.id, -2);
  EXPECT_TRUE(op.nazwisko.isEmpty());
  ASSERT_EQ(pytania.asked().size(), 1u);
  EXPECT_TRUE(pytania.asked()[0].text.startsWith(QStringLiteral("To hasło lub karta należy do kilku operatorów")))
      << pytania.asked()[0].text.toStdString();
  EXPECT_EQ(logowan(), 0);
  // A switched-off operator sharing it is no rival.
  ddl(QStringLiteral("update OPERATORZY set WYLACZONE = 'T' where ID = 1"));
  EXPECT_EQ(zaloguj(QString::fromUtf8(GetParam().wpisane)).id, 2);
}

// Cases are named after the column they test.
INSTANTIATE_TEST_SUITE_P(Kolumny, LogowanieWspolne,
                         ::testing::Values(Wspolne{"HASLO", "1111"}, Wspolne{"KOD_SZYBKI", "$1"},
                                           Wspolne{"KOD_KARTY", "*0004711"}),
                         [](const auto& info) { return std::string(info.param.kolumna); });

// The expiry offset from the clock's day, the expected id, and whether a warning is expected.
struct Waznosc {
  int dni;  // from today
  int id;
  bool ostrzezenie;
};

void PrintTo(const Waznosc& w, std::ostream* os) {
  *os << "expires in " << w.dni << " days, " << (w.id < 0 ? "refused" : w.ostrzezenie ? "warned" : "no warning");
}

class LogowanieWaznosc : public Logowanie, public ::testing::WithParamInterface<Waznosc> {};

TEST_P(LogowanieWaznosc, ExpiredIsRefusedAndSoonExpiringWarned) {
  // The clock is fixed at noon of the day the offsets count from, and operator 3 logs in with
  // "2222". A date one day past is refused with a message at font 12. Today and two days ahead log
  // in with a warning, and three days ahead logs in silently.
  platform::clock::setNow(QDateTime(QDate(2026, 3, 10), QTime(12, 0)));
  waznosc(3, QDate(2026, 3, 10).addDays(GetParam().dni));
  const R_oper op = zaloguj(QStringLiteral("2222"));
  EXPECT_EQ(op.id, GetParam().id);
  if (GetParam().id < 0) {
    ASSERT_EQ(pytania.asked().size(), 1u);
    EXPECT_EQ(pytania.asked()[0].text, QStringLiteral("Twoje hasło straciło ważność !!!\n\rPoproś kierownika o nadanie "
                                                      "nowego hasła."));
    EXPECT_EQ(pytania.asked()[0].fontSize, 12);
  } else if (GetParam().ostrzezenie) {
    ASSERT_EQ(pytania.asked().size(), 1u);
    EXPECT_TRUE(pytania.asked()[0].text.startsWith(QStringLiteral("Twoje hasło wkrótce straci ważność !\n\r")));
    EXPECT_EQ(pytania.asked()[0].fontSize, 12);
  } else {
    EXPECT_TRUE(pytania.asked().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Dni, LogowanieWaznosc,
                         ::testing::Values(Waznosc{-1, -2, false}, Waznosc{0, 3, true}, Waznosc{2, 3, true},
                                           Waznosc{3, 3, false}),
                         [](const auto& info) { return "days_" + std::to_string(info.index); });

TEST_F(Logowanie, CancelLeavesNoOperator) {
  // Both the Image2 picture and Escape in the field cancel the form. The preset name and prefix
  // show that a cancel clears the name, resets the prefix to FK and sets id -1, unlike the -2 of a
  // refusal. A cancel shows no message and writes no log row.
  for (const auto& anuluj : {std::function<void(ModalDriver&)>([](ModalDriver& d) { d.click("Image2"); }),
                             std::function<void(ModalDriver&)>([](ModalDriver& d) {
                               d.press("haslo1", Qt::Key_Escape);
                             })}) {
    ModalDriver d;
    d.expect(QStringLiteral("Tpassword")).type(QStringLiteral("haslo1"), QStringLiteral("1111"));
    anuluj(d);
    R_oper op;
    op.nazwisko = QStringLiteral("ktoś");
    op.fk_prefix = QStringLiteral("PA");
    zaloguj_operatora(logowanie_blokada_stacji, op);
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
    EXPECT_EQ(op.id, -1);
    EXPECT_TRUE(op.nazwisko.isEmpty());
    EXPECT_EQ(op.fk_prefix, QStringLiteral("FK"));
  }
  EXPECT_TRUE(pytania.asked().empty());
  EXPECT_EQ(logowan(), 0);
}

TEST_F(Logowanie, BlankOrTooShortIsRefusedWithoutAskingTheDatabase) {
  // Any query would raise with no main database, so all five inputs must be refused before a
  // lookup; a spaces-only text counts as blank. Each input gets the same refusal text.
  ustaw_baze_glowna(nullptr);  // a query would raise here
  for (const char* wpisane : {"", "A", "$", "*", "   "}) {
    EXPECT_EQ(zaloguj(QString::fromLatin1(wpisane)).id, -2) << wpisane;
  }
  EXPECT_EQ(pytania.texts(), QStringList(5, kOdmowa));
}

TEST_F(Logowanie, BlankStoredCodesNeverMatch) {
  // A legacy row with blank codes and hash; nothing typed may reach it.
  ddl(QStringLiteral("update OPERATORZY set HASLO = '', KOD_SZYBKI = '$', KOD_KARTY = '   ' where ID = 4"));
  // Operator 4's blank hash, bare quick code and blank card code must not match inputs that are
  // empty after their prefix or too short to hash.
  for (const char* wpisane : {"$", "* ", "*", "A"}) EXPECT_EQ(zaloguj(QString::fromLatin1(wpisane)).id, -2) << wpisane;
  EXPECT_EQ(logowan(), 0);
}

TEST_F(Logowanie, FormMasksTheTextAndShowsAStarPerCharacter) {
  // The field shows typed text in upper case with masked echo, and Label1 draws one star for each
  // of the four characters. Typing 40 characters leaves 30, and Image2 then cancels.
  ModalDriver d;
  d.expect(QStringLiteral("Tpassword"))
      .type(QStringLiteral("haslo1"), QStringLiteral("ab1ź"))
      .run([](QWidget* okno) {
        auto* pole = okno->findChild<QLineEdit*>(QStringLiteral("haslo1"));
        EXPECT_EQ(pole->text(), QStringLiteral("AB1Ź"));
        EXPECT_EQ(pole->echoMode(), QLineEdit::Password);
        EXPECT_EQ(okno->findChild<QLabel*>(QStringLiteral("Label1"))->text(), QStringLiteral("****"));
        EXPECT_EQ(okno->windowTitle(), QStringLiteral("Podaj haslo operatora ..."));
      })
      .type(QStringLiteral("haslo1"), QString(40, QLatin1Char('X')))
      .run([](QWidget* okno) { EXPECT_EQ(okno->findChild<QLineEdit*>(QStringLiteral("haslo1"))->text().size(), 30); })
      .click(QStringLiteral("Image2"));
  R_oper op;
  zaloguj_operatora(logowanie_platnosc_gotowka, op);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

TEST_F(Logowanie, OnScreenKeyboardTypesAndConfirms) {
  ModalDriver d;
  d.expect(QStringLiteral("Tpassword"));
  // The on-screen keys fill the field with upper-case ADMIN123, and btnenter confirms it as
  // operator 1.
  for (const char* k : {"btna", "btnd", "btnm", "btni", "btnn", "btn1", "btn2", "btn3"}) d.click(k);
  d.run([](QWidget* okno) {
     EXPECT_EQ(okno->findChild<QLineEdit*>(QStringLiteral("haslo1"))->text(), QStringLiteral("ADMIN123"));
   }).click("btnenter");
  R_oper op;
  zaloguj_operatora(logowanie_blokada_stacji, op);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(op.id, 1);
}

TEST_F(Logowanie, OkPictureAndCornerPictureConfirm) {
  // Image1 and Image3 both confirm like Return; "9999" belongs to operator 4.
  for (const char* przycisk : {"Image1", "Image3"}) {
    ModalDriver d;
    d.expect(QStringLiteral("Tpassword")).type(QStringLiteral("haslo1"), QStringLiteral("9999")).click(przycisk);
    R_oper op;
    zaloguj_operatora(logowanie_usluga_powiazana, op);
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
    EXPECT_EQ(op.id, 4) << przycisk;
  }
}

struct Ekran {
  int szerokosc;
  int panel;
  int lewa;
};

void PrintTo(const Ekran& e, std::ostream* os) {
  *os << e.szerokosc << " px wide, panel " << e.panel << " at " << e.lewa;
}

class LogowanieEkran : public Logowanie, public ::testing::WithParamInterface<Ekran> {};

TEST_P(LogowanieEkran, CentrePanelFitsTheWorkArea) {
  platform::ui::ScopedScreenMetrics ekran(QRect(0, 0, GetParam().szerokosc, 700));
  ModalDriver d;
  d.expect(QStringLiteral("Tpassword"))
      .run([](QWidget* okno) {
        const QRect p = okno->findChild<QFrame*>(QStringLiteral("panelG"))->geometry();
        EXPECT_EQ(p.width(), GetParam().panel);
        EXPECT_EQ(p.x(), GetParam().lewa);
        EXPECT_EQ(okno->geometry().size(), QSize(GetParam().szerokosc, 700));
      })
      .click(QStringLiteral("Image2"));
  R_oper op;
  zaloguj_operatora(logowanie_platnosc_gotowka, op);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

// The faked work area is the given width by 700 px, and the form fills it. The panel is 800 px
// wide below 1024 px and 989 px from 1024 px on. It is centred with halves rounded up: (1023 −
// 800) / 2 = 111.5 gives 112, and (1280 − 989) / 2 = 145.5 gives 146.
INSTANTIATE_TEST_SUITE_P(Szerokosci, LogowanieEkran,
                         ::testing::Values(Ekran{800, 800, 0}, Ekran{1023, 800, 112}, Ekran{1024, 989, 18},
                                           Ekran{1280, 989, 146}),
                         [](const auto& info) { return std::to_string(info.param.szerokosc); });

TEST_F(Logowanie, CardHeldToTheReaderLogsInWithoutAKey) {
  Czytnik czytnik;
  ASSERT_FALSE(czytnik.nazwa().isEmpty());
  ustaw_czytnik(czytnik.nazwa());
  ModalDriver d;
  // The literal is split because a hex escape takes every following hex digit, so the 0 after \x02
  // would join it. The length 10 covers the 0x02 start, seven digits, CR and the 0x03 end. Card
  // 0004711 belongs to operator 2, so the form closes with no key pressed.
  d.expect(QStringLiteral("Tpassword")).run([&](QWidget*) { czytnik.wyslij(QByteArray("\x02" "0004711\r\x03", 10)); });
  R_oper op;
  zaloguj_operatora(logowanie_platnosc_karta, op);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(op.id, 2);
  EXPECT_EQ(op.nazwisko, QStringLiteral("Kowalska Anna"));
}

TEST_F(Logowanie, ReaderFrameWithoutEtxEndsAfterAPause) {
  Czytnik czytnik;
  ustaw_czytnik(czytnik.nazwa());
  ModalDriver d;
  // Bytes with no delimiters are still taken as a card code once they stop coming, and 0004719
  // logs in operator 4.
  d.expect(QStringLiteral("Tpassword")).run([&](QWidget*) { czytnik.wyslij("0004719"); });
  R_oper op;
  zaloguj_operatora(logowanie_platnosc_karta, op);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(op.id, 4);
}

TEST_F(Logowanie, ReaderThatDoesNotOpenIsIgnored) {
  // A port that cannot be opened leaves typed login working.
  ustaw_czytnik(QStringLiteral("/dev/nie-ma-takiego-portu"));
  EXPECT_EQ(zaloguj(QStringLiteral("1111")).id, 2);
}

TEST(CzytnikRFID, FramesEndAtEtxAndThePortIsNamedBySettings) {
  Czytnik czytnik;
  platform::io::SerialFrameReader r;
  // An empty port setting makes the open fail, and with the pty's name set it succeeds. One write
  // carrying two frames arrives as two frameReceived signals, each ending at 0x03 and keeping both
  // delimiters. The loop waits up to 5 s for each signal.
  ustaw_czytnik(QString());
  EXPECT_FALSE(otworz_czytnik_rfid(r)) << "no reader set";
  ustaw_czytnik(czytnik.nazwa());
  ASSERT_TRUE(otworz_czytnik_rfid(r));
  QSignalSpy ramki(&r, &platform::io::SerialFrameReader::frameReceived);
  czytnik.wyslij(QByteArray("\x02" "12\x03\x02" "34\x03", 8));
  while (ramki.size() < 2) ASSERT_TRUE(ramki.wait(5000));
  EXPECT_EQ(ramki[0][0].toByteArray(), QByteArray("\x02" "12\x03"));
  EXPECT_EQ(ramki[1][0].toByteArray(), QByteArray("\x02" "34\x03"));
}

TEST(SkrotHasla, IsTheDesCryptOfTheUpperCasedText) {
  // Upper- and lower-case texts give the same hash, and one-character or empty texts give an empty
  // string.
  EXPECT_EQ(skrot_hasla(QStringLiteral("admin123")), QStringLiteral("3AXmQuAbgs0bc"));
  EXPECT_EQ(skrot_hasla(QStringLiteral("ADMIN123")), skrot_hasla(QStringLiteral("admin123")));
  EXPECT_EQ(skrot_hasla(QStringLiteral("A")), QString());
  EXPECT_EQ(skrot_hasla(QString()), QString());
  // Only the first eight characters count, but the salt comes from the last.
  EXPECT_EQ(skrot_hasla(QStringLiteral("ABCDEFGHX1")), skrot_hasla(QStringLiteral("ABCDEFGHY1")));
  EXPECT_NE(skrot_hasla(QStringLiteral("ABCDEFGH1")), skrot_hasla(QStringLiteral("ABCDEFGH2")));
  EXPECT_TRUE(skrot_hasla(QStringLiteral("ABCDEFGH2")).startsWith(QStringLiteral("2A")));
  // Texts with a prefix sign or non-ASCII letters still give 13 characters and ignore case.
  for (const QString& t : {QStringLiteral("$ab"), QStringLiteral("*x*"), QStringLiteral("żółw"), QStringLiteral("ąę")}) {
    const QString s = skrot_hasla(t);
    EXPECT_EQ(s.size(), 13) << t.toStdString();
    EXPECT_EQ(s, skrot_hasla(t.toUpper()));
  }
}

// --- rights ---

struct Prawa {
  // The operator id and surname put into the R_oper, the rights asked for, and whether a refusal
  // is expected.
  int operator_id;
  const char* nazwisko;
  std::vector<int> prawa;
  bool odmowa;
};

void PrintTo(const Prawa& p, std::ostream* os) {
  *os << "operator " << p.operator_id << " '" << p.nazwisko << "', rights {";
  for (size_t i = 0; i < p.prawa.size(); ++i) *os << (i ? ", " : "") << p.prawa[i];
  *os << (p.odmowa ? "} -> refused" : "} -> allowed");
}

class PrawaOperatora : public Logowanie, public ::testing::WithParamInterface<Prawa> {};

// sprawdz_prawa returns true on refusal and ma_prawo returns true on permission. Holding any one
// listed right is enough, and an empty list refuses. Only the non-silent sprawdz_prawa call may
// show the message at font 24, and only for a non-blank surname.
TEST_P(PrawaOperatora, RefusesOnlyWhenNoneOfTheRightsIsHeld) {
  R_oper op;
  op.id = GetParam().operator_id;
  op.nazwisko = QString::fromUtf8(GetParam().nazwisko);
  EXPECT_EQ(sprawdz_prawa(GetParam().prawa, op, false), GetParam().odmowa);
  EXPECT_EQ(ma_prawo(GetParam().prawa, op, true), !GetParam().odmowa);
  if (GetParam().odmowa && !op.nazwisko.trimmed().isEmpty()) {
    ASSERT_EQ(pytania.asked().size(), 1u) << "the silent check says nothing";
    EXPECT_EQ(tekst_pytania(pytania.asked()[0].text), QStringLiteral("Nie masz uprawnień !!!"));
    EXPECT_EQ(pytania.asked()[0].fontSize, 24);
  } else {
    EXPECT_TRUE(pytania.asked().empty());
  }
}

// Operator 5 is switched off and refused despite right 149. A blank or spaces-only surname refuses
// without a message.
INSTANTIATE_TEST_SUITE_P(
    Przypadki, PrawaOperatora,
    ::testing::Values(Prawa{2, "Kowalska Anna", {149, 150}, false},  //
                      Prawa{2, "Kowalska Anna", {150}, false},       //
                      Prawa{2, "Kowalska Anna", {205}, true},        //
                      Prawa{2, "Kowalska Anna", {}, true},           //
                      Prawa{4, "Kierownik Zofia", {215}, false},     //
                      Prawa{5, "Wiśniewski Jan", {149}, true},       // switched off
                      Prawa{2, "", {149}, true},                     // no operator: silent
                      Prawa{-1, "  ", {149}, true}),
    [](const auto& info) { return "case_" + std::to_string(info.index); });

TEST_F(Logowanie, RightsOfEachPlaceAfterItsLogin) {
  // Removing right 149 from operator 2 changes which places "1111" may use. A place with an empty
  // rights list lets anyone in; otherwise ma_prawo decides, silently where the place says so.
  ddl(QStringLiteral("delete from OPERATORZY_PRAWA where ID_OPERATORA = 2 and ID_PRAWA = 149"));
  struct {
    int miejsce;
    const char* haslo;
    bool moze;
  } przypadki[] = {{561, "1111", true},  {562, "1111", false}, {562, "9999", true}, {564, "1111", false},
                   {564, "2222", true},  {568, "1111", false}, {568, "2222", true}, {570, "1111", true},
                   {571, "1111", false}, {571, "9999", true}};
  for (const auto& p : przypadki) {
    const R_oper op = zaloguj(QString::fromLatin1(p.haslo), p.miejsce);
    ASSERT_GT(op.id, 0);
    const TPrawaMiejsca wymagane = prawa_miejsca(p.miejsce);
    const bool moze = wymagane.prawa.empty() || ma_prawo(wymagane.prawa, op, wymagane.cicho);
    EXPECT_EQ(moze, p.moze) << p.miejsce << " " << p.haslo;
  }
  EXPECT_EQ(prawa_miejsca(561).cicho, true);
  EXPECT_EQ(prawa_miejsca(568).cicho, false);
  // The buttons' one check reads the same table, silence included.
  for (const auto& p : przypadki) {
    // ma_prawo_miejsca must agree with the table lookup above. It shows exactly one message, and
    // only for a refusal at a place that is not silent.
    const R_oper op = zaloguj(QString::fromLatin1(p.haslo), p.miejsce);
    const std::size_t przed = pytania.asked().size();
    EXPECT_EQ(ma_prawo_miejsca(p.miejsce, op), p.moze) << p.miejsce << " " << p.haslo;
    EXPECT_EQ(pytania.asked().size() - przed, (!p.moze && !prawa_miejsca(p.miejsce).cicho) ? 1u : 0u) << p.miejsce;
  }
}

}  // namespace
