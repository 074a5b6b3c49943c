// The Elzab escape-sequence driver: its byte layout, its conversation with the simulated
// printer over TCP and a pseudo-terminal, and its answers to every failing step.
#include "devices/drukarka_elzab_esc.h"
#include "platform/settings/Registry.h"
#include "tests/devices/NaDrukarce.h"
#include "tests/devices/Paragony.h"
#include "tests/sim/ElzabEscPrinter.h"
#include "tests/sim/FakeDocumentLock.h"
#include "tests/sim/FakeTransmisja.h"
#include "tests/sim/TestClock.h"

#include "tests/devices/TestNames.h"

#include <gtest/gtest.h>

namespace {

using namespace devices;
using Fault = sim::ElzabEscPrinter::Fault;

using namespace na_drukarce;
// What follows a receipt ending whose answer never came.
const QString kMozliwyWydruk = QStringLiteral("\r\n") + devices::paragon_mogl_zostac_wydrukowany();



// --- the byte layout ---

struct FrameCase {
  const char* name;
  // The bytes one of the driver's builders returns, sometimes cut with mid or left down to the one
  // field the case checks.
  QByteArray built;
  QByteArray expected;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class EscFrame : public ::testing::TestWithParam<FrameCase> {};

// Compared as spaced hex text so a failing case prints both byte strings side by side.
TEST_P(EscFrame, HasTheExactBytes) { EXPECT_EQ(GetParam().built.toHex(' '), GetParam().expected.toHex(' ')); }

// Cases cut with mid(2, 28) look only at the 28-byte name field: the bracketed rate description
// sits at its right end and the name is padded or cut to fill the rest, e.g. "Woda" plus 22 spaces
// plus "[]", or 24 letters N plus "[zw]"; a 30-character description is cut to 26 and leaves no
// room for the name. The Commands case shows the one-byte codes: clearing '#', opening '!', line
// status 'P', end '$', daily report '%'.
INSTANTIATE_TEST_SUITE_P(
    Vectors, EscFrame,
    ::testing::Values(
        FrameCase{"Line", elzab_esc::rozkaz_linii(linia(1, "Kawa", 850, 2, 1700)),
                  bytes({0x06, 0x20, 0x4B, 0x61, 0x77, 0x61}) + QByteArray(20, ' ') +
                      bytes({0x5B, 0x32, 0x33, 0x5D, 0x30, 0x02, 0x00, 0x00, 0x00, 0x00, 0x73, 0x7A, 0x74, 0x2E, 0x52,
                             0x03, 0x00, 0x00, 0x1B, 0x01, 0xA4, 0x06, 0x00, 0x00})},
        FrameCase{"LineWithoutRateDescription", elzab_esc::rozkaz_linii(linia(1, "Woda", 100, 1, 100, "G", "")).mid(2, 28),
                  "Woda" + QByteArray(22, ' ') + "[]"},
        FrameCase{"LongNameIsCutToItsField", elzab_esc::rozkaz_linii(linia(1, QString(40, 'N'), 100, 1, 100, "E", "zw")).mid(2, 28),
                  QByteArray(24, 'N') + "[zw]"},
        // A description longer than the field still leaves every later byte in place.
        FrameCase{"OverlongDescriptionKeepsTheLayout",
                  elzab_esc::rozkaz_linii(linia(1, "Kawa", 100, 1, 100, "A", QString(30, 'x'))).mid(2, 28),
                  "[" + QByteArray(26, 'x') + "]"},
        FrameCase{"PolishLettersAndControlCharacters",
                  elzab_esc::rozkaz_linii(linia(1, QStringLiteral("Żur\r\nłódź"), 100, 1, 100, "A", "8", "kg\x1b")).mid(2, 28),
                  bytes({0xAF, 0x75, 0x72, 0x20, 0x20, 0xB3, 0xF3, 0x64, 0x9F}) + QByteArray(16, ' ') + "[8]"},
        // An emoji is two UTF-16 units but one "?" byte: the field keeps its 28 bytes.
        FrameCase{"CharacterOutsideTheBasicPlaneKeepsTheLayout",
                  elzab_esc::rozkaz_linii(linia(1, QStringLiteral("Kawa 😀"), 850, 2, 1700)),
                  bytes({0x06, 0x20, 0x4B, 0x61, 0x77, 0x61, 0x20, 0x3F}) + QByteArray(18, ' ') +
                      bytes({0x5B, 0x32, 0x33, 0x5D, 0x30, 0x02, 0x00, 0x00, 0x00, 0x00, 0x73, 0x7A, 0x74, 0x2E, 0x52,
                             0x03, 0x00, 0x00, 0x1B, 0x01, 0xA4, 0x06, 0x00, 0x00})},
        // A letter stored as its base and a combining accent goes as the one Polish letter.
        FrameCase{"DecomposedLettersGoAsTheirPolishLetters",
                  elzab_esc::rozkaz_linii(linia(1, QStringLiteral("Z\u0307ur z\u0301ro\u0301d\u0142o"), 100, 1, 100, "A",
                                                "8"))
                      .mid(2, 28),
                  bytes({0xAF, 0x75, 0x72, 0x20, 0x9F, 0x72, 0xF3, 0x64, 0xB3, 0x6F}) + QByteArray(15, ' ') + "[8]"},
        FrameCase{"UnitIsPaddedToFour", elzab_esc::rozkaz_linii(linia(1, "Kawa", 100, 1, 100, "A", "23", "h")).mid(36, 4),
                  "h   "},
        FrameCase{"NegativePrice", elzab_esc::rozkaz_linii(linia(1, "Zwrot", -500, 1, -500)).mid(40, 4),
                  bytes({0x0C, 0xFE, 0xFF, 0xFF})},
        FrameCase{"PaymentCash", elzab_esc::rozkaz_platnosci(elzab::FormaPlatnosci::Gotowka, 1700),
                  bytes({0x81, 0x01, 0x47, 0x4F, 0x54, 0xD3, 0x57, 0x4B, 0x41, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0xA4,
                         0x06, 0x00, 0x00})},
        FrameCase{"PaymentPass", elzab_esc::rozkaz_platnosci(elzab::FormaPlatnosci::Karnet, 1),
                  bytes({0x81, 0x03, 0x4B, 0x2E, 0x20, 0x50, 0x52, 0x5A, 0x45, 0x44, 0x50, 0xA3, 0x2E, 0x20, 0x20, 0x01,
                         0x00, 0x00, 0x00})},
        FrameCase{"PaymentOther", elzab_esc::rozkaz_platnosci(elzab::FormaPlatnosci::Inna, 256).left(2) +
                                      elzab_esc::rozkaz_platnosci(elzab::FormaPlatnosci::Inna, 256).mid(15),
                  bytes({0x81, 0x03, 0x00, 0x01, 0x00, 0x00})},
        FrameCase{"PaymentTransfer", elzab_esc::rozkaz_platnosci(elzab::FormaPlatnosci::Przelew, 5).left(9),
                  bytes({0x81, 0x04}) + "PRZELEW"},
        FrameCase{"Summary", elzab_esc::rozkaz_podsumowania(1700), bytes({0x07, 0xA4, 0x06, 0x00, 0x00})},
        FrameCase{"Nip", elzab_esc::rozkaz_nip("526-025\n0995"), "O526-025 0995"},
        FrameCase{"InformationLine", elzab_esc::rozkaz_informacji("DT-12/KP/2024"),
                  "\t<brimal.erp: DT-12/KP/2024\n"},
        FrameCase{"Status", elzab_esc::rozkaz_statusu(), bytes({0x95})},
        FrameCase{"Commands", elzab_esc::rozkaz_czyszczenia() + elzab_esc::rozkaz_otwarcia() +
                                  elzab_esc::rozkaz_statusu_linii() + elzab_esc::rozkaz_zakonczenia() +
                                  elzab_esc::rozkaz_raportu_dobowego(),
                  "#!P$%"}),
    [](const auto& info) { return std::string(info.param.name); });

// From no description to two characters, a 50-character name always gives a 50-byte command: the
// name is cut, the frame does not grow.
TEST(EscLayout, LineIsFiftyBytesAfterEsc) {
  for (const QString& opis : {QString(), QStringLiteral("5"), QStringLiteral("23"), QStringLiteral("zw")})
    EXPECT_EQ(elzab_esc::rozkaz_linii(linia(1, QString(50, 'x'), 1, 1, 1, "A", opis)).size(), 50);
}

TEST(EscLayout, VatCodes) {
  // A to D give 1 to 4, E and F give 6 and 7, G and Z share 5; H, empty, lowercase and other
  // characters give 0, which LetterWithoutACodeOpensNoReceipt shows the driver refuses to send.
  const QList<QPair<QString, int>> cases{{"A", 0x01}, {"B", 0x02}, {"C", 0x03}, {"D", 0x04}, {"E", 0x06},
                                         {"F", 0x07}, {"G", 0x05}, {"Z", 0x05}, {"H", 0x00}, {"", 0x00},
                                         {"GA", 0x00}, {"a", 0x00}, {"@", 0x00}, {"AB", 0x01}};
  for (const auto& [litera, kod] : cases) EXPECT_EQ(elzab_esc::KodStawkiVat(litera), kod) << litera.toStdString();
}

TEST(EscLayout, Quantities) {
  struct Case {
    long double ilosc;
    qint32 q;
    int d;
  };
  // A quantity goes as a whole number of its smallest units followed by one byte with its decimal
  // places, using only as many places as the value needs and at most four: 2.5 goes as 25 with 1,
  // 10 as 10 with 0, and 1.23456 is rounded to 12346 with 4.
  for (const Case& c : {Case{2.5L, 25, 1}, Case{3, 3, 0}, Case{0.125L, 125, 3}, Case{0, 0, 0}, Case{1.5L, 15, 1},
                        Case{1.23456L, 12346, 4}, Case{10, 10, 0}, Case{0.0001L, 1, 4}, Case{120.05L, 12005, 2}}) {
    EXPECT_EQ(elzab_esc::ilosc(c.ilosc), elzab_esc::KwotaBajty(c.q) + QByteArray(1, char(c.d)))
        << static_cast<double>(c.ilosc);
  }
}

// --- the conversation on an in-memory link ---

class EscOnFakeLink : public NaLaczu<TDrukarkaFiskalnaElzabESC> {
 protected:
  void SetUp() override {
    NaLaczu::SetUp();
    // The framing the driver sets on its own connect, as
    // ConnectSetsEvenParityAndCtsFlowAndTheEscapeStart checks: every frame starts with ESC and
    // each character may take 2 s.
    link->StartStr(QString(QChar(0x1B)));
    link->TimeOutZnak(2000);
  }
};

struct StatusCase {
  int status;
  QString message;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << "status_" << c.status; }

class EscStatusByte : public EscOnFakeLink, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(EscStatusByte, IsJudgedBitByBitInItsOrder) {
  link->responder = [&](const QByteArray& sent) -> std::optional<QByteArray> {
    // The status command is sent alone after ESC, and the single reply byte is what the driver
    // judges.
    EXPECT_EQ(sent, bytes({0x1B, 0x95}));
    return QByteArray(1, static_cast<char>(GetParam().status));
  };
  EXPECT_EQ(d.SprawdzStatus(), GetParam().message.isEmpty());
  EXPECT_EQ(messages.all(), GetParam().message.isEmpty() ? QStringList() : QStringList{GetParam().message});
}

// Zero and any of bits 3 to 6 alone pass; bit 0 is checked before bit 1 and bit 1 before bit 2, so
// 0x87 reports busy, 0x06 reports paper and 0x84 reports failure, and bit 7 is reported only when
// it is the sole error bit, as in 0x80.
INSTANTIATE_TEST_SUITE_P(
    Cases, EscStatusByte,
    ::testing::Values(
        StatusCase{0x00, ""}, StatusCase{0x08, ""}, StatusCase{0x78, ""},
        StatusCase{0x01, "Sprawdzenie statusu: drukarka fiskalna zajęta, status 1"},
        StatusCase{0x87, "Sprawdzenie statusu: drukarka fiskalna zajęta, status 135"},
        StatusCase{0x02, "Sprawdzenie statusu: brak papieru \r\nlub podniesiona głowica drukarki fiskalnej, status 2"},
        StatusCase{0x06, "Sprawdzenie statusu: brak papieru \r\nlub podniesiona głowica drukarki fiskalnej, status 6"},
        StatusCase{0x04, "Sprawdzenie statusu: awaria drukarki fiskalnej, status 4"},
        StatusCase{0x84, "Sprawdzenie statusu: awaria drukarki fiskalnej, status 132"},
        StatusCase{0x80, "Sprawdzenie statusu: brak komunikacji z kontrolerem drukarki fiskalnej, status 128"}));

TEST_F(EscOnFakeLink, StatusWithoutAnswerOrLink) {
  link->responder = [](const QByteArray&) { return std::nullopt; };
  EXPECT_FALSE(d.SprawdzStatus());
  // One read under the 2000 ms per-character limit, then failure.
  EXPECT_EQ(link->readLimits, QList<quint32>{2000});
  // breakAfter(0) makes the first send fail, which the driver reports as a sending error, not as a
  // missing reply.
  link->breakAfter(0);
  EXPECT_FALSE(d.SprawdzStatus());
  EXPECT_EQ(messages.all(), (QStringList{"Sprawdzenie statusu: brak odpowiedzi drukarki fiskalnej na rozkaz!",
                                         "Sprawdzenie statusu: błąd wysyłania rozkazu do drukarki fiskalnej!"}));
}

// Every byte but ACK after the end of a receipt or the daily report is a refusal.
TEST_F(EscOnFakeLink, OnlyAckConfirms) {
  // All 256 possible reply bytes: only 0x06 succeeds, and each of the other 255 leaves one
  // message.
  for (int b = 0; b < 256; ++b) {
    link->responder = [b](const QByteArray&) { return QByteArray(1, static_cast<char>(b)); };
    EXPECT_EQ(d.RaportDobowy(QDate(2024, 2, 5)), b == 0x06) << b;
  }
  EXPECT_EQ(messages.all().size(), 255);
  EXPECT_EQ(messages.all().first(), "Drukowanie raportu dobowego: błąd wykonania rozkazu!");
}

TEST_F(EscOnFakeLink, DailyReportWithoutAnswerOrLink) {
  link->responder = [](const QByteArray&) { return std::nullopt; };
  EXPECT_FALSE(d.RaportDobowy(QDate()));
  link->breakAfter(0);
  EXPECT_FALSE(d.RaportDobowy(QDate()));
  EXPECT_EQ(messages.all(), (QStringList{"Drukowanie raportu dobowego: brak odpowiedzi na rozkaz!",
                                         "Drukowanie raportu dobowego: błąd wysyłania rozkazu!"}));
  // The daily report is the single command '%' after ESC, sent even for a null date.
  EXPECT_EQ(link->sent.first(), bytes({0x1B, '%'}));
}

// The reply to "P" after a line: ACK, then a status byte of 0.
struct LineStatusCase {
  const char* name;
  std::optional<QByteArray> reply;
  QString message;
};

void PrintTo(const LineStatusCase& c, std::ostream* os) { *os << c.name; }

class EscLineStatus : public EscOnFakeLink, public ::testing::WithParamInterface<LineStatusCase> {};

TEST_P(EscLineStatus, DecidesTheLine) {
  link->responder = [&](const QByteArray& sent) -> std::optional<QByteArray> {
    // The reply is picked by the command byte after ESC; commands not listed, such as the line
    // itself, the summary and the information line, get no reply, so the driver must read only
    // after '#', the status, '!', 'P' and '$'.
    switch (sent.at(1)) {
      case '#': return QByteArray(1, '\x00');
      case '\x95': return QByteArray(1, '\x00');
      case '!': return QByteArray(1, '\x06');
      case 'P': return GetParam().reply;
      case '$': return QByteArray(1, '\x06');
    }
    return std::nullopt;
  };
  const bool ok = GetParam().message.isEmpty();
  EXPECT_EQ(d.DrukujParagon({linia(1, "Kawa", 100, 1, 100), linia(2, "Woda", 100, 1, 100)}, naglowek("FV-1", 200, 0)), ok);
  EXPECT_EQ(messages.all(), ok ? QStringList() : QStringList{GetParam().message});
  // A failing line ends the receipt at once.
  if (!ok) { EXPECT_EQ(link->sent.last(), bytes({0x1B, 'P'})); }
}

// After 'P' the driver reads two bytes: ACK then zero passes; nothing, a first byte other than
// ACK, ACK alone and a nonzero second byte each give their own message naming the line number.
INSTANTIATE_TEST_SUITE_P(
    Cases, EscLineStatus,
    ::testing::Values(LineStatusCase{"AckAndZero", bytes({0x06, 0x00}), ""},
                      LineStatusCase{"Nothing", std::nullopt, "Brak odpowiedzi na sprawdzenie statusu po 1 linii paragonu!"},
                      LineStatusCase{"Nak", bytes({0x15, 0x00}), "Błąd sprawdzenia statusu po 1 linii paragonu!"},
                      LineStatusCase{"AckAlone", bytes({0x06}), "Brak odebrania statusu po 1 linii paragonu!"},
                      LineStatusCase{"AckAndError", bytes({0x06, 0x01}), "Błędny status paragonu po 1 linii paragonu!"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the simulated printer over TCP and a pseudo-terminal ---

class EscOnPrinter : public NaDrukarce<sim::ElzabEscPrinter> {
 protected:
  // Printer kind "1", 9600 baud for the pseudo-terminal and the operator passed to
  // UtworzDrukarkeFiskalna.
  EscOnPrinter() : NaDrukarce("1", "9600", "Anna Kowalska") {}

  // The command bytes after the connect.
  QList<quint8> codes() const { return printer->codes(); }
};

// Clearing, status and opening: what every receipt sends before its first line.
const QList<quint8> kStart{'#', 0x95, '!'};

class EscWholeReceipt : public EscOnPrinter, public ::testing::WithParamInterface<Link> {};

TEST_P(EscWholeReceipt, IsPrintedCommandByCommand) {
  attach(GetParam());
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(printer->commands().isEmpty());  // the connect asks nothing
  const std::vector<TPozycjaParagonu> lines{linia(1, "Kawa", 850, 2, 1700),
                                            linia(2, QStringLiteral("Woda źródlana"), 300, 0.5L, 150, "B", "8", "l"),
                                            linia(3, "Ciastko", 250, 3, 750, "Z", "zw")};
  EXPECT_TRUE(d->DrukujParagon(lines, naglowek("DT-12/KP/2024", 2600, 1000, 1600, 0, 0, 0, "5260250995")))
      << messages.all().join("|").toStdString();
  d.reset();
  EXPECT_TRUE(messages.all().isEmpty());

  // Each line is its command then 'P' for its status; then the summary, 'O' for the buyer's NIP,
  // the information line, one 0x81 per nonzero payment (cash 1000 and card 1600 here) and the end
  // '$'.
  EXPECT_EQ(codes(), kStart + QList<quint8>({0x06, 'P', 0x06, 'P', 0x06, 'P', 0x07, 'O', 0x09, 0x81, 0x81, '$'}));
  const auto commands = printer->commands();
  // Index 3 is the first line, after the three opening commands; the raw frame is the builder's
  // bytes behind ESC.
  EXPECT_EQ(commands[3].raw, QByteArray(1, 0x1B) + elzab_esc::rozkaz_linii(lines[0]));
  // 50 command bytes plus the leading ESC.
  EXPECT_EQ(commands[3].raw.size(), 51);

  const auto receipts = printer->receipts();
  ASSERT_EQ(receipts.size(), 1);
  const sim::ElzabReceipt& r = receipts[0];
  ASSERT_EQ(r.lines.size(), 3);
  EXPECT_EQ(r.lines[1].name.trimmed(), QStringLiteral("Woda źródlana"));
  EXPECT_EQ(r.lines[1].rate, "8");
  EXPECT_EQ(r.lines[1].letter, "B");
  EXPECT_EQ(r.lines[1].quantity, "0.5");
  EXPECT_EQ(r.lines[1].value, 150);
  // The line given "Z" is stored under "G", the letter that shares code 5.
  EXPECT_EQ(r.lines[2].letter, "G");
  EXPECT_EQ(r.total, 2600);
  EXPECT_EQ(r.nip, "5260250995");
  EXPECT_EQ(r.info, QStringList{"<brimal.erp: DT-12/KP/2024"});
  ASSERT_EQ(r.payments.size(), 2);
  EXPECT_EQ(r.payments[0].code, 1);
  EXPECT_EQ(r.payments[0].amount, 1000);
  EXPECT_EQ(r.payments[1].code, 2);
  EXPECT_EQ(r.payments[1].name.trimmed(), "KARTA");
  EXPECT_FALSE(printer->receiptOpen());
  EXPECT_TRUE(printer->printout().contains(QStringLiteral("Woda źródlana")));
  // The total of 2600 grosze is printed as 26,00.
  EXPECT_TRUE(printer->printout().contains(QStringLiteral("SUMA PLN 26,00")));
}

INSTANTIATE_TEST_SUITE_P(Links, EscWholeReceipt, ::testing::Values(Link::Tcp, Link::Pty),
                         [](const auto& info) { return info.param == Link::Tcp ? "Tcp" : "Pty"; });

TEST_F(EscOnPrinter, ConnectSetsEvenParityAndCtsFlowAndTheEscapeStart) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->parity, 2);
  EXPECT_EQ(d->flowCtrl, 16388);
  EXPECT_EQ(d->tran->TimeOutZnak(), 2000u);
  EXPECT_EQ(d->tran->StartStr(), QString(QChar(0x1B)));
  EXPECT_TRUE(d->tran->StopStr().isEmpty());
  EXPECT_FALSE(d->tran->FuncCRC());
}

struct PaymentCase {
  const char* name;
  TNaglowekParagonu header;
  QList<QPair<int, qint64>> payments;  // code, amount
  QStringList names;
};

void PrintTo(const PaymentCase& c, std::ostream* os) { *os << c.name; }

class EscPayments : public EscOnPrinter, public ::testing::WithParamInterface<PaymentCase> {};

TEST_P(EscPayments, GoInTheirOrderWithTheirCodes) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // One 100.00 line, so each header's payments add up to its 10000 grosze total.
  EXPECT_TRUE(d->DrukujParagon({linia(1, "Pobyt", 10000, 1, 10000)}, GetParam().header))
      << messages.all().join("|").toStdString();
  ASSERT_EQ(printer->receipts().size(), 1);
  QList<QPair<int, qint64>> got;
  QStringList names;
  const sim::ElzabReceipt r = printer->receipts()[0];
  for (const auto& p : r.payments) {
    got << qMakePair(p.code, p.amount);
    names << p.name.trimmed();
  }
  EXPECT_EQ(got, GetParam().payments);
  EXPECT_EQ(names, GetParam().names);
}

// Payments go as cash, card, pass, other, transfer with codes 1, 2, 3, 3, 4; pass and other share
// code 3 and differ only by name. The FV-numbered header sends no payment at all, and zero or
// negative amounts are left out.
INSTANTIATE_TEST_SUITE_P(
    Cases, EscPayments,
    ::testing::Values(
        PaymentCase{"InvoiceSendsNone", naglowek("FV-7/2024", 10000, 10000), {}, {}},
        PaymentCase{"PassAndOtherShareCodeThree",
                    naglowek("DT-1", 10000, 0, 0, 6000, 0, 4000),
                    {{3, 6000}, {3, 4000}},
                    {QStringLiteral("K. PRZEDPŁ."), "INNA"}},
        PaymentCase{"AllFiveInOrder",
                    naglowek("DT-2", 10000, 1000, 2000, 3000, 1500, 2500),
                    {{1, 1000}, {2, 2000}, {3, 3000}, {3, 2500}, {4, 1500}},
                    {QStringLiteral("GOTÓWKA"), "KARTA", QStringLiteral("K. PRZEDPŁ."), "INNA", "PRZELEW"}},
        PaymentCase{"ZeroAndNegativeAmountsAreSkipped", naglowek("DT-3", 10000, 10000, 0, -5), {{1, 10000}}, {QStringLiteral("GOTÓWKA")}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each step's failure: its message, and nothing sent after it; no cancel either.
struct StepCase {
  const char* name;
  quint8 code;
  // Which occurrence of the command fails: 2 with 'P' fails the status after the second line.
  int nth;
  Fault fault;
  QString message;
  QList<quint8> sent;  // after the opening commands
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class EscFailingStep : public EscOnPrinter, public ::testing::WithParamInterface<StepCase> {};

TEST_P(EscFailingStep, StopsTheReceiptWithItsMessage) {
  // Time runs ten times faster so silent faults time out quickly.
  sim::TimeScale fast(0.1);
  attach(Link::Pty);
  const StepCase& c = GetParam();
  printer->failNth(c.code, c.nth, c.fault);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 850, 2, 1700), linia(2, "Woda", 300, 1, 300, "B", "8")},
                                naglowek("DT-9/KP/2024", 2000, 2000, 0, 0, 0, 0, "5260250995")));
  // A refused ending is no receipt; only one left unanswered may be on the roll.
  EXPECT_EQ(d->ParagonNiepewny, c.message.endsWith(kMozliwyWydruk));
  d.reset();
  EXPECT_EQ(messages.all(), QStringList{c.message});
  EXPECT_EQ(codes(), c.sent);
  // No failing step leaves a finished receipt.
  EXPECT_TRUE(printer->receipts().isEmpty());
}

// Each of the two lines: its command and its status.
const QList<quint8> kLines{0x06, 'P', 0x06, 'P'};
// Summary, NIP, information line, the single cash payment and the end.
const QList<quint8> kClosing{0x07, 'O', 0x09, 0x81, '$'};

// Each list stops at the failing command: a silent clearing leaves only '#', a refused first line
// is noticed at the 'P' after it. Only a silent end appends kMozliwyWydruk, because only then may
// the receipt be on the roll.
INSTANTIATE_TEST_SUITE_P(
    Cases, EscFailingStep,
    ::testing::Values(
        StepCase{"ClearingSilent", '#', 1, Fault::Silent, "Czyszczenie kolejki wydruku: brak odpowiedzi na rozkaz!", {'#'}},
        StepCase{"StatusSilent", 0x95, 1, Fault::Silent,
                 "Sprawdzenie statusu: brak odpowiedzi drukarki fiskalnej na rozkaz!", {'#', 0x95}},
        StepCase{"OpeningSilent", '!', 1, Fault::Silent, "Rozpoczęcie paragonu: brak odpowiedzi na rozkaz!", kStart},
        StepCase{"OpeningRefused", '!', 1, Fault::Refuse, "Rozpoczęcie paragonu: błąd wykonania rozkazu!", kStart},
        StepCase{"OpeningGarbage", '!', 1, Fault::Garbage, "Rozpoczęcie paragonu: błąd wykonania rozkazu!", kStart},
        StepCase{"FirstLineRefused", 0x06, 1, Fault::Refuse, "Błędny status paragonu po 1 linii paragonu!",
                 kStart + QList<quint8>{0x06, 'P'}},
        StepCase{"SecondLineStatusRefused", 'P', 2, Fault::Refuse, "Błędny status paragonu po 2 linii paragonu!",
                 kStart + kLines},
        StepCase{"LineStatusSilent", 'P', 1, Fault::Silent, "Brak odpowiedzi na sprawdzenie statusu po 1 linii paragonu!",
                 kStart + QList<quint8>{0x06, 'P'}},
        StepCase{"LineStatusGarbage", 'P', 1, Fault::Garbage, "Błąd sprawdzenia statusu po 1 linii paragonu!",
                 kStart + QList<quint8>{0x06, 'P'}},
        StepCase{"NipSilent", 'O', 1, Fault::Silent, "NIP nabywcy: brak odpowiedzi na rozkaz!",
                 kStart + kLines + QList<quint8>{0x07, 'O'}},
        StepCase{"EndRefused", '$', 1, Fault::Refuse, "Zakończenie paragonu: błąd wykonania rozkazu!", kStart + kLines + kClosing},
        StepCase{"EndSilent", '$', 1, Fault::Silent, "Zakończenie paragonu: brak odpowiedzi na rozkaz!" + kMozliwyWydruk,
                 kStart + kLines + kClosing}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EscOnPrinter, LineThePrinterFindsWrongIsReportedByItsStatus) {
  attach(Link::Tcp);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // 3 × 8.50 is not 20.00: the printer refuses the line and says so after "P".
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 850, 3, 2000)}, naglowek("DT-1", 2000, 2000)));
  EXPECT_EQ(messages.all(), QStringList{"Błędny status paragonu po 1 linii paragonu!"});
  // No cancel is sent: the receipt stays open in the printer until the next one clears it.
  EXPECT_TRUE(printer->receiptOpen());
}

