// The THERMAL driver: its frames and texts, its conversation with the simulated printer
// over TCP and a pseudo-terminal, and its answers to the printer's errors.
#include "devices/drukarka_posnet_thermal.h"
#include "devices/sumy_kontrolne.h"
#include "platform/settings/Registry.h"
#include "tests/devices/NaDrukarce.h"
#include "tests/devices/Paragony.h"
#include "tests/sim/FakeDocumentLock.h"
#include "tests/sim/FakeTransmisja.h"
#include "tests/sim/TestClock.h"
#include "tests/sim/ThermalPrinter.h"

#include "tests/devices/TestNames.h"

#include <gtest/gtest.h>

namespace {

using namespace devices;

using namespace na_drukarce;

// --- frames and texts ---

struct FrameCase {
  const char* name;
  QString payload;
  bool checksum;
  QByteArray wire;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class Frame : public ::testing::TestWithParam<FrameCase> {};

// The driver's whole frame is compared byte for byte, so a change to the start or stop bytes, the
// check characters or the text conversion fails every case.
TEST_P(Frame, IsStartPayloadChecksumStop) {
  EXPECT_EQ(thermal::ramka(GetParam().payload, GetParam().checksum), GetParam().wire);
}

// The frame start ESC 'P' and stop ESC '\' are used to build the expected wire bytes of most cases
// below.
const QByteArray S("\x1bP");
const QByteArray E("\x1b\\");

// With a checksum, two characters sit between the payload and the stop; without one, the frame is
// start, payload, stop only. The last case shows each of three letters becoming one byte on the
// wire rather than a multi-byte sequence.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Frame,
    ::testing::Values(
        FrameCase{"Identification", "#v", true, bytes({0x1B, 0x50, 0x23, 0x76, 0x41, 0x41, 0x1B, 0x5C})},
        FrameCase{"Open", "0$h", true, S + "0$h83" + E}, FrameCase{"ErrorMode", "3#e", true, S + "3#e8A" + E},
        FrameCase{"Drawer", "1$d", true, S + "1$d8E" + E}, FrameCase{"Hash", "#n", true, S + "#nB2" + E},
        FrameCase{"Cancel", "0$e", true, S + "0$e8E" + E},
        FrameCase{"DailyReport", "1;24;2;5#r", true, S + "1;24;2;5#rA5" + E},
        FrameCase{"Line", "1$lKawa[23]\r2\rA/8.50/17.00/", true, S + "1$lKawa[23]\r2\rA/8.50/17.00/DA" + E},
        FrameCase{"Closing",
                  "1;0;0;0;1;1;0;0;0;0;0$x001\r#brimal:DT12/KP/2024\r\r\r\r\r\r\r\r15.50/0/10.00/5.50/0/0/0/0/0/", true,
                  S + "1;0;0;0;1;1;0;0;0;0;0$x001\r#brimal:DT12/KP/2024\r\r\r\r\r\r\r\r15.50/0/10.00/5.50/0/0/0/0/0/93" + E},
        FrameCase{"InvoiceClosing", "1;0;1;0$e001\r#brimal:FV7/2024\r0/15.50/", true,
                  S + "1;0;1;0$e001\r#brimal:FV7/2024\r0/15.50/A7" + E},
        FrameCase{"VatQueryWithoutChecksum", "23#s", false, S + "23#s" + E},
        FrameCase{"PolishLettersInTheCodePage", QStringLiteral("ŁóŻ"), false, S + bytes({0xA3, 0xF3, 0xAF}) + E}),
    [](const auto& info) { return std::string(info.param.name); });

// kwota formats an integer count of hundredths with exactly two decimals and keeps the sign, so -5
// gives "-0.05" and 123456789 gives "1234567.89". ilosc rounds to four decimals and drops trailing
// zeros, so 1.23456 gives "1.2346" and 2.25 stays "2.25".
TEST(ThermalTexts, AmountsQuantitiesAndDates) {
  EXPECT_EQ(thermal::kwota(1234), "12.34");
  EXPECT_EQ(thermal::kwota(5), "0.05");
  EXPECT_EQ(thermal::kwota(0), "0.00");
  EXPECT_EQ(thermal::kwota(-5), "-0.05");
  EXPECT_EQ(thermal::kwota(-1234), "-12.34");
  EXPECT_EQ(thermal::kwota(-100), "-1.00");
  EXPECT_EQ(thermal::kwota(123456789), "1234567.89");
  EXPECT_EQ(thermal::ilosc(1), "1");
  EXPECT_EQ(thermal::ilosc(0.5L), "0.5");
  EXPECT_EQ(thermal::ilosc(1.23456L), "1.2346");
  EXPECT_EQ(thermal::ilosc(2.25L), "2.25");
  EXPECT_EQ(thermal::ilosc(-1), "-1");
  // -0.00001 rounds to zero at four decimals and is written without a sign, never as "-0".
  EXPECT_EQ(thermal::ilosc(-0.00001L), "0");
  // The year is cut to two digits ("05" for 2005), while month and day keep no leading zero; parts
  // are joined by semicolons.
  EXPECT_EQ(thermal::data(QDate(2024, 2, 5)), "24;2;5");
  EXPECT_EQ(thermal::data(QDate(2005, 12, 31)), "05;12;31");
  EXPECT_EQ(thermal::data_czas(QDateTime(QDate(2024, 2, 5), QTime(9, 7, 3))), "24;2;5;9;7;3");
}

// kod_bledu takes the number between the frame start and "#Z"; anything after the marker is
// ignored, as 255 followed by a second "#Z" shows.
TEST(ThermalTexts, ErrorCodeOfAReport) {
  EXPECT_EQ(thermal::kod_bledu("\x1bP0#Z\x1b\\"), 0);
  EXPECT_EQ(thermal::kod_bledu("\x1bP18#Z12\x1b\\"), 18);
  EXPECT_EQ(thermal::kod_bledu("\x1bP255#Z#Z\x1b\\"), 255);
  // Without the "#Z" marker, an empty number, a minus sign, a space inside the digits or an empty
  // input, the result is -1.
  EXPECT_EQ(thermal::kod_bledu("\x1bP18\x1b\\"), -1);
  EXPECT_EQ(thermal::kod_bledu("\x1bP-3#Z\x1b\\"), -1);
  EXPECT_EQ(thermal::kod_bledu("\x1bP#Z\x1b\\"), -1);
  EXPECT_EQ(thermal::kod_bledu("\x1bP1 8#Z\x1b\\"), -1);
  EXPECT_EQ(thermal::kod_bledu(""), -1);
  // Found by its frame start, whatever came before it.
  EXPECT_EQ(thermal::kod_bledu("\x11\x1bP0#Z\x1b\\"), 0);
  EXPECT_EQ(thermal::kod_bledu("\x1bP1#Rx\x1b\\\x1bP18#Z$l\x1b\\"), 18);
  // A lone ESC before the real frame start does not stop the frame from being found.
  EXPECT_EQ(thermal::kod_bledu("\x13\x1b\x1bP26#Z$x\x1b\\"), 26);
  // Marker and stop alone are not enough: with no frame start the reply is not read.
  EXPECT_EQ(thermal::kod_bledu("0#Z\x1b\\"), -1);
}

// OpisBledu is a lookup giving an empty text for codes outside its table, as for 0 and 10.
TEST(ThermalTexts, ErrorTableHasTheKnownCodesOnly) {
  EXPECT_EQ(thermal::OpisBledu(2), "Błąd bajtu kontrolnego");
  EXPECT_EQ(thermal::OpisBledu(255), "Nierozpoznana komenda");
  EXPECT_EQ(thermal::OpisBledu(150), "Usługa o podanym identyfikatorze nie jest uruchomiona,");
  EXPECT_EQ(thermal::OpisBledu(10), "");
  EXPECT_EQ(thermal::OpisBledu(0), "");
  int known = 0;
  // All codes from 0 to 299 are counted, so adding or removing any table entry changes the
  // expected 63.
  for (int k = 0; k < 300; ++k) known += thermal::OpisBledu(k).isEmpty() ? 0 : 1;
  EXPECT_EQ(known, 63);
}

// --- the conversation on an in-memory link ---

using OnFakeLink = NaLaczuThermal<TDrukarkaFiskalnaPosnetT>;

// Each case gives the fake link one canned reply to whatever is sent, calls OtworzKasetke and
// checks both its result and the messages it leaves.
class ErrorReport : public OnFakeLink, public ::testing::WithParamInterface<OdpowiedzThermal> {};

TEST_P(ErrorReport, DecidesTheCommandsResultAndMessage) {
  const OdpowiedzThermal& c = GetParam();
  // The lambda captures the case by reference; GetParam's value lives for the whole test.
  link->responder = [&](const QByteArray&) { return c.reply; };
  // In the broken-link case the first send already fails, so the reply is never asked for.
  if (c.linkBroken) link->breakAfter(0);
  EXPECT_EQ(d.OtworzKasetke(), c.result);
  // An empty expected message stands for no message at all, not for one empty line.
  EXPECT_EQ(messages.all(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
}

// Code zero succeeds silently. A known code adds its table text cut to 50 characters. An unknown
// code adds a hint about the chosen printer type. A missing marker or a negative code gives
// "błędna odpowiedź". A reply lacking its stop counts as no reply at all. A failed send gives
// "błąd wysyłania".
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorReport,
    ::testing::Values(
        OdpowiedzThermal{"CodeZero", QByteArray("\x1bP0#Z\x1b\\"), false, true, ""},
        OdpowiedzThermal{"Code18", QByteArray("\x1bP18#Z\x1b\\"), false, false,
                   QStringLiteral("Błąd otwierania szuflady: (kod błędu: 18)\r\n") +
                       QStringLiteral("Błędne oznaczenie stawki PTU (lub brak), próba sprzedaży w stawce nieaktywnej "
                                      "lub próba sprzedaży towaru zablokowanego")
                           .left(50)},
        OdpowiedzThermal{"UnknownCode", QByteArray("\x1bP77#Z\x1b\\"), false, false,
                   QStringLiteral("Błąd otwierania szuflady: (kod błędu: 77)\r\n"
                                  "Drukarka nie zna tego polecenia: w ustawieniach stanowiska (zakładka „Urządzenie fiskalizujące”) może być wybrany inny rodzaj drukarki niż podłączona.")},
        OdpowiedzThermal{"NoCodeMarker", QByteArray("\x1bP1#R\x1b\\"), false, false,
                   "Błąd otwierania szuflady: (błędna odpowiedź)"},
        OdpowiedzThermal{"NegativeCode", QByteArray("\x1bP-1#Z\x1b\\"), false, false,
                   "Błąd otwierania szuflady: (błędna odpowiedź)"},
        OdpowiedzThermal{"NoReply", std::nullopt, false, false, "Błąd otwierania szuflady: (brak odpowiedzi)"},
        OdpowiedzThermal{"ReplyWithoutItsEnd", QByteArray("\x1bP0#Z"), false, false,
                   "Błąd otwierania szuflady: (brak odpowiedzi)"},
        OdpowiedzThermal{"LinkBroken", std::nullopt, true, false, "Błąd otwierania szuflady: (błąd wysyłania)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit is measured on the fixture's test clock, so the roughly 10000 ms wait passes without
// the test sleeping; the upper bound keeps the driver from waiting twice.
TEST_F(OnFakeLink, NoReplyIsGivenUpAfterTheReplyLimit) {
  link->responder = [](const QByteArray&) { return std::nullopt; };
  EXPECT_FALSE(d.OtworzKasetke());
  EXPECT_GE(clock_.elapsedMs(), 10000);
  EXPECT_LT(clock_.elapsedMs(), 10100);
}

// The question after a lost closing report waits one character's limit on the program's
// clock, like every other wait of the link.
TEST_F(OnFakeLink, UnansweredStateQueryEndsAfterItsLimitOnTheProgramsClock) {
  const TNaglowekParagonu n = naglowek("DT-1/2024", 1700, 1700);
  qint64 askedAt = -1;
  // The status byte is answered with 0x04, which the status cases accept. The transaction query
  // goes unanswered and its time is noted, and so does the closing. Every other frame gets code
  // zero.
  link->responder = [&](const QByteArray& sent) -> std::optional<QByteArray> {
    if (sent == QByteArray(1, '\x10')) return QByteArray(1, '\x04');
    if (sent == QByteArray(1, TDrukarkaFiskalnaPosnetT::kZapytanieTransakcji)) {
      askedAt = clock_.elapsedMs();
      return std::nullopt;
    }
    // The closing frame is built with the driver's own functions, so this match follows any change
    // to its format.
    if (sent == thermal::ramka(thermal::rozkaz_zamkniecia(n))) return std::nullopt;
    return QByteArray("\x1bP0#Z\x1b\\");
  };
  // The receipt fails because neither the closing nor the query that follows it is answered.
  EXPECT_FALSE(d.DrukujParagon({linia(1, "Kawa", 850, 2, 1700)}, n));
  ASSERT_GE(askedAt, 0);
  // The query's wait is the 2000 ms character limit, the same value TimeOutZnak reports after
  // connecting; the 100 ms margin keeps out any second wait.
  EXPECT_GE(clock_.elapsedMs() - askedAt, 2000);
  EXPECT_LT(clock_.elapsedMs() - askedAt, 2100);
}

// status is the byte the fake printer answers with; result and message are what SprawdzStatus must
// give for it.
struct StatusCase {
  int status;
  bool result;
  QString message;
};

// Cases are named by their status value.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << "status_" << c.status; }

class StatusByte : public OnFakeLink, public ::testing::WithParamInterface<StatusCase> {};

// The status request must be the single byte 0x10, never framed, and the reply is one raw byte.
TEST_P(StatusByte, IsJudgedBitByBit) {
  link->responder = [&](const QByteArray& sent) -> std::optional<QByteArray> {
    EXPECT_EQ(sent, QByteArray(1, '\x10'));  // alone, unframed
    return QByteArray(1, static_cast<char>(GetParam().status));
  };
  EXPECT_EQ(d.SprawdzStatus(), GetParam().result);
  EXPECT_EQ(messages.all(), GetParam().message.isEmpty() ? QStringList() : QStringList{GetParam().message});
}

const QString kOffline = "Drukarka fiskalna w trybie offline!";
const QString kPaper = "Brak papieru lub rozładowany akumulator drukarki fiskalnej!";
const QString kMechanism = "Błąd mechanizmu/sterownika drukarki fiskalnej!";

// Read from the cases: bit 0x04 clear means offline, bit 0x02 means paper or battery, bit 0x01
// means mechanism. Messages join in that order with CRLF. Other bits are ignored, so 0xFC passes.
INSTANTIATE_TEST_SUITE_P(Cases, StatusByte,
                         ::testing::Values(StatusCase{0x04, true, ""}, StatusCase{0xFC, true, ""},
                                           StatusCase{0x00, false, kOffline},
                                           StatusCase{0x07, false, kPaper + "\r\n" + kMechanism},
                                           StatusCase{0x02, false, kOffline + "\r\n" + kPaper},
                                           StatusCase{0x05, false, kMechanism}));

// No answer to the status gives its own message, and the read uses the 2000 ms limit exactly once.
TEST_F(OnFakeLink, StatusWithoutAnAnswer) {
  link->responder = [](const QByteArray&) { return std::nullopt; };
  EXPECT_FALSE(d.SprawdzStatus());
  EXPECT_EQ(messages.all(), QStringList{"Brak odpowiedzi na sprawdzenie statusu drukarki fiskalnej!"});
  EXPECT_EQ(link->readLimits, QList<quint32>{2000});
}

// A status request that cannot be sent gives a different message from one that gets no answer.
TEST_F(OnFakeLink, StatusThatCannotBeSent) {
  link->breakAfter(0);
  EXPECT_FALSE(d.SprawdzStatus());
  EXPECT_EQ(messages.all(), QStringList{"Nieudana próba sprawdzenia statusu drukarki fiskalnej!"});
}

// Reports take longer: their reply limit is raised and set back, also when they fail.
struct ReportCommandCase {
  const char* name;
  // A std::function lets the shift cases set the operator field before calling the report.
  std::function<bool(TDrukarkaFiskalnaPosnetT&)> call;
  QString command;
  quint32 limit;
  QString message;
};

void PrintTo(const ReportCommandCase& c, std::ostream* os) { *os << c.name; }

class ReportCommand : public OnFakeLink, public ::testing::WithParamInterface<ReportCommandCase> {};

// The fixture helper is given the method, its expected framed command, the limit and a code-zero
// reply. The message expected afterwards always ends in the no-reply suffix.
TEST_P(ReportCommand, SendsItsCommandWithItsLimit) {
  const ReportCommandCase& c = GetParam();
  wysyla_z_limitem(c.call, thermal::ramka(c.command), c.limit, QByteArray("\x1bP0#Z\x1b\\"));
  EXPECT_EQ(messages.all(), QStringList{c.message + " (brak odpowiedzi)"});
}

// 'T' and 'N' pick 1 and 0 as the last periodic field and 7 and 6 for the monthly one. The monthly
// report passes the given date as both ends. A shift name is cut to 8 characters ("ZMIANA-P"), the
// operator is trimmed (" AK " to "AK"), and an empty operator becomes "KASJER". The daily limit is
// 20000 ms, the clock 10000, the rest 30000.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportCommand,
    ::testing::Values(
        ReportCommandCase{"Daily", [](auto& d) { return d.RaportDobowy(QDate(2024, 2, 5)); }, "1;24;2;5#r", 20000,
                          "Błąd drukowania raporu dobowego"},
        ReportCommandCase{"Periodic", [](auto& d) { return d.RaportOkresowy(QDate(2024, 1, 1), QDate(2024, 1, 31), 'T'); },
                          "24;1;1;24;1;31;1#o", 30000, "Błąd drukowania raportu okresowego:"},
        ReportCommandCase{"PeriodicFull", [](auto& d) { return d.RaportOkresowy(QDate(2024, 1, 1), QDate(2024, 1, 31), 'N'); },
                          "24;1;1;24;1;31;0#o", 30000, "Błąd drukowania raportu okresowego:"},
        ReportCommandCase{"Monthly", [](auto& d) { return d.RaportMiesieczny(QDate(2024, 2, 1), 'T'); },
                          "24;2;1;24;2;1;7#o001\r", 30000, "Błąd drukowania raportu miesięcznego:"},
        ReportCommandCase{"MonthlyFull", [](auto& d) { return d.RaportMiesieczny(QDate(2024, 2, 1), 'N'); },
                          "24;2;1;24;2;1;6#o001\r", 30000, "Błąd drukowania raportu miesięcznego:"},
        ReportCommandCase{"ShiftZeroing", [](auto& d) { d.op = ""; return d.RaportZmianowy('T', "ZMIANA-PIERWSZA"); },
                          "0#kZMIANA-P\rKASJER\r", 30000, "Błąd drukowania raportu zmianowego:"},
        ReportCommandCase{"Shift", [](auto& d) { d.op = " AK "; return d.RaportZmianowy('N', "2"); },
                          "23#k2\rAK\r", 30000, "Błąd drukowania raportu zmianowego:"},
        ReportCommandCase{"Clock", [](auto& d) { return d.SynchronizujCzas(QDateTime(QDate(2024, 2, 5), QTime(9, 7, 3))); },
                          "24;2;5;9;7;3$c001\r", 10000, "Błąd ustawiania czasu drukarki:"}),
    [](const auto& info) { return std::string(info.param.name); });

// The second send, a sale line, throws. DrukujParagon still returns false and sends a third frame,
// the cancel "0$e", so an open receipt is not left behind.
TEST_F(OnFakeLink, AnErrorRaisedHalfWayCancelsTheReceipt) {
  int sends = 0;
  link->responder = [&](const QByteArray&) -> std::optional<QByteArray> {
    if (++sends == 2) throw std::runtime_error("link fault");
    return QByteArray("\x1bP0#Z\x1b\\");
  };
  TPozycjaParagonu p{1, "Kawa", 850, 850, 1, "szt.", "A", "23", false};
  TNaglowekParagonu n;
  n.nr = "DT-1/KP/2024";
  // Cash equals the total, so only the line's failure decides the result.
  n.gotowka = n.total = 850;
  EXPECT_FALSE(d.DrukujParagon({p}, n));
  ASSERT_EQ(link->sent.size(), 3);
  EXPECT_EQ(link->sent.last(), thermal::ramka("0$e"));
}

// --- the simulated printer over TCP and a pseudo-terminal ---

class OnPrinter : public NaDrukarce<sim::ThermalPrinter> {
 protected:
  OnPrinter() : NaDrukarce("", "19200", "Anna Kowalska") {}
};

// Payloads the driver sends while connecting, after the unframed status byte. Tests skip
// kConnect.size() payloads to reach a receipt's own commands.
const QStringList kConnect{"3#e", "#n", "0$e", "3#e"};
// Compared whole: the closing's no-reply text, then the warning to check the printer before
// printing again.
const QString kMayHavePrinted = QStringLiteral(
    "Błąd zamknięcia paragonu: (brak odpowiedzi)\r\nParagon mógł zostać wydrukowany. Sprawdź na drukarce, czy "
    "paragon się wydrukował, zanim wydrukujesz go ponownie.");



// The same receipt is printed over a TCP link and over a pseudo-terminal.
class WholeReceipt : public OnPrinter, public ::testing::WithParamInterface<Link> {};

TEST_P(WholeReceipt, IsPrintedFrameByFrame) {
  attach(GetParam());
  // connect returns the driver, or null when connecting failed.
  auto d = connect();
  ASSERT_NE(d, nullptr);
  TNaglowekParagonu n;
  n.nr = "DT-12/KP/2024";
  n.nip = "5260250995";
  n.gotowka = 1000;
  n.karta = 1200;
  n.total = 2200;
  const std::vector<TPozycjaParagonu> lines{linia(1, "Kawa", 850, 1, 850),
                                            linia(2, QStringLiteral("Woda źródlana"), 300, 2, 600, "B", "8"),
                                            linia(3, "Ciastko", 250, 3, 750, "A", "23")};
  // On failure the driver's messages, joined by '|', are printed with the assertion.
  EXPECT_TRUE(d->DrukujParagon(lines, n)) << messages.all().join("|").toStdString();
  // The driver is destroyed before the printer's record and the messages are read.
  d.reset();
  EXPECT_TRUE(messages.all().isEmpty());

  // After connecting come the opening "0$h" and the numbered lines (name[VAT], quantity,
  // letter/price/value). Then the tax number, then the closing. The closing's payments are 10.00
  // cash and 12.00 card of 22.00, and the receipt number is sent without its dash.
  QStringList expected{"3#e", "#n", "0$e", "3#e", "0$h", "1$lKawa[23]\r1\rA/8.50/8.50/",
                       QStringLiteral("2$lWoda źródlana[8]\r2\rB/3.00/6.00/"), "3$lCiastko[23]\r3\rA/2.50/7.50/",
                       "1$N5260250995\r",
                       "1;0;0;0;1;1;0;0;0;0;0$x001\r#brimal:DT12/KP/2024\r\r\r\r\r\r\r\r22.00/0/10.00/12.00/0/0/0/0/0/"};
  EXPECT_EQ(printer->payloads(), expected);
  const auto commands = printer->commands();
  // The printer's command list has one entry more than the payload list: the status byte sent
  // first.
  ASSERT_EQ(commands.size(), expected.size() + 1);
  EXPECT_TRUE(commands[0].status);
  EXPECT_EQ(commands[0].raw, QByteArray(1, '\x10'));
  for (int i = 1; i < commands.size(); ++i) {
    // Every command after the status byte is framed and carries check characters.
    EXPECT_TRUE(commands[i].raw.startsWith("\x1bP") && commands[i].raw.endsWith("\x1b\\")) << i;
    EXPECT_TRUE(commands[i].checksum) << i;
  }
  // Polish letters travel in the device code page.
  EXPECT_TRUE(commands[7].raw.contains(QByteArray("Woda \x9fr\xf3" "dlana")));

  const auto receipts = printer->receipts();
  ASSERT_EQ(receipts.size(), 1);
  // The printer records the number as sent, without the dash, and amounts in hundredths.
  EXPECT_EQ(receipts[0].number, "DT12/KP/2024");
  EXPECT_EQ(receipts[0].nip, "5260250995");
  EXPECT_EQ(receipts[0].lines.size(), 3);
  EXPECT_EQ(receipts[0].total, 2200);
  EXPECT_EQ(receipts[0].cash, 1000);
  EXPECT_EQ(receipts[0].card, 1200);
  // The closing leaves no receipt open on the printer.
  EXPECT_FALSE(printer->receiptOpen());
}

INSTANTIATE_TEST_SUITE_P(Links, WholeReceipt, ::testing::Values(Link::Tcp, Link::Pty),
                         [](const auto& info) { return info.param == Link::Tcp ? "Tcp" : "Pty"; });

TEST_F(OnPrinter, ConnectChecksTheStatusCancelsAnOpenReceiptAndSetsTheErrorMode) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // Connecting sets the character limit to 2000 ms and the link's flow control and parity as
  // shown.
  EXPECT_EQ(d->tran->TimeOutZnak(), 2000u);
  EXPECT_EQ(d->flowCtrl, 256);
  EXPECT_EQ(d->parity, 0);
  EXPECT_EQ(d->Wersja(), "POSNET THERMAL HD 2.02");
  // Wersja sends "#v" after the connect commands and returns the printer's own text.
  EXPECT_EQ(printer->payloads(), kConnect + QStringList{"#v"});
}

// An offline status stops connecting at once: the printer receives the status byte and nothing
// else.
TEST_F(OnPrinter, OfflinePrinterIsRefusedAfterTheStatusAlone) {
  attach(Link::Pty);
  printer->setStatus(0x00);
  EXPECT_EQ(UtworzDrukarkeFiskalna(kFirma, "Anna"), nullptr);
  EXPECT_EQ(messages.all(), QStringList{kOffline});
  ASSERT_EQ(printer->commands().size(), 1);
  EXPECT_TRUE(printer->commands()[0].status);
}

TEST_F(OnPrinter, RefusedErrorModeFailsTheConnect) {
  attach(Link::Pty);
  // The second "#e", the second error-mode setting of kConnect, is refused with 255, and
  // connecting fails with the code and its table text.
  printer->failNth("#e", 2, 255);
  EXPECT_EQ(UtworzDrukarkeFiskalna(kFirma, "Anna"), nullptr);
  EXPECT_EQ(messages.all(), QStringList{"Błąd ustawień drukarki (kod błędu: 255)\r\nNierozpoznana komenda"});
}

TEST_F(OnPrinter, UnreachablePortAddsTheConnectMessage) {
  // A port path that cannot be opened gives two messages, the one naming the path first.
  ustaw("PortDrukarkiFiskalnej_", "/dev/does-not-exist");
  EXPECT_EQ(UtworzDrukarkeFiskalna(kFirma, "Anna"), nullptr);
  EXPECT_EQ(messages.all(), (QStringList{"Błąd połączenia /dev/does-not-exist z drukarką!", "Błąd połączenia!"}));
}

TEST_F(OnPrinter, FailureOnTheThirdOfFiveLinesCancelsTheReceipt) {
  attach(Link::Tcp);
  // The third sale line is answered with code 18; lines four and five are never sent.
  printer->failNth("$l", 3, 18);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  std::vector<TPozycjaParagonu> lines;
  for (int i = 1; i <= 5; ++i) lines.push_back(linia(i, QStringLiteral("Pozycja %1").arg(i), 100, 1, 100));
  TNaglowekParagonu n;
  n.nr = "DT-1/KP/2024";
  n.gotowka = n.total = 500;
  EXPECT_FALSE(d->DrukujParagon(lines, n));
  d.reset();
  // The printer runs on its own, so the test waits for status, connect, opening, three lines and
  // the cancel before reading its record.
  ASSERT_TRUE(printer->waitForRequests(1 + kConnect.size() + 1 + 3 + 1));
  const QStringList sent = printer->payloads().mid(kConnect.size());
  EXPECT_EQ(sent, (QStringList{"0$h", "1$lPozycja 1[23]\r1\rA/1.00/1.00/", "2$lPozycja 2[23]\r1\rA/1.00/1.00/",
                               "3$lPozycja 3[23]\r1\rA/1.00/1.00/", "0$e"}));
  // The message names the line by its number and cuts the code's table text to 50 characters.
  EXPECT_EQ(messages.all(), QStringList{"Błąd 3 linii paragonu: (kod błędu: 18)\r\n" +
                                        thermal::OpisBledu(18).left(50)});
  EXPECT_EQ(printer->cancelledReceipts(), 1);
  EXPECT_TRUE(printer->receipts().isEmpty());
}

TEST_F(OnPrinter, FailedOpeningSendsNoCancel) {
  attach(Link::Pty);
  // The opening itself is refused with 95; since no receipt was opened, no cancel follows.
  printer->failNth("$h", 1, 95);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  TNaglowekParagonu n;
  n.nr = "DT-1/KP/2024";
  n.gotowka = n.total = 100;
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 100, 1, 100)}, n));
  d.reset();
  EXPECT_EQ(printer->payloads().mid(kConnect.size()), QStringList{"0$h"});
  EXPECT_EQ(messages.all().size(), 1);
  EXPECT_TRUE(messages.all()[0].startsWith("Błąd otwarcia paragonu: (kod błędu: 95)"));
}

