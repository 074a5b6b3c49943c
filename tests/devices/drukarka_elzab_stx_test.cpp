// The Elzab STX driver: its frames and command texts, the reading of replies, its
// conversation with the simulated printer over TCP and a pseudo-terminal, and its answers
// to the printer's errors and to a link that fails.
#include "devices/drukarka_elzab_stx.h"
#include "devices/sumy_kontrolne.h"
#include "platform/settings/Registry.h"
#include "tests/devices/NaDrukarce.h"
#include "tests/devices/Paragony.h"
#include "tests/sim/ElzabStxPrinter.h"
#include "tests/sim/FakeDocumentLock.h"
#include "tests/sim/FakeTransmisja.h"
#include "tests/sim/TestClock.h"

#include "tests/devices/TestNames.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace devices;
using Fault = sim::ElzabStxPrinter::Fault;

using namespace na_drukarce;
// What follows a receipt ending whose answer never came.
const QString kMozliwyWydruk = QStringLiteral("\r\n") + devices::paragon_mogl_zostac_wydrukowany();
// Group separator. In the expected texts it follows the three-letter mnemonic and starts every
// further field group, as with the daily report's two groups.
const QString GS(QChar(0x1D));
// Record separator. It splits the parts inside one group, such as a line's name, letter, quantity,
// price and value.
const QString RS(QChar(0x1E));

// A reply as the printer frames it: STX, body, CRC-16/ARC of the body, ETX.
QByteArray odpowiedz(const QByteArray& body) { return '\x02' + body + hex4(crc16_arc(body)) + '\x03'; }



// --- frames and command texts ---

TEST(StxFrame, VectorsOfTheChecksum) {
  // Command 1's frame is spelled out byte by byte, so the framing and the checksum digits are
  // fixed without relying on odpowiedz or hex4.
  EXPECT_EQ(elzab_stx::ramka(1, "YSR"), bytes({0x02, 0x31, 0x1C, 0x59, 0x53, 0x52, 0x34, 0x41, 0x31, 0x37, 0x03}));
  EXPECT_EQ(elzab_stx::ramka(2, "LOR"), "\x02" "2\x1cLOR4E4A\x03");
  // A GS inside the command text is framed like any other byte and is covered by the checksum.
  EXPECT_EQ(elzab_stx::ramka(3, "LCL\x1dRB"), "\x02" "3\x1cLCL\x1dRBC4EE\x03");
  // The CRC-16/ARC check value over "123456789" is BB3D. DodajCRC appends it to the data as four
  // uppercase hex digits.
  EXPECT_EQ(elzab_stx::DodajCRC("123456789"), "123456789BB3D");
  // A request frame equals odpowiedz over the number, FS and the encoded text, so the checksum
  // covers the number and FS too. The expected bytes fix how the non-ASCII letters are encoded
  // before framing.
  EXPECT_EQ(elzab_stx::ramka(4, QStringLiteral("LNP\x1dOAŁódź")), odpowiedz(bytes({'4', 0x1C}) + "LNP\x1dOA" + bytes({0xA3, 0xF3, 0x64, 0x9F})));
}

// One command-text case. name labels the test and its output, built is what the driver produced
// when the case list was made, and expected is the exact text.
struct TextCase {
  const char* name;
  QString built;
  QString expected;
};

// Found by argument-dependent lookup, so gtest names a failing case by its label instead of
// dumping the structure's bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class StxCommandText : public ::testing::TestWithParam<TextCase> {};

// The driver functions already ran while Values was built, so each test only compares two strings.
TEST_P(StxCommandText, IsExactly) { EXPECT_EQ(GetParam().built, GetParam().expected); }