// The simulated printer's own check of a line, told by the status "P" reads after it.
struct LineCheckCase {
  const char* name;
  devices::TPozycjaParagonu line;
  quint8 status;
};

void PrintTo(const LineCheckCase& c, std::ostream* os) { *os << c.name; }

class EscPrinterLineCheck : public EscOnPrinter, public ::testing::WithParamInterface<LineCheckCase> {};

TEST_P(EscPrinterLineCheck, IsReportedByTheLineStatus) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  quint8 zn = 0;
  // Talks to the printer through the driver's link without DrukujParagon, so the printer's own
  // check of a line is seen: open and read its ACK, send one line, then 'P' returns ACK and the
  // status byte.
  ASSERT_TRUE(d->tran->wyslij(elzab_esc::rozkaz_otwarcia()));
  ASSERT_EQ(d->tran->_odczytaj(zn), 1);
  ASSERT_EQ(zn, sim::ElzabEscPrinter::kACK);
  ASSERT_TRUE(d->tran->wyslij(elzab_esc::rozkaz_linii(GetParam().line)));
  ASSERT_TRUE(d->tran->wyslij(elzab_esc::rozkaz_statusu_linii()));
  ASSERT_EQ(d->tran->_odczytaj(zn), 1);
  EXPECT_EQ(zn, sim::ElzabEscPrinter::kACK);
  ASSERT_EQ(d->tran->_odczytaj(zn), 1);
  EXPECT_EQ(zn, GetParam().status);
}