TEST_F(OnPrinter, LinkDroppedAtTheClosingReportsFalse) {
  // A scoped time scale for this test, so the reply limits it runs out take a fraction of their
  // length.
  sim::TimeScale fast(0.05);
  attach(Link::Tcp);
  // The link drops at the closing, so the transaction query cannot be asked. The driver can only
  // warn that the receipt may have printed, and the printer records none.
  printer->failNth("$x", 1, sim::ThermalPrinter::kDropLink);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  TNaglowekParagonu n;
  n.nr = "DT-1/KP/2024";
  n.gotowka = n.total = 100;
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 100, 1, 100)}, n));
  // The printer can no longer be asked: it may have printed.
  EXPECT_EQ(messages.all(), QStringList{kMayHavePrinted});
  EXPECT_TRUE(printer->receipts().isEmpty());
}

// A closing whose report does not come: the printer is asked whether the receipt is
// still open before anything is said or cancelled.
struct LostClosingCase {
  const char* name;
  // The fault the printer applies to the closing "$x".
  int closingFault;
  // A fault the printer applies to the transaction query, recorded under the code "ENQ".
  int enquiryFault;  // 0: the transaction query is answered
  // result, messages and printed are DrukujParagon's return value, its messages and the printer's
  // receipt count.
  bool result;
  QStringList messages;
  int printed;
  // Whether the last payload the printer receives is the cancel "0$e".
  bool cancelSent;
};