// In the first case, price 850 and value 1700 become "D8,50" and "E17,00" with a comma, and
// linia's defaults supply letter A and the bracketed 23. Names keep 36 characters and the
// bracketed part 4. Quantities are rounded to four decimals, so 1.23456 gives "1,2346". Control
// bytes in any text become blanks, so they can end neither a field nor the frame. A monthly report
// with 'T' sends E3 and with 'N' sends E1; both carry the two-digit year and the month after FB.
INSTANTIATE_TEST_SUITE_P(
    Cases, StxCommandText,
    ::testing::Values(
        TextCase{"Line", elzab_stx::rozkaz_linii(linia(1, "Kawa", 850, 2, 1700)),
                 "LIT" + GS + "GAKawa[23]" + RS + "BA" + RS + "C2" + RS + "D8,50" + RS + "E17,00"},
        TextCase{"LineWithAFractionalQuantity", elzab_stx::rozkaz_linii(linia(1, "Woda", 300, 1.5L, 450, "B", "8")),
                 "LIT" + GS + "GAWoda[8]" + RS + "BB" + RS + "C1,5" + RS + "D3,00" + RS + "E4,50"},
        TextCase{"LineNameAndDescriptionAreCut",
                 elzab_stx::rozkaz_linii(linia(1, QString(40, 'N'), 5, 1.23456L, 6, "E", "zwolniona")),
                 "LIT" + GS + "GA" + QString(36, 'N') + "[zwol]" + RS + "BE" + RS + "C1,2346" + RS + "D0,05" + RS + "E0,06"},
        TextCase{"LineNegativeValue", elzab_stx::rozkaz_linii(linia(1, "Zwrot", -500, 1, -500)),
                 "LIT" + GS + "GAZwrot[23]" + RS + "BA" + RS + "C1" + RS + "D-5,00" + RS + "E-5,00"},
        TextCase{"ControlCharactersBecomeBlanks", elzab_stx::rozkaz_linii(linia(1, "Ka\x1dwa\x03", 100, 1, 100, "A", "2\x1e")),
                 "LIT" + GS + "GAKa wa [2 ]" + RS + "BA" + RS + "C1" + RS + "D1,00" + RS + "E1,00"},
        TextCase{"Nip", elzab_stx::rozkaz_nip("526\x02" "0250995"), "LNP" + GS + "OA526 0250995"},
        TextCase{"Footer", elzab_stx::rozkaz_stopki("DT-12/KP/2024"), "LAL" + GS + "QAANumer brimal.erp: DT-12/KP/2024"},
        TextCase{"Payment", elzab_stx::rozkaz_platnosci(2, elzab::FormaPlatnosci::Karnet, 1234),
                 "LBP" + GS + "KA2" + RS + QStringLiteral("BK.Przedpł.") + RS + "C12,34"},
        TextCase{"End", elzab_stx::rozkaz_zakonczenia(5), "LCL" + GS + "RA0,05"},
        TextCase{"Cancel", elzab_stx::rozkaz_anulowania(), "LCL" + GS + "RB"},
        TextCase{"Daily", elzab_stx::rozkaz_raportu_dobowego(), "RRP" + GS + "I1" + GS + "J1"},
        TextCase{"MonthlySummary", elzab_stx::rozkaz_raportu_miesiecznego(QDate(2024, 2, 5), 'T'), "RPP" + GS + "E3" + GS + "FB2402"},
        TextCase{"MonthlyFull", elzab_stx::rozkaz_raportu_miesiecznego(QDate(2009, 11, 30), 'N'), "RPP" + GS + "E1" + GS + "FB0911"},
        TextCase{"Periodic", elzab_stx::rozkaz_raportu_okresowego(QDate(2024, 1, 1), QDate(2024, 1, 31), 'N'),
                 "RPP" + GS + "E1" + GS + "FE240101" + RS + "F240131"},
        TextCase{"ErrorText", elzab_stx::rozkaz_tekstu_bledu(17), "YER" + GS + "T17"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- reading replies ---

struct ReplyCase {
  const char* name;
  QByteArray reply;
  // The error number the reply carries; nullopt means the bytes are no answer to command 7 at all.
  std::optional<int> error;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class StxReply : public ::testing::TestWithParam<ReplyCase> {};

// Each case is read as the reply to command 7, so the number before FS must be exactly 7.
TEST_P(StxReply, GivesTheErrorNumberOfCommandSeven) { EXPECT_EQ(elzab_stx::numer_bledu(GetParam().reply, 7), GetParam().error); }

// Bytes before the frame, even a stray STX, do not hide the frame that follows. Characters after
// the number's digits are passed over, but a longer digit run such as 71 is another number. The
// error field must be digits only (an 11-digit field fails), and the checksum must be uppercase
// hex.
INSTANTIATE_TEST_SUITE_P(
    Cases, StxReply,
    ::testing::Values(
        ReplyCase{"Success", odpowiedz("7\x1c" "0"), 0},
        ReplyCase{"SuccessWithFurtherFields", odpowiedz("7\x1c" "0\x1dSA2\x1e" "B00000000"), 0},
        ReplyCase{"Error", odpowiedz("7\x1c" "5"), 5},
        ReplyCase{"ErrorWithFields", odpowiedz("7\x1c" "12\x1dX"), 12},
        ReplyCase{"CharactersBetweenNumberAndFs", odpowiedz("7abc\x1c" "0"), 0},
        ReplyCase{"NoiseBeforeTheFrame", "\x15\x02zz" + odpowiedz("7\x1c" "3"), 3},
        // Anything but a number in the error field is no answer.
        ReplyCase{"ErrorFieldNotANumber", odpowiedz("7\x1cX"), std::nullopt},
        ReplyCase{"ErrorFieldNegative", odpowiedz("7\x1c-1"), std::nullopt},
        ReplyCase{"ErrorFieldEmpty", odpowiedz("7\x1c\x1dSA2"), std::nullopt},
        ReplyCase{"ErrorFieldTooLong", odpowiedz("7\x1c" "12345678901"), std::nullopt},
        // The reply to command 71 is no answer to command 7.
        ReplyCase{"AnotherCommandsNumber", odpowiedz("71\x1c" "0"), std::nullopt},
        ReplyCase{"WrongChecksum", sim::corrupt(odpowiedz("7\x1c" "0"), 2), std::nullopt},
        ReplyCase{"LowerCaseChecksum", QByteArray("\x02" "7\x1c" "0") + hex4(crc16_arc("7\x1c" "0")).toLower() + "\x03",
                  std::nullopt},
        ReplyCase{"NoFs", odpowiedz("7 0"), std::nullopt},
        ReplyCase{"NoEtx", odpowiedz("7\x1c" "0").chopped(1), std::nullopt},
        ReplyCase{"Empty", QByteArray(), std::nullopt},
        ReplyCase{"TooShort", QByteArray("\x02" "7\x03"), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Every single-bit change of a good reply, anywhere in it, must never read as success.
TEST(StxReplyMutation, NoChangedBitPassesForSuccess) {
  // A bare success and a success with further fields; each is mutated at every byte and every bit.
  for (const QByteArray& good : {odpowiedz("7\x1c" "0"), odpowiedz("7\x1c" "0\x1dSA2\x1e" "B00000000")}) {
    // The unchanged reply must read as 0, so any failure below comes from the flipped bit alone.
    ASSERT_EQ(elzab_stx::numer_bledu(good, 7), 0);
    for (qsizetype i = 0; i < good.size(); ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        QByteArray bad = good;
        // XOR with one set bit changes exactly one bit. CRC-16 detects every single-bit error in
        // the bytes it covers, and a flip in STX, ETX or the checksum digits breaks the framing or
        // turns the digits into another value or a non-hex character.
        bad[i] = static_cast<char>(bad[i] ^ (1 << bit));
        // Another number or nullopt both pass; only a reading of success fails.
        EXPECT_NE(elzab_stx::numer_bledu(bad, 7), std::optional<int>(0)) << "byte " << i << " bit " << bit;
      }
    }
  }
}

// Builds a successful reply to command 1 carrying the two status words, each written as B followed
// by the given hex digits in its SA2 or SA4 group.
QByteArray status(const QByteArray& sa2, const QByteArray& sa4) {
  return odpowiedz("1\x1c" "0\x1dSA2\x1e" "B" + sa2 + "\x1dSA4\x1e" "B" + sa4);
}

struct StatusCase {
  const char* name;
  QByteArray reply;
  // Empty when the printer is ready; otherwise the one message the driver gives.
  QString message;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class StxStatus : public ::testing::TestWithParam<StatusCase> {};

// The reply is read as the answer to command 1, the number of the status query at connect.
TEST_P(StxStatus, IsReadFromItsTwoWords) { EXPECT_EQ(elzab_stx::opis_statusu(GetParam().reply, 1), GetParam().message); }

// Given when the reply, or one of its status groups, cannot be found or read as a whole word.
const QString kBledna = "YSR: Błędna odpowiedź drukarki fiskalnej!";
// Given when both groups are present but a word is not plain hex digits.
const QString kBledny = "YSR: Błędny status drukarki fiskalnej!";

// Only three bits of SA2 and one of SA4 matter. FFFFFF01 and 000000FD leave 0x02, 0x04 and 0x08 of
// SA2 and 0x02 of SA4 clear, so no fault is reported. Paper is checked first: 0E with the menu bit
// set still gives paper. Failure comes before head: 0c gives failure. Lowercase hex is accepted in
// the words, though not in the checksum. A short word counts as a wrong answer, and a sign as a
// wrong status.
INSTANTIATE_TEST_SUITE_P(
    Cases, StxStatus,
    ::testing::Values(
        StatusCase{"Ready", status("00000000", "00000000"), ""},
        StatusCase{"OtherBitsAreNoFault", status("FFFFFF01", "000000FD"), ""},
        StatusCase{"Paper", status("00000002", "00000000"), "Brak papieru drukarki fiskalnej!"},
        StatusCase{"PaperBeforeFailure", status("0000000E", "00000002"), "Brak papieru drukarki fiskalnej!"},
        StatusCase{"Failure", status("0000000c", "00000000"), "Awaria drukarki fiskalnej!"},
        StatusCase{"Head", status("00000008", "00000000"), QStringLiteral("Podniesiona głowica drukarki fiskalnej!")},
        StatusCase{"Menu", status("00000000", "00000002"), "Drukarka fiksalna w menu!"},
        StatusCase{"NoSa2", odpowiedz("1\x1c" "0\x1dSA4\x1e" "B00000000"), kBledna},
        StatusCase{"Sa2TooShort", odpowiedz("1\x1c" "0\x1dSA2\x1e" "B0000"), kBledna},
        StatusCase{"Sa2NotHex", status("0000G000", "00000000"), kBledny},
        StatusCase{"Sa2WithASign", status("+0000000", "00000000"), kBledny},
        StatusCase{"NoSa4", odpowiedz("1\x1c" "0\x1dSA2\x1e" "B00000000"), kBledna},
        StatusCase{"Sa4NotHex", status("00000000", "0000 000"), kBledny},
        StatusCase{"WrongChecksum", sim::corrupt(status("00000000", "00000000"), 3), kBledna},
        StatusCase{"AnotherCommand", odpowiedz("11\x1c" "0\x1dSA2\x1e" "B00000000\x1dSA4\x1e" "B00000000"), kBledna},
        StatusCase{"Nothing", QByteArray(), kBledna}),
    [](const auto& info) { return std::string(info.param.name); });

// tekst_bledu(reply, 9, 5) gives the U field only from a good frame for command 9 whose T field is
// exactly 5.
TEST(StxErrorText, IsTakenFromTheMatchingAnswerOnly) {
  // The byte outside ASCII is converted into the letter the expected string shows.
  EXPECT_EQ(elzab_stx::tekst_bledu(odpowiedz("9\x1c\x1dT5\x1dUZ" "\xb3" "a data"), 9, 5), QStringLiteral("Zła data"));
  // An empty U field is still a text, so it gives an empty string, not nullopt.
  EXPECT_EQ(elzab_stx::tekst_bledu(odpowiedz("9\x1c\x1dT5\x1dU"), 9, 5), "");
  // T55 is not error 5. Likewise, a reply to command 8, a missing U field or a damaged frame each
  // give nullopt.
  EXPECT_EQ(elzab_stx::tekst_bledu(odpowiedz("9\x1c\x1dT55\x1dUinny"), 9, 5), std::nullopt);
  EXPECT_EQ(elzab_stx::tekst_bledu(odpowiedz("8\x1c\x1dT5\x1dUinny"), 9, 5), std::nullopt);
  EXPECT_EQ(elzab_stx::tekst_bledu(odpowiedz("9\x1c\x1dT5"), 9, 5), std::nullopt);
  EXPECT_EQ(elzab_stx::tekst_bledu(sim::corrupt(odpowiedz("9\x1c\x1dT5\x1dUtekst"), 2), 9, 5), std::nullopt);
}

// --- the conversation on an in-memory link ---

class StxOnFakeLink : public NaLaczu<TDrukarkaFiskalnaElzabSTX> {
 protected:
  // Sets up the link as the connect does for the real printer: STX opens and ETX closes a frame,
  // DodajCRC supplies the checksum, and the character timeout is 2000 ms.
  void SetUp() override {
    NaLaczu::SetUp();
    link->StartStr(QString(QChar(0x02)));
    link->StopStr(QString(QChar(0x03)));
    link->FuncCRC(&elzab_stx::DodajCRC);
    link->TimeOutZnak(2000);
    // The number the next command gets. The scripted replies below rely on the first command here
    // being 1.
    d._commandID = 1;
  }
};

TEST_F(StxOnFakeLink, NoReplyIsGivenUpAfterTheReplyLimit) {
  // A nullopt from the responder means the printer never answers.
  link->responder = [](const QByteArray&) { return std::nullopt; };
  EXPECT_FALSE(d.RaportMiesieczny(QDate(2024, 2, 1), 'T'));
  // The monthly report reports under the periodic report's name.
  EXPECT_EQ(messages.all(), QStringList{"Raport okresowy: Brak odpowiedzi!"});
  // On the test clock the wait lasts at least 10000 ms and ends before 10100, so the reply limit
  // is about ten seconds.
  EXPECT_GE(clock_.elapsedMs(), 10000);
  EXPECT_LT(clock_.elapsedMs(), 10100);
  // Only the report went out: a failed monthly report is not followed by the cancel.
  EXPECT_EQ(link->sent.size(), 1);  // no cancel after a monthly report
}

TEST_F(StxOnFakeLink, SendFailureOfAReportIsShown) {
  // With breakAfter(0) the report's one command cannot be sent. The failure shows as a send error
  // rather than as no reply.
  link->breakAfter(0);
  EXPECT_FALSE(d.RaportOkresowy(QDate(2024, 1, 1), QDate(2024, 1, 31), 'T'));
  EXPECT_EQ(messages.all(), QStringList{"Raport okresowy: Błąd wysyłania rozkazu!"});
}

// An error whose text cannot be had shows the last reply read, made readable.
TEST_F(StxOnFakeLink, ErrorTextFallsBackToTheLastReply) {
  int n = 0;
  link->responder = [&](const QByteArray&) -> std::optional<QByteArray> {
    // Command 1, the report, is refused with error 5, so the driver asks for that error's text as
    // command 2.
    if (++n == 1) return odpowiedz("1\x1c" "5");
    // A success with no T field, from which tekst_bledu takes no text.
    return odpowiedz("2\x1c" "0\x1dUbrak");  // not the form of an error text
  };
  EXPECT_FALSE(d.RaportMiesieczny(QDate(2024, 2, 1), 'N'));
  // The last reply with STX, FS, GS and ETX each made a blank gives " 2 0 Ubrak", then its four
  // checksum digits, then a trailing blank.
  const QString last = QStringLiteral(" 2 0 Ubrak") + QString::fromLatin1(hex4(crc16_arc("2\x1c" "0\x1dUbrak"))) + " ";
  EXPECT_EQ(messages.all(), QStringList{"Raport okresowy: Błąd nr 5, \r\n" + last});
  // Commands 1 and 2 were used and no cancel followed, so the next number is 3.
  EXPECT_EQ(d._commandID, 3);
}

TEST_F(StxOnFakeLink, ErrorTextUnansweredShowsTheErrorReply) {
  int n = 0;
  link->responder = [&](const QByteArray&) -> std::optional<QByteArray> {
    if (++n == 1) return odpowiedz("1\x1c" "5");
    return std::nullopt;
  };
  EXPECT_FALSE(d.RaportMiesieczny(QDate(2024, 2, 1), 'N'));
  // With no reply to the text query, command 1's error reply is shown the same way: " 1 5", its
  // checksum, then a blank.
  const QString first = QStringLiteral(" 1 5") + QString::fromLatin1(hex4(crc16_arc("1\x1c" "5"))) + " ";
  EXPECT_EQ(messages.all(), QStringList{"Raport okresowy: Błąd nr 5, \r\n" + first});
}

// The cancel's reply is never read; arriving late, it goes before the next command's own.
struct LateCase {
  const char* name;
  // All the frames the printer sends back at once after each command.
  QByteArray reply;
  bool result;
  QString message;
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class StxLateReply : public StxOnFakeLink, public ::testing::WithParamInterface<LateCase> {};

TEST_P(StxLateReply, OfAnEarlierCommandIsPassedOver) {
  // The report becomes command 5, so 4 stands for the cancel just before it, whose reply was never
  // read.
  d._commandID = 5;
  // Every send gets the same bytes back, with the late replies first.
  link->responder = [&](const QByteArray&) { return GetParam().reply; };
  EXPECT_EQ(d.RaportMiesieczny(QDate(2024, 2, 1), 'T'), GetParam().result);
  EXPECT_EQ(messages.all(), GetParam().message.isEmpty() ? QStringList() : QStringList{GetParam().message});
}

// Replies numbered below the current command are passed over whatever they carry, even error 4. A
// lone late reply leaves the report with no answer. A higher number, or a damaged frame in front,
// is taken as a wrong answer and is not passed over.
INSTANTIATE_TEST_SUITE_P(
    Cases, StxLateReply,
    ::testing::Values(LateCase{"CancelsReplyFirst", odpowiedz("4\x1c" "0") + odpowiedz("5\x1c" "0"), true, ""},
                      LateCase{"TwoLateReplies", odpowiedz("3\x1c" "0") + odpowiedz("4\x1c" "4") + odpowiedz("5\x1c" "0"), true, ""},
                      LateCase{"LateReplyAlone", odpowiedz("4\x1c" "0"), false, "Raport okresowy: Brak odpowiedzi!"},
                      LateCase{"LaterNumberIsNoLateReply", odpowiedz("6\x1c" "0") + odpowiedz("5\x1c" "0"), false,
                               "Raport okresowy: Błędna odpowiedź!"},
                      LateCase{"DamagedLateReplyIsNotPassedOver", sim::corrupt(odpowiedz("4\x1c" "0"), 2) + odpowiedz("5\x1c" "0"),
                               false, "Raport okresowy: Błędna odpowiedź!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StxOnFakeLink, AnErrorRaisedHalfWayCancelsTheReceipt) {
  int sends = 0;
  link->responder = [&](const QByteArray& sent) -> std::optional<QByteArray> {
    // The second send, the first line, throws. The driver catches it, shows its text and cancels.
    if (++sends == 2) throw std::runtime_error("link fault");
    // Answers success under the request's own number. mid(1, indexOf(FS)) keeps the digits after
    // STX together with FS, so a frame starting STX "10" FS yields "10" FS, followed by "0".
    return odpowiedz(sent.mid(1, sent.indexOf('\x1c')) + "0");
  };
  EXPECT_FALSE(d.DrukujParagon({linia(1, "Kawa", 850, 1, 850)}, naglowek("DT-1", 850, 850)));
  // The opening, the throwing line, and the cancel.
  ASSERT_EQ(link->sent.size(), 3);
  // The cancel takes the next number, 3, although command 2 got no reply.
  EXPECT_EQ(link->sent.last(), elzab_stx::ramka(3, elzab_stx::rozkaz_anulowania()));
  EXPECT_EQ(messages.all(), QStringList{"Błąd drukowania paragonu: link fault"});
}

// --- the simulated printer over TCP and a pseudo-terminal ---

class StxOnPrinter : public NaDrukarce<sim::ElzabStxPrinter> {
 protected:
  StxOnPrinter() : NaDrukarce("4", "9600", "Anna Kowalska") {}

  // Command texts after the status query of the connect.
  QStringList sent() const { return printer->texts().mid(1); }
};

class StxWholeReceipt : public StxOnPrinter, public ::testing::WithParamInterface<Link> {};

TEST_P(StxWholeReceipt, IsPrintedCommandByCommand) {
  // The same driver is run once over TCP and once over a pseudo-terminal.
  attach(GetParam());
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // Two lines use letters and marks other than the defaults; the second also has a non-ASCII name
  // and a fractional quantity.
  const std::vector<TPozycjaParagonu> lines{linia(1, "Kawa", 850, 2, 1700),
                                            linia(2, QStringLiteral("Woda źródlana"), 300, 1.5L, 450, "B", "8"),
                                            linia(3, "Ciastko", 250, 3, 750, "E", "zw")};
  // A total of 2900 is split into cash 1000 and card 1900, with a NIP. The other forms are zero,
  // so they are not sent.
  EXPECT_TRUE(d->DrukujParagon(lines, naglowek("DT-12/KP/2024", 2900, 1000, 1900, 0, 0, 0, "5260250995")))
      << messages.all().join("|").toStdString();
  // Destroying the driver first means anything it reports while closing is included in the check
  // below.
  d.reset();
  EXPECT_TRUE(messages.all().isEmpty()) << messages.all().join("|").toStdString();

  // The order is status, opening, NIP, footer, the lines, the payments, then the end with the
  // total, where 2900 gives "RA29,00".
  EXPECT_EQ(printer->texts(),
            (QStringList{"YSR", "LOR", "LNP" + GS + "OA5260250995", "LAL" + GS + "QAANumer brimal.erp: DT-12/KP/2024",
                         "LIT" + GS + "GAKawa[23]" + RS + "BA" + RS + "C2" + RS + "D8,50" + RS + "E17,00",
                         "LIT" + GS + QStringLiteral("GAWoda źródlana[8]") + RS + "BB" + RS + "C1,5" + RS + "D3,00" + RS + "E4,50",
                         "LIT" + GS + "GACiastko[zw]" + RS + "BE" + RS + "C3" + RS + "D2,50" + RS + "E7,50",
                         "LBP" + GS + "KA1" + RS + QStringLiteral("BGotówka") + RS + "C10,00",
                         "LBP" + GS + "KA2" + RS + "BKarta" + RS + "C19,00", "LCL" + GS + "RA29,00"}));
  // Ten commands are numbered 1 to 10 in turn, starting with the connect's status query.
  EXPECT_EQ(printer->numbers(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // The simulated printer checked each frame's checksum itself.
  for (const auto& c : printer->commands()) EXPECT_TRUE(c.checksum) << c.text.toStdString();

  const auto receipts = printer->receipts();
  ASSERT_EQ(receipts.size(), 1);
  const sim::ElzabReceipt& r = receipts[0];
  EXPECT_EQ(r.lines.size(), 3);
  EXPECT_EQ(r.lines[1].name, QStringLiteral("Woda źródlana"));
  EXPECT_EQ(r.total, 2900);
  EXPECT_EQ(r.nip, "5260250995");
  ASSERT_EQ(r.payments.size(), 2);
  EXPECT_EQ(r.payments[1].amount, 1900);
  // The end closed the receipt in the printer.
  EXPECT_FALSE(printer->receiptOpen());
  EXPECT_TRUE(printer->printout().contains(QStringLiteral("Woda źródlana [8]")));
  EXPECT_TRUE(printer->printout().contains(QStringLiteral("SUMA PLN 29,00")));
}

INSTANTIATE_TEST_SUITE_P(Links, StxWholeReceipt, ::testing::Values(Link::Tcp, Link::Pty),
                         [](const auto& info) { return info.param == Link::Tcp ? "Tcp" : "Pty"; });

TEST_F(StxOnPrinter, ConnectSetsTheFramingAndAsksTheStatusAsCommandOne) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // Parity and flow control are both zero for this printer.
  EXPECT_EQ(d->parity, 0);
  EXPECT_EQ(d->flowCtrl, 0);
  EXPECT_EQ(d->tran->TimeOutZnak(), 2000u);
  // Amounts are formatted with a comma, as the command texts expect.
  EXPECT_EQ(d->FormatSett.DecimalSeparator, QLatin1Char(','));
  // The connect sends only the status query, as command 1.
  EXPECT_EQ(printer->texts(), QStringList{"YSR"});
  EXPECT_EQ(printer->numbers(), QList<int>{1});
}

struct ConnectCase {
  const char* name;
  quint32 printer;
  quint32 mode;
  QString message;
};

void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class StxConnectStatus : public StxOnPrinter, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(StxConnectStatus, RefusesAPrinterThatIsNotReady) {
  attach(Link::Tcp);
  printer->setStatus(GetParam().printer, GetParam().mode);
  // A printer that is not ready yields no driver, and the status message is the only message.
  EXPECT_EQ(UtworzDrukarkeFiskalna(kFirma, "Anna"), nullptr);
  EXPECT_EQ(messages.all(), QStringList{GetParam().message});
}

// Each case sets one bit and expects the same message as the matching status reply above.
INSTANTIATE_TEST_SUITE_P(Cases, StxConnectStatus,
                         ::testing::Values(ConnectCase{"Paper", 0x02, 0, "Brak papieru drukarki fiskalnej!"},
                                           ConnectCase{"Failure", 0x04, 0, "Awaria drukarki fiskalnej!"},
                                           ConnectCase{"Head", 0x08, 0, QStringLiteral("Podniesiona głowica drukarki fiskalnej!")},
                                           ConnectCase{"Menu", 0, 0x02, "Drukarka fiksalna w menu!"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StxOnPrinter, SilentPrinterFailsTheConnect) {
  sim::TimeScale fast(0.1);
  attach(Link::Pty);
  // A printer that never answers leaves the status query unread. This shows as the wrong-answer
  // message, not as no reply.
  printer->setSilent(true);
  EXPECT_EQ(UtworzDrukarkeFiskalna(kFirma, "Anna"), nullptr);
  EXPECT_EQ(messages.all(), QStringList{kBledna});
}

TEST_F(StxOnPrinter, UnreachablePortAddsTheConnectMessage) {
  // The port setting names a device that does not exist, so the connect fails before any command.
  // It gives two messages: the port's own and the general one.
  ustaw("PortDrukarkiFiskalnej_", "/dev/does-not-exist");
  EXPECT_EQ(UtworzDrukarkeFiskalna(kFirma, "Anna"), nullptr);
  EXPECT_EQ(messages.all(), (QStringList{"Błąd połączenia /dev/does-not-exist z drukarką!", "Błąd połączenia!"}));
}

struct PaymentCase {
  const char* name;
  TNaglowekParagonu header;
  QStringList payments;  // the payment commands' fields
};

void PrintTo(const PaymentCase& c, std::ostream* os) { *os << c.name; }

class StxPayments : public StxOnPrinter, public ::testing::WithParamInterface<PaymentCase> {};

TEST_P(StxPayments, AreNumberedAsSent) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->DrukujParagon({linia(1, "Pobyt", 10000, 1, 10000)}, GetParam().header))
      << messages.all().join("|").toStdString();
  QStringList got;
  for (const QString& t : printer->texts())
    if (t.startsWith("LBP")) got << t.mid(4);
  EXPECT_EQ(got, GetParam().payments);
  EXPECT_EQ(printer->receipts().size(), 1);
}

// Forms are numbered from 1 in the order sent: cash, card, K.Przedpł., other, transfer. naglowek
// takes transfer before other, so in the last case the 1500 transfer goes last as "C15,00" and the
// 2500 other goes fourth. Zero forms are skipped, so a lone K.Przedpł. of 6000 is number 1. An
// invoice still sends its payment.
INSTANTIATE_TEST_SUITE_P(
    Cases, StxPayments,
    ::testing::Values(
        PaymentCase{"InvoiceStillSendsItsPayments", naglowek("FV-7/2024", 10000, 0, 0, 0, 10000),
                    {"KA1" + RS + "BPrzelew" + RS + "C100,00"}},
        PaymentCase{"PassThenTransfer", naglowek("DT-1", 10000, 0, 0, 6000, 4000),
                    {"KA1" + RS + QStringLiteral("BK.Przedpł.") + RS + "C60,00", "KA2" + RS + "BPrzelew" + RS + "C40,00"}},
        PaymentCase{"AllFiveInOrder", naglowek("DT-2", 10000, 1000, 2000, 3000, 1500, 2500),
                    {"KA1" + RS + QStringLiteral("BGotówka") + RS + "C10,00", "KA2" + RS + "BKarta" + RS + "C20,00",
                     "KA3" + RS + QStringLiteral("BK.Przedpł.") + RS + "C30,00", "KA4" + RS + "BInna." + RS + "C25,00",
                     "KA5" + RS + "BPrzelew" + RS + "C15,00"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A failing step: its message, nothing more of the receipt, and the cancel unanswered.
struct StepCase {
  const char* name;
  QString command;
  // Which occurrence of the command fails, counting from 1.
  int nth;
  Fault fault;
  // The error number for a refusal; 0 where the fault is no refusal.
  int error;
  QString message;
  int sentBeforeCancel;  // commands of the receipt up to the failing one
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class StxFailingStep : public StxOnPrinter, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StxFailingStep, CancelsTheReceipt) {
  sim::TimeScale fast(0.1);
  attach(Link::Pty);
  const StepCase& c = GetParam();
  // Only the nth occurrence of the command gets the fault; all others are answered normally.
  printer->failNth(c.command, c.nth, c.fault, c.error);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 850, 2, 1700), linia(2, "Woda", 300, 1, 300, "B", "8")},
                                naglowek("DT-9/KP/2024", 2000, 2000, 0, 0, 0, 0, "5260250995")));
  d.reset();
  // The status query, the receipt's commands and the cancel. The cancel is not answered, so the
  // test waits for it to reach the printer.
  ASSERT_TRUE(printer->waitForRequests(1 + c.sentBeforeCancel + 1));
  EXPECT_EQ(messages.all(), QStringList{c.message});
  const QStringList texts = sent();
  ASSERT_FALSE(texts.isEmpty());
  EXPECT_EQ(texts.last(), "LCL" + GS + "RB");
  // Nothing follows the cancel, and nothing of the receipt follows the failing step.
  EXPECT_EQ(texts.size(), c.sentBeforeCancel + 1);
  EXPECT_TRUE(printer->receipts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StxFailingStep,
    ::testing::Values(
        StepCase{"OpeningSilent", "LOR", 1, Fault::Silent, 0, "Rozpoczęcie paragonu: Brak odpowiedzi!", 1},
        StepCase{"NipGarbage", "LNP", 1, Fault::Garbage, 0, "NIP nabywcy: Błędna odpowiedź!", 2},
        StepCase{"FooterWithABadChecksum", "LAL", 1, Fault::BadChecksum, 0, "Dodatkowe linie paragonu: Błędna odpowiedź!", 3},
        StepCase{"SecondLineAnsweredForAnotherNumber", "LIT", 2, Fault::OtherNumber, 0, "Linia 1 paragonu: Błędna odpowiedź!", 5},
        StepCase{"LineRefused", "LIT", 1, Fault::Refuse, 6,
                 "Linia 0 paragonu: Błąd nr 6, \r\n" + sim::ElzabStxPrinter::errorText(6), 4 + 1},
        StepCase{"PaymentRefused", "LBP", 1, Fault::Refuse, 8,
                 "Formy płatności: Błąd nr 8, \r\n" + sim::ElzabStxPrinter::errorText(8), 6 + 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StxOnPrinter, LineThePrinterFindsWrongIsExplainedByItsErrorText) {
  attach(Link::Tcp);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // 850 times 3 is 2550, not 2000, so the printer refuses the line with error 6.
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 850, 3, 2000)}, naglowek("DT-1", 2000, 2000)));
  d.reset();
  ASSERT_TRUE(printer->waitForRequests(6));
  EXPECT_EQ(messages.all(), QStringList{"Linia 0 paragonu: Błąd nr 6, \r\nWartość niezgodna z ceną i ilością"});
  // With no NIP in the header, the receipt sends no LNP. After YSR, LOR, LAL and LIT come the
  // error-text query and the cancel.
  EXPECT_EQ(printer->texts().mid(4), (QStringList{"YER" + GS + "T6", "LCL" + GS + "RB"}));
  // The query and the cancel keep the numbering going: 5 and 6.
  EXPECT_EQ(printer->numbers().mid(4), (QList<int>{5, 6}));
  EXPECT_EQ(printer->cancelledReceipts(), 1);
  EXPECT_FALSE(printer->receiptOpen());
}

// The simulated printer's own check of a line: a refused one is named with its error
// text, and the receipt is cancelled.
struct LineCheckCase {
  const char* name;
  devices::TPozycjaParagonu line;
  QString message;
};

void PrintTo(const LineCheckCase& c, std::ostream* os) { *os << c.name; }

class StxPrinterLineCheck : public StxOnPrinter, public ::testing::WithParamInterface<LineCheckCase> {};

TEST_P(StxPrinterLineCheck, RefusesTheLineWithItsError) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // The line's value serves as both the total and the cash, so only the line itself can be
  // refused.
  const qint32 wartosc = GetParam().line.wartosc;
  EXPECT_FALSE(d->DrukujParagon({GetParam().line}, naglowek("DT-1", wartosc, wartosc)));
  d.reset();
  // The cancel goes unanswered: wait for it to arrive.
  ASSERT_TRUE(printer->waitForRequests(6));
  EXPECT_EQ(messages.all(), QStringList{GetParam().message});
  EXPECT_TRUE(printer->receipts().isEmpty());
  EXPECT_EQ(printer->cancelledReceipts(), 1);
}

// A zero price or a zero quantity, with a zero value, is refused with error 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, StxPrinterLineCheck,
    ::testing::Values(LineCheckCase{"ZeroPrice", linia(1, "Kawa", 0, 2, 0),
                                    "Linia 0 paragonu: Błąd nr 3, \r\n" + sim::ElzabStxPrinter::errorText(3)},
                      LineCheckCase{"ZeroQuantity", linia(1, "Kawa", 850, 0, 0),
                                    "Linia 0 paragonu: Błąd nr 3, \r\n" + sim::ElzabStxPrinter::errorText(3)}),
    [](const auto& info) { return std::string(info.param.name); });

// The printer does not answer with the error number alone: anything but a number is
// refused, not taken for success.
TEST_F(StxOnPrinter, ErrorFieldThatIsNoNumberFailsTheStep) {
  attach(Link::Pty);
  // The first LOR is answered with "X" alone in place of the error number.
  printer->replyNth("LOR", 1, "X");
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 850, 1, 850)}, naglowek("DT-1", 850, 850)));
  EXPECT_EQ(messages.all(), QStringList{"Rozpoczęcie paragonu: Błędna odpowiedź!"});
}

TEST_F(StxOnPrinter, SuccessWithFurtherFieldsIsSuccess) {
  attach(Link::Pty);
  // Error 0 followed by further fields; the simulator opens no receipt for this reply.
  printer->replyNth("LOR", 1, "0\x1dZ1\x1e" "B7");
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 850, 1, 850)}, naglowek("DT-1", 850, 850)));
  // The scripted reply was taken for success and the receipt went on; it had opened
  // nothing in the printer, so the next command is refused.
  EXPECT_EQ(messages.all(), QStringList{"Dodatkowe linie paragonu: Błąd nr 4, \r\nParagon nie jest otwarty"});
}