// A priced line gives 0; a zero price or quantity gives 2; a value that is not price times
// quantity gives 3, as 850 × 2 is 1700, not 1600.
INSTANTIATE_TEST_SUITE_P(Cases, EscPrinterLineCheck,
                         ::testing::Values(LineCheckCase{"PricedLine", linia(1, "Kawa", 850, 2, 1700), 0x00},
                                           LineCheckCase{"ZeroPrice", linia(1, "Kawa", 0, 2, 0), 0x02},
                                           LineCheckCase{"ZeroQuantity", linia(1, "Kawa", 850, 0, 0), 0x02},
                                           LineCheckCase{"ValueNotPriceTimesQuantity", linia(1, "Kawa", 850, 2, 1600), 0x03}),
                         [](const auto& info) { return std::string(info.param.name); });

// A letter outside A to G would go as code 0: the receipt is not started.
TEST_F(EscOnPrinter, LetterWithoutACodeOpensNoReceipt) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // Counted after the connect so only commands this receipt would send are compared.
  const auto przed = printer->commands().size();
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 850, 1, 850, "H", "23")}, naglowek("DT-1", 850, 850)));
  // The message names the line, the letter and its description; nothing was sent, so the check
  // runs over the lines before the clearing.
  EXPECT_EQ(messages.all(), QStringList{"Błąd 1 linii paragonu: nieznane drukarce oznaczenie stawki VAT \"H\" (23)."});
  EXPECT_EQ(printer->commands().size(), przed);
  EXPECT_FALSE(printer->receiptOpen());
}