void PrintTo(const LostClosingCase& c, std::ostream* os) { *os << c.name; }

class LostClosingReport : public OnPrinter, public ::testing::WithParamInterface<LostClosingCase> {};

TEST_P(LostClosingReport, IsSettledByAskingThePrinter) {
  const LostClosingCase& c = GetParam();
  sim::TimeScale fast(0.1);
  attach(Link::Tcp);
  printer->failNth("$x", 1, c.closingFault);
  // Zero leaves the query alone.
  if (c.enquiryFault) printer->failNth("ENQ", 1, c.enquiryFault);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // Cash of 20.00 against a total of 17.00; the printer's check (code 26) only refuses payments
  // short of the total.
  EXPECT_EQ(d->DrukujParagon({linia(1, "Kawa", 850, 2, 1700)}, naglowek("DT-8/KP/2024", 1700, 2000)), c.result);
  // ParagonNiepewny is set exactly when the messages contain the may-have-printed warning.
  EXPECT_EQ(d->ParagonNiepewny, c.messages.join("").contains(devices::paragon_mogl_zostac_wydrukowany()));
  d.reset();
  // Status, connect, opening, line, closing, the query and the cancel when one is sent.
  ASSERT_TRUE(printer->waitForRequests(1 + kConnect.size() + 3 + 1 + (c.cancelSent ? 1 : 0)));
  EXPECT_EQ(messages.all(), c.messages);
  EXPECT_EQ(printer->receipts().size(), c.printed);
  const QStringList sent = printer->payloads();
  // The last payload shows whether a cancel was sent.
  EXPECT_EQ(sent.last() == "0$e", c.cancelSent) << sent.last().toStdString();
  EXPECT_FALSE(printer->receiptOpen());
  const auto commands = printer->commands();
  // The query is asked in every case, whether or not it is answered.
  EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [](const auto& x) { return x.code == "ENQ"; }));
}