// The end is carried out but its reply is lost: the driver reports the failure and sends
// the cancel, which the printer, with nothing open, refuses unread.
TEST_F(StxOnPrinter, EndExecutedWithTheReplyLost) {
  sim::TimeScale fast(0.1);
  attach(Link::Tcp);
  // The printer stores the receipt but sends no reply to the first LCL.
  printer->failNth("LCL", 1, Fault::ExecutedSilent);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 850, 1, 850)}, naglowek("DT-1", 850, 850)));
  d.reset();
  // Seven requests: YSR, LOR, LAL, LIT, LBP, the end, and the cancel.
  ASSERT_TRUE(printer->waitForRequests(7));
  // The note that the receipt may have been printed is appended to the no-reply message.
  EXPECT_EQ(messages.all(), QStringList{"Zakończenie paragonu: Brak odpowiedzi!" + kMozliwyWydruk});
  EXPECT_EQ(printer->receipts().size(), 1);
  // The cancel found no open receipt, so none was cancelled.
  EXPECT_EQ(printer->cancelledReceipts(), 0);
}

// The end is carried out but its reply cannot be read (corrupted, or under another
// command's number): the receipt may be on the roll.
TEST_F(StxOnPrinter, EndExecutedWithAnUnreadableReply) {
  // Both faults make the end's reply unreadable; each pass attaches and connects anew.
  for (const Fault f : {Fault::BadChecksum, Fault::OtherNumber}) {
    sim::TimeScale fast(0.1);
    // Messages from earlier passes are counted, so each pass checks only its own.
    const qsizetype od = messages.all().size();
    attach(Link::Tcp);
    printer->failNth("LCL", 1, f);
    auto d = connect();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 850, 1, 850)}, naglowek("DT-1", 850, 850)));
    // The driver marks the receipt as uncertain when the end's outcome is unknown.
    EXPECT_TRUE(d->ParagonNiepewny);
    d.reset();
    EXPECT_EQ(messages.all().mid(od), QStringList{"Zakończenie paragonu: Błędna odpowiedź!" + kMozliwyWydruk});
    EXPECT_EQ(printer->receipts().size(), 1);
  }
}

