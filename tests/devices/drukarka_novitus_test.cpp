// The Novitus driver: its frames, commands and printouts as data, its conversation on an
// in-memory link, and whole receipts and confirmations with the simulated printer over TCP
// and a pseudo-terminal, with the printer's errors and faults.
#include "devices/drukarka_novitus.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>

#include <QFile>
#include <QTemporaryDir>

#include "devices/drukarki_fiskalne_procedury.h"
#include "devices/protokol_thermal.h"
#include "platform/settings/Registry.h"
#include "tests/devices/NaDrukarce.h"
#include "tests/devices/Paragony.h"
#include "tests/devices/Dokumenty.h"
#include "tests/devices/TestNames.h"
#include "tests/sim/FakeDocumentLock.h"
#include "tests/sim/FakeTransmisja.h"
#include "tests/sim/NovitusPrinter.h"
#include "tests/sim/TestClock.h"

namespace {

using namespace devices;
namespace pt = devices::protokol_thermal;

using namespace na_drukarce;

// S and E are the two-byte start and stop markers that wrap every expected frame built below; the
// replies in this file spell the same pair out as escapes inside their literals.
const QByteArray S("\x1bP");
const QByteArray E("\x1b\\");


// Builds an item whose price and value are both the given amount, with quantity 1, unit "szt." and
// the final flag set. The receipts below send such items as the "@z" advance on newer models and
// fold them into a regular line on older ones. The defaults "A" and "23" give rate letter A with
// "23" as the bracketed description.
TPozycjaParagonu zaliczka(int nr, const QString& nazwa, qint32 wartosc, const QString& vat = "A",
                          const QString& opis = "23") {
  return TPozycjaParagonu{nr, nazwa, wartosc, wartosc, 1, "szt.", vat, opis, true};
}


// --- frames ---

struct FrameCase {
  // Gives the parameterised test its suffix and, through PrintTo, its printed form.
  const char* name;
  // Command text as the driver builds it, before the start marker, any checksum and the stop
  // marker are added.
  QString payload;
  // Whether ramka appends the two checksum characters between the payload and the stop marker.
  bool checksum;
  // The exact bytes expected on the link.
  QByteArray wire;
};

// Prints only the case name, so a failing case shows a readable label instead of raw escape bytes.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class NovitusFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(NovitusFrame, IsStartPayloadChecksumStop) {
  // Compares the whole frame byte for byte, so a wrong marker, a missing checksum or a changed
  // payload byte all fail here.
  EXPECT_EQ(pt::ramka(GetParam().payload, GetParam().checksum), GetParam().wire);
}

// Most frames are built from S and E. Two are written out byte by byte, and the drawer frame shows
// that without a checksum nothing sits between the payload and the stop. The last case sends three
// Polish letters as three single bytes, so text goes through an 8-bit code page rather than UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Vectors, NovitusFrame,
    ::testing::Values(FrameCase{"Identification", "#v", true, QByteArray("\x1b\x50\x23\x76\x41\x41\x1b\x5c")},
                      FrameCase{"Open", "0$h", true, S + "0$h83" + E},
                      FrameCase{"ErrorMode", "3#e", true, S + "3#e8A" + E},
                      FrameCase{"DrawerWithoutChecksum", "1$d", false, QByteArray("\x1b\x50\x31\x24\x64\x1b\x5c")},
                      FrameCase{"CashPayment", "1;0$b17.00/\r", true, S + "1;0$b17.00/\r89" + E},
                      FrameCase{"Closing", "1;0;1;0$eJK\r#brimal:DT12/KP/2024\r0/17.00/", true,
                                S + "1;0;1;0$eJK\r#brimal:DT12/KP/2024\r0/17.00/90" + E},
                      FrameCase{"PrintoutOpen", "0;200;0;8$w", true, S + "0;200;0;8$w9D" + E},
                      FrameCase{"PrintoutClose", "1;200;0;0$w", true, S + "1;200;0;0$w94" + E},
                      FrameCase{"PolishLettersInTheCodePage", QStringLiteral("ŁóŻ"), false,
                                S + QByteArray("\xa3\xf3\xaf") + E}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThermalProtocol, AmountsQuantitiesAndDates) {
  EXPECT_EQ(pt::kwota(1234), "12.34");
  EXPECT_EQ(pt::kwota(5), "0.05");
  EXPECT_EQ(pt::kwota(0), "0.00");
  EXPECT_EQ(pt::kwota(-505), "-5.05");
  EXPECT_EQ(pt::ilosc(1), "1");
  EXPECT_EQ(pt::ilosc(0.5L), "0.5");
  EXPECT_EQ(pt::ilosc(1.23456L), "1.2346");
  EXPECT_EQ(pt::ilosc(-0.00001L), "0");
  EXPECT_EQ(pt::data(QDate(2024, 2, 5)), "24;2;5");
  EXPECT_EQ(pt::data(QDate(2005, 12, 31)), "05;12;31");
  EXPECT_EQ(pt::data_czas(QDateTime(QDate(2024, 2, 5), QTime(9, 7, 3))), "24;2;5;9;7;3");
}

// One reply together with what kod_bledu and identyfikacja must return for it: -1 for no readable
// code, and an empty identification when the reply carries none.
struct ReplyCase {
  QString reply;
  int code;
  QString identification;
};

// Routes the reply through safeName so its escape bytes never reach the test output raw.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << safeName(c.reply); }

class ThermalReplyForms : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ThermalReplyForms, GiveTheirCodeOrIdentification) {
  EXPECT_EQ(pt::kod_bledu(GetParam().reply), GetParam().code);
  EXPECT_EQ(pt::identyfikacja(GetParam().reply), GetParam().identification);
}

// The code is the digits between the start marker and the first "#Z", so "1098#Z12" gives 1098 and
// a second "#Z" changes nothing. A missing "#Z", a minus sign, no digits, a blank among the digits
// or an empty reply all give -1. The identification is the text after "#R" up to the stop. Bytes
// before the start marker are skipped, and only the first frame counts: the last reply yields "HD"
// and -1 even though a "#Z" frame follows.
INSTANTIATE_TEST_SUITE_P(Cases, ThermalReplyForms,
                         ::testing::Values(ReplyCase{"\x1bP0#Z\x1b\\", 0, ""},
                                           ReplyCase{"\x1bP1098#Z12\x1b\\", 1098, ""},
                                           ReplyCase{"\x1bP18#Z#Z\x1b\\", 18, ""}, ReplyCase{"\x1bP18\x1b\\", -1, ""},
                                           ReplyCase{"\x1bP-3#Z\x1b\\", -1, ""}, ReplyCase{"\x1bP#Z\x1b\\", -1, ""},
                                           ReplyCase{"\x1bP1 8#Z\x1b\\", -1, ""}, ReplyCase{"", -1, ""},
                                           ReplyCase{"\x1bP1#RNOVITUS DEON E/1.02\x1b\\", -1, "NOVITUS DEON E/1.02"},
                                           ReplyCase{"x\x1bP1#RHD\x1b\\\x1bP0#Z\x1b\\", -1, "HD"}));

// The rates are pre-filled with "old" so the test proves every slot is overwritten. The result is
// indexed by rate kind, not by letter position. "8,00" still yields B, so a comma reads like a
// dot, and the "abc" field yields nothing. A reply with too few fields returns false and leaves
// the default value rather than the old one, and a "#Z" reply is not a rate reply at all.
TEST(ThermalProtocol, VatRatesReplyFillsTheRateKinds) {
  TdrukarkaStawkiVAT stawki;
  stawki.fill("old");
  const QString reply = "\x1bP2#X/23.00/8,00/5.00/0.00/100.00/98.99/abc/0/0/0/0/0/0/0/0/0/0\x1b\\";
  ASSERT_TRUE(pt::stawki_vat(reply, stawki));
  EXPECT_EQ(stawki, (TdrukarkaStawkiVAT{"", "", "F", "D", "", "C", "", "B", "", "A"}));
  EXPECT_FALSE(pt::stawki_vat("\x1bP2#X/23.00/8.00\x1b\\", stawki));
  EXPECT_EQ(stawki, TdrukarkaStawkiVAT{});
  EXPECT_FALSE(pt::stawki_vat("\x1bP0#Z\x1b\\", stawki));
}

// Every case fits one reading of the byte: 0x04 clear means offline, 0x02 set means paper or
// battery, 0x01 set means a mechanism fault, and the texts are joined by CRLF in that order. That
// is why 0x04 and 0xFC give nothing, 0x00 gives only offline, and 0x07 gives paper plus mechanism.
TEST(ThermalProtocol, StatusByteNamesEachFault) {
  EXPECT_EQ(pt::opis_statusu(0x04), "");
  EXPECT_EQ(pt::opis_statusu(0xFC), "");
  EXPECT_EQ(pt::opis_statusu(0x00), "Drukarka fiskalna w trybie offline!");
  EXPECT_EQ(pt::opis_statusu(0x07),
            "Brak papieru lub rozładowany akumulator drukarki fiskalnej!\r\n"
            "Błąd mechanizmu/sterownika drukarki fiskalnej!");
  EXPECT_EQ(pt::opis_statusu(0x01),
            "Drukarka fiskalna w trybie offline!\r\nBłąd mechanizmu/sterownika drukarki fiskalnej!");
}

// --- models and the error table ---

struct ModelCase {
  // Identification text as the printer reports it in its "#R" reply.
  QString identification;
  // The expected pair: the second member is the name length lines are cut to (34 or 54, as the
  // command tests show), and the first is 0 for the models the receipt cases treat as older.
  novitus::Model model;
};

// safeName keeps empty and spaced identifications printable as case labels.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << safeName(c.identification); }

class NovitusModelOf : public ::testing::TestWithParam<ModelCase> {};

TEST_P(NovitusModelOf, Identification) { EXPECT_EQ(novitus::model(GetParam().identification), GetParam().model); }