// The end is carried out but its ACK is lost: the driver cannot know the receipt was
// printed and says it failed; the printer has it.
TEST_F(EscOnPrinter, EndExecutedWithTheReplyLost) {
  sim::TimeScale fast(0.1);
  attach(Link::Tcp);
  // The printer stores the receipt but never answers '$'.
  printer->failNth('$', 1, Fault::ExecutedSilent);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 850, 1, 850)}, naglowek("DT-1", 850, 850)));
  EXPECT_EQ(messages.all(), QStringList{"Zakończenie paragonu: brak odpowiedzi na rozkaz!" + kMozliwyWydruk});
  // The printer kept the receipt though the driver reported failure.
  EXPECT_EQ(printer->receipts().size(), 1);
}

// The end is carried out and answered with noise: no refusal, so the receipt may be on the roll.
TEST_F(EscOnPrinter, EndExecutedAndAnsweredWithNoise) {
  sim::TimeScale fast(0.1);
  attach(Link::Tcp);
  printer->failNth('$', 1, Fault::Garbage);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 850, 1, 850)}, naglowek("DT-1", 850, 850)));
  // Noise is not a refusal, so the receipt is marked uncertain and the possible-print text is
  // appended.
  EXPECT_TRUE(d->ParagonNiepewny);
  EXPECT_EQ(messages.all(), QStringList{"Zakończenie paragonu: błąd wykonania rozkazu!" + kMozliwyWydruk});
  EXPECT_EQ(printer->receipts().size(), 1);
}