TEST_F(StxOnPrinter, LinkDroppedMidReceipt) {
  sim::TimeScale fast(0.1);
  attach(Link::Tcp);
  // The link drops at the first line.
  printer->failNth("LIT", 1, Fault::DropLink);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 850, 1, 850)}, naglowek("DT-1", 850, 850)));
  // The cancel cannot go either, and the operator learns that too: the receipt may still be open.
  EXPECT_EQ(messages.all(), (QStringList{"Linia 0 paragonu: Brak odpowiedzi!",
                                         "Czyszczenie kolejki wydruku: Błąd wysyłania rozkazu!"}));
  EXPECT_TRUE(printer->receipts().isEmpty());
}

TEST_F(StxOnPrinter, Reports) {
  attach(Link::Tcp);
  QTemporaryDir folder;
  const QString paper = folder.filePath("paper.txt");
  // Everything printed also goes to this file, which is compared with printout() below.
  printer->setPrintoutFile(paper);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // The daily report text carries no date: it is RRP, I1, J1 whatever day is given.
  EXPECT_TRUE(d->RaportDobowy(QDate(2024, 2, 5)));
  EXPECT_TRUE(d->RaportMiesieczny(QDate(2024, 2, 5), 'T'));
  EXPECT_TRUE(d->RaportOkresowy(QDate(2024, 1, 1), QDate(2024, 1, 31), 'N'));
  EXPECT_EQ(printer->reports(), (QStringList{"RRP" + GS + "I1" + GS + "J1", "RPP" + GS + "E3" + GS + "FB2402",
                                             "RPP" + GS + "E1" + GS + "FE240101" + RS + "F240131"}));
  EXPECT_TRUE(printer->printout().contains(QStringLiteral("RAPORT MIESIĘCZNY 2402 (PODSUMOWANIE)")));
  QFile f(paper);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(f.readAll()), printer->printout());
  EXPECT_TRUE(messages.all().isEmpty());
}

