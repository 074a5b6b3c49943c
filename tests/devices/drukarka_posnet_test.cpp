// The POSNET driver: its frames, replies and command lists, its conversation with the
// simulated printer over TCP and a pseudo-terminal, the printer's errors and the faults of
// the line.
#include "devices/drukarka_posnet.h"
#include "platform/settings/Registry.h"
#include "tests/devices/NaDrukarce.h"
#include "tests/devices/Paragony.h"
#include "tests/sim/FakeDocumentLock.h"
#include "tests/sim/FakeTransmisja.h"
#include "tests/sim/PosnetPrinter.h"
#include "tests/sim/TestClock.h"

#include "tests/devices/TestNames.h"

#include <gtest/gtest.h>

#include <QThread>
#include <random>

namespace {

using namespace devices;

using namespace na_drukarce;

// Payloads with TABs shown as "|".
QStringList shown(const QList<TRozkazPosnet>& rozkazy) {
  QStringList out;
  // Each command becomes its payload as posnet::tresc builds it: the name and every parameter,
  // each followed by a TAB. TABs are shown as "|", so a command without parameters reads "trinit|"
  // and the expected lists below stay legible.
  for (const TRozkazPosnet& r : rozkazy) out << posnet::tresc(r.komenda, r.parametry).replace('\t', '|');
  return out;
}

QByteArray reply(const QString& payload) {
  const QByteArray p = payload.toLatin1();
  // Builds a well-formed reply frame the way the printer would send it: STX, then the payload with
  // "#" and its CRC from DodajCRC, then ETX. Cases that need a broken frame spell out their bytes
  // instead.
  return "\x02" + posnet::DodajCRC(p) + "\x03";
}

// --- frames ---

struct FrameCase {
  const char* name;
  QString komenda;
  QStringList parametry;
  // The exact bytes expected on the wire, from STX through ETX.
  QByteArray wire;
};

// Makes gtest name a failing case by its label instead of dumping its byte arrays.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class PosnetFrameVector : public ::testing::TestWithParam<FrameCase> {};

TEST_P(PosnetFrameVector, IsStxPayloadHashCrcEtx) {
  // The comparison is byte for byte, so the CRC digits, their case and the trailing TAB of the
  // payload all matter.
  EXPECT_EQ(posnet::ramka(GetParam().komenda, GetParam().parametry), GetParam().wire);
}

// Expected frame from a payload and its CRC hex digits. The digits are pinned literally, so a
// change in the CRC routine fails every case at once.
QByteArray F(const QByteArray& payload, const QByteArray& crc) { return "\x02" + payload + "#" + crc + "\x03"; }

// The first case is written out byte by byte as an anchor for F. The last case shows that empty
// parameters are left out entirely: no extra TABs appear, and the frame equals the parameterless
// "opendrwr" frame, CRC included.
INSTANTIATE_TEST_SUITE_P(
    Vectors, PosnetFrameVector,
    ::testing::Values(
        FrameCase{"Trinit", "trinit", {}, bytes({0x02, 0x74, 0x72, 0x69, 0x6E, 0x69, 0x74, 0x09, 0x23, 0x39, 0x31, 0x31, 0x44, 0x03})},
        FrameCase{"Prncancel", "prncancel", {}, F("prncancel\t", "6B3B")},
        FrameCase{"DeviceStatus", "!sdev", {}, F("!sdev\t", "5392")},
        FrameCase{"MechanismStatus", "!sprn", {}, F("!sprn\t", "CEED")},
        FrameCase{"Identification", "sid", {}, F("sid\t", "8A94")},
        FrameCase{"VatRates", "vatget", {}, F("vatget\t", "86AC")},
        FrameCase{"Footer", "ftrcfg", {"cc "}, F("ftrcfg\tcc \t", "FF7E")},
        FrameCase{"Line", "trline", {"naKawa[23]", "vt0", "pr850", "il2"}, F("trline\tnaKawa[23]\tvt0\tpr850\til2\t", "CA30")},
        FrameCase{"Payment", "trpayment", {"ty0", "wa1700", "re0"}, F("trpayment\tty0\twa1700\tre0\t", "7A8E")},
        FrameCase{"Ending", "trend", {"to1700", "fp1700", "fe0"}, F("trend\tto1700\tfp1700\tfe0\t", "6CC1")},
        FrameCase{"FooterEnd", "trftrend", {}, F("trftrend\t", "33A3")},
        FrameCase{"Drawer", "opendrwr", {}, F("opendrwr\t", "5836")},
        FrameCase{"EmptyParametersAreLeftOut", "opendrwr", {"", ""}, F("opendrwr\t", "5836")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PosnetFrame, PolishLettersTravelInTheDeviceCodePageAndTheCrcCoversThoseBytes) {
  // A non-ASCII parameter goes out as one byte per letter in the device's code page.
  const QByteArray f = posnet::ramka("formline", {QStringLiteral("s1Łóż")});
  // Only the prefix up to "\t#" is checked. This pins both the bytes and that the CRC section
  // follows right after them.
  EXPECT_TRUE(f.startsWith(QByteArray("\x02" "formline\ts1") + bytes({0xA3, 0xF3, 0xBF}) + "\t#"));
  // The nine-digit check string fixes which CRC variant DodajCRC computes, independently of any
  // frame.
  EXPECT_EQ(posnet::DodajCRC("123456789"), QByteArray("123456789#31C3"));
}

// --- replies ---

struct ReplyCase {
  const char* name;
  QByteArray odp;
  // The command that was sent; the reply is judged against this name.
  QString komenda;
  posnet::Odpowiedz::Rodzaj rodzaj;
  // The error number of a Blad reply, -1 when the number cannot be read, and 0 for other kinds.
  int numer;
  // The fields that follow the command name, without their TABs.
  QStringList pola;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class PosnetReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(PosnetReply, IsReadAsGoodErrorOrBad) {
  // czytaj_odpowiedz takes the raw bytes and the sent command and sorts the reply into three
  // kinds. Dobra is a matching, intact frame. Blad is a "?" error from the printer. Zla is
  // anything else.
  const posnet::Odpowiedz o = posnet::czytaj_odpowiedz(GetParam().odp, GetParam().komenda);
  EXPECT_EQ(o.rodzaj, GetParam().rodzaj);
  EXPECT_EQ(o.numer, GetParam().numer);
  EXPECT_EQ(o.pola, GetParam().pola);
}

using R = posnet::Odpowiedz::Rodzaj;

// Case rules, in order. A good reply may carry the name with or without its "!" mark, and
// lower-case CRC digits pass. An error is recognised from "?" after the name and TAB, even with a
// bad CRC or no ETX. Its number is -1 unless it is TAB-terminated decimal digits short enough to
// read: "?2007#ABCD" lacks the TAB and 11 digits are too long. A frame must start at the first
// byte, so leading noise, a missing STX or an empty input is Zla.
INSTANTIATE_TEST_SUITE_P(
    Cases, PosnetReply,
    ::testing::Values(
        ReplyCase{"Good", reply("trinit\t"), "trinit", R::Dobra, 0, {}},
        ReplyCase{"GoodWithFields", reply("sdev\tds0\t"), "!sdev", R::Dobra, 0, {"ds0"}},
        ReplyCase{"NameWithItsMark", reply("!sdev\tds1\t"), "!sdev", R::Dobra, 0, {"ds1"}},
        ReplyCase{"LowerCaseDigits", reply("trinit\t").toLower(), "trinit", R::Dobra, 0, {}},
        ReplyCase{"Error", reply("trline\t?2007\t"), "trline", R::Blad, 2007, {}},
        ReplyCase{"ErrorRunningToTheEnd", "\x02trline\t?2007", "trline", R::Blad, 2007, {}},
        ReplyCase{"ErrorWithoutItsTab", "\x02trline\t?2007#ABCD\x03", "trline", R::Blad, -1, {}},
        ReplyCase{"ErrorNumberThatIsNoNumber", reply("trline\t?x1\t"), "trline", R::Blad, -1, {}},
        ReplyCase{"ErrorNumberTooLong", reply("trline\t?99999999999\t"), "trline", R::Blad, -1, {}},
        ReplyCase{"ErrorEvenWithABadCrc", "\x02trline\t?5\t#0000\x03", "trline", R::Blad, 5, {}},
        ReplyCase{"AnotherCommandsReply", reply("trend\t"), "trinit", R::Zla, 0, {}},
        ReplyCase{"NameWithoutItsTab", reply("trinitx"), "trinit", R::Zla, 0, {}},
        ReplyCase{"WrongCrc", "\x02trinit\t#911E\x03", "trinit", R::Zla, 0, {}},
        ReplyCase{"NoCrc", "\x02trinit\t\x03", "trinit", R::Zla, 0, {}},
        ReplyCase{"NoStx", reply("trinit\t").mid(1), "trinit", R::Zla, 0, {}},
        ReplyCase{"NoiseBeforeTheFrame", "x" + reply("trinit\t"), "trinit", R::Zla, 0, {}},
        ReplyCase{"JustEtx", "\x03", "trinit", R::Zla, 0, {}},
        ReplyCase{"Empty", "", "trinit", R::Zla, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PosnetErrors, TableHasItsTextsAndNoOthers) {
  EXPECT_EQ(posnet::OpisBleduPosnet(1), "Nierozpoznana komenda");
  // Texts come from a fixed table keyed by error number.
  EXPECT_EQ(posnet::OpisBleduPosnet(2007), "błąd pola ilość ( ilość <= 0 )");
  EXPECT_EQ(posnet::OpisBleduPosnet(50), "Błąd wykonywania operacji przez kasę.");
  // The endpoints of the range 50 to 56 share one generic text.
  EXPECT_EQ(posnet::OpisBleduPosnet(56), "Błąd wykonywania operacji przez kasę.");
  EXPECT_EQ(posnet::OpisBleduPosnet(3056), "Przekroczono maksymalną liczbę zmian walut.");
  // The numbers listed here fall in gaps or outside the table and give an empty text, which
  // callers show as nothing after the command name.
  for (int n : {0, -1, 16, 49, 57, 77, 3057}) EXPECT_EQ(posnet::OpisBleduPosnet(n), "") << n;
  int known = 0;
  // Every number from 0 to 3999 is scanned, so adding or removing a single table entry changes the
  // count.
  for (int n = 0; n < 4000; ++n) known += posnet::OpisBleduPosnet(n).isEmpty() ? 0 : 1;
  EXPECT_EQ(known, 230);
}

TEST(PosnetTexts, QuantitiesCurrencyLettersAndRateFields) {
  // ilosc drops the decimals of a whole quantity and otherwise rounds to four places with the
  // given separator. For example, 1.23456 becomes "1,2346".
  EXPECT_EQ(posnet::ilosc(2, ','), "2");
  EXPECT_EQ(posnet::ilosc(0.5L, ','), "0,5");
  EXPECT_EQ(posnet::ilosc(1.23456L, ','), "1,2346");
  EXPECT_EQ(posnet::ilosc(2.25L, '.'), "2.25");
  FormatyProgramu f;
  // waluta takes its thousand separator from FormatyProgramu; here it is set to the no-break space
  // U+00A0.
  f.ThousandSeparator = QChar(0xA0);
  EXPECT_EQ(posnet::waluta(8.5L, f), "8,50 zł");
  // 1234567.891 is rounded to two places, ",89", and grouped in threes with the separator set
  // above.
  EXPECT_EQ(posnet::waluta(1234567.891L, f), QStringLiteral("1\u00a0234\u00a0567,89 zł"));
  // Negative amounts keep their sign, and zero still shows two decimals.
  EXPECT_EQ(posnet::waluta(-0.05L, f), "-0,05 zł");
  EXPECT_EQ(posnet::waluta(0, f), "0,00 zł");
  // An empty letter maps to index 0, the same as "a". Letters are case-insensitive, A to G give 0
  // to 6, and anything else gives -1.
  EXPECT_EQ(posnet::indeks_litery(""), 0);
  EXPECT_EQ(posnet::indeks_litery("a"), 0);
  EXPECT_EQ(posnet::indeks_litery("G"), 6);
  EXPECT_EQ(posnet::indeks_litery("H"), -1);
  EXPECT_EQ(posnet::indeks_litery("AB"), -1);
  QChar l;
  double s = 0;
  // OdczytajStawke reads a field of the form "v", a letter, then a number. The letter comes back
  // upper-cased, as "vg100.00" giving 'G' shows.
  EXPECT_TRUE(posnet::OdczytajStawke("vA23.00", l, s));
  EXPECT_EQ(l, 'A');
  EXPECT_DOUBLE_EQ(s, 23.0);
  EXPECT_TRUE(posnet::OdczytajStawke("vg100.00", l, s));
  EXPECT_EQ(l, 'G');
  // Each of these is refused: a missing number, a letter past G, a wrong leading character, a
  // non-numeric rate, and a lone "v".
  for (const char* bad : {"vA", "vH23.00", "xA23.00", "vAabc", "v"}) EXPECT_FALSE(posnet::OdczytajStawke(bad, l, s)) << bad;
}

// --- receipt commands as data ---


TPozycjaParagonu zaliczka(int nr, qint32 wartosc, const QString& vat = "A", const QString& opis = "23") {
  // An advance line has quantity 1 and equal price and value. What sets it apart is the Zaliczka
  // flag, which rozkazy_paragonu turns into a tradvance command.
  TPozycjaParagonu p = linia(nr, "Zaliczka", wartosc, 1, wartosc, vat, opis);
  p.Zaliczka = true;
  return p;
}


// Every receipt opens with these three payloads: clear the print queue, configure the footer, then
// open the transaction.
const QStringList kStart{"prncancel|", "ftrcfg|cc |", "trinit|"};

QStringList stopka(const QString& nr) {
  // The footer closes every receipt: one line carrying the document number, one blank line, then
  // the footer end.
  return {"trftrln|id25|naNr brimal.erp: " + nr + "|", "trftrln|id25|na |", "trftrend|"};
}

struct CommandsCase {
  const char* name;
  std::vector<TPozycjaParagonu> lines;
  TNaglowekParagonu header;
  bool online;
  // The payloads expected after kStart, in order.
  QStringList commands;  // after the start
};

void PrintTo(const CommandsCase& c, std::ostream* os) { *os << c.name; }

class PosnetReceiptCommands : public ::testing::TestWithParam<CommandsCase> {};

TEST_P(PosnetReceiptCommands, AreTheFramesOfTheReceipt) {
  const CommandsCase& c = GetParam();
  // The decimal comma is passed explicitly; it appears in quantities such as "il0,5".
  const QStringList all = shown(posnet::rozkazy_paragonu(c.lines, c.header, c.online, ','));
  // The three start commands are checked apart, so each case lists only its own body.
  EXPECT_EQ(all.mid(0, 3), kStart);
  EXPECT_EQ(all.mid(3), c.commands);
}

// In the invoice cases, the FV-numbered header on a printer that is not online gets no trpayment
// and reports fp0. The online printer pays it like a receipt. Payment arguments are emitted in the
// order 1st, 2nd, 3rd, 5th, 4th: the 3rd and 5th go out as ty6 with a name, and the 4th goes last
// as ty8. The NIP is cut to 15 characters, names to 34 and bracketed descriptions to 4. A
// lower-case VAT letter is accepted, with "b" giving vt1. TAB and other control characters become
// blanks in names, descriptions, NIP and the footer number. Each advance carries the sum of its
// rate's ordinary lines minus the earlier advances of that rate: rate A has 10000 + 5000 = 15000,
// then 15000 − 3000 = 12000, while rate B's advance carries its 600. The document number is cut to
// 25 characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, PosnetReceiptCommands,
    ::testing::Values(
        CommandsCase{"Kawa", {linia(1, "Kawa", 850, 2, 1700)}, naglowek("DT-1/KP/2024", 1700, 1700), false,
                     QStringList{"trline|naKawa[23]|vt0|pr850|il2|", "trpayment|ty0|wa1700|re0|",
                                 "trend|to1700|fp1700|fe0|"} + stopka("DT-1/KP/2024")},
        CommandsCase{"InvoiceOnAPrinterNotOnline", {linia(1, "Kawa", 850, 2, 1700)}, naglowek("FV-7/2024", 1700, 1700),
                     false, QStringList{"trline|naKawa[23]|vt0|pr850|il2|", "trend|to1700|fp0|fe0|"} + stopka("FV-7/2024")},
        CommandsCase{"InvoiceOnAnOnlinePrinter", {linia(1, "Kawa", 850, 2, 1700)}, naglowek("FV-7/2024", 1700, 1700),
                     true,
                     QStringList{"trline|naKawa[23]|vt0|pr850|il2|", "trpayment|ty0|wa1700|re0|",
                                 "trend|to1700|fp1700|fe0|"} + stopka("FV-7/2024")},
        CommandsCase{"EveryPaymentFormInItsOrder",
                     {linia(1, "Pobyt", 15000, 1, 15000)},
                     naglowek("DT-2/KP/2024", 15000, 1000, 2000, 3000, 4000, 5000), false,
                     QStringList{"trline|naPobyt[23]|vt0|pr15000|il1|", "trpayment|ty0|wa1000|re0|",
                                 "trpayment|ty2|wa2000|re0|", QStringLiteral("trpayment|ty6|wa3000|naforma pł./karta przedpł.|re0|"),
                                 QStringLiteral("trpayment|ty6|wa5000|naforma pł./inna|re0|"), "trpayment|ty8|wa4000|re0|",
                                 "trend|to15000|fp15000|fe0|"} + stopka("DT-2/KP/2024")},
        CommandsCase{"NipIsCutTo15AndNamesTo34AndDescriptionsTo4",
                     {linia(1, QString(40, 'N'), 100, 0.5L, 50, "b", "zw.xy")},
                     naglowek("DT-3/KP/2024", 50, 50, 0, 0, 0, 0, "PL 526-025-09-95-123"), false,
                     QStringList{"trnipset|niPL 526-025-09-9|", "trline|na" + QString(34, 'N') + "[zw.x]|vt1|pr100|il0,5|",
                                 "trpayment|ty0|wa50|re0|", "trend|to50|fp50|fe0|"} + stopka("DT-3/KP/2024")},
        CommandsCase{"ControlCharactersInTextsBecomeBlanks",
                     {linia(1, "Kawa\t\x02", 100, 1, 100, "A", "2\t3")},
                     naglowek("DT-4/K\tP", 100, 100, 0, 0, 0, 0, "12\t34"), false,
                     QStringList{"trnipset|ni12 34|", "trline|naKawa  [2 3]|vt0|pr100|il1|", "trpayment|ty0|wa100|re0|",
                                 "trend|to100|fp100|fe0|"} + stopka("DT-4/K P")},
        CommandsCase{"AdvancesCarryTheirRatesRunningSum",
                     {linia(1, "Pobyt", 10000, 1, 10000), linia(2, "Woda", 300, 2, 600, "B", "8"),
                      linia(3, "Masaż", 5000, 1, 5000), zaliczka(4, 3000), zaliczka(5, 2000), zaliczka(6, 100, "B", "8")},
                     naglowek("FV-9/2024", 10500, 0, 0, 0, 10500), true,
                     QStringList{"trline|naPobyt[23]|vt0|pr10000|il1|", "trline|naWoda[8]|vt1|pr300|il2|",
                                 QStringLiteral("trline|naMasaż[23]|vt0|pr5000|il1|"),
                                 "tradvance|naZaliczka[23]|vt0|pr3000|wa15000|", "tradvance|naZaliczka[23]|vt0|pr2000|wa12000|",
                                 "tradvance|naZaliczka[8]|vt1|pr100|wa600|", "trpayment|ty8|wa10500|re0|",
                                 "trend|to10500|fp10500|fe0|"} + stopka("FV-9/2024")},
        CommandsCase{"LongNumberIsCutTo25", {linia(1, "Kawa", 100, 1, 100)},
                     naglowek("DT-123456789/KP/2/2024/ABCDEF", 100, 100), false,
                     QStringList{"trline|naKawa[23]|vt0|pr100|il1|", "trpayment|ty0|wa100|re0|", "trend|to100|fp100|fe0|"} +
                         stopka("DT-123456789/KP/2/2024/AB")}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the conversation on an in-memory link (the program's clock held still) ---

class PosnetOnFakeLink : public NaLaczu<TDrukarkaFiskalnaPosnetP> {
 protected:
  void SetUp() override {
    // The fake link gets the same framing as the driver: STX and ETX delimiters and the CRC
    // appender. Frames crossing it therefore look like those posnet::ramka builds.
    NaLaczu::SetUp();
    link->StartStr(QStringLiteral("\x02"));
    link->StopStr(QStringLiteral("\x03"));
    link->FuncCRC(&posnet::DodajCRC);
  }
};

struct MessageCase {
  const char* name;
  // std::nullopt means the link stays silent.
  std::optional<QByteArray> reply;
  qint64 breakAfterMs;  // -1: the link holds
  bool result;
  // The tail that follows the fixed prefix; it is empty when the call succeeds.
  QString message;  // after "Błąd otwierania szuflady: opendrwr"
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class PosnetMessage : public PosnetOnFakeLink, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(PosnetMessage, IsOneAndPlain) {
  const MessageCase& c = GetParam();
  // The same reply answers every frame the driver sends. OtworzKasetke sends only one frame.
  link->responder = [&](const QByteArray&) { return c.reply; };
  // A break at 0 ms happens before the send, and a break at 50 ms happens while the reply is
  // awaited. The two give different messages.
  if (c.breakAfterMs >= 0) link->breakAfter(c.breakAfterMs);
  EXPECT_EQ(d.OtworzKasetke(), c.result);
  EXPECT_EQ(messages.all(),
            c.result ? QStringList() : QStringList{QStringLiteral("Błąd otwierania szuflady: opendrwr") + c.message});
  // The test clock must not pass the 10000 ms reply limit, plus a 100 ms margin. Silence may use
  // up the wait but never more than one wait.
  EXPECT_LE(clock_.elapsedMs(), 10100);
}

// How the message tail is built. A known error adds a space and the table text. An unknown number
// adds just the space. An unreadable number adds the raw reply without STX, with TAB and ETX
// blanked and trimmed. Timeouts and broken links add a fixed parenthesised text. A partial or
// wrong reply adds ", odp:" and the received text before the reason; for example, the reply
// "trend\t#2902" is shown as "trend #2902".
INSTANTIATE_TEST_SUITE_P(
    Cases, PosnetMessage,
    ::testing::Values(
        MessageCase{"Done", reply("opendrwr\t"), -1, true, ""},
        MessageCase{"KnownError", reply("opendrwr\t?2007\t"), -1, false, QStringLiteral(" błąd pola ilość ( ilość <= 0 )")},
        MessageCase{"UnknownErrorNumber", reply("opendrwr\t?77\t"), -1, false, " "},
        MessageCase{"ErrorNumberThatIsNoNumber", reply("opendrwr\t?x\t"), -1, false,
                    " " + QString::fromLatin1(reply("opendrwr\t?x\t")).mid(1).replace('\t', ' ').replace('\x03', ' ').trimmed()},
        MessageCase{"NoReply", std::nullopt, -1, false, " (błąd komunikacji, drukarka nieodpowiedziała w wyznaczonym czasie)"},
        MessageCase{"HalfAReply", QByteArray("\x02opendr"), -1, false,
                    ", odp:opendr (błąd komunikacji, drukarka nieodpowiedziała w wyznaczonym czasie)"},
        MessageCase{"LinkBrokenBeforeTheSend", std::nullopt, 0, false,
                    " (podczas wysyłania nastąpiło zerwanie połączenia z drukarką)"},
        MessageCase{"LinkBrokenWhileWaiting", std::nullopt, 50, false, " (nastąpiło zerwanie połączenia z drukarką)"},
        MessageCase{"AnotherCommandsReply", reply("trend\t"), -1, false, ", odp:trend #2902 (błędna odpowiedź drukarki)"},
        MessageCase{"ReplyWithAWrongCrc", QByteArray("\x02opendrwr\t#0000\x03"), -1, false,
                    ", odp:opendrwr #0000 (błędna odpowiedź drukarki)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PosnetOnFakeLink, AnErrorRaisedHalfWayIsShownAndCancelsTheReceipt) {
  int sends = 0;
  link->responder = [&](const QByteArray& sent) -> std::optional<QByteArray> {
    // The fourth send is the first trline, after prncancel, ftrcfg and trinit. The exception
    // stands for a link that fails in mid-receipt.
    if (++sends == 4) throw std::runtime_error("link fault");
    // Every other command gets a bare good reply to its own name, the name being read from the
    // frame between STX and the first TAB.
    const QString name = QString::fromLatin1(sent.mid(1)).section('\t', 0, 0);
    return reply(name + "\t");
  };
  EXPECT_FALSE(d.DrukujParagon({linia(1, "Kawa", 850, 1, 850)}, naglowek("DT-1/KP/2024", 850, 850)));
  // Four sends plus one more: after the exception the driver still sends a cancel.
  ASSERT_EQ(link->sent.size(), 5);
  EXPECT_EQ(link->sent.last(), posnet::ramka("prncancel"));
  // The exception's own text becomes the message, after the receipt-printing prefix.
  EXPECT_EQ(messages.all(), QStringList{"Błąd wydruku paragonu: link fault"});
}

// A fixed-seed stream of cut, swollen and random replies: never a success, never a crash,
// never a wait past the reply limit, always one plain message naming the command.
TEST_F(PosnetOnFakeLink, ReplyParserSurvivesMutatedReplies) {
  // The seed is fixed, so the same 300 replies come every run and a failure can be replayed from
  // the logged index and hex.
  std::mt19937 rng(34);
  const QByteArray good = reply("opendrwr\t");
  auto randomBytes = [&](int n) {
    QByteArray b;
    for (int i = 0; i < n; ++i) b.append(static_cast<char>(rng() & 0xFF));
    return b;
  };
  for (int i = 0; i < 300; ++i) {
    QByteArray r;
    switch (i % 4) {
      // Kind 0 is a strict prefix of a good reply, from empty to missing only its ETX, because the
      // length is below the full size.
      case 0: r = good.left(static_cast<qsizetype>(rng() % good.size())); break;
      case 1: {
        QByteArray tail = randomBytes(1 + static_cast<int>(rng() % 5000));
        // If the tail started with ETX, the prefix plus that byte would rebuild the whole good
        // frame with junk after it. Replacing the byte keeps every case-1 reply malformed.
        if (tail.front() == '\x03') tail[0] = 'x';
        r = good.left(good.size() - 1) + tail + "\x03";
        break;
      }
      // Kind 2 is 1 to 200 random bytes.
      case 2: r = randomBytes(1 + static_cast<int>(rng() % 200)); break;
      default: {
        r = good;
        // Kind 3 changes one byte of the good reply. The index never reaches the last byte, so ETX
        // stays, and the damage lands in the STX, the name, the TAB or the CRC.
        r[static_cast<qsizetype>(rng() % (r.size() - 1))] = static_cast<char>(rng() & 0xFF);
      }
    }
    // A random byte may equal the one it replaces, leaving the good reply intact; that case would
    // succeed, so it is skipped.
    if (r == good) continue;
    const QStringList before = messages.all();
    const qint64 start = clock_.elapsedMs();
    // The responder captures r by reference and is reinstalled each round, so it always answers
    // with this round's mutation.
    link->responder = [&](const QByteArray&) { return std::optional<QByteArray>(r); };
    EXPECT_FALSE(d.OtworzKasetke()) << i << " " << r.toHex().toStdString();
    const QStringList added = messages.all().mid(before.size());
    ASSERT_EQ(added.size(), 1) << i;
    EXPECT_TRUE(added[0].startsWith("Błąd otwierania szuflady: opendrwr")) << added[0].toStdString();
    // A 5000-byte swollen reply must not be copied whole into the message, so messages stay under
    // 250 characters.
    EXPECT_LT(added[0].size(), 250) << i;
    // Every character must be printable: raw control bytes from a reply must not reach the text
    // shown to the user.
    for (QChar ch : added[0]) EXPECT_GE(ch.unicode(), 0x20) << i;
    EXPECT_LE(clock_.elapsedMs() - start, 10100) << i;
  }
}

TEST_F(PosnetOnFakeLink, VatReplyWithoutItsMarkerIsRefused) {
  // The frame lacks the "vatget" name the reply must carry, so it is a bad reply, not a rate list.
  link->responder = [](const QByteArray&) { return std::optional<QByteArray>("\x02nothing\x03"); };
  TdrukarkaStawkiVAT stawki;
  stawki.fill("old");
  EXPECT_FALSE(d.OdczytStawekVat(stawki));
  // On a refused reply the rates come back as all-default entries, not the "old" values put in
  // before.
  EXPECT_EQ(stawki, TdrukarkaStawkiVAT{});
  EXPECT_EQ(messages.all(), QStringList{"Błąd pobierania stawek VAT. (błędna odpowiedź)"});
}

TEST_F(PosnetOnFakeLink, VatRatesFillTheEntriesOfTheirRates) {
  link->responder = [](const QByteArray&) {
    // The entry index depends on the rate's percentage: 23 fills the last entry, 8 the eighth, 5
    // the sixth, 3 the fifth, 0 the fourth and 100 the third. 77 percent fills none, and "vH" is
    // refused as a letter.
    return std::optional<QByteArray>(reply("vatget\tvA23.00\tvB8.00\tvG100.00\tvC5.00\tvD0.00\tvE3.00\tvF77.00\tvH7.00\tvc8.00\t"));
  };
  TdrukarkaStawkiVAT stawki;
  stawki.fill("old");
  EXPECT_TRUE(d.OdczytStawekVat(stawki));
  // The later field wins for one rate: "vc8.00" after "vB8.00".
  EXPECT_EQ(stawki, (TdrukarkaStawkiVAT{"", "", "G", "D", "E", "C", "", "C", "", "A"}));
  // Success says nothing, even though some fields were dropped.
  EXPECT_TRUE(messages.all().isEmpty());
}

// The maker's manual and a recorded printer write the rates with a decimal comma; some
// firmware with a dot. Both fill the same entries.
TEST_F(PosnetOnFakeLink, VatRatesAreReadWithACommaOrADot) {
  // Only the rates 23, 8, 5 and 0 fill entries here. Rates of 101 percent fill nothing.
  const TdrukarkaStawkiVAT oczekiwane{"", "", "", "D", "", "C", "", "B", "", "A"};
  for (const char* odp : {"vatget\tva23,00\tvb8,00\tvc5,00\tvd0,00\tve101,00\tvf101,00\tvg101,00\t",
                          "vatget\tvA23.00\tvB8.00\tvC5.00\tvD0.00\tvE101.00\t"}) {
    // The reply text is captured by value, because the responder outlives each iteration's
    // pointer.
    link->responder = [odp](const QByteArray&) { return std::optional<QByteArray>(reply(odp)); };
    TdrukarkaStawkiVAT stawki;
    EXPECT_TRUE(d.OdczytStawekVat(stawki)) << odp;
    EXPECT_EQ(stawki, oczekiwane) << odp;
  }
  EXPECT_TRUE(messages.all().isEmpty());
}

// --- the simulated printer over TCP and a pseudo-terminal ---

class PosnetOnPrinter : public NaDrukarce<sim::PosnetPrinter> {
 protected:
  // Arguments for the NaDrukarce fixture, passed as they stand.
  PosnetOnPrinter() : NaDrukarce("", "9600", "Anna Kowalska") {}

  void attach(Link link, int kind = 3) {
    // The printer kind is stored in the registry under the firm's key before attaching. The driver
    // reads it to pick its behaviour: kind 5 is the online variant in the cases below, and 3 is
    // the default.
    zapisz_rej_integer(kKlucz, kSekcja, "RodzajDrukarki_" + QString::number(kFirma), kind);
    NaDrukarce::attach(link);
  }

  // True once the printer has received this command so many times, the last time last.
  bool lastReceived(const QString& payload, int times = 1) const {
    // The check polls up to 200 times, 10 ms apart, about two seconds in all. The printer's record
    // may still be catching up when the driver call has already returned.
    for (int i = 0; i < 200; ++i) {
      const QStringList p = printer->payloadsShown();
      // Both conditions are needed. The count proves the second prncancel arrived, not just the
      // first from kStart, and "last" proves nothing followed it.
      if (p.count(payload) >= times && p.last() == payload) return true;
      QThread::msleep(10);
    }
    return false;
  }

  // What the printer received after the connection's status checks.
  QStringList afterConnect() const { return printer->payloadsShown().mid(2); }
};

class PosnetWholeReceipt : public PosnetOnPrinter, public ::testing::WithParamInterface<Link> {};

TEST_P(PosnetWholeReceipt, IsPrintedFrameByFrame) {
  // The same receipt runs over TCP and over the pseudo-terminal, so framing and timing must not
  // depend on the link.
  attach(GetParam());
  auto d = connect();
  ASSERT_NE(d, nullptr);
  const std::vector<TPozycjaParagonu> lines{linia(1, "Kawa", 850, 2, 1700),
                                            linia(2, QStringLiteral("Woda źródlana"), 300, 0.5L, 150, "B", "8"),
                                            linia(3, "Ciastko", 250, 3, 750)};
  EXPECT_TRUE(d->DrukujParagon(lines, naglowek("DT-12/KP/2024", 2600, 1000, 1600, 0, 0, 0, "5260250995")))
      << messages.all().join("|").toStdString();
  // The driver is destroyed before the messages are checked, so anything it reports on closing is
  // counted too.
  d.reset();
  EXPECT_TRUE(messages.all().isEmpty());

  // The NIP goes out as trnipset right after trinit. The two payment arguments, 1000 and 1600,
  // become ty0 and ty2, and they sum to the total of 2600 = 1700 + 150 + 750.
  EXPECT_EQ(printer->payloadsShown(),
            (QStringList({"!sdev|", "!sprn|"}) + kStart +
                QStringList{"trnipset|ni5260250995|", "trline|naKawa[23]|vt0|pr850|il2|",
                            QStringLiteral("trline|naWoda źródlana[8]|vt1|pr300|il0,5|"),
                            "trline|naCiastko[23]|vt0|pr250|il3|", "trpayment|ty0|wa1000|re0|",
                            "trpayment|ty2|wa1600|re0|", "trend|to2600|fp2600|fe0|"} +
                stopka("DT-12/KP/2024")));
  // The simulated printer records whether each frame was delimited and its checksum matched. Every
  // frame the driver sent must pass both checks.
  for (const sim::PosnetCommand& c : printer->commands()) {
    EXPECT_TRUE(c.framed) << c.raw.toStdString();
    EXPECT_TRUE(c.checksum) << c.raw.toStdString();
  }
  // Index 7 is the second trline (two status checks, three start commands, trnipset and the first
  // line come before it). Its raw bytes carry the letter in the device code page.
  EXPECT_TRUE(printer->commands()[7].raw.contains(QByteArray("Woda \x9fr\xf3" "dlana")));

  const auto receipts = printer->receipts();
  ASSERT_EQ(receipts.size(), 1);
  EXPECT_EQ(receipts[0].nip, "5260250995");
  ASSERT_EQ(receipts[0].lines.size(), 3);
  // The half quantity times a price of 300 gives a value of 150.
  EXPECT_EQ(receipts[0].lines[1].value, 150);
  EXPECT_EQ(receipts[0].total, 2600);
  // The blank footer line "na " is recorded by the printer as a single space.
  EXPECT_EQ(receipts[0].footer, (QStringList{"Nr brimal.erp: DT-12/KP/2024", " "}));
  EXPECT_TRUE(receipts[0].footerEnded);
  EXPECT_FALSE(printer->receiptOpen());
  // The simulated printout renders amounts in zloty with a dot: the price of 850 shows as 8.50 and
  // the line as 17.00.
  EXPECT_TRUE(printer->printout().contains("Kawa[23]  2 x 8.50 = 17.00 A\n")) << printer->printout().toStdString();
  EXPECT_TRUE(printer->printout().contains("SUMA PLN 26.00\n"));
}

INSTANTIATE_TEST_SUITE_P(Links, PosnetWholeReceipt, ::testing::Values(Link::Tcp, Link::Pty),
                         [](const auto& info) { return info.param == Link::Tcp ? "Tcp" : "Pty"; });

TEST_F(PosnetOnPrinter, ConnectIdentifiesThePrinterWithoutRaisingItsLimits) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // The whole-reply wait is 10000 ms and the gap allowed between characters is 500 ms. Flow
  // control and parity stay at 0.
  EXPECT_EQ(d->tran->TimeOut(), 10000u);
  EXPECT_EQ(d->tran->TimeOutZnak(), 500u);
  EXPECT_EQ(d->flowCtrl, 0);
  EXPECT_EQ(d->parity, 0);
  EXPECT_EQ(d->Wersja(), "Posnet Thermal XL/3.01");
  // Only one sid is sent, after the two status checks; its answer gives the version string.
  EXPECT_EQ(printer->payloadsShown(), (QStringList{"!sdev|", "!sprn|", "sid|"}));
}

TEST_F(PosnetOnPrinter, IdentificationWithoutAnAnswerIsEmpty) {
  // The simulated waits are scaled down to 2%, so a reply that never comes does not cost the full
  // timeout.
  sim::TimeScale fast(0.02);
  attach(Link::Tcp);
  printer->failNth("sid", 1, sim::PosnetPrinter::kNoReply);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Wersja(), "");
  // A missing identification is not an error: the version is just empty.
  EXPECT_TRUE(messages.all().isEmpty());
}

struct StatusCase {
  const char* name;
  // The device state the printer reports for !sdev.
  int ds;
  // The mechanism state reported for !sprn; -1 is used for a printer with no mechanism state.
  int pr;
  QString message;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class PosnetStatus : public PosnetOnPrinter, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(PosnetStatus, DecidesTheConnection) {
  attach(Link::Pty);
  // Every state is set before connecting, because the status checks happen inside
  // UtworzDrukarkeFiskalna.
  printer->setDeviceState(GetParam().ds);
  printer->setMechanism(GetParam().pr);
  auto d = UtworzDrukarkeFiskalna(kFirma, "Anna");
  // The driver exists only when no message is expected. Every refused state gives exactly one
  // message and no driver.
  EXPECT_EQ(d != nullptr, GetParam().message.isEmpty());
  EXPECT_EQ(messages.all(), GetParam().message.isEmpty() ? QStringList() : QStringList{GetParam().message});
  // The mechanism is asked only of a device that is ready.
  EXPECT_EQ(printer->payloads().size(), GetParam().ds == 0 ? 2 : 1);
}

// Device state 1 means the menu and 2 means waiting. Mechanism states 3 and 10 mean the cover is
// up, 4 and 5 mean no paper, and any other value, including none at all, is a mechanism error.
INSTANTIATE_TEST_SUITE_P(
    Cases, PosnetStatus,
    ::testing::Values(StatusCase{"Ready", 0, 0, ""}, StatusCase{"InTheMenu", 1, 0, "Drukarka fiskalna w menu!"},
                      StatusCase{"Waiting", 2, 0, QStringLiteral("Drukarka fiskalna oczekuje na reakcję!")},
                      StatusCase{"CoverUp", 0, 3, "Podniesiona pokrywa drukarki fiskalnej!"},
                      StatusCase{"CoverUpToo", 0, 10, "Podniesiona pokrywa drukarki fiskalnej!"},
                      StatusCase{"NoPaper", 0, 4, "Brak papieru drukarki fiskalnej!"},
                      StatusCase{"NoPaperToo", 0, 5, "Brak papieru drukarki fiskalnej!"},
                      StatusCase{"OtherMechanismState", 0, 7, QStringLiteral("Błąd mechanizmu drukarki fiskalnej!")},
                      StatusCase{"NoMechanismState", 0, -1, QStringLiteral("Błąd mechanizmu drukarki fiskalnej!")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PosnetOnPrinter, RefusedStatusIsShownWithItsError) {
  attach(Link::Pty);
  // The first !sdev is answered with error 11, so the connection fails at its first step.
  printer->failNth("!sdev", 1, 11);
  EXPECT_EQ(UtworzDrukarkeFiskalna(kFirma, "Anna"), nullptr);
  EXPECT_EQ(messages.all(),
            QStringList{QStringLiteral("Błąd sprawdzania statusu drukarki fiskalnej! !sdev Zapełniony bufor odbiorczy")});
}

struct InvoiceCase {
  const char* name;
  int kind;
  QStringList closing;
};

void PrintTo(const InvoiceCase& c, std::ostream* os) { *os << c.name; }

class PosnetInvoice : public PosnetOnPrinter, public ::testing::WithParamInterface<InvoiceCase> {};

TEST_P(PosnetInvoice, CarriesPaymentsOnlyOnAnOnlinePrinter) {
  // The kind is written before attach, so the driver built by connect() reads it.
  attach(Link::Pty, GetParam().kind);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->DrukujParagon({linia(1, "Kawa", 850, 2, 1700)}, naglowek("FV-7/2024", 1700, 1700)))
      << messages.all().join("|").toStdString();
  d.reset();
  // Only the closing differs between kinds. Kind 3 gives a bare trend with fp0, while kind 5 adds
  // the payment and reports it as paid.
  EXPECT_EQ(afterConnect(), kStart + QStringList{"trline|naKawa[23]|vt0|pr850|il2|"} + GetParam().closing +
                                stopka("FV-7/2024"));
  ASSERT_EQ(printer->receipts().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PosnetInvoice,
    ::testing::Values(InvoiceCase{"Posnet", 3, {"trend|to1700|fp0|fe0|"}},
                      InvoiceCase{"PosnetOnline", 5, {"trpayment|ty0|wa1700|re0|", "trend|to1700|fp1700|fe0|"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PosnetOnPrinter, OnlinePrinterTakesAdvancesUnmergedAndOtherPrintersGetThemFolded) {
  const std::vector<TPozycjaParagonu> lines{linia(1, "Pobyt", 12300, 1, 12300), zaliczka(2, 5000)};
  // Kind 5 runs before kind 3. Each round attaches anew and writes its own kind, so the rounds do
  // not share a printer record.
  for (const int kind : {5, 3}) {
    attach(Link::Pty, kind);
    auto d = connect();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->DrukujParagon(lines, naglowek("FV-9/2024", 7300, 0, 0, 0, 7300)))
        << messages.all().join("|").toStdString();
    d.reset();
    const QStringList body = afterConnect().mid(kStart.size());
    if (kind == 5) {
      // The online printer gets the advance as its own command, carrying its rate's line sum of
      // 12300, and is paid the remaining 7300 as ty8.
      EXPECT_EQ(body.mid(0, 4), (QStringList{"trline|naPobyt[23]|vt0|pr12300|il1|",
                                             "tradvance|naZaliczka[23]|vt0|pr5000|wa12300|", "trpayment|ty8|wa7300|re0|",
                                             "trend|to7300|fp7300|fe0|"}));
    } else {
      // Other printers fold the advance into the line: 12300 − 5000 = 7300. They send no payment
      // and report fp0, yet the total still matches the 7300 the printer sums.
      EXPECT_EQ(body.mid(0, 2), (QStringList{"trline|naPobyt[23]|vt0|pr7300|il1|", "trend|to7300|fp0|fe0|"}));
    }
    ASSERT_EQ(printer->receipts().size(), 1);
    EXPECT_EQ(printer->receipts()[0].total, 7300);
  }
}

class PosnetUnknownLetter : public PosnetOnPrinter, public ::testing::WithParamInterface<QString> {};

TEST_P(PosnetUnknownLetter, StopsTheReceiptBeforeAnythingIsSent) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // Only the second line carries the unknown letter, yet the first line is not sent either,
  // because the letters are checked before any frame goes out.
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 100, 1, 100), linia(2, "Piwo", 100, 1, 100, GetParam(), "8")},
                                naglowek("DT-1/KP/2024", 200, 200)));
  d.reset();
  // Nothing at all follows the status checks: not even the prncancel of kStart.
  EXPECT_TRUE(afterConnect().isEmpty());
  // The message names the line by its position, the letter in quotes and the line's rate
  // description in brackets.
  EXPECT_EQ(messages.all(), QStringList{"Błąd 2 linii paragonu: nieznane drukarce oznaczenie stawki VAT \"" +
                                        GetParam() + "\" (8)."});
}

// The letters are made safe for use in a test name by safeName.
INSTANTIATE_TEST_SUITE_P(Letters, PosnetUnknownLetter, ::testing::Values(QString("H"), QString("1"), QString("AB")),
                         [](const auto& info) { return "letter_" + safeName(info.param); });

// --- printer errors during a receipt ---

struct ErrorCase {
  const char* name;
  QString command;
  // Which occurrence of the command fails; 1 is the first.
  int nth;
  int error;
  QString message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class PosnetReceiptError : public PosnetOnPrinter, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(PosnetReceiptError, IsShownOnceAndCancelsTheReceipt) {
  const ErrorCase& c = GetParam();
  attach(Link::Tcp);
  // The fault is armed before connecting, so it is already set when the receipt starts.
  printer->failNth(c.command, c.nth, c.error);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  const std::vector<TPozycjaParagonu> lines{linia(1, "Kawa", 850, 2, 1700), linia(2, "Woda", 300, 1, 300, "B", "8")};
  // The NIP is included so that trnipset is also on the path and can be failed.
  EXPECT_FALSE(d->DrukujParagon(lines, naglowek("DT-1/KP/2024", 2000, 2000, 0, 0, 0, 0, "5260250995")));
  d.reset();
  EXPECT_EQ(messages.all(), QStringList{c.message});
  // Every failure ends with a second prncancel, after the one from kStart, as the last frame. This
  // gives the receipt up in the printer.
  EXPECT_TRUE(lastReceived("prncancel|", 2));
  const QStringList sent = afterConnect();
  EXPECT_EQ(sent.count("prncancel|"), 2);
  // A receipt cancelled in the printer leaves no printed receipt and none still open.
  EXPECT_TRUE(printer->receipts().isEmpty());
  EXPECT_FALSE(printer->receiptOpen());
}

// The message prefix depends on the stage. Clearing the queue and setting the footer have their
// own prefixes. trinit and trnipset report the opening, trline reports its line's position, and
// trpayment and trend report the closing. Error 77 has no text, so the message ends with the
// command and a space.
INSTANTIATE_TEST_SUITE_P(
    Cases, PosnetReceiptError,
    ::testing::Values(
        ErrorCase{"QueueNotCleared", "prncancel", 1, 50,
                  QStringLiteral("Błąd czyszczenia kolejki wydruku: prncancel Błąd wykonywania operacji przez kasę.")},
        ErrorCase{"FooterRefused", "ftrcfg", 1, 717,
                  QStringLiteral("Błąd ustawiania stopki wydruku: ftrcfg za długa linia nagłówka albo stopki")},
        ErrorCase{"NotOpened", "trinit", 1, 2038, QStringLiteral("Błąd otwarcia paragonu: trinit urządzenie w trybie transakcji.")},
        ErrorCase{"NipRefused", "trnipset", 1, 2031, QStringLiteral("Błąd otwarcia paragonu: trnipset błąd pola NIP.")},
        ErrorCase{"SecondLineQuantity", "trline", 2, 2007,
                  QStringLiteral("Błąd 2 linii paragonu: trline błąd pola ilość ( ilość <= 0 )")},
        ErrorCase{"UnknownError", "trline", 1, 77, QStringLiteral("Błąd 1 linii paragonu: trline ")},
        ErrorCase{"PaymentRefused", "trpayment", 1, 1962,
                  QStringLiteral("Błąd zamknięcia paragonu: trpayment wpłata formą płatności wartości 0")},
        ErrorCase{"EndingRefused", "trend", 1, 2054,
                  QStringLiteral("Błąd zamknięcia paragonu: trend Formy płatności nie pokrywają kwoty do zapłaty lub reszty.")}),
    [](const auto& info) { return std::string(info.param.name); });

// --- faults of the line and the printer ---

struct FaultCase {
  const char* name;
  Link link;
  QString command;
  int fault;
  QString message;
  // False where the link is gone, because the cancel cannot be expected to arrive then.
  bool cancelReachesThePrinter;
  // The printer's own count of receipts, which can differ from what the driver could learn.
  int receiptsPrinted;  // what the printer did whatever the driver heard
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class PosnetFault : public PosnetOnPrinter, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PosnetFault, IsNeverASuccess) {
  const FaultCase& c = GetParam();
  // Timeouts are scaled to 3%, so the silent cases do not wait the full reply limit.
  sim::TimeScale fast(0.03);
  attach(c.link);
  printer->failNth(c.command, 1, c.fault);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 850, 2, 1700)}, naglowek("DT-1/KP/2024", 1700, 1700)));
  d.reset();
  EXPECT_EQ(messages.all(), QStringList{c.message});
  // The cancel check is skipped when the link was dropped, because the printer cannot be reached.
  if (c.cancelReachesThePrinter) {
    EXPECT_TRUE(lastReceived("prncancel|", 2));
  }
  EXPECT_EQ(printer->receipts().size(), c.receiptsPrinted);
}

// The shared tail of every timeout message.
const QString kTimeout = " (błąd komunikacji, drukarka nieodpowiedziała w wyznaczonym czasie)";
// The CRC of "trend" TAB, 2902, with its last digit's low bit flipped.
const QString kCorruptedEnding = "#2903";

// Silence, a garbage reply, half a reply and a corrupted CRC each fail the step in front of them,
// and each is shown in the timeout or bad-reply form. In all of these the second cancel reaches
// the printer and nothing prints. A dropped link at trend adds the maybe-printed sentence, because
// the ending had already gone out.
INSTANTIATE_TEST_SUITE_P(
    Cases, PosnetFault,
    ::testing::Values(
        FaultCase{"SilentAtALine", Link::Pty, "trline", sim::PosnetPrinter::kNoReply,
                  "Błąd 1 linii paragonu: trline" + kTimeout, true, 0},
        FaultCase{"GarbageForALine", Link::Tcp, "trline", sim::PosnetPrinter::kGarbage,
                  QStringLiteral("Błąd 1 linii paragonu: trline, odp:OK  OK (błędna odpowiedź drukarki)"), true, 0},
        FaultCase{"HalfAReplyToThePayment", Link::Pty, "trpayment", sim::PosnetPrinter::kHalfReply,
                  "Błąd zamknięcia paragonu: trpayment, odp:trpayme" + kTimeout, true, 0},
        FaultCase{"ReplyCorruptedOnTheLine", Link::Tcp, "trinit", sim::PosnetPrinter::kBadChecksum,
                  QStringLiteral("Błąd otwarcia paragonu: trinit, odp:trinit #911E (błędna odpowiedź drukarki)"), true, 0},
        // The ending went out: without the link nobody can tell whether it printed.
        FaultCase{"LinkDroppedAtTheEnding", Link::Tcp, "trend", sim::PosnetPrinter::kDropLink,
                  "Błąd zamknięcia paragonu: trend (nastąpiło zerwanie połączenia z drukarką)\r\n" +
                      devices::paragon_mogl_zostac_wydrukowany(),
                  false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The ending's reply does not come: the footer line, which the printer takes only after the
// ending, tells whether the receipt was ended.
struct LostEndingCase {
  const char* name;
  int endingFault;
  // The fault applies to the first trftrln.
  int footerFault;  // 0: none
  // Whether the printer really ended and printed the receipt.
  bool printed;
  // Empty means DrukujParagon must succeed.
  QString message;
};

void PrintTo(const LostEndingCase& c, std::ostream* os) { *os << c.name; }

class PosnetLostEnding : public PosnetOnPrinter, public ::testing::WithParamInterface<LostEndingCase> {};

TEST_P(PosnetLostEnding, IsSettledByTheFooter) {
  const LostEndingCase& c = GetParam();
  sim::TimeScale fast(0.03);
  attach(Link::Pty);
  // The ending's fault decides what the printer did. kExecutedLost ends the receipt but loses the
  // reply, while kNoReply neither ends it nor answers.
  printer->failNth("trend", 1, c.endingFault);
  if (c.footerFault != 0) printer->failNth("trftrln", 1, c.footerFault);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // Success is exactly when no message is expected: an ending whose reply was lost still counts if
  // the footer settles it.
  EXPECT_EQ(d->DrukujParagon({linia(1, "Kawa", 850, 2, 1700)}, naglowek("DT-1/KP/2024", 1700, 1700)), c.message.isEmpty());
  // ParagonNiepewny is set exactly when the message carries the maybe-printed sentence, that is,
  // when the driver could not tell.
  EXPECT_EQ(d->ParagonNiepewny, c.message.contains(devices::paragon_mogl_zostac_wydrukowany()));
  d.reset();
  EXPECT_EQ(messages.all(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
  // A failed receipt is given up in the printer.
  if (!c.message.isEmpty()) { EXPECT_TRUE(lastReceived("prncancel|", 2)); }
  // The printer's record must agree: a receipt is either printed or cancelled, one of the two, and
  // never left open.
  EXPECT_EQ(printer->receipts().size(), c.printed ? 1 : 0);
  EXPECT_EQ(printer->cancelledReceipts(), c.printed ? 0 : 1);
  EXPECT_FALSE(printer->receiptOpen());
}

// With the reply lost, a footer line that the printer takes proves the ending happened, so the
// receipt counts as printed without any message. A footer refused because no ending came first
// proves it did not, giving a plain failure and a cancel. If the printer is silent on the footer
// too, nothing is proven, and the message adds the sentence that the receipt may have printed. A
// corrupted reply to the ending is settled the same way as a lost one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PosnetLostEnding,
    ::testing::Values(
        LostEndingCase{"EndedAndItsReplyLost", sim::PosnetPrinter::kExecutedLost, 0, true, QString()},
        LostEndingCase{"NotEnded", sim::PosnetPrinter::kNoReply, 0, false, "Błąd zamknięcia paragonu: trend" + kTimeout},
        LostEndingCase{"PrinterSilentAfterTheEnding", sim::PosnetPrinter::kExecutedLost, sim::PosnetPrinter::kNoReply, true,
                       "Błąd zamknięcia paragonu: trend" + kTimeout +
                           "\r\nParagon mógł zostać wydrukowany. Sprawdź na drukarce, czy paragon się wydrukował, zanim "
                           "wydrukujesz go ponownie."},
        // A corrupted reply to the ending says no more than a lost one.
        LostEndingCase{"EndedAndItsReplyCorrupted", sim::PosnetPrinter::kBadChecksum, 0, true, QString()},
        LostEndingCase{"EndedItsReplyCorruptedAndThePrinterSilentAfter", sim::PosnetPrinter::kBadChecksum,
                       sim::PosnetPrinter::kNoReply, true,
                       "Błąd zamknięcia paragonu: trend, odp:trend " + kCorruptedEnding +
                           " (błędna odpowiedź drukarki)\r\n" + devices::paragon_mogl_zostac_wydrukowany()}),
    [](const auto& info) { return std::string(info.param.name); });

// The ending succeeded: the receipt is printed whatever its footer does, and a footer the
// printer did not take is told as such.
struct FooterCase {
  const char* name;
  QString command;
  // Which occurrence fails. The 2nd trftrln is the blank footer line, after the numbered one.
  int nth;
  int fault;
  QString message;
};

void PrintTo(const FooterCase& c, std::ostream* os) { *os << c.name; }

class PosnetFooterAfterTheEnding : public PosnetOnPrinter, public ::testing::WithParamInterface<FooterCase> {};

TEST_P(PosnetFooterAfterTheEnding, LeavesTheReceiptPrinted) {
  const FooterCase& c = GetParam();
  sim::TimeScale fast(0.03);
  attach(Link::Pty);
  printer->failNth(c.command, c.nth, c.fault);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // A footer failure after the ending does not undo the receipt: the call succeeds and nothing is
  // uncertain.
  EXPECT_TRUE(d->DrukujParagon({linia(1, "Kawa", 850, 2, 1700)}, naglowek("DT-1/KP/2024", 1700, 1700)));
  EXPECT_FALSE(d->ParagonNiepewny);
  d.reset();
  // The stage message is followed by a sentence saying the receipt printed without its full
  // footer.
  EXPECT_EQ(messages.all(),
            QStringList{c.message + "\r\nParagon fiskalny został wydrukowany, ale bez pełnej stopki (numeru dokumentu)."});
  EXPECT_EQ(printer->receipts().size(), 1);
  // No cancel is sent for a receipt that is already ended.
  EXPECT_EQ(printer->cancelledReceipts(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PosnetFooterAfterTheEnding,
    ::testing::Values(
        FooterCase{"FooterLineRefused", "trftrln", 1, 717,
                   QStringLiteral("Błąd zamknięcia paragonu: trftrln za długa linia nagłówka albo stopki")},
        FooterCase{"FooterLineLost", "trftrln", 2, sim::PosnetPrinter::kNoReply,
                   "Błąd zamknięcia paragonu: trftrln" + kTimeout},
        FooterCase{"FooterEndLost", "trftrend", 1, sim::PosnetPrinter::kNoReply,
                   "Błąd zamknięcia paragonu: trftrend" + kTimeout}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PosnetOnPrinter, WrongCrcIsRefusedByThePrinter) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // The CRC function is swapped so that every frame carries "#0000". The frame is still delimited,
  // but its checksum is wrong.
  d->tran->FuncCRC([](const QByteArray& b) { return b + "#0000"; });
  EXPECT_FALSE(d->OtworzKasetke());
  // The printer's own checksum error is shown with its table text.
  EXPECT_EQ(messages.all(), QStringList{QStringLiteral("Błąd otwierania szuflady: opendrwr Zła suma kontrolna")});
  EXPECT_EQ(printer->drawerOpenings(), 0);
  // The printer records the frame with a failed checksum and does not act on it.
  EXPECT_FALSE(printer->commands().last().checksum);
}

// --- reports, clock and drawer ---

struct ReportCase {
  const char* name;
  // Each report is called through the base class pointer, the same way the program reaches any
  // fiscal printer.
  std::function<bool(TDrukarkaFiskalna&)> call;
  QStringList commands;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class PosnetReport : public PosnetOnPrinter, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(PosnetReport, SendsItsCommands) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(GetParam().call(*d)) << messages.all().join("|").toStdString();
  // Only these payloads may follow the status checks; nothing extra is sent around a report.
  EXPECT_EQ(afterConnect(), GetParam().commands);
  EXPECT_TRUE(messages.all().isEmpty());
}

// The reports clear the print queue first; setting the clock and opening the drawer do not. The
// clock command sends the date and the hour and minute, with the seconds dropped. Periodic reports
// carry "fd" and "td" dates and an "su" letter, monthly ones a "da" date and "su", and shift
// reports "sh" and "zr".
INSTANTIATE_TEST_SUITE_P(
    Cases, PosnetReport,
    ::testing::Values(
        ReportCase{"Daily", [](auto& d) { return d.RaportDobowy(QDate(2024, 2, 5)); },
                   {"prncancel|", "dailyrep|da2024-02-05|"}},
        ReportCase{"Clock", [](auto& d) { return d.SynchronizujCzas(QDateTime(QDate(2024, 2, 5), QTime(9, 7, 3))); },
                   {"rtcset|da2024-02-05;09:07|"}},
        ReportCase{"Periodic", [](auto& d) { return d.RaportOkresowy(QDate(2024, 1, 1), QDate(2024, 1, 31), 'T'); },
                   {"prncancel|", "periodicrepbydates|fd2024-01-01|td2024-01-31|suT|"}},
        ReportCase{"Monthly", [](auto& d) { return d.RaportMiesieczny(QDate(2024, 2, 1), 'N'); },
                   {"prncancel|", "monthlyrep|da2024-02-01|suN|"}},
        ReportCase{"Shift", [](auto& d) { return d.RaportZmianowy('T', "2"); }, {"prncancel|", "shiftrep|sh2|zrT|"}},
        ReportCase{"Drawer", [](auto& d) { return d.OtworzKasetke(); }, {"opendrwr|"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PosnetOnPrinter, ReportRefusedAfterTheQueueIsCleared) {
  attach(Link::Pty);
  // The printer answers the first periodic report with error 2050. The dates passed are also
  // reversed, matching that error's text.
  printer->failNth("periodicrepbydates", 1, 2050);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->RaportOkresowy(QDate(2024, 2, 1), QDate(2024, 1, 1), 'N'));
  EXPECT_EQ(messages.all(), QStringList{QStringLiteral(
                                "Błąd wydruku raportu okresowego: periodicrepbydates data początkowa późniejsza od daty końcowej")});
  // A refused report leaves nothing in the printer's record of reports.
  EXPECT_TRUE(printer->reports().isEmpty());
}

TEST_F(PosnetOnPrinter, VatRatesOfThePrinter) {
  attach(Link::Tcp);
  // The rates of letters A to G in order. F is empty, so it is inactive and fills no entry.
  printer->setRates({"23.00", "8.00", "5.00", "0.00", "100.00", "", "3.00"});
  auto d = connect();
  ASSERT_NE(d, nullptr);
  TdrukarkaStawkiVAT stawki;
  EXPECT_TRUE(d->OdczytStawekVat(stawki));
  // The letters land by their rate, as in the fake-link tests: E's 100 in the third entry, G's 3
  // in the fifth, and so on.
  EXPECT_EQ(stawki, (TdrukarkaStawkiVAT{"", "", "E", "D", "G", "C", "", "B", "", "A"}));
  EXPECT_EQ(afterConnect(), QStringList{"vatget|"});
}

// --- confirmations on form 42 ---

class Rows : public RowCursor {
 public:
  // An in-memory row cursor over maps keyed by column name. It stands in for the program's data
  // rows.
  explicit Rows(QList<QVariantMap> rows) : rows_(std::move(rows)) {}
  void first() override { i_ = 0; }
  bool eof() const override { return i_ >= rows_.size(); }
  void next() override { ++i_; }
  // Past the last row, QList::value returns an empty map, so a field read there gives an invalid
  // QVariant.
  QVariant field(const QString& name) const override { return rows_.value(i_).value(name); }

 private:
  QList<QVariantMap> rows_;
  qsizetype i_ = 0;
};

Rows wiersze() {
  // The "Z" column marks rows T or N. Only the T rows are printed when that column is named as the
  // marker.
  return Rows({{{"NAZWA", "Kawa"}, {"CENA", 8.5}, {"ILOSC", 2.0}, {"JM", "szt."}, {"Z", "T"}},
               {{"NAZWA", "Piwo"}, {"CENA", 9.0}, {"ILOSC", 1.0}, {"JM", "szt."}, {"Z", "N"}},
               {{"NAZWA", QStringLiteral("Masaż leczniczy")}, {"CENA", 1250.0}, {"ILOSC", 1.5}, {"JM", "h"}, {"Z", "T"}}});
}

// A form print always begins by clearing the queue, starting form 42 and sending one formcmd.
const QStringList kFormStart{"prncancel|", "formstart|fn42|fh0|", "formcmd|fn42|cm0|"};
const QString kCmd = "formcmd|fn42|cm0|";
// One form line: the text as the s1 field, form 42, and the given line number as fl.
QString L(const QString& t, int n) { return "formline|s1" + t + "|fn42|fl" + QString::number(n) + "|"; }
const QStringList kFormEnd{kCmd, kCmd, "formline|fn42|fl55|", "formend|fn42|"};

struct ConfirmationCase {
  const char* name;
  // An empty zaznaczony means there is no marker column and every row is printed.
  QString kuracjusz, pokoj, bar, zaznaczony;
  QStringList commands;  // after the start
};

void PrintTo(const ConfirmationCase& c, std::ostream* os) { *os << c.name; }

class PosnetConfirmation : public ::testing::TestWithParam<ConfirmationCase> {};

TEST_P(PosnetConfirmation, WalksTheMarkedRowsAndSumsThem) {
  const ConfirmationCase& c = GetParam();
  Rows w = wiersze();
  // The column names are passed in, and each row's values are read through the cursor by those
  // names.
  const QStringList all = shown(posnet::rozkazy_potwierdzenia(w, "Anna", c.kuracjusz, c.pokoj, c.bar, "NAZWA", "CENA",
                                                              "ILOSC", "JM", c.zaznaczony, FormatyProgramu{}));
  EXPECT_EQ(all.mid(0, 3), kFormStart);
  // kFormStart is checked apart, so each case lists only its own lines.
  EXPECT_EQ(all.mid(3), c.commands);
}

const QStringList kKawa{L("Kawa", 11), QStringLiteral("formline|s12 szt. x 8,50 zł = 17,00 zł|fn42|fl27|"), kCmd};
const QStringList kPiwo{L("Piwo", 11), QStringLiteral("formline|s11 szt. x 9,00 zł = 9,00 zł|fn42|fl27|"), kCmd};
// The quantity 1,5 × the price 1250 gives a value of 1875. Amounts use the default
// FormatyProgramu, with a space between thousands.
const QStringList kMasaz{L(QStringLiteral("Masaż leczniczy"), 11),
                         QStringLiteral("formline|s11,5 h x 1 250,00 zł = 1 875,00 zł|fn42|fl27|"), kCmd};

INSTANTIATE_TEST_SUITE_P(
    Cases, PosnetConfirmation,
    ::testing::Values(
        ConfirmationCase{"GuestAndRoomMarkedRowsOnly", "Jan Nowak", "12", "BAR1", "Z",
                         QStringList{L(QStringLiteral("Jan Nowak  Pokój: 12"), 25), L("BAR1", 19), L("Anna", 23), kCmd} +
                             kKawa + kMasaz +
                             QStringList{L(QStringLiteral("1 892,00 zł"), 47), kCmd, L("Jan Nowak", 56)} + kFormEnd},
        ConfirmationCase{"RoomOnlyEveryRow", "", "12", "", "",
                         QStringList{L("12", 10), L("Anna", 23), kCmd} + kKawa + kPiwo + kMasaz +
                             QStringList{L(QStringLiteral("1 901,00 zł"), 47), kCmd, L("ODBIORCY", 56)} + kFormEnd},
        ConfirmationCase{"NeitherGuestNorRoom", "", "", "BAR1", "Z",
                         QStringList{L("BAR1", 19), L("Anna", 23), kCmd} + kKawa + kMasaz +
                             QStringList{L(QStringLiteral("1 892,00 zł"), 47), kCmd, L("ODBIORCY", 56)} + kFormEnd}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PosnetConfirmationCommands, MealCommercialAndGoodsIssue) {
  EXPECT_EQ(shown(posnet::rozkazy_posilku("Anna Kowalska", "Obiad", "lekkostrawnej", "2024-02-05", "12:30", "123")),
            (kFormStart + QStringList{L("Obiad", 11), L("diety lekkostrawnej", 16), L(" 2024-02-05\n12:30", 9), kCmd,
                                     L("Anna Kowalska", 23), kCmd, "formbarcode|fn42|bc123|", "formend|fn42|"}));
  // An empty barcode sends no formbarcode command at all.
  EXPECT_EQ(shown(posnet::rozkazy_posilku("A", "O", "d", "x", "y", "")).filter("formbarcode"), QStringList());
  EXPECT_EQ(shown(posnet::rozkazy_komercji("Jan Nowak", QStringLiteral("Masaż"), "2024-02-05", "12:30")),
            (kFormStart + QStringList{"formline|s1 wykonania zabiegu|fn42|fl0|", kCmd, L(": Zabieg komercyjny", 16),
                                     L(QStringLiteral(": Masaż"), 11), L(": 2024-02-05\n: 12:30", 9), kCmd,
                                     L(": Jan Nowak", 25), kCmd, kCmd, "formline|s1|fn42|fl55|",
                                     "formline|s1klienta|fn42|fl56|", kCmd, "formend|fn42|"}));
  EXPECT_EQ(shown(posnet::rozkazy_wz("Anna", "5/WZ/2/2024", "", {{"Ręcznik", 2.5L, "szt."}, {"Szlafrok", 1, "szt."}}, ',')),
            (kFormStart + QStringList{L("5/WZ/2/2024", 4), L("Anna", 23), kCmd, L(QStringLiteral("Ręcznik"), 11),
                                     L("2,5 szt.", 27), kCmd, L("Szlafrok", 11), L("1 szt.", 27), kCmd,
                                     L("ODBIORCY", 56)} + kFormEnd));
  // Texts from the operator cannot add lines of their own; the dates' LF is the form's.
  EXPECT_EQ(shown(posnet::rozkazy_posilku("A\tB", "O\nbiad", "d", "2024\t", "12", ""))[3], L("O biad", 11));
}

TEST_F(PosnetOnPrinter, ConfirmationIsPrintedOnForm42) {
  attach(Link::Tcp);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  Rows w = wiersze();
  // Each confirmation kind is printed in turn on one connection. The printer records each form
  // separately.
  EXPECT_TRUE(d->Potwierdzenie(w, "Anna", "Jan Nowak", "12", "BAR1", "NAZWA", "CENA", "ILOSC", "JM", "Z"))
      << messages.all().join("|").toStdString();
  EXPECT_TRUE(d->PotwierdzeniePosilki("Anna", "Obiad", "lekkiej", "2024-02-05", "12:30", "5901234123457"));
  EXPECT_TRUE(d->PotwierdzenieKomercja("Anna", "Jan Nowak", QStringLiteral("Masaż"), "2024-02-05", "12:30"));
  const auto forms = printer->forms();
  ASSERT_EQ(forms.size(), 3);
  EXPECT_EQ(forms[0].lines.first(), qMakePair(25, QStringLiteral("Jan Nowak  Pokój: 12")));
  EXPECT_TRUE(forms[0].lines.contains(qMakePair(47, QStringLiteral("1 892,00 zł"))));
  EXPECT_EQ(forms[1].barcodes, QStringList{"5901234123457"});
  // The simulated printout prefixes each form line with its line number in brackets.
  EXPECT_TRUE(printer->printout().contains(QStringLiteral("[56] Jan Nowak\n")));
  EXPECT_TRUE(messages.all().isEmpty());
}

TEST_F(PosnetOnPrinter, FailedConfirmationStopsWithoutACancel) {
  attach(Link::Pty);
  // The second formline is refused with error 2055, after the form has been started.
  printer->failNth("formline", 2, 2055);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->PotwierdzenieKomercja("Anna", "Jan Nowak", QStringLiteral("Masaż"), "2024-02-05", "12:30"));
  d.reset();
  // Form errors use a generic printing prefix, the command and the table text.
  EXPECT_EQ(messages.all(), QStringList{QStringLiteral("Błąd wydruku: formline błędna linia")});
  // No prncancel follows the failure: the refused line is the last payload sent.
  EXPECT_EQ(afterConnect().last(), L(": Zabieg komercyjny", 16));
  // A form that was never ended is not recorded as a form.
  EXPECT_TRUE(printer->forms().isEmpty());
}

}  // namespace

// --- the simulated printer's own checks, which the driver's printouts must pass ---

namespace {

struct PrinterCheckCase {
  const char* name;
  QList<TRozkazPosnet> commands;  // after connecting
  // The error number that must answer the last command, or 0 when that command succeeds.
  int lastError;                  // the error number answering the last one, 0 for none
};

void PrintTo(const PrinterCheckCase& c, std::ostream* os) { *os << c.name; }

class PosnetPrinterCheck : public PosnetOnPrinter, public ::testing::WithParamInterface<PrinterCheckCase> {};

TEST_P(PosnetPrinterCheck, AnswersTheLastCommandWithItsError) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  QByteArray odp;
  for (const TRozkazPosnet& r : GetParam().commands) {
    // The commands go straight through the transmission, bypassing the driver's checks. This tests
    // the simulated printer's own rules, and every earlier command must also get a reply.
    ASSERT_TRUE(d->tran->wyslij(posnet::tresc(r.komenda, r.parametry)));
    ASSERT_TRUE(d->tran->odczytaj(odp)) << r.komenda.toStdString();
  }
  const posnet::Odpowiedz o = posnet::czytaj_odpowiedz(odp, GetParam().commands.last().komenda);
  // A non-error reply counts as 0. This includes a malformed one, so these cases only check the
  // printer's error numbers.
  EXPECT_EQ(o.rodzaj == posnet::Odpowiedz::Rodzaj::Blad ? o.numer : 0, GetParam().lastError) << odp.toStdString();
}

// Builds a command with its first member left empty, plus the name and the parameters.
TRozkazPosnet C(const QString& komenda, const QStringList& parametry = {}) { return {"", komenda, parametry}; }
const TRozkazPosnet kOpen = C("trinit");
const TRozkazPosnet kKawaLine = C("trline", {"naKawa[23]", "vt0", "pr850", "il2"});

// The simulated printer refuses what a real one would. A line outside a receipt gives 2005 and a
// second opening 2038. A missing field gives 2, a badly formed number 3 and a zero quantity 2007.
// A quantity with a comma is accepted, but one with a dot is not. An inactive rate gives 2102. A
// total that is not the lines' sum gives 2008, payments short of the total 2054 and a paid amount
// unlike the payments 2804. An advance against another sum gives 2802, or 1985 if it is above its
// sum. An unknown payment form gives 2705, and a footer line before the ending 2064. Overpaying
// and giving change, as in the whole receipt, passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, PosnetPrinterCheck,
    ::testing::Values(
        PrinterCheckCase{"WholeReceipt",
                         {kOpen, kKawaLine, C("trpayment", {"ty0", "wa2000", "re0"}), C("trend", {"to1700", "fp2000", "fe0"}),
                          C("trftrend")},
                         0},
        PrinterCheckCase{"LineOutsideAReceipt", {kKawaLine}, 2005},
        PrinterCheckCase{"SecondOpening", {kOpen, kOpen}, 2038},
        PrinterCheckCase{"MissingField", {kOpen, C("trline", {"naKawa[23]", "vt0", "pr850"})}, 2},
        PrinterCheckCase{"PriceWithAComma", {kOpen, C("trline", {"naKawa", "vt0", "pr8,50", "il2"})}, 3},
        PrinterCheckCase{"ZeroQuantity", {kOpen, C("trline", {"naKawa", "vt0", "pr850", "il0"})}, 2007},
        // The frames carry the program's decimal comma; a dot is not a separator here.
        PrinterCheckCase{"QuantityWithAComma", {kOpen, C("trline", {"naKawa", "vt0", "pr850", "il1,25"})}, 0},
        PrinterCheckCase{"QuantityWithADot", {kOpen, C("trline", {"naKawa", "vt0", "pr850", "il1.25"})}, 3},
        PrinterCheckCase{"RateNotActive", {kOpen, C("trline", {"naKawa", "vt5", "pr850", "il1"})}, 2102},
        PrinterCheckCase{"TotalThatIsNotTheLines", {kOpen, kKawaLine, C("trend", {"to1800", "fp0", "fe0"})}, 2008},
        PrinterCheckCase{"PaymentsShortOfTheTotal",
                         {kOpen, kKawaLine, C("trpayment", {"ty0", "wa1000", "re0"}), C("trend", {"to1700", "fp1000", "fe0"})},
                         2054},
        PrinterCheckCase{"PaidThatIsNotThePayments",
                         {kOpen, kKawaLine, C("trpayment", {"ty0", "wa1700", "re0"}), C("trend", {"to1700", "fp1600", "fe0"})},
                         2804},
        PrinterCheckCase{"AdvanceAgainstAnotherSum", {kOpen, kKawaLine, C("tradvance", {"naZ", "vt0", "pr500", "wa1600"})}, 2802},
        PrinterCheckCase{"AdvanceAboveItsRate", {kOpen, kKawaLine, C("tradvance", {"naZ", "vt0", "pr1800", "wa1700"})}, 1985},
        PrinterCheckCase{"UnknownPaymentForm", {kOpen, kKawaLine, C("trpayment", {"ty3", "wa1700"})}, 2705},
        PrinterCheckCase{"FooterBeforeTheEnding", {kOpen, C("trftrln", {"id25", "na "})}, 2064},
        PrinterCheckCase{"FormLineWithoutItsStart", {C("formline", {"s1x", "fn42", "fl11"})}, 2522},
        PrinterCheckCase{"AnotherForm", {C("formstart", {"fn7", "fh0"})}, 2501},
        PrinterCheckCase{"ReportDuringAReceipt", {kOpen, C("dailyrep", {"da2024-02-05"})}, 2038},
        PrinterCheckCase{"WrongDate", {C("dailyrep", {"da2024-13-05"})}, 2024},
        PrinterCheckCase{"UnknownCommand", {C("trfoo")}, 1},
        PrinterCheckCase{"EmptyField", {C("opendrwr", {"\t"})}, 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PosnetOnPrinter, FrameWithoutItsChecksumIsRefused) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // With the second argument set, this test expects the frame to go out without its checksum.
  ASSERT_TRUE(d->tran->wyslij(QStringLiteral("opendrwr\t"), true));
  QByteArray odp;
  ASSERT_TRUE(d->tran->odczytaj(odp));
  const posnet::Odpowiedz o = posnet::czytaj_odpowiedz(odp, "opendrwr");
  EXPECT_EQ(o.rodzaj, posnet::Odpowiedz::Rodzaj::Blad);
  // The printer answers error 15 and, as the drawer count shows, does not carry out the command.
  EXPECT_EQ(o.numer, 15);
  EXPECT_EQ(printer->drawerOpenings(), 0);
}

}  // namespace