TEST_F(EscOnPrinter, LinkDroppedAtTheEnd) {
  sim::TimeScale fast(0.1);
  attach(Link::Tcp);
  // The link drops at '$' and the printer stores nothing, yet the driver gives the same message as
  // for a silent end, since it cannot tell the two apart.
  printer->failNth('$', 1, Fault::DropLink);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 850, 1, 850)}, naglowek("DT-1", 850, 850)));
  EXPECT_EQ(messages.all(), QStringList{"Zakończenie paragonu: brak odpowiedzi na rozkaz!" + kMozliwyWydruk});
  EXPECT_TRUE(printer->receipts().isEmpty());
}

TEST_F(EscOnPrinter, SilentPrinterFailsAtTheFirstReply) {
  sim::TimeScale fast(0.1);
  attach(Link::Pty);
  printer->setSilent(true);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 850, 1, 850)}, naglowek("DT-1", 850, 850)));
  // A printer answering nothing fails at the first command that is read back, the clearing.
  EXPECT_EQ(messages.all(), QStringList{"Czyszczenie kolejki wydruku: brak odpowiedzi na rozkaz!"});
}

// An interrupted receipt stays open in the printer; the next one clears it first.
TEST_F(EscOnPrinter, NextReceiptClearsOneLeftOpen) {
  attach(Link::Pty);
  printer->failNth('$', 1, Fault::Refuse);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 850, 1, 850)}, naglowek("DT-1", 850, 850)));
  EXPECT_TRUE(printer->receiptOpen());
  EXPECT_TRUE(d->DrukujParagon({linia(1, "Kawa", 850, 1, 850)}, naglowek("DT-2", 850, 850)));
  // The clearing at the start of the second receipt cancels the first one left open; only the
  // second is stored, and only the first's message is shown.
  EXPECT_EQ(printer->cancelledReceipts(), 1);
  EXPECT_EQ(printer->receipts().size(), 1);
  EXPECT_EQ(messages.all(), QStringList{"Zakończenie paragonu: błąd wykonania rozkazu!"});
}