// A lost, late or garbled closing report whose query is answered gives true, no message and no
// cancel when the receipt printed. A closing that was not carried out gives the no-reply message
// and a cancel. An unanswered query always gives the warning and a cancel, printed or not.
INSTANTIATE_TEST_SUITE_P(
    Cases, LostClosingReport,
    ::testing::Values(
        LostClosingCase{"PrintedReportLost", sim::ThermalPrinter::kReplyLost, 0, true, {}, 1, false},
        LostClosingCase{"PrintedReportLate", sim::ThermalPrinter::kReplyLate, 0, true, {}, 1, false},
        LostClosingCase{"NotCarriedOut", sim::ThermalPrinter::kNoReply, 0, false,
                        {"Błąd zamknięcia paragonu: (brak odpowiedzi)"}, 0, true},
        LostClosingCase{"PrintedButThePrinterCannotTell", sim::ThermalPrinter::kReplyLost,
                        sim::ThermalPrinter::kNoReply, false, {kMayHavePrinted}, 1, true},
        LostClosingCase{"NotCarriedOutAndThePrinterCannotTell", sim::ThermalPrinter::kNoReply,
                        sim::ThermalPrinter::kNoReply, false, {kMayHavePrinted}, 0, true},
        // An unreadable report says no more than a lost one.
        LostClosingCase{"PrintedReportGarbled", sim::ThermalPrinter::kReplyGarbled, 0, true, {}, 1, false},
        LostClosingCase{"PrintedReportGarbledAndThePrinterCannotTell", sim::ThermalPrinter::kReplyGarbled,
                        sim::ThermalPrinter::kNoReply, false,
                        {"Błąd zamknięcia paragonu: (błędna odpowiedź)\r\n" + devices::paragon_mogl_zostac_wydrukowany()}, 1,
                        true}),
    [](const auto& info) { return std::string(info.param.name); });