// Matching ignores case, and inner spaces in the older names, so "DeonE" and "hde/3" still count
// as older. "HD ONLINE" is newer with 34-character names only when followed by "/"; without the
// slash it falls to the newer default of {1, 54}, as does an empty identification. The index in
// each case name keeps labels unique when safeName makes two identifications alike.
INSTANTIATE_TEST_SUITE_P(
    Cases, NovitusModelOf,
    ::testing::Values(ModelCase{"NOVITUS DEON E/1.02", {0, 34}}, ModelCase{"novitus deon e/1.02", {0, 34}},
                      ModelCase{"Novitus DeonE/2", {0, 34}}, ModelCase{"HD E/1.00", {0, 34}},
                      ModelCase{"hde/3", {0, 34}}, ModelCase{"VIVO 1", {0, 34}}, ModelCase{"Vento", {0, 34}},
                      ModelCase{"WIKING", {0, 34}}, ModelCase{"vega", {0, 34}}, ModelCase{"QUARTO", {0, 34}},
                      ModelCase{"Delio Prime", {0, 34}}, ModelCase{"NOVITUS HD ONLINE/1.00", {1, 34}},
                      ModelCase{"novitus hd online/2", {1, 34}}, ModelCase{"NOVITUS POINT/2.00", {1, 54}},
                      ModelCase{"NOVITUS HD ONLINE 1.00", {1, 54}}, ModelCase{"", {1, 54}}),
    [](const auto& info) { return "case" + std::to_string(info.index) + "_" + safeName(info.param.identification); });

// Spot checks of the error table: 99 shares the text of 82, while neighbours such as 10, 1001 and
// 1121 have none.
TEST(NovitusErrors, TableHasItsOwnTexts) {
  EXPECT_EQ(novitus::OpisBledu(1), "Nie zainicjowany zegar RTC");
  EXPECT_EQ(novitus::OpisBledu(8), "Błąd operacji – niezerowe totalizery");
  EXPECT_EQ(novitus::OpisBledu(82), "Niedozwolony rozkaz");
  EXPECT_EQ(novitus::OpisBledu(99), novitus::OpisBledu(82));
  EXPECT_EQ(novitus::OpisBledu(1098), "Brak/błędny numer NIP nabywcy");
  EXPECT_EQ(novitus::OpisBledu(1120), "Wydruk z pamięci chronionej nie jest otwarty");
  EXPECT_EQ(novitus::OpisBledu(9999), "Błąd krytyczny");
  for (int unknown : {0, 10, 255, 1001, 1121, 9998}) EXPECT_EQ(novitus::OpisBledu(unknown), "") << unknown;
  int known = 0;
  // Scans every code from 0 to 10000, so the count pins the table's exact size and any entry added
  // or dropped shows up.
  for (int k = 0; k <= 10000; ++k) known += novitus::OpisBledu(k).isEmpty() ? 0 : 1;
  EXPECT_EQ(known, 124);
}

// --- receipt commands ---

TEST(NovitusCommands, LineAdvanceTaxIdAndClosing) {
  // A line is the position number, "$l", the name cut to the width argument, the description in
  // brackets, the quantity, then letter/price/value/. With width 54, sixty N's keep 54, and an
  // empty rate letter goes out as A.
  EXPECT_EQ(novitus::rozkaz_linii(0, linia(1, "Kawa", 850, 2, 1700), 54), "1$lKawa[23]\r2\rA/8.50/17.00/");
  EXPECT_EQ(novitus::rozkaz_linii(2, linia(3, QString(60, 'N'), 100, 0.5L, 50, "", "23 %"), 54),
            "3$l" + QString(54, 'N') + "[23 %]\r0.5\rA/1.00/0.50/");
  EXPECT_EQ(novitus::rozkaz_linii(0, linia(1, QString(60, 'N'), 100, 1, 100, "B", "8"), 34),
            "1$l" + QString(34, 'N') + "[8]\r1\rB/1.00/1.00/");
  // The advance is "1;@z", its name and description, its rate letter, then the amount and the
  // remainder left after it (7300 grosze is "73.00").
  EXPECT_EQ(novitus::rozkaz_zaliczki(zaliczka(2, QString(60, 'Z'), 5000, "A1", "23"), 54, 7300),
            "1;@z" + QString(54, 'Z') + "[23]\rA1\r50.00/73.00/");
  // The buyer's tax id command appends the digits as given, ending with CR.
  EXPECT_EQ(novitus::rozkaz_nip("5260250995"), "100;1$z5260250995\r");
  // The closing carries the cashier, the document number with its hyphens removed ("DT-12" becomes
  // "DT12") under "#brimal:", and the total.
  EXPECT_EQ(novitus::rozkaz_zamkniecia(naglowek("DT-12/KP/2024", 1700, 1700), "JK"),
            "1;0;1;0$eJK\r#brimal:DT12/KP/2024\r0/17.00/");
  // Forty O's are cut to 31. The number field, counted with its 8-character "#brimal:" prefix, is
  // also cut to 31: "FV123456789/KP/2/2024/ABCDEF" keeps 23 characters, and 8 + 23 = 31.
  EXPECT_EQ(novitus::rozkaz_zamkniecia(naglowek("FV-123456789/KP/2/2024/ABCDEF", 5, 5), QString(40, 'O')),
            "1;0;1;0$e" + QString(31, 'O') + "\r#brimal:FV123456789/KP/2/2024/A\r0/0.05/");
}

// Texts from the database or the operator never end or split a command.
TEST(NovitusCommands, ControlCharactersInTextsBecomeBlanks) {
  // CR and ESC become blanks while the backslash stays, so "\x1b\\" in a name turns into " \\" and
  // can no longer form the stop marker.
  EXPECT_EQ(novitus::rozkaz_linii(0, linia(1, "Ka\rwa\x1b\\", 100, 1, 100, "A", "2\r3"), 54),
            "1$lKa wa \\[2 3]\r1\rA/1.00/1.00/");
  EXPECT_EQ(novitus::rozkaz_nip("12\r34"), "100;1$z12 34\r");
  EXPECT_EQ(novitus::rozkaz_zamkniecia(naglowek("DT-1/K\rP", 100, 100), "J\rK"),
            "1;0;1;0$eJ K\r#brimal:DT1/K P\r0/1.00/");
  // A printout line is the fixed "200;0;0;0;0;0;0$w" prefix, the text and a closing CR.
  EXPECT_EQ(novitus::linia_wydruku(QStringLiteral("x")), "200;0;0;0;0;0;0$wx\r");
}

// A header together with the exact payment commands rozkazy_platnosci must produce for it, in
// order.
struct PaymentCase {
  const char* name;
  TNaglowekParagonu header;
  QStringList commands;
};

void PrintTo(const PaymentCase& c, std::ostream* os) { *os << c.name; }

class NovitusPayments : public ::testing::TestWithParam<PaymentCase> {};

TEST_P(NovitusPayments, OneCommandPerFormOfAtLeastAGrosz) {
  EXPECT_EQ(novitus::rozkazy_platnosci(GetParam().header), GetParam().commands);
}