TEST_F(EscOnPrinter, BusyPrinterStartsNoReceipt) {
  attach(Link::Pty);
  printer->setStatus(0x01);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->DrukujParagon({linia(1, "Kawa", 850, 1, 850)}, naglowek("DT-1", 850, 850)));
  EXPECT_EQ(messages.all(), QStringList{"Sprawdzenie statusu: drukarka fiskalna zajęta, status 1"});
  // The busy status stops the receipt after the status command, before any opening.
  EXPECT_EQ(codes(), (QList<quint8>{'#', 0x95}));
}

TEST_F(EscOnPrinter, DailyReport) {
  attach(Link::Tcp);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->RaportDobowy(QDate(2024, 2, 5)));
  EXPECT_EQ(printer->dailyReports(), 1);
  EXPECT_TRUE(printer->printout().contains("RAPORT DOBOWY"));
  EXPECT_TRUE(messages.all().isEmpty());
}

TEST_F(EscOnPrinter, OperationsTheProtocolLacksLeaveThePrinterAlone) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  // None of these is sent: each returns false without a message, and the printer receives nothing
  // even after the driver is destroyed.
  EXPECT_FALSE(d->SynchronizujCzas(QDateTime(QDate(2024, 2, 5), QTime(9, 0))));
  EXPECT_FALSE(d->RaportOkresowy(QDate(2024, 1, 1), QDate(2024, 1, 31), 'T'));
  EXPECT_FALSE(d->RaportMiesieczny(QDate(2024, 1, 1), 'N'));
  EXPECT_FALSE(d->RaportZmianowy('T', "1"));
  EXPECT_FALSE(d->OtworzKasetke());
  d.reset();
  EXPECT_TRUE(printer->commands().isEmpty());
  EXPECT_TRUE(messages.all().isEmpty());
}

TEST_F(EscOnPrinter, AdvanceIsFoldedIntoItsItem) {
  attach(Link::Pty);
  auto d = connect();
  ASSERT_NE(d, nullptr);
  TPozycjaParagonu zaliczka = linia(2, "Zaliczka", 400, 1, 400);
  // The advance of 400 is subtracted from the item before it: the printer gets one line of 1000 -
  // 400 = 600, matching the header total.
  zaliczka.Zaliczka = true;
  EXPECT_TRUE(d->DrukujParagon({linia(1, "Kawa", 1000, 1, 1000), zaliczka}, naglowek("DT-1", 600, 600)))
      << messages.all().join("|").toStdString();
  ASSERT_EQ(printer->receipts().size(), 1);
  ASSERT_EQ(printer->receipts()[0].lines.size(), 1);
  EXPECT_EQ(printer->receipts()[0].lines[0].value, 600);
}

}  // namespace