// Fresh from power-on the printer reports nothing; no reply is waited for in vain.
TEST_F(OnPrinter, PrinterFreshFromPowerOnAnswersEveryCommandTheDriverWaitsFor) {
  // The fresh printer starts in error mode 0, where it reports nothing.
  attach(Link::Pty);
  ASSERT_EQ(printer->errorMode(), 0);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // Connecting moves it to mode 3, and no command was left without its report.
  EXPECT_EQ(printer->errorMode(), 3);
  EXPECT_EQ(printer->unreported(), 0);
  // A whole receipt after connecting still leaves nothing unreported and no message.
  EXPECT_TRUE(d->DrukujParagon({linia(1, "Kawa", 850, 1, 850)}, naglowek("DT-9/KP/2024", 850, 850)));
  d.reset();
  EXPECT_EQ(printer->unreported(), 0);
  EXPECT_EQ(printer->receipts().size(), 1);
  EXPECT_TRUE(messages.all().isEmpty());
}

// The simulated printer reports as its error mode says, naming the command in the report.
TEST_F(OnPrinter, PrinterReportsByItsErrorMode) {
  // Commands go straight to the transmission, skipping the driver. "0#e" switches reporting off,
  // and the drawer, opening and a bad line then get no report. "3#e" switches it back on with its
  // own report, and the same bad line now reports 20. Each report names its command.
  sim::TimeScale fast(0.02);
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  struct Step {
    QString command;
    std::optional<QByteArray> report;
  };
  const Step steps[] = {{"1$d", QByteArray("\x1bP0#Z$d\x1b\\")},
                        {"0#e", std::nullopt},
                        {"1$d", std::nullopt},
                        {"0$h", std::nullopt},
                        {"1$lKawa[23]\r2\rA/8.50/17.01/", std::nullopt},
                        {"3#e", QByteArray("\x1bP0#Z#e\x1b\\")},
                        {"1$lKawa[23]\r2\rA/8.50/17.01/", QByteArray("\x1bP20#Z$l\x1b\\")}};
  for (const Step& step : steps) {
    ASSERT_TRUE(d->tran->wyslij(step.command));
    QByteArray odp;
    // odczytaj succeeds only when a report arrives; in mode 0 it runs out its limit.
    EXPECT_EQ(d->tran->odczytaj(odp), step.report.has_value()) << step.command.toStdString();
    if (step.report) { EXPECT_EQ(odp, *step.report) << step.command.toStdString(); }
  }
  // Both drawer commands were carried out, the second though unreported.
  EXPECT_EQ(printer->drawerOpenings(), 2);
  // The four unreported commands are the "0#e" itself and the three sent in mode 0.
  EXPECT_EQ(printer->unreported(), 4);
}