// The naglowek arguments after the number are the total, cash, card, prepaid card, the form sent
// as kind 8, and "INNA". Commands follow the printer's order, not the argument order: in the full
// case, 10 grosze (fifth argument) goes last as "1;8", after 5 grosze of "INNA". Amounts of zero
// or below send nothing, and one grosz is enough to send a command.
INSTANTIATE_TEST_SUITE_P(
    Cases, NovitusPayments,
    ::testing::Values(PaymentCase{"CashOnly", naglowek("DT-1", 1700, 1700), {"1;0$b17.00/\r"}},
                      PaymentCase{"NothingPaid", naglowek("DT-1", 0, 0), {}},
                      PaymentCase{"NegativeAmountsSendNothing", naglowek("DT-1", 0, -5, -1, -1, -1, -1), {}},
                      PaymentCase{"EveryFormInThePrintersOrder",
                                  naglowek("DT-1", 1515, 1000, 200, 300, 10, 5),
                                  {"1;0$b10.00/\r", "1;1$b2.00/\r", QStringLiteral("1;4$b3.00/KARTA PRZEDPŁ.\r"),
                                   "1;4$b0.05/INNA\r", "1;8$b0.10/\r"}},
                      PaymentCase{"OneGrosz", naglowek("DT-1", 1, 0, 1), {"1;1$b0.01/\r"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- printouts ---

const QString kOpen = "0;200;0;8$w";
// Opening and closing frames of a non-fiscal printout; every expected printout below starts with
// kOpen and ends with kClose.
const QString kClose = "1;200;0;0$w";
// kA and kB are fixed printout lines with 255 and 254 in the second field; the simulated printer
// records them as "[A]" and "[B]".
const QString kA = "200;255;0;0;0;0;0$w";
const QString kB = "200;254;0;0;0;0;0$w";
// Shorthand for a plain printout line of text t.
QString L(const QString& t) { return novitus::linia_wydruku(t); }

// waluta rounds to two places, using the program's separators and " zł": with a non-breaking
// thousands separator, 1234567.891 gives "1 234 567,89 zł". ilosc_tekst shows whole numbers
// without decimals and others rounded to four places with the program's separator.
TEST(NovitusPrintouts, CurrencyAndQuantityInTheProgramsFormats) {
  FormatyProgramu f;
  f.DecimalSeparator = ',';
  f.ThousandSeparator = QChar(0xA0);
  EXPECT_EQ(novitus::waluta(8.5, f), QStringLiteral("8,50 zł"));
  EXPECT_EQ(novitus::waluta(1234567.891, f), QStringLiteral("1\u00a0234\u00a0567,89 zł"));
  EXPECT_EQ(novitus::waluta(-0.05, f), QStringLiteral("-0,05 zł"));
  EXPECT_EQ(novitus::waluta(0, f), QStringLiteral("0,00 zł"));
  EXPECT_EQ(novitus::ilosc_tekst(2, f), "2");
  EXPECT_EQ(novitus::ilosc_tekst(1.23456, f), "1,2346");
}

TEST(NovitusPrintouts, RoomConfirmation) {
  FormatyProgramu f;
  // Each row gives the name, the quantity as text, the unit, the price and the value.
  const QList<novitus::WierszPotwierdzenia> rows{{QString(40, 'K'), "2", "szt.", 8.5, 17.0},
                                                 {"Woda", "0,5", "l", 3.0, 1.5}};
  // The header line reads "Klient <name>  Pokój: <room>" with two blanks, followed by "Z <from>"
  // and the operator. Names are cut so "Nazwa " plus the name fits 40 characters (6 + 34). The
  // payment total adds the row values, 17.0 + 1.5, giving 18,50. The client's name signs the slip.
  EXPECT_EQ(novitus::wydruk_potwierdzenia("Anna", "Jan Nowak", "12", "Bar", rows, f),
            (QStringList{kOpen, kA, QStringLiteral("200;0;0;0;0;0;0$wKlient Jan Nowak  Pokój: 12\r"), L("Z Bar"),
                         L("Operator Anna"), kA, L("Nazwa " + QString(34, 'K')),
                         L(QStringLiteral("Ilość 2 szt. x 8,50 zł = 17,00 zł")), kA, L("Nazwa Woda"),
                         L(QStringLiteral("Ilość 0,5 l x 3,00 zł = 1,50 zł")), kA,
                         L(QStringLiteral("Płatność 18,50 zł")), kA, L("Podpis Jan Nowak"), kA, kA, kB, kClose}));
  // With no client, the room becomes "Opis 12", an empty "from" drops the "Z" line, and the
  // signature falls back to "Podpis ODBIORCY".
  const QStringList onlyRoom = novitus::wydruk_potwierdzenia("Anna", "", "12", "", {}, f);
  EXPECT_EQ(onlyRoom.mid(2, 4),
            (QStringList{L("Opis 12"), L("Operator Anna"), kA, L(QStringLiteral("Płatność 0,00 zł"))}));
  EXPECT_TRUE(onlyRoom.contains(L("Podpis ODBIORCY")));
  // With neither client nor room, the header line is left out and the operator follows the first
  // kA directly.
  const QStringList noOne = novitus::wydruk_potwierdzenia("Anna", "", "", "", {}, f);
  EXPECT_EQ(noOne.mid(2, 1), QStringList{L("Operator Anna")});
}

TEST(NovitusPrintouts, MealGoodsIssueAndTreatment) {
  // Each text line is cut to 40 characters: "Typ diety " (10) keeps 30 D's, and the date line
  // stops at "12:30:00 a". The barcode goes on a 252 line cut to 15 characters, "5901234123457 9".
  EXPECT_EQ(novitus::wydruk_posilku(QString(40, 'O'), QString(40, 'P'), QString(40, 'D'), "2024-02-05 extra text",
                                    "12:30:00 and more", "5901234123457 99"),
            (QStringList{kOpen, kA, L("Nazwa " + QString(34, 'P')), L("Typ diety " + QString(30, 'D')),
                         L("Data 2024-02-05 extra Godzina 12:30:00 a"), kA, L("Operator " + QString(31, 'O')), kA,
                         "200;252;0;0;0;0;0$w5901234123457 9\r", kClose}));
  // An empty barcode drops its line, so the printout ends with kA and the close.
  EXPECT_EQ(novitus::wydruk_posilku("A", "Obiad", "Lekka", "d", "g", "").last(2), (QStringList{kA, kClose}));

  FormatyProgramu f;
  // Quantities go through ilosc_tekst, so 2.5 prints as "2,5" and 1 as "1". An empty description
  // adds no line, and the signature is "Podpis ODBIORCY".
  EXPECT_EQ(novitus::wydruk_wz("Anna", "3/WZ/2/2024", "", {{"Ręcznik", 2.5, "szt."}, {QString(40, 'S'), 1, "kg"}}, f),
            (QStringList{kOpen, kA, L("Kod 3/WZ/2/2024"), L("Operator Anna"), kA, L(QStringLiteral("Nazwa Ręcznik")),
                         L(QStringLiteral("Ilość 2,5 szt.")), kA, L("Nazwa " + QString(34, 'S')),
                         L(QStringLiteral("Ilość 1 kg")), kA, L("Podpis ODBIORCY"), kA, kA, kB, kClose}));
  // A non-empty description becomes "Opis ..." right after the code.
  EXPECT_EQ(novitus::wydruk_wz("Anna", "3", "Dla pokoju 12", {}, f).mid(2, 2),
            (QStringList{L("Kod 3"), L("Opis Dla pokoju 12")}));

  // Client and name are each cut to 32 characters after their labels. Date and time are shortened
  // (here from 16 to 14 and from 10 to 8 characters) and joined by a newline inside one line.
  // Unlike the other printouts, the client's signature comes after kB.
  EXPECT_EQ(novitus::wydruk_komercji(QString(40, 'J'), QString(40, 'Z'), "2024-02-05 10:00", "10:30:00 x"),
            (QStringList{kOpen, kA, L("Opis  wykonania zabiegu"), kA, L("Typ : Zabieg komercyjny"),
                         L("Nazwa : " + QString(32, 'Z')), L("Z : 2024-02-05 10:\n: 10:30:00"), kA,
                         L("Klient : " + QString(32, 'J')), kA, kA, kB, L("Podpis klienta"), kA, kClose}));
}

// --- the conversation on an in-memory link ---

using NovitusOnFakeLink = NaLaczuThermal<TDrukarkaFiskalnaNovitus>;

// Runs the daily report against a fake link whose every reply is the case's, and checks the result
// and the single message.
class NovitusErrorReport : public NovitusOnFakeLink, public ::testing::WithParamInterface<OdpowiedzThermal> {};

TEST_P(NovitusErrorReport, DecidesTheCommandsResultAndMessage) {
  const OdpowiedzThermal& c = GetParam();
  // Answers every frame with the same reply; a nullopt reply means nothing comes back.
  link->responder = [&](const QByteArray&) { return c.reply; };
  // breakAfter(0) makes the very first send fail, so no reply is ever read.
  if (c.linkBroken) link->breakAfter(0);
  EXPECT_EQ(d.RaportDobowy(QDate(2024, 2, 5)), c.result);
  EXPECT_EQ(messages.all(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
}

// Must match the driver's text byte for byte, because the messages are compared whole.
const QString kDaily = "Błąd drukowania raporu dobowego";
// A code the table lacks most often comes from a printer of another kind than set.
const QString kNieznanyKod = QStringLiteral("Drukarka nie zna tego polecenia: w ustawieniach stanowiska (zakładka „Urządzenie fiskalizujące”) może być wybrany inny rodzaj drukarki niż podłączona.");

// Code 0 succeeds silently. A code in the table gives " (kod błędu: N)", CRLF and its text, while
// 77 gives kNieznanyKod instead. A reply without a readable code says "błędna odpowiedź". No
// reply, or a reply without its stop, says "brak odpowiedzi", and a failed send says "błąd
// wysyłania".
INSTANTIATE_TEST_SUITE_P(
    Cases, NovitusErrorReport,
    ::testing::Values(
        OdpowiedzThermal{"CodeZero", QByteArray("\x1bP0#Z\x1b\\"), false, true, ""},
        OdpowiedzThermal{"NovitusCode", QByteArray("\x1bP1116#Z\x1b\\"), false, false,
                   kDaily + QStringLiteral(" (kod błędu: 1116)\r\nWykonaj zaległy raport dobowy")},
        OdpowiedzThermal{"UnknownCode", QByteArray("\x1bP77#Z\x1b\\"), false, false, kDaily + " (kod błędu: 77)\r\n" + kNieznanyKod},
        OdpowiedzThermal{"NoCodeMarker", QByteArray("\x1bP1#R\x1b\\"), false, false, kDaily + " (błędna odpowiedź)"},
        OdpowiedzThermal{"NegativeCode", QByteArray("\x1bP-1#Z\x1b\\"), false, false, kDaily + " (błędna odpowiedź)"},
        OdpowiedzThermal{"NoReply", std::nullopt, false, false, kDaily + " (brak odpowiedzi)"},
        OdpowiedzThermal{"ReplyWithoutItsEnd", QByteArray("\x1bP0#Z"), false, false, kDaily + " (brak odpowiedzi)"},
        OdpowiedzThermal{"LinkBroken", std::nullopt, true, false, kDaily + " (błąd wysyłania)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every change of one byte of a report, and every cut of it: the command succeeds only when
// the reply still says code 0, and otherwise exactly one message says why.
TEST_F(NovitusOnFakeLink, MutatedRepliesNeverPassForSuccess) {
  const QByteArray good("\x1bP0#Z\x1b\\");
  QList<QByteArray> mutations;
  for (qsizetype i = 0; i < good.size(); ++i) {
    // Every position gets each of these bytes: the digits 0, 1 and 9 and the bytes of the markers
    // cover near misses of a valid reply.
    for (char c : {'\0', '0', '1', '9', '#', 'Z', '-', ' ', '\x1b', '\\', 'P'}) {
      QByteArray m = good;
      m[i] = c;
      mutations << m;
    }
    // Also a deletion at i, the cut to the first i bytes, and an inserted '7', which gives "70"
    // when placed before the code digit.
    mutations << QByteArray(good).remove(i, 1) << good.left(i) << QByteArray(good).insert(i, '7');
  }
  for (const QByteArray& m : mutations) {
    // A fresh capture per mutation, so the message count below belongs to this reply alone.
    sim::CapturedMessages seen;
    link->responder = [&](const QByteArray&) { return m; };
    // The drawer command sends one frame and reads one reply, so each mutation is read exactly
    // once.
    const bool ok = d.OtworzKasetke();
    // What the reply says, read by hand: up to its first stop, code digits before the first "#Z".
    const qsizetype stop = m.indexOf("\x1b\\");
    // The reply counts only up to its first stop; with no stop, nothing is read and the expected
    // result is failure.
    const QByteArray read = stop < 0 ? QByteArray() : m.left(stop + 2);
    const qsizetype z = read.indexOf("#Z");
    // The first two bytes are skipped without being checked, and z > 2 requires at least one byte
    // before "#Z". Replacing '#' by '0' gives "00Z" with no "#Z", so the result is a failure.
    const QByteArray digits = z > 2 ? read.mid(2, z - 2) : QByteArray();
    // Digits that are all zeros count as code 0, so "00" would pass; a single '9' or a leading '7'
    // fails.
    const bool sayZero = !digits.isEmpty() && digits.count('0') == digits.size();
    EXPECT_EQ(ok, sayZero) << m.toHex().toStdString();
    ASSERT_EQ(seen.all().size(), ok ? 0 : 1) << m.toHex().toStdString();
    if (!ok) {
      EXPECT_TRUE(seen.all()[0].startsWith("Błąd otwierania szuflady: (")) << m.toHex().toStdString();
    }
  }
}

struct CommandCase {
  // Case label used for the test name and in PrintTo.
  const char* name;
  // Runs one driver command; lambdas may set driver fields first, as the shift cases do.
  std::function<bool(TDrukarkaFiskalnaNovitus&)> call;
  // The exact frame the command must send.
  QByteArray frame;
  // The read time limit in milliseconds that the command must use.
  quint32 limit;
  // The driver's prefix for this command's error message.
  QString message;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class NovitusSingleCommand : public NovitusOnFakeLink, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(NovitusSingleCommand, SendsItsFrameWithItsLimit) {
  const CommandCase& c = GetParam();
  // Each case must end with exactly one message: the command's prefix followed by " (brak
  // odpowiedzi)".
  wysyla_z_limitem(c.call, c.frame, c.limit, QByteArray("\x1bP0#Z\x1b\\"));
  EXPECT_EQ(messages.all(), QStringList{c.message + " (brak odpowiedzi)"});
}

// The daily report waits 20000 ms, other reports 30000 ms, and the clock and drawer 10000 ms. 'T'
// and 'N' switch the periodic flag between 1 and 0, and the monthly flag between 7 and 6. The
// monthly report sends the given date as both its start and end.
INSTANTIATE_TEST_SUITE_P(
    Cases, NovitusSingleCommand,
    ::testing::Values(
        CommandCase{"Daily", [](auto& d) { return d.RaportDobowy(QDate(2024, 2, 5)); }, pt::ramka("1;24;2;5#r"), 20000,
                    "Błąd drukowania raporu dobowego"},
        CommandCase{"Periodic", [](auto& d) { return d.RaportOkresowy(QDate(2024, 1, 1), QDate(2024, 1, 31), 'T'); },
                    pt::ramka("24;1;1;24;1;31;1#o"), 30000, "Błąd drukowania raportu okresowego:"},
        CommandCase{"PeriodicFull",
                    [](auto& d) { return d.RaportOkresowy(QDate(2024, 1, 1), QDate(2024, 1, 31), 'N'); },
                    pt::ramka("24;1;1;24;1;31;0#o"), 30000, "Błąd drukowania raportu okresowego:"},
        CommandCase{"Monthly", [](auto& d) { return d.RaportMiesieczny(QDate(2024, 2, 1), 'T'); },
                    pt::ramka("24;2;1;24;2;1;7#o"), 30000, "Błąd drukowania raportu miesięcznego:"},
        CommandCase{"MonthlyFull", [](auto& d) { return d.RaportMiesieczny(QDate(2024, 2, 1), 'N'); },
                    pt::ramka("24;2;1;24;2;1;6#o"), 30000, "Błąd drukowania raportu miesięcznego:"},
        CommandCase{"ShiftLongCashier",
                    [](auto& d) {
                      // The leading blank is trimmed before the cut, so 32 K's remain rather than
                      // a blank and 31. The shift name is cut to "ZMIANA-P".
                      d.op = " " + QString(40, 'K');
                      return d.RaportZmianowy('T', "ZMIANA-PIERWSZA");
                    },
                    pt::ramka("0#kZMIANA-P\r" + QString(32, 'K') + "\r"), 30000, "Błąd drukowania raportu zmianowego:"},
        CommandCase{"ShiftNoCashier",
                    [](auto& d) {
                      // An empty cashier is sent as "KASJER"; 'N' leads the command with "23"
                      // where 'T' leads with "0".
                      d.op = "";
                      return d.RaportZmianowy('N', "2");
                    },
                    pt::ramka("23#k2\rKASJER\r"), 30000, "Błąd drukowania raportu zmianowego:"},
        CommandCase{"Clock", [](auto& d) { return d.SynchronizujCzas(QDateTime(QDate(2024, 2, 5), QTime(9, 7, 3))); },
                    pt::ramka("24;2;5;9;7;3$c"), 10000, "Błąd ustawiania czasu drukarki:"},
        CommandCase{"DrawerWithoutChecksum", [](auto& d) { return d.OtworzKasetke(); },
                    QByteArray("\x1b\x50\x31\x24\x64\x1b\x5c"), 10000, "Błąd otwierania szuflady:"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NovitusOnFakeLink, AnErrorRaisedHalfWayCancelsTheReceipt) {
  int sends = 0;
  // The identification frame gets a newer-model answer. The second other frame, the first receipt
  // line, throws as if the link failed.
  link->responder = [&](const QByteArray& sent) -> std::optional<QByteArray> {
    if (sent.contains("#v")) return QByteArray("\x1bP1#RNOVITUS POINT/1\x1b\\");
    if (++sends == 2) throw std::runtime_error("link fault");
    return QByteArray("\x1bP0#Z\x1b\\");
  };
  // DrukujParagon asks the identification itself, then opens the receipt.
  EXPECT_FALSE(d.DrukujParagon({linia(1, "Kawa", 850, 1, 850)}, naglowek("DT-1/KP/2024", 850, 850)));
  // Four frames: "#v", the opening, the line that threw, and a cancel. The exception is caught,
  // and the open receipt is cancelled with a checksummed "0$e" before one generic message is
  // given.
  ASSERT_EQ(link->sent.size(), 4);
  EXPECT_EQ(link->sent.last(), pt::ramka("0$e"));
  EXPECT_EQ(messages.all(), QStringList{"Nieoczekiwany błąd drukowania paragonu fiskalnego."});
}

// --- the simulated printer over TCP and a pseudo-terminal ---

// What the driver sends at connect: the error mode first, so a printer fresh from power-on
// answers what follows.
const QStringList kConnect{"3#e", "#n", "0$e", "3#e"};

// Runs the driver against the simulated printer over either link kind; the first constructor
// argument is the same printer kind "6" the goods-issue fixture stores under RodzajDrukarki_.
class NovitusOnPrinter : public NaDrukarce<sim::NovitusPrinter> {
 protected:
  NovitusOnPrinter() : NaDrukarce("6", "19200", "Jan Kowal") {}

  // The commands after connecting and asking the identification.
  QStringList receiptCommands() const { return printer->payloads().mid(kConnect.size() + 1); }
};

class NovitusWholeReceipt : public NovitusOnPrinter, public ::testing::WithParamInterface<Link> {};

TEST_P(NovitusWholeReceipt, IsPrintedFrameByFrame) {
  // Param selects TCP or the pseudo-terminal; the same receipt must come out byte for byte on
  // both.
  attach(GetParam());
  QTemporaryDir dir;
  printer->setPaperFile(dir.filePath("paper.txt"));
  auto d = connect();
  ASSERT_NE(d, nullptr);
  const std::vector<TPozycjaParagonu> lines{linia(1, "Kawa", 850, 1, 850),
                                            linia(2, QStringLiteral("Woda źródlana"), 300, 2, 600, "B", "8"),
                                            linia(3, "Ciastko", 250, 3, 750)};
  // The naglowek arguments are the total, 10.00 cash, 12.00 card and the buyer's tax id; the lines
  // add up to 8.50 + 6.00 + 7.50 = 22.00.
  EXPECT_TRUE(d->DrukujParagon(lines, naglowek("DT-12/KP/2024", 2200, 1000, 1200, 0, 0, 0, "5260250995")))
      << messages.all().join("|").toStdString();
  // Destroys the driver before the checks, so nothing further goes to the printer while its record
  // is read.
  d.reset();
  EXPECT_TRUE(messages.all().isEmpty());

  EXPECT_EQ(
      printer->payloads(),
      kConnect + (QStringList{"#v", "0$h", "100;1$z5260250995\r", "1$lKawa[23]\r1\rA/8.50/8.50/",
                              QStringLiteral("2$lWoda źródlana[8]\r2\rB/3.00/6.00/"), "3$lCiastko[23]\r3\rA/2.50/7.50/",
                              "1;0$b10.00/\r", "1;1$b12.00/\r", "1;0;1;0$eJK\r#brimal:DT12/KP/2024\r0/22.00/"}));
  // commands[0] is the raw status byte sent before any frame, and every frame after it carries a
  // checksum.
  const auto commands = printer->commands();
  EXPECT_TRUE(commands[0].status);
  EXPECT_EQ(commands[0].raw, QByteArray(1, '\x10'));
  for (int i = 1; i < commands.size(); ++i) EXPECT_TRUE(commands[i].checksum) << i;
  // Index 1 + 4 + 4 is the Woda line: the status byte, four connect frames, "#v", the opening, the
  // tax id and Kawa. The literal is split because a hex escape swallows every following hex digit,
  // and 'd' is one.
  EXPECT_TRUE(
      commands[1 + kConnect.size() + 4].raw.contains(QByteArray("Woda \x9fr\xf3"
                                          "dlana")));

  ASSERT_EQ(printer->receipts().size(), 1);
  const sim::NovitusReceipt r = printer->receipts()[0];
  EXPECT_EQ(r.nip, "5260250995");
  EXPECT_EQ(r.lines.size(), 3);
  EXPECT_EQ(r.total, 2200);
  EXPECT_EQ(r.cashier, "JK");
  EXPECT_EQ(r.number, "DT12/KP/2024");
  EXPECT_FALSE(printer->receiptOpen());
  // The simulated paper, ending with an empty line, which the file written next must match line by
  // line.
  const QStringList paper{"PARAGON FISKALNY",
                          "NIP nabywcy: 5260250995",
                          "Kawa [23] 1 x 8.50 = 8.50 A",
                          QStringLiteral("Woda źródlana [8] 2 x 3.00 = 6.00 B"),
                          "Ciastko [23] 3 x 2.50 = 7.50 A",
                          "SUMA PLN 22.00",
                          QStringLiteral("Gotówka 10.00"),
                          "Karta 12.00",
                          "Kasjer JK Nr DT12/KP/2024",
                          ""};
  EXPECT_EQ(printer->paper(), paper);
  QFile f(dir.filePath("paper.txt"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(f.readAll()), paper.join('\n') + "\n");
}

INSTANTIATE_TEST_SUITE_P(Links, NovitusWholeReceipt, ::testing::Values(Link::Tcp, Link::Pty),
                         [](const auto& info) { return info.param == Link::Tcp ? "Tcp" : "Pty"; });

TEST_F(NovitusOnPrinter, ConnectChecksTheStatusCancelsAnOpenReceiptAndSetsTheErrorMode) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // The character and whole-reply timeouts, 2000 and 10000 ms, and the serial settings the driver
  // chose for the pseudo-terminal.
  EXPECT_EQ(d->tran->TimeOutZnak(), 2000u);
  EXPECT_EQ(d->tran->TimeOut(), 10000u);
  EXPECT_EQ(d->flowCtrl, 256);
  EXPECT_EQ(d->parity, 0);
  EXPECT_EQ(printer->payloads(), kConnect);
  EXPECT_EQ(d->Wersja(), "NOVITUS POINT/2.00");
  EXPECT_EQ(d->Wersja(), "NOVITUS POINT/2.00");
  // Wersja asks once and keeps the answer, so the second call sends nothing.
  EXPECT_EQ(printer->payloads(), kConnect + QStringList{"#v"});  // asked once
}

// A printer just switched on reports nothing until its error mode is set: the mode comes
// first, so no reply the connect or the sale waits for stays away.
TEST_F(NovitusOnPrinter, PrinterFreshFromPowerOnAnswersEveryCommandTheDriverWaitsFor) {
  // Scales the simulator's timings down for this test.
  sim::TimeScale fast(0.05);
  attach(Link::Pty);
  printer->setPoweredOn();
  // A freshly powered printer starts in error mode 0.
  ASSERT_EQ(printer->errorMode(), 0);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(printer->errorMode(), 3);
  // unreported 0 means no command went unanswered, before the sale and after it.
  EXPECT_EQ(printer->unreported(), 0);
  EXPECT_TRUE(d->OtworzKasetke());
  EXPECT_EQ(printer->drawerOpenings(), 1);
  EXPECT_TRUE(d->DrukujParagon({linia(1, "Kawa", 850, 1, 850)}, naglowek("DT-9/KP/2024", 850, 850)));
  d.reset();
  EXPECT_EQ(printer->unreported(), 0);
  EXPECT_EQ(printer->receipts().size(), 1);
  EXPECT_TRUE(messages.all().isEmpty()) << messages.all().join('|').toStdString();
}

struct StatusCase {
  quint8 status;
  QString message;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << "status_" << int(c.status); }

class NovitusBadStatus : public NovitusOnPrinter, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(NovitusBadStatus, RefusesThePrinterAfterTheStatusAlone) {
  attach(Link::Pty);
  printer->setStatus(GetParam().status);
  // Only the status byte is sent; the printer is refused before any frame, with exactly one
  // message for the fault.
  EXPECT_EQ(UtworzDrukarkeFiskalna(kFirma, "Anna"), nullptr);
  EXPECT_EQ(messages.all(), QStringList{GetParam().message});
  ASSERT_EQ(printer->commands().size(), 1);
  EXPECT_TRUE(printer->commands()[0].status);
}

// 0x06 keeps the online bit and sets the paper bit, so only the paper text appears.
INSTANTIATE_TEST_SUITE_P(Cases, NovitusBadStatus,
                         ::testing::Values(StatusCase{0x00, "Drukarka fiskalna w trybie offline!"},
                                           StatusCase{0x06,
                                                      "Brak papieru lub rozładowany akumulator drukarki fiskalnej!"}));

TEST_F(NovitusOnPrinter, RefusedErrorModeFailsTheConnectWithTheNovitusText) {
  attach(Link::Pty);
  // The second "#e" is the last of the four connect frames; its code comes back with the table
  // text under the settings prefix.
  printer->failNth("#e", 2, 1034);  // the mode set last, whose report is read in full
  EXPECT_EQ(UtworzDrukarkeFiskalna(kFirma, "Anna"), nullptr);
  EXPECT_EQ(messages.all(), QStringList{"Błąd ustawień drukarki (kod błędu: 1034)\r\nDrukarka fiskalna jest zajęta"});
}

// --- receipts by model ---

struct ModelReceiptCase {
  const char* name;
  QString identification;
  std::vector<TPozycjaParagonu> lines;
  TNaglowekParagonu header;
  // Expected frames after the opening, which receiptCommands always checks first.
  QStringList commands;  // after "0$h"
};

void PrintTo(const ModelReceiptCase& c, std::ostream* os) { *os << c.name; }

class NovitusReceiptByModel : public NovitusOnPrinter, public ::testing::WithParamInterface<ModelReceiptCase> {};

TEST_P(NovitusReceiptByModel, IsWhatThatPrinterAccepts) {
  const ModelReceiptCase& c = GetParam();
  attach(Link::Pty);
  // The reported identification decides the model, and with it name length and advance handling.
  printer->setIdentification(c.identification);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->DrukujParagon(c.lines, c.header)) << messages.all().join("|").toStdString();
  d.reset();
  EXPECT_EQ(receiptCommands(), QStringList{"0$h"} + c.commands);
  EXPECT_TRUE(messages.all().isEmpty());
  ASSERT_EQ(printer->receipts().size(), 1);
  // The printer's total must equal the header's, whatever way the advance went out.
  EXPECT_EQ(printer->receipts()[0].total, c.header.total);
}

// Longer than either name limit, so both 34- and 54-character cuts are visible.
const QString k40 = "Pobyt w pokoju dwuosobowym z widokiem1234";  // 41 characters

// Older: 123.00 less the 50.00 advance leaves one line of 73.00, paid as kind 8. Newer: the
// regular lines go first, then "@z" under the name and description of a line with the advance's
// rate letter; the remainder is 123 + 17 - 50 = 90, and with two advances 250 - 30 = 220, then 220
// - 10 = 210. Payments follow the argument order shown with the payment cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, NovitusReceiptByModel,
    ::testing::Values(
        // Older models fold the advance into its item and take names of 34 characters.
        ModelReceiptCase{"OlderModelFoldsTheAdvance",
                         "NOVITUS DEON E/1.02",
                         {linia(1, k40, 12300, 1, 12300), zaliczka(2, "Zaliczka", 5000)},
                         naglowek("FV-9/2024", 7300, 0, 0, 0, 7300),
                         {"1$l" + k40.left(34) + "[23]\r1\rA/73.00/73.00/", "1;8$b73.00/\r",
                          "1;0;1;0$eJK\r#brimal:FV9/2024\r0/73.00/"}},
        ModelReceiptCase{"OlderModelInLowerCase",
                         "novitus vivo 1.1",
                         {linia(1, k40, 100, 1, 100)},
                         naglowek("DT-1/KP/2024", 100, 100),
                         {"1$l" + k40.left(34) + "[23]\r1\rA/1.00/1.00/", "1;0$b1.00/\r",
                          "1;0;1;0$eJK\r#brimal:DT1/KP/2024\r0/1.00/"}},
        // Newer models deduct the advance after all regular lines; positions keep their gaps.
        ModelReceiptCase{
            "NewerModelDeductsTheAdvance",
            "NOVITUS POINT/2.00",
            {linia(1, "Pobyt", 12300, 1, 12300), zaliczka(2, "Zaliczka", 5000),
             linia(3, "Kawa", 850, 2, 1700, "B", "8")},
            naglowek("FV-9/2024", 9000, 1000, 0, 0, 8000),
            {"1$lPobyt[23]\r1\rA/123.00/123.00/", "3$lKawa[8]\r2\rB/8.50/17.00/", "1;@zPobyt[23]\rA\r50.00/90.00/",
             "1;0$b10.00/\r", "1;8$b80.00/\r", "1;0;1;0$eJK\r#brimal:FV9/2024\r0/90.00/"}},
        ModelReceiptCase{
            "NewerModelTwoAdvancesOfTwoRates",
            "NOVITUS POINT/2.00",
            {linia(1, "Pobyt", 20000, 1, 20000), linia(2, "Obiad", 5000, 1, 5000, "B", "8"),
             zaliczka(3, "Zaliczka A", 3000), zaliczka(4, "Zaliczka B", 1000, "B", "8")},
            naglowek("FV-10/2024", 21000, 0, 0, 0, 21000),
            {"1$lPobyt[23]\r1\rA/200.00/200.00/", "2$lObiad[8]\r1\rB/50.00/50.00/", "1;@zPobyt[23]\rA\r30.00/220.00/",
             "1;@zObiad[8]\rB\r10.00/210.00/", "1;8$b210.00/\r", "1;0;1;0$eJK\r#brimal:FV10/2024\r0/210.00/"}},
        ModelReceiptCase{"NewerModelLongNames",
                         "NOVITUS POINT/2.00",
                         {linia(1, QString(60, 'N'), 100, 1, 100)},
                         naglowek("DT-1/KP/2024", 100, 0, 0, 100),
                         {"1$l" + QString(54, 'N') + "[23]\r1\rA/1.00/1.00/",
                          QStringLiteral("1;4$b1.00/KARTA PRZEDPŁ.\r"), "1;0;1;0$eJK\r#brimal:DT1/KP/2024\r0/1.00/"}},
        ModelReceiptCase{"HdOnlineTakesShortNames",
                         "Novitus HD Online/1.05",
                         {linia(1, QString(60, 'N'), 100, 1, 100)},
                         naglowek("DT-1/KP/2024", 100, 0, 0, 0, 0, 100),
                         {"1$l" + QString(34, 'N') + "[23]\r1\rA/1.00/1.00/", "1;4$b1.00/INNA\r",
                          "1;0;1;0$eJK\r#brimal:DT1/KP/2024\r0/1.00/"}},
        ModelReceiptCase{"UnknownIdentificationIsANewerModel",
                         "",
                         {linia(1, QString(60, 'N'), 100, 1, 100)},
                         naglowek("DT-1/KP/2024", 100, 40, 60),
                         {"1$l" + QString(54, 'N') + "[23]\r1\rA/1.00/1.00/", "1;0$b0.40/\r", "1;1$b0.60/\r",
                          "1;0;1;0$eJK\r#brimal:DT1/KP/2024\r0/1.00/"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- failures within a receipt ---

struct FailureCase {
  // Case label used for the test name and in PrintTo.
  const char* name;
  // The command marker whose nth occurrence the printer answers with the fault.
  QString code;
  // Counted from the connect, so the second "$e" is the receipt's closing, because the connect
  // already sent "0$e".
  int nth;
  // A printer error code, or one of the simulator's fault kinds: no reply, garbage or a dropped
  // link.
  int fault;
  QStringList sent;  // after connecting and the identification
  QString message;
  bool printed;  // the printer closed the receipt all the same
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class NovitusReceiptFailure : public NovitusOnPrinter, public ::testing::WithParamInterface<FailureCase> {};

const QString kL1 = "1$lPozycja 1[23]\r1\rA/1.00/1.00/";
const QString kL2 = "2$lPozycja 2[23]\r1\rA/1.00/1.00/";
const QString kL3 = "3$lPozycja 3[23]\r1\rA/1.00/1.00/";
const QString kClosing = "1;0;1;0$eJK\r#brimal:DT1/KP/2024\r0/5.00/";
// A lost closing reply adds the warning that the receipt may have been printed.
const QString kLostClosing =
    QStringLiteral("Błąd zamknięcia paragonu: (brak odpowiedzi)\r\n") + devices::paragon_mogl_zostac_wydrukowany();

TEST_P(NovitusReceiptFailure, CancelsTheReceiptAndSaysWhy) {
  const FailureCase& c = GetParam();
  sim::TimeScale fast(0.05);
  attach(Link::Tcp);
  // Every case prints five one-złoty lines with the tax id, paying 3.00 cash and 2.00 card.
  printer->failNth(c.code, c.nth, c.fault);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  std::vector<TPozycjaParagonu> lines;
  for (int i = 1; i <= 5; ++i) lines.push_back(linia(i, QStringLiteral("Pozycja %1").arg(i), 100, 1, 100));
  EXPECT_FALSE(d->DrukujParagon(lines, naglowek("DT-1/KP/2024", 500, 300, 200, 0, 0, 0, "5260250995")));
  d.reset();
  // With the link dropped no more requests arrive, so the wait would only time out.
  if (c.fault != sim::NovitusPrinter::kDropLink) {
    // The status byte, the connect frames, "#v" and the expected receipt frames.
    ASSERT_TRUE(printer->waitForRequests(1 + kConnect.size() + 1 + c.sent.size()));
  }
  EXPECT_EQ(receiptCommands(), c.sent);
  EXPECT_EQ(messages.all(), QStringList{c.message});
  EXPECT_EQ(printer->receipts().size(), c.printed ? 1 : 0);
  // Without a link the cancel cannot go: the next connect cancels the receipt left open.
  EXPECT_EQ(printer->receiptOpen(), c.fault == sim::NovitusPrinter::kDropLink);
}

// The closing's reply is lost or unreadable: the printer is asked (ENQ) whether the receipt ended. Ended,
// it printed once and nothing more is sent; still open, it did not print and is cancelled.
TEST_F(NovitusOnPrinter, LostClosingReplyIsSettledByAskingThePrinter) {
  struct Przypadek {
    int fault;
    bool printed;
    QString message;
  };
  // A closing reply lost or garbled after the printer ended the receipt counts as printed with no
  // message. No reply at all leaves the receipt open, so it is cancelled and reported.
  for (const Przypadek& c : {Przypadek{sim::NovitusPrinter::kDoneReplyLost, true, {}},
                             Przypadek{sim::NovitusPrinter::kDoneGarbage, true, {}},
                             Przypadek{sim::NovitusPrinter::kNoReply, false, "Błąd zamknięcia paragonu: (brak odpowiedzi)"}}) {
    sim::TimeScale fast(0.05);
    // Messages from earlier iterations stay in the capture, so only those after this index are
    // checked.
    const qsizetype od = messages.all().size();
    attach(Link::Tcp);
    // The second "$e" is the closing, because the connect sent the first.
    printer->failNth("$e", 2, c.fault);
    auto d = connect();
    ASSERT_NE(d, nullptr);
    const std::vector<TPozycjaParagonu> lines{linia(1, "Kawa", 850, 2, 1700)};
    EXPECT_EQ(d->DrukujParagon(lines, naglowek("DT-1/KP/2024", 1700, 1700, 0, 0, 0, 0, "")), c.printed);
    // The ENQ answer settles every case, so the receipt is never left marked uncertain.
    EXPECT_FALSE(d->ParagonNiepewny);
    d.reset();
    // The cancel goes without a reply to wait for: give the printer time to take it.
    QDeadlineTimer doczekaj(2000);
    while (!c.printed && printer->cancelledReceipts() == 0 && !doczekaj.hasExpired()) QThread::msleep(5);
    EXPECT_EQ(printer->receipts().size(), c.printed ? 1 : 0);
    EXPECT_EQ(printer->cancelledReceipts(), c.printed ? 0 : 1);
    EXPECT_FALSE(printer->receiptOpen());
    EXPECT_EQ(messages.all().mid(od), c.message.isEmpty() ? QStringList{} : QStringList{c.message});
    bool zapytano = false;
    // Byte 0x05 is the ENQ question; each case must have asked it.
    for (const auto& k : printer->commands()) zapytano = zapytano || k.raw == QByteArray(1, '\x05');
    EXPECT_TRUE(zapytano);
  }
}

TEST_F(NovitusOnPrinter, NextConnectCancelsAReceiptLeftOpen) {
  sim::TimeScale fast(0.05);
  attach(Link::Tcp);
  // The link drops at the first line, leaving a receipt open that the driver cannot cancel.
  printer->failNth("$l", 1, sim::NovitusPrinter::kDropLink);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 100, 1, 100)}, naglowek("DT-1/KP/2024", 100, 100)));
  d.reset();
  EXPECT_TRUE(printer->receiptOpen());
  // The "0$e" among the connect frames cancels it.
  auto again = connect();
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(printer->receiptOpen());
  EXPECT_EQ(printer->cancelledReceipts(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NovitusReceiptFailure,
    ::testing::Values(
        FailureCase{"OpeningRefusedSendsNoCancel",
                    "$h",
                    1,
                    1002,
                    {"0$h"},
                    "Błąd otwarcia paragonu: (kod błędu: 1002)\r\nParagon jest już rozpoczęty",
                    false},
        FailureCase{"TaxIdRefused",
                    "$z",
                    1,
                    1098,
                    {"0$h", "100;1$z5260250995\r", "0$e"},
                    "Błąd ustawiania NIP nabywcy: (kod błędu: 1098)\r\nBrak/błędny numer NIP nabywcy",
                    false},
        FailureCase{"ThirdLineRefused",
                    "$l",
                    3,
                    18,
                    {"0$h", "100;1$z5260250995\r", kL1, kL2, kL3, "0$e"},
                    QStringLiteral("Błąd 3 linii paragonu: (kod błędu: 18)\r\nNieprawidłowa stawka PTU towaru"),
                    false},
        FailureCase{"SecondPaymentUnanswered",
                    "$b",
                    2,
                    sim::NovitusPrinter::kNoReply,
                    {"0$h", "100;1$z5260250995\r", kL1, kL2, kL3, "4$lPozycja 4[23]\r1\rA/1.00/1.00/",
                     "5$lPozycja 5[23]\r1\rA/1.00/1.00/", "1;0$b3.00/\r", "1;1$b2.00/\r", "0$e"},
                    QStringLiteral("Błąd dodawania formy płatności: (brak odpowiedzi)"),
                    false},
        FailureCase{"GarbageForALine",
                    "$l",
                    1,
                    sim::NovitusPrinter::kGarbage,
                    {"0$h", "100;1$z5260250995\r", kL1, "0$e"},
                    QStringLiteral("Błąd 1 linii paragonu: (błędna odpowiedź)"),
                    false},
        FailureCase{"LinkDroppedAtTheClosing",
                    "$e",
                    2,
                    sim::NovitusPrinter::kDropLink,
                    {"0$h", "100;1$z5260250995\r", kL1, kL2, kL3, "4$lPozycja 4[23]\r1\rA/1.00/1.00/",
                     "5$lPozycja 5[23]\r1\rA/1.00/1.00/", "1;0$b3.00/\r", "1;1$b2.00/\r", kClosing},
                    kLostClosing,
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NovitusOnPrinter, PaymentsShortOfTheTotalAreRefusedByThePrinter) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // 10.00 paid against 17.00: the driver sends the payment, and the printer refuses the closing
  // with code 26.
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 850, 2, 1700)}, naglowek("DT-1/KP/2024", 1700, 1000)));
  EXPECT_EQ(messages.all(),
            QStringList{"Błąd zamknięcia paragonu: (kod błędu: 26)\r\nNieprawidłowa wartość płatności"});
  d.reset();
  // Besides "#v": the opening, the line, the payment, the closing and the cancel that follows the
  // refusal.
  ASSERT_TRUE(printer->waitForRequests(1 + kConnect.size() + 1 + 5));
  EXPECT_EQ(printer->cancelledReceipts(), 1);
  EXPECT_TRUE(printer->receipts().isEmpty());
}

TEST_F(NovitusOnPrinter, DrawerFrameGoesWithoutChecksum) {
  attach(Link::Tcp);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->OtworzKasetke());
  d.reset();
  EXPECT_EQ(printer->commands().last().raw, QByteArray("\x1b\x50\x31\x24\x64\x1b\x5c"));
  EXPECT_FALSE(printer->commands().last().checksum);
  EXPECT_EQ(printer->drawerOpenings(), 1);
}

TEST_F(NovitusOnPrinter, WrongChecksumIsAnsweredWithErrorTwo) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // Replaces the checksum with one that appends "00", so every following frame reaches the printer
  // with a wrong checksum.
  d->tran->FuncCRC([](const QByteArray& b) { return b + QByteArray("00"); });
  EXPECT_FALSE(d->RaportDobowy(QDate(2024, 2, 5)));
  EXPECT_EQ(messages.all(),
            QStringList{"Błąd drukowania raporu dobowego (kod błędu: 2)\r\nNieprawidłowy bajt kontrolny"});
}

TEST_F(NovitusOnPrinter, ReportsAndClockInTheNovitusForms) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // Each command goes in the form the printer checks, so all succeed without a message.
  EXPECT_TRUE(d->SynchronizujCzas(QDateTime(QDate(2024, 2, 5), QTime(9, 7, 3))));
  EXPECT_TRUE(d->RaportMiesieczny(QDate(2024, 2, 1), 'T'));
  EXPECT_TRUE(d->RaportOkresowy(QDate(2024, 1, 1), QDate(2024, 1, 31), 'N'));
  EXPECT_TRUE(d->RaportZmianowy('N', "1"));
  EXPECT_TRUE(d->RaportDobowy(QDate(2024, 2, 5)));
  EXPECT_TRUE(messages.all().isEmpty()) << messages.all().join("|").toStdString();
}

TEST_F(NovitusOnPrinter, VatRatesAreReadWithoutChecksum) {
  attach(Link::Tcp);
  // The two rates of 101.00 yield no letter; 100.00 lands in the same slot as in the parse test.
  printer->setRates({"23.00", "8.00", "5.00", "0.00", "100.00", "101.00", "101.00"});
  auto d = connect();
  ASSERT_NE(d, nullptr);
  TdrukarkaStawkiVAT stawki;
  EXPECT_TRUE(d->OdczytStawekVat(stawki));
  EXPECT_EQ(stawki, (TdrukarkaStawkiVAT{"", "", "E", "D", "", "C", "", "B", "", "A"}));
  // The rate query goes as "23#s" with no checksum between the payload and the stop.
  EXPECT_EQ(printer->commands().last().raw, QByteArray("\x1bP23#s\x1b\\"));
}

// --- the simulated printer's own checks, which the driver's commands must pass ---

struct PrinterCheckCase {
  const char* name;
  // Identification the printer reports, which sets its name limit and advance support.
  QString identification;
  QStringList commands;  // after connecting
  int lastCode;          // the error code answering the last one
};

void PrintTo(const PrinterCheckCase& c, std::ostream* os) { *os << c.name; }

class NovitusPrinterCheck : public NovitusOnPrinter, public ::testing::WithParamInterface<PrinterCheckCase> {};

// Sends raw commands through the link, bypassing the driver's own formatting, and checks only the
// code answering the last one.
TEST_P(NovitusPrinterCheck, AnswersTheLastCommandWithItsCode) {
  attach(Link::Pty);
  printer->setIdentification(GetParam().identification);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  QString odp;
  for (const QString& c : GetParam().commands) {
    ASSERT_TRUE(d->tran->wyslij(c));
    ASSERT_TRUE(d->tran->odczytaj(odp)) << c.toStdString();
  }
  EXPECT_EQ(pt::kod_bledu(odp), GetParam().lastCode) << odp.toStdString();
}

const QString kPoint = "NOVITUS POINT/2.00";
const QString kKawa = "1$lKawa[23]\r2\rA/8.50/17.00/";
const QString kPaid = "1;0$b17.00/\r";
const QString kClose17 = "1;0;1;0$eJK\r#brimal:DT1\r0/17.00/";

// Pins the checks the driver's commands rely on: a line outside a receipt, a second opening, and a
// tax id after a line. Also a 35-character name on HD Online (limit 34), a value that is not
// quantity times price, an unused rate letter, and a zero price. Then an advance on an older model
// or with a wrong remainder, and payments short of the total. A total unlike the lines, a cashier
// of 32 (the driver cuts to 31), trailing fields after the clock or monthly form, a barcode of 16,
// and commands in the wrong mode.
INSTANTIATE_TEST_SUITE_P(
    Cases, NovitusPrinterCheck,
    ::testing::Values(
        PrinterCheckCase{"WholeReceipt", kPoint, {"0$h", "100;1$z5260250995\r", kKawa, kPaid, kClose17}, 0},
        PrinterCheckCase{"LineOutsideAReceipt", kPoint, {kKawa}, 21},
        PrinterCheckCase{"SecondOpening", kPoint, {"0$h", "0$h"}, 1002},
        PrinterCheckCase{"TaxIdAfterALine", kPoint, {"0$h", kKawa, "100;1$z5260250995\r"}, 1031},
        PrinterCheckCase{"NameLongerThanTheModelTakes",
                         "NOVITUS HD ONLINE/1",
                         {"0$h", "1$l" + QString(35, 'N') + "[23]\r1\rA/1.00/1.00/"},
                         16},
        PrinterCheckCase{"QuantityTimesPriceIsNotTheValue", kPoint, {"0$h", "1$lKawa[23]\r2\rA/8.50/17.01/"}, 20},
        PrinterCheckCase{"UnusedLetter", kPoint, {"0$h", "1$lKawa[23]\r2\rF/8.50/17.00/"}, 18},
        PrinterCheckCase{"ZeroPrice", kPoint, {"0$h", "1$lKawa[23]\r2\rA/0.00/0.00/"}, 19},
        PrinterCheckCase{
            "AdvanceOnAnOlderModel", "NOVITUS DEON E/1.02", {"0$h", kKawa, "1;@zKawa[23]\rA\r5.00/12.00/"}, 1022},
        PrinterCheckCase{"AdvanceWithAWrongRemainder", kPoint, {"0$h", kKawa, "1;@zKawa[23]\rA\r5.00/13.00/"}, 51},
        PrinterCheckCase{"Advance", kPoint, {"0$h", kKawa, "1;@zKawa[23]\rA\r5.00/12.00/"}, 0},
        PrinterCheckCase{"PaymentBeforeAnyLine", kPoint, {"0$h", kPaid}, 1031},
        PrinterCheckCase{"PaymentsShortOfTheTotal", kPoint, {"0$h", kKawa, "1;1$b7.00/\r", kClose17}, 26},
        PrinterCheckCase{
            "TotalThatIsNotTheLines", kPoint, {"0$h", kKawa, kPaid, "1;0;1;0$eJK\r#brimal:DT1\r0/18.00/"}, 27},
        PrinterCheckCase{"ClosingWithoutLines", kPoint, {"0$h", "1;0;1;0$eJK\r#brimal:DT1\r0/0.00/"}, 1092},
        PrinterCheckCase{"CashierTooLong",
                         kPoint,
                         {"0$h", kKawa, kPaid, "1;0;1;0$e" + QString(32, 'K') + "\r#brimal:DT1\r0/17.00/"},
                         25},
        PrinterCheckCase{"ClockInTheOtherForm", kPoint, {"24;2;5;9;7;3$c001\r"}, 4},
        PrinterCheckCase{"MonthlyReportInTheOtherForm", kPoint, {"24;2;1;24;2;1;7#o001\r"}, 4},
        PrinterCheckCase{"ReportDuringAReceipt", kPoint, {"0$h", "1;24;2;5#r"}, 1031},
        PrinterCheckCase{"PrintoutLineWithoutItsOpening", kPoint, {"200;0;0;0;0;0;0$wx\r"}, 1031},
        PrinterCheckCase{"ReceiptDuringAPrintout", kPoint, {"0;200;0;8$w", "0$h"}, 1031},
        PrinterCheckCase{"BarcodeTooLong", kPoint, {"0;200;0;8$w", "200;252;0;0;0;0;0$w" + QString(16, '1') + "\r"}, 4},
        PrinterCheckCase{"UnknownCommand", kPoint, {"#q"}, 1022}),
    [](const auto& info) { return std::string(info.param.name); });

// --- confirmations ---

class Rows : public RowCursor {
 public:
  explicit Rows(QList<QVariantMap> rows, int throwAt = -1) : rows_(std::move(rows)), throwAt_(throwAt) {}
  void first() override { i_ = 0; }
  bool eof() const override { return i_ >= rows_.size(); }
  void next() override { ++i_; }
  QVariant field(const QString& name) const override {
    if (i_ == throwAt_) throw std::runtime_error("dataset fault");
    return rows_[i_].value(name);
  }

 private:
  QList<QVariantMap> rows_;
  int throwAt_;
  qsizetype i_ = 0;
};

// One row keyed by column name; zazn "T" marks the row for printing, and ILOSC may be a number or
// text.
QVariantMap row(const QString& nazwa, double cena, const QVariant& ilosc, const QString& jm,
                const QString& zazn = "T") {
  return {{"NAZWA", nazwa}, {"CENA", cena}, {"ILOSC", ilosc}, {"J_M", jm}, {"Z", zazn}};
}

TEST_F(NovitusOnPrinter, RoomConfirmationPrintsOnlyTheMarkedRowsAndTheirTotal) {
  attach(Link::Tcp);
  Rows w(
      {row("Kawa", 8.5, 2.0, "szt."), row("Woda", 3.0, 1.0, "szt.", "N"), row("Ciastko", 4.25, QString("2"), "szt.")});
  EXPECT_TRUE(DrukujPotwierdzenie(kFirma, w, "Anna", "Jan Nowak", "12", "", "NAZWA", "CENA", "ILOSC", "J_M", "Z"))
      << messages.all().join("|").toStdString();
  ASSERT_EQ(printer->printouts().size(), 1);
  // Totals only the marked rows, 17,00 + 8,50 = 25,50. The empty "from" leaves no "Z" line.
  EXPECT_EQ(printer->printouts()[0].lines,
            (QStringList{"[A]", QStringLiteral("Klient Jan Nowak  Pokój: 12"), "Operator Anna", "[A]", "Nazwa Kawa",
                         QStringLiteral("Ilość 2 szt. x 8,50 zł = 17,00 zł"), "[A]", "Nazwa Ciastko",
                         QStringLiteral("Ilość 2 szt. x 4,25 zł = 8,50 zł"), "[A]", QStringLiteral("Płatność 25,50 zł"),
                         "[A]", "Podpis Jan Nowak", "[A]", "[A]", "[B]"}));
  EXPECT_TRUE(printer->printouts()[0].closed);
  EXPECT_FALSE(printer->printoutOpen());
}

TEST_F(NovitusOnPrinter, ConfirmationWhoseOpeningFailsStillSendsTheClose) {
  attach(Link::Pty);
  // The first "$w" is the printout's opening; refusing it with 1031 must not stop the close.
  printer->failNth("$w", 1, 1031);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->PotwierdzeniePosilki("Anna", "Obiad", "Lekka", "2024-02-05", "13:00", ""));
  d.reset();
  ASSERT_TRUE(printer->waitForRequests(1 + kConnect.size() + 2));
  // Exactly the opening and the close follow the connect, with no "#v" before them.
  EXPECT_EQ(printer->payloads().mid(kConnect.size()), (QStringList{"0;200;0;8$w", "1;200;0;0$w"}));
  EXPECT_EQ(messages.all(), QStringList{"Błąd wydruku: (kod błędu: 1031)\r\nRozkaz wysłany w niewłaściwym trybie"});
}

TEST_F(NovitusOnPrinter, ConfirmationLineUnansweredClosesThePrintout) {
  sim::TimeScale fast(0.05);
  attach(Link::Pty);
  // The fourth "$w" is the second kA line of the treatment printout.
  printer->failNth("$w", 4, sim::NovitusPrinter::kNoReply);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->PotwierdzenieKomercja("Anna", "Jan Nowak", "Masaż", "2024-02-05", "10:00"));
  d.reset();
  // The status byte, the connect frames, and five printout frames ending with the close.
  ASSERT_TRUE(printer->waitForRequests(1 + kConnect.size() + 5));
  EXPECT_EQ(printer->payloads().last(), "1;200;0;0$w");
  EXPECT_EQ(messages.all(), QStringList{"Błąd wydruku: (brak odpowiedzi)"});
  EXPECT_FALSE(printer->printoutOpen());
}

TEST_F(NovitusOnPrinter, DatasetFaultClosesThePrintoutAndPassesOn) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // Fails when a field of Woda, the second row, is read, after Kawa has been handled.
  Rows w({row("Kawa", 8.5, 2.0, "szt."), row("Woda", 3.0, 1.0, "szt.")}, 1);
  // The fault reaches the caller as the same exception type rather than a message.
  EXPECT_THROW(d->Potwierdzenie(w, "Anna", "", "", "", "NAZWA", "CENA", "ILOSC", "J_M", ""), std::runtime_error);
  d.reset();
  // Only the closing frame has to arrive; the printer records no finished printout.
  ASSERT_TRUE(printer->waitForRequests(1 + kConnect.size() + 1));
  EXPECT_EQ(printer->payloads().last(), "1;200;0;0$w");
  EXPECT_TRUE(printer->printouts().isEmpty());
}

TEST_F(NovitusOnPrinter, MealAndTreatmentConfirmationsArePrinted) {
  attach(Link::Tcp);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // A barcode of "123456" shows in the record as "[kod 123456]".
  EXPECT_TRUE(d->PotwierdzeniePosilki("Anna", "Obiad", "Lekka", "2024-02-05", "13:00", "123456"));
  EXPECT_TRUE(d->PotwierdzenieKomercja("Anna", "Jan Nowak", QStringLiteral("Masaż"), "2024-02-05", "10:00"));
  ASSERT_EQ(printer->printouts().size(), 2);
  EXPECT_EQ(printer->printouts()[0].lines,
            (QStringList{"[A]", "Nazwa Obiad", "Typ diety Lekka", "Data 2024-02-05 Godzina 13:00", "[A]",
                         "Operator Anna", "[A]", "[kod 123456]"}));
  EXPECT_EQ(printer->printouts()[1].lines,
            (QStringList{"[A]", "Opis  wykonania zabiegu", "[A]", "Typ : Zabieg komercyjny",
                         QStringLiteral("Nazwa : Masaż"), "Z : 2024-02-05\n: 10:00", "[A]", "Klient : Jan Nowak", "[A]",
                         "[A]", "[B]", "Podpis klienta", "[A]"}));
  EXPECT_TRUE(messages.all().isEmpty());
}

// A goods-issue confirmation reads its document from the shared database.
class NovitusGoodsIssue : public dokumenty::Baza {
 protected:
  void SetUp() override {
    dokumenty::Baza::SetUp();
    // Sets the current operator id to 7 for the database code.
    ustaw_biezacego_operatora([] { return 7; });
    printer = sim::NovitusPrinter::pty();
    // Printer kind "6" and the port of this fixture's own printer.
    dokumenty::ustaw("RodzajDrukarki_", "6");
    dokumenty::ustaw("PortDrukarkiFiskalnej_", printer->path());
  }

  // Inserts a header numbered 3, series WZ, 2024, month 2, which prints as "3/WZ/2/2024". An empty
  // description is stored as NULL. Each item is stored with unit "szt." and its quantity as
  // Currency.
  int wz(const QString& opis, const std::vector<std::pair<QString, double>>& items) {
    const int id = dokumenty::wstaw(
        "insert into WZ_NAG (ID, FIRMA, NR, ROK, MIESIAC, SERIA, OPIS) "
        "values (gen_id(WZ_NAG_ID_GEN, 1), 1, 3, 2024, 2, 'WZ', :OPIS) returning ID",
        "OPIS", {opis.isEmpty() ? platform::db::Variant::null() : platform::db::Variant(opis)});
    for (const auto& [nazwa, ilosc] : items)
      dokumenty::wstaw(
          "insert into WZ_POZ (ID, ID_NAG, NAZWA, ILOSC, J_M) "
          "values (gen_id(WZ_POZ_ID_GEN, 1), :N, :NAZWA, :ILOSC, 'szt.') returning ID",
          "N;NAZWA;ILOSC", {id, nazwa, platform::Currency::fromDouble(ilosc)});
    return id;
  }

  sim::DeviceHooksReset hooks_;
  sim::CapturedMessages messages;
  std::unique_ptr<sim::NovitusPrinter> printer;
};

TEST_F(NovitusGoodsIssue, ConfirmationListsTheItems) {
  // 2.5 prints as "2,5" and 1 as "1" on the confirmation.
  const int id = wz("Dla pokoju 12", {{QStringLiteral("Ręcznik"), 2.5}, {"Szlafrok", 1}});
  EXPECT_TRUE(DrukujPotwierdzenieWZ(1, id, "Anna")) << messages.all().join("|").toStdString();
  ASSERT_EQ(printer->printouts().size(), 1);
  EXPECT_EQ(printer->printouts()[0].lines,
            (QStringList{"[A]", "Kod 3/WZ/2/2024", "Opis Dla pokoju 12", "Operator Anna", "[A]",
                         QStringLiteral("Nazwa Ręcznik"), QStringLiteral("Ilość 2,5 szt."), "[A]", "Nazwa Szlafrok",
                         QStringLiteral("Ilość 1 szt."), "[A]", "Podpis ODBIORCY", "[A]", "[A]", "[B]"}));
}

TEST_F(NovitusGoodsIssue, DocumentWithoutItemsSendsNothing) {
  const int id = wz("", {});
  // No items: false, no message, and nothing sent after the connect.
  EXPECT_FALSE(DrukujPotwierdzenieWZ(1, id, "Anna"));
  EXPECT_TRUE(messages.all().isEmpty());
  EXPECT_EQ(printer->payloads(), kConnect);
}

TEST_F(NovitusGoodsIssue, DatabaseFaultClosesThePrintoutAndPassesOn) {
  const int id = wz("", {{"Szlafrok", 1}});
  platform::db::Variant wynik;
  // Dropping OPIS makes reading the document fail inside DrukujPotwierdzenieWZ.
  ASSERT_TRUE(wykonaj_sql(nullptr, "alter table WZ_NAG drop OPIS", "", {}, wynik)) << ostatni_blad_sql().toStdString();
  EXPECT_ANY_THROW(DrukujPotwierdzenieWZ(1, id, "Anna"));
  ASSERT_TRUE(printer->waitForRequests(1 + kConnect.size() + 1));
  // After the connect, only the close follows: no opening and no "#v".
  EXPECT_EQ(printer->payloads(), kConnect + QStringList{"1;200;0;0$w"});
}

}  // namespace