TEST_F(StxOnPrinter, FailedDailyReportIsCancelledOthersAreNot) {
  attach(Link::Pty);
  // Both report commands are refused with error 5.
  printer->failNth("RRP", 1, Fault::Refuse, 5);
  printer->failNth("RPP", 1, Fault::Refuse, 5);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->RaportDobowy(QDate(2024, 2, 5)));
  EXPECT_FALSE(d->RaportMiesieczny(QDate(2024, 2, 5), 'T'));
  d.reset();
  // YSR plus the five texts below.
  ASSERT_TRUE(printer->waitForRequests(6));
  // The daily report is followed by the error-text query and a cancel; the monthly report gets the
  // query only.
  EXPECT_EQ(sent(), (QStringList{"RRP" + GS + "I1" + GS + "J1", "YER" + GS + "T5", "LCL" + GS + "RB",
                                 "RPP" + GS + "E3" + GS + "FB2402", "YER" + GS + "T5"}));
  const QString tekst = sim::ElzabStxPrinter::errorText(5);
  EXPECT_EQ(messages.all(), (QStringList{"Raport dobowy: Błąd nr 5, \r\n" + tekst, "Raport okresowy: Błąd nr 5, \r\n" + tekst}));
}

TEST_F(StxOnPrinter, OperationsTheProtocolLacksLeaveThePrinterAlone) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // These three return false without sending a command or giving a message.
  EXPECT_FALSE(d->SynchronizujCzas(QDateTime(QDate(2024, 2, 5), QTime(9, 0))));
  EXPECT_FALSE(d->RaportZmianowy('T', "1"));
  EXPECT_FALSE(d->OtworzKasetke());
  d.reset();
  EXPECT_EQ(printer->texts(), QStringList{"YSR"});
  EXPECT_TRUE(messages.all().isEmpty());
}

TEST_F(StxOnPrinter, WrongChecksumIsRefusedByThePrinter) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // Every frame now ends with "0000" in place of its checksum.
  d->tran->FuncCRC([](const QByteArray& b) { return b + "0000"; });
  EXPECT_FALSE(d->RaportDobowy(QDate(2024, 2, 5)));
  ASSERT_EQ(messages.all().size(), 1);
  // The printer answers with error 1; the text after the prefix is not checked.
  EXPECT_TRUE(messages.all().first().startsWith("Raport dobowy: Błąd nr 1, \r\n"));
  // Index 0 is the connect's status query, sent with a good checksum; index 1 is the daily report.
  EXPECT_FALSE(printer->commands()[1].checksum);
}

}  // namespace