struct ReceiptCase {
  const char* name;
  std::vector<TPozycjaParagonu> lines;
  TNaglowekParagonu header;
  // The commands start after the opening, so the expected list skips it.
  QStringList commands;  // after the opening
};

void PrintTo(const ReceiptCase& c, std::ostream* os) { *os << c.name; }

class ReceiptCommands : public OnPrinter, public ::testing::WithParamInterface<ReceiptCase> {};

TEST_P(ReceiptCommands, AreWhatThePrinterAccepts) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->DrukujParagon(GetParam().lines, GetParam().header)) << messages.all().join("|").toStdString();
  d.reset();
  // Payloads after connecting and the opening must equal the case's list exactly, closing
  // included.
  EXPECT_EQ(printer->payloads().mid(kConnect.size() + 1), GetParam().commands);
  EXPECT_TRUE(messages.all().isEmpty());
  ASSERT_EQ(printer->receipts().size(), 1);
}


INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiptCommands,
    ::testing::Values(
        ReceiptCase{"LongNameIsCut",
                    {linia(1, QString(40, 'N'), 100, 1, 100)},
                    naglowek("DT-1/KP/2024", 100, 100),
                    {"1$l" + QString(34, 'N') + "[23]\r1\rA/1.00/1.00/",
                     "1;0;0;0;1;0;0;0;0;0;0$x001\r#brimal:DT1/KP/2024\r\r\r\r\r\r\r\r1.00/0/1.00/0/0/0/0/0/0/"}},
        ReceiptCase{"ControlCharactersInTextsBecomeBlanks",
                    {linia(1, "Kawa\r\x1b\\", 100, 1, 100, "A", "2\r3")},
                    naglowek("DT-1/K\rP", 100, 100, 0, 0, 0, 0, "12\r34"),
                    {"1$lKawa  \\[2 3]\r1\rA/1.00/1.00/", "1$N12 34\r",
                     "1;0;0;0;1;0;0;0;0;0;0$x001\r#brimal:DT1/K P\r\r\r\r\r\r\r\r1.00/0/1.00/0/0/0/0/0/0/"}},
        ReceiptCase{"LowerCaseLetterIsThePrintersLetter",
                    {linia(1, "Woda", 250, 0.5L, 125, "b", "8")},
                    naglowek("DT-2/KP/2024", 125, 0, 125),
                    {"1$lWoda[8]\r0.5\rB/2.50/1.25/",
                     "1;0;0;0;0;1;0;0;0;0;0$x001\r#brimal:DT2/KP/2024\r\r\r\r\r\r\r\r1.25/0/0/1.25/0/0/0/0/0/"}},
        ReceiptCase{"PassAndOtherPayments",
                    {linia(1, "Masaż", 10000, 1, 10000)},
                    naglowek("DT-3/KP/2024", 10000, 2000, 0, 5000, 0, 3000),
                    {QStringLiteral("1$lMasaż[23]\r1\rA/100.00/100.00/"),
                     QStringLiteral("1;0;0;0;1;0;1;1;0;0;0$x001\r#brimal:DT3/KP/2024\r\r\r\r\r\r/ KARTA PRZEDPŁ.\r/ INNA\r"
                                    "100.00/0/20.00/0/50.00/30.00/0/0/0/")}},
        // A transfer has no slot of its own: carried with the other payments the receipt adds up.
        ReceiptCase{"TransferGoesWithTheOtherPayments",
                    {linia(1, "Pokój", 15550, 1, 15550)},
                    naglowek("DT-4/KP/2024", 15550, 500, 0, 0, 15050),
                    {QStringLiteral("1$lPokój[23]\r1\rA/155.50/155.50/"),
                     "1;0;0;0;1;0;0;1;0;0;0$x001\r#brimal:DT4/KP/2024\r\r\r\r\r\r\r/ INNA\r"
                     "155.50/0/5.00/0/0/150.50/0/0/0/"}},
        ReceiptCase{"InvoiceClosesWithTheInvoiceForm",
                    {linia(1, "Pobyt", 1550, 1, 1550)},
                    naglowek("FV-7/2024", 1550, 0, 0, 0, 1550),
                    {"1$lPobyt[23]\r1\rA/15.50/15.50/", "1;0;1;0$e001\r#brimal:FV7/2024\r0/15.50/"}},
        ReceiptCase{"LongNumberIsCutAfterTheDashGoes",
                    {linia(1, "Kawa", 100, 1, 100)},
                    naglowek("DT-123456789/KP/2/2024/ABCDEF", 100, 100),
                    {"1$lKawa[23]\r1\rA/1.00/1.00/",
                     "1;0;0;0;1;0;0;0;0;0;0$x001\r#brimal:DT123456789/KP/2/2024/A\r\r\r\r\r\r\r\r1.00/0/1.00/0/0/0/0/0/0/"}},
        ReceiptCase{"HalfAGroszIsRoundedUp",
                    {linia(1, "Kawa", 25, 4.14L, 104)},
                    naglowek("DT-5/KP/2024", 104, 104),
                    {"1$lKawa[23]\r4.14\rA/0.25/1.04/",
                     "1;0;0;0;1;0;0;0;0;0;0$x001\r#brimal:DT5/KP/2024\r\r\r\r\r\r\r\r1.04/0/1.04/0/0/0/0/0/0/"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A fiscal receipt only sells: the printer refuses a line of a negative or zero amount, and
// a value that is not the price times the quantity rounded half up.
TEST_F(OnPrinter, PrinterRefusesLinesItCannotSell) {
  struct Przypadek {
    TPozycjaParagonu linia;
    int kod;
  };
  // Negative and zero amounts are refused with 19; 103 for 25 × 4.14 is refused with 20 because
  // the half-up value is 104.
  for (const Przypadek& c : {Przypadek{linia(1, "Zwrot", -500, 1, -500), 19}, Przypadek{linia(1, "Gratis", 0, 1, 0), 19},
                             Przypadek{linia(1, "Kawa", 25, 4.14L, 103), 20}}) {
    // The message count before each case, since messages gather across the loop.
    const qsizetype od = messages.all().size();
    // Each case attaches a fresh link and connects anew.
    attach(Link::Pty);
    auto d = connect();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->DrukujParagon({c.linia}, naglowek("DT-5/KP/2024", c.linia.wartosc, c.linia.wartosc)));
    d.reset();
    EXPECT_TRUE(printer->receipts().isEmpty());
    ASSERT_EQ(messages.all().size(), od + 1);
    EXPECT_TRUE(messages.all().last().contains(QStringLiteral("(kod błędu: %1)").arg(c.kod)))
        << messages.all().last().toStdString();
  }
}

class UnknownLetter : public OnPrinter, public ::testing::WithParamInterface<QString> {};

// An empty, "H" or "1" VAT letter is refused before the opening, so nothing follows the connect
// commands.
TEST_P(UnknownLetter, StopsTheReceiptBeforeItOpens) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  TNaglowekParagonu n = naglowek("DT-1/KP/2024", 200, 200);
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 100, 1, 100), linia(2, "Piwo", 100, 1, 100, GetParam(), "8")}, n));
  d.reset();
  EXPECT_EQ(printer->payloads(), kConnect);
  // The message names the line number, the letter and, in parentheses, its rate.
  EXPECT_EQ(messages.all(), QStringList{"Błąd 2 linii paragonu: nieznane drukarce oznaczenie stawki VAT \"" +
                                        GetParam() + "\" (8)."});
}

INSTANTIATE_TEST_SUITE_P(Letters, UnknownLetter, ::testing::Values(QString(), QString("H"), QString("1")),
                         [](const auto& info) { return "letter_" + safeName(info.param); });

TEST_F(OnPrinter, AdvanceLinesAreFoldedIntoTheirItem) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  auto zaliczka = linia(2, "Zaliczka", 5000, 1, 5000);
  zaliczka.Zaliczka = true;
  // The advance of 50.00 is taken off its item of 123.00, which is sent as one line of 73.00. With
  // this FV number the receipt closes in the invoice form.
  EXPECT_TRUE(d->DrukujParagon({linia(1, "Pobyt", 12300, 1, 12300), zaliczka}, naglowek("FV-9/2024", 7300, 7300)));
  d.reset();
  EXPECT_EQ(printer->payloads().mid(kConnect.size() + 1),
            (QStringList{"1$lPobyt[23]\r1\rA/73.00/73.00/", "1;0;1;0$e001\r#brimal:FV9/2024\r0/73.00/"}));
}

TEST_F(OnPrinter, DrawerOpens) {
  attach(Link::Tcp);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // After connecting, the drawer sends only "1$d", and the printer counts one opening.
  EXPECT_TRUE(d->OtworzKasetke());
  d.reset();
  EXPECT_EQ(printer->payloads().mid(kConnect.size()), QStringList{"1$d"});
  EXPECT_EQ(printer->drawerOpenings(), 1);
}

TEST_F(OnPrinter, DrawerErrorIsShown) {
  attach(Link::Pty);
  // The drawer command is refused with 112, shown with its table text, and the drawer stays shut.
  printer->failNth("$d", 1, 112);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->OtworzKasetke());
  EXPECT_EQ(messages.all(), QStringList{"Błąd otwierania szuflady: (kod błędu: 112)\r\nDrukarka nie jest gotowa, spróbuj ponownie"});
  EXPECT_EQ(printer->drawerOpenings(), 0);
}

TEST_F(OnPrinter, ConfirmationsAreNotOffered) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // PotwierdzenieWZ fails with a message and sends nothing past the connect commands.
  EXPECT_FALSE(d->PotwierdzenieWZ("Anna", 3));
  EXPECT_EQ(messages.all(), QStringList{"Funkcja niedostępna dla wybranego typu drukarki!"});
  EXPECT_EQ(printer->payloads(), kConnect);
}

// --- VAT rates ---

struct VatCase {
  const char* name;
  // The printer's rates for letters A to G, as text.
  QStringList rates;  // of A to G
  // The expected ten entries, indexed by rate kind, each holding the letter that has that rate.
  TdrukarkaStawkiVAT expected;
};

void PrintTo(const VatCase& c, std::ostream* os) { *os << c.name; }

class VatRates : public OnPrinter, public ::testing::WithParamInterface<VatCase> {};

TEST_P(VatRates, FillTheEntriesOfTheirRateKinds) {
  attach(Link::Pty);
  printer->setRates(GetParam().rates);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  TdrukarkaStawkiVAT stawki;
  // Every entry starts as "old", so the test sees which ones the read overwrites or clears.
  stawki.fill("old");
  EXPECT_TRUE(d->OdczytStawekVat(stawki));
  EXPECT_EQ(stawki, GetParam().expected);
  const auto commands = printer->commands();
  // The rate query goes out without check characters.
  EXPECT_EQ(commands.last().payload, "23#s");
  EXPECT_FALSE(commands.last().checksum);
  EXPECT_EQ(commands.last().raw, QByteArray("\x1bP23#s\x1b\\"));
}

// Rates are rounded to hundredths, so 22.9995 fills the same entry as 23.00, and 8.0005 the same
// as 8.00. 98.99 fills the entry 100.00 fills. Unparsable text is skipped, a later letter with the
// same rate wins, and a comma is read as the decimal separator.
INSTANTIATE_TEST_SUITE_P(
    Cases, VatRates,
    ::testing::Values(
        VatCase{"Usual",
                {"23.00", "8.00", "5.00", "0.00", "100.00", "101.00", "101.00"},
                {"", "", "E", "D", "", "C", "", "B", "", "A"}},
        VatCase{"OldRatesAndTheOtherExemptMark",
                {"22.00", "7.00", "3.00", "98.99", "22.9995", "abc", "8.0005"},
                {"", "", "D", "", "C", "", "B", "G", "A", "E"}},
        VatCase{"LaterLetterWins", {"23.00", "23.00", "101", "101", "101", "101", "23"}, {"", "", "", "", "", "", "", "", "", "G"}},
        VatCase{"CommaAsSeparator", {"23,00", "8,00", "", "", "", "", ""}, {"", "", "", "", "", "", "", "B", "", "A"}}),
    [](const auto& info) { return std::string(info.param.name); });

class MalformedVatReply : public OnPrinter, public ::testing::WithParamInterface<int> {};

// The reply has the "2#X" marker followed by a number of rates. With 17 or 19 parts, or the marker
// alone, the read fails, and every entry is cleared rather than left as "old".
TEST_P(MalformedVatReply, IsRefused) {
  attach(Link::Pty);
  QStringList parts{"2#X"};
  for (int i = 1; i < GetParam(); ++i) parts << "23.00";
  printer->setVatReply("\x1bP" + parts.join('/').toLatin1() + "\x1b\\");
  auto d = connect();
  ASSERT_NE(d, nullptr);
  TdrukarkaStawkiVAT stawki;
  stawki.fill("old");
  EXPECT_FALSE(d->OdczytStawekVat(stawki));
  EXPECT_EQ(stawki, TdrukarkaStawkiVAT{});
  EXPECT_EQ(messages.all(), QStringList{"Błąd pobierania stawek VAT. (błędna odpowiedź)"});
}

INSTANTIATE_TEST_SUITE_P(PartCounts, MalformedVatReply, ::testing::Values(17, 19, 1),
                         [](const auto& info) { return "parts_" + std::to_string(info.param); });

TEST_F(OnPrinter, VatReplyWithoutItsMarkerIsRefused) {
  attach(Link::Pty);
  // A code-zero report instead of the rates, with no "2#X" marker, is refused the same way.
  printer->setVatReply("\x1bP0#Z\x1b\\");
  auto d = connect();
  ASSERT_NE(d, nullptr);
  TdrukarkaStawkiVAT stawki;
  EXPECT_FALSE(d->OdczytStawekVat(stawki));
  EXPECT_EQ(messages.all(), QStringList{"Błąd pobierania stawek VAT. (błędna odpowiedź)"});
}

TEST_F(OnPrinter, WrongChecksumIsAnsweredWithErrorTwo) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // A frame corrupted on the way: the printer's own answer, shown with its text.
  d->tran->FuncCRC([](const QByteArray& b) { return b + QByteArray("00"); });
  EXPECT_FALSE(d->OtworzKasetke());
  EXPECT_EQ(messages.all(), QStringList{"Błąd otwierania szuflady: (kod błędu: 2)\r\nBłąd bajtu kontrolnego"});
}


// --- the simulated printer's own checks, which the driver's receipts must pass ---

struct PrinterCheckCase {
  const char* name;
  // Sent raw after connecting, each one must be answered with a report.
  QStringList commands;  // after connecting
  // Only the last report's code is checked; the earlier ones just have to arrive.
  int lastCode;          // the error code answering the last one
};

void PrintTo(const PrinterCheckCase& c, std::ostream* os) { *os << c.name; }

class PrinterCheck : public OnPrinter, public ::testing::WithParamInterface<PrinterCheckCase> {};

TEST_P(PrinterCheck, AnswersTheLastCommandWithItsCode) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  QString odp;
  for (const QString& c : GetParam().commands) {
    ASSERT_TRUE(d->tran->wyslij(c));
    ASSERT_TRUE(d->tran->odczytaj(odp));
  }
  EXPECT_EQ(thermal::kod_bledu(odp), GetParam().lastCode) << odp.toStdString();
}

const QString kLine = "1$lKawa[23]\r2\rA/8.50/17.00/";

INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterCheck,
    ::testing::Values(
        PrinterCheckCase{"LineOutsideAReceipt", {kLine}, 21},
        PrinterCheckCase{"SecondOpening", {"0$h", "0$h"}, 95},
        PrinterCheckCase{"QuantityTimesPriceIsNotTheValue", {"0$h", "1$lKawa[23]\r2\rA/8.50/17.01/"}, 20},
        PrinterCheckCase{"UnusedLetter", {"0$h", "1$lKawa[23]\r2\rF/8.50/17.00/"}, 18},
        PrinterCheckCase{"PaymentsShortOfTheTotal",
                         {"0$h", kLine,
                          "1;0;0;0;1;0;0;0;0;0;0$x001\r#brimal:DT1\r\r\r\r\r\r\r\r17.00/0/10.00/0/0/0/0/0/0/"},
                         26},
        PrinterCheckCase{"TotalThatIsNotTheLines",
                         {"0$h", kLine,
                          "1;0;0;0;1;0;0;0;0;0;0$x001\r#brimal:DT1\r\r\r\r\r\r\r\r18.00/0/18.00/0/0/0/0/0/0/"},
                         27},
        PrinterCheckCase{"ClosingWithoutAReceipt",
                         {"1;0;0;0;1;0;0;0;0;0;0$x001\r#brimal:DT1\r\r\r\r\r\r\r\r17.00/0/17.00/0/0/0/0/0/0/"}, 29},
        PrinterCheckCase{"UnknownCommand", {"#q"}, 255},
        // The name is counted with its VAT part: 40 characters in all at most.
        PrinterCheckCase{"NameOfFortyWithItsVatPart", {"0$h", "1$l" + QString(36, 'N') + "[23]\r1\rA/1.00/1.00/"}, 0},
        PrinterCheckCase{"NameOverFortyWithItsVatPart", {"0$h", "1$l" + QString(37, 'N') + "[23]\r1\rA/1.00/1.00/"}, 16},
        PrinterCheckCase{"WholeReceipt",
                         {"0$h", kLine,
                          "1;0;0;0;1;0;0;0;0;0;0$x001\r#brimal:DT1\r\r\r\r\r\r\r\r17.00/0/20.00/0/0/0/0/0/0/"},
                         0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
