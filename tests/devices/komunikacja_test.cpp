// Framing and reply reading of the transport, on an in-memory link and a held clock.
#include "devices/komunikacja.h"
#include "devices/sumy_kontrolne.h"
#include "tests/sim/FakeTransmisja.h"
#include "tests/sim/TestClock.h"
#include "platform/core/Clock.h"

#include "tests/devices/TestNames.h"

#include <gtest/gtest.h>

namespace {

using devices::TTransmisja;
using sim::FakeTransmisja;

// Checks how the transport frames outgoing data and reads replies, using an in-memory link and a
// frozen clock that moves only when the link simulates waiting. Sending puts the start sequence,
// the payload and the checksum from the hook, unless it is skipped, before the stop sequence.
// Reading gathers bytes until the stop sequence appears, the whole reply limit runs out or the
// link breaks. Each byte read waits up to a short per-byte limit. Bytes left after a stop stay
// buffered until the next send drops them. Device text cleaning is checked at the end.
QByteArray xorHook(const QByteArray& b) { return b + devices::hex2(devices::suma_xor_thermal(b)); }

struct FramingCase {
  const char* name;
  QString start;
  QString stop;
  // Whether the checksum hook is installed with FuncCRC.
  bool hook;
  // Asks the send itself to leave the checksum out even when a hook is set.
  bool bezCRC;
  QString payload;
  // The exact bytes expected in the single write.
  QByteArray wire;
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

class Framing : public ::testing::TestWithParam<FramingCase> {};

// The frame goes out in one write, and the bytes are compared as hex so any mismatch shows
// readably.
TEST_P(Framing, PutsStartPayloadChecksumAndStopOnTheWire) {
  const FramingCase& c = GetParam();
  sim::FrozenClock clock;
  FakeTransmisja t;
  t.StartStr(c.start);
  t.StopStr(c.stop);
  if (c.hook) t.FuncCRC(xorHook);
  ASSERT_TRUE(t.wyslij(c.payload, c.bezCRC));
  ASSERT_EQ(t.sent.size(), 1);
  EXPECT_EQ(t.sent[0].toHex(' '), c.wire.toHex(' '));
}

const QString ESC_P = QStringLiteral("\x1bP");
const QString ESC_BS = QStringLiteral("\x1b\\");

// Without a hook, or when a send asks for no checksum, only start, payload and stop go out. Empty
// start and stop leave the payload and checksum alone. Letters outside ASCII are written one byte
// each in the device code page.
INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    ::testing::Values(
        FramingCase{"ThermalWithChecksum", ESC_P, ESC_BS, true, false, "#v",
                    QByteArray::fromHex("1b50237641411b5c")},
        FramingCase{"AskedWithoutChecksum", ESC_P, ESC_BS, true, true, "23#s", QByteArray("\x1bP23#s\x1b\\")},
        FramingCase{"NoHookNoChecksum", ESC_P, ESC_BS, false, false, "1$d", QByteArray("\x1bP1$d\x1b\\")},
        FramingCase{"NoStartNoStop", "", "", true, false, "0$h", QByteArray("0$h83")},
        FramingCase{"StxEtxOnly", "\x02", "\x03", false, false, "abc", QByteArray("\x02" "abc\x03")},
        FramingCase{"PolishLettersInTheCodePage", "", "\x03", false, false, QStringLiteral("óÓŁżś"),
                    QByteArray::fromHex("f3d3a3bf9c03")}),
    [](const auto& info) { return std::string(info.param.name); });

// Part of the stop sequence arrives in one poll and the rest 40 ms later. The read joins them and
// ends as soon as the stop is complete.
TEST(ReplyRead, StopSequenceSplitOverSeveralPollsIsFound) {
  sim::FrozenClock clock;
  FakeTransmisja t;
  t.StopStr(ESC_BS);
  t.arrive("\x1bP0#Z\x1b", 0);
  t.arrive("\\", 40);
  QByteArray odp;
  EXPECT_TRUE(t.odczytaj(odp));
  EXPECT_EQ(odp, QByteArray("\x1bP0#Z\x1b\\"));
  EXPECT_EQ(clock.elapsedMs(), 40);
}

// The reply ends at the first stop, and the rest stays buffered.
TEST(ReplyRead, BytesAfterTheStopStayUntilTheNextSendDropsThem) {
  sim::FrozenClock clock;
  FakeTransmisja t;
  t.StopStr("\x03");
  t.arrive("A\x03stale");
  QByteArray odp;
  ASSERT_TRUE(t.odczytaj(odp));
  EXPECT_EQ(odp, "A\x03");

  quint8 zn = 0;
  // Reading "s" leaves four bytes of "stale", which the next send discards, as the count of 4
  // checks.
  ASSERT_EQ(t._odczytaj(zn, 0), 1);
  EXPECT_EQ(zn, 's');

  t.responder = [](const QByteArray&) { return std::optional<QByteArray>("B\x03"); };
  ASSERT_TRUE(t.wyslij(QByteArray("next")));
  EXPECT_EQ(t.discarded, 4);
  ASSERT_TRUE(t.odczytaj(odp));
  EXPECT_EQ(odp, "B\x03");
}

// An empty stop fails before any byte is read, as the empty readLimits shows, and still clears the
// output.
TEST(ReplyRead, EmptyStopFailsAtOnceWithoutTouchingTheLink) {
  sim::FrozenClock clock;
  FakeTransmisja t;
  t.arrive("abc");
  QByteArray odp = "old";
  EXPECT_FALSE(t.odczytaj(odp, QByteArray()));
  EXPECT_TRUE(odp.isEmpty());
  EXPECT_TRUE(t.readLimits.isEmpty());
  QByteArray noStop;
  EXPECT_FALSE(t.odczytaj(noStop));  // StopStr is empty by default
  EXPECT_TRUE(t.readLimits.isEmpty());
}

// With a 10000 ms reply limit and byte reads waiting 10 ms each, a silent device makes the read
// fail within 10 ms after the limit.
TEST(ReplyRead, SilentDeviceFailsJustAfterTheReplyLimit) {
  sim::FrozenClock clock;
  FakeTransmisja t;
  t.StopStr("\x03");
  ASSERT_EQ(t.TimeOut(), 10000u);
  QByteArray odp;
  EXPECT_FALSE(t.odczytaj(odp));
  EXPECT_TRUE(odp.isEmpty());
  EXPECT_GT(clock.elapsedMs(), 10000);
  EXPECT_LE(clock.elapsedMs(), 10010);
  for (quint32 limit : t.readLimits) EXPECT_EQ(limit, 10u);
}

// The computer's clock set an hour forward in the middle of a read: the read still waits
// its whole limit on the monotonic clock.
TEST(ReplyRead, ClockSetForwardDuringAReadDoesNotEndItEarly) {
  class ZegarPrzestawiony : public FakeTransmisja {
   public:
    int _odczytaj(quint8& zn, quint32 limit) override {
      if (!przestawiony) {
        przestawiony = true;
        platform::clock::setNow(platform::clock::now().addSecs(3600), true);
      }
      return FakeTransmisja::_odczytaj(zn, limit);
    }
    bool przestawiony = false;
  };
  sim::FrozenClock clock;
  ZegarPrzestawiony t;
  t.StopStr("\x03");
  const qint64 start = platform::clock::monotonicMs();
  QByteArray odp;
  EXPECT_FALSE(t.odczytaj(odp));
  EXPECT_TRUE(t.przestawiony);
  EXPECT_GE(platform::clock::monotonicMs() - start, 10000);
}

// Bytes arriving every 5 ms do not restart the 1000 ms reply limit. The read ends after about 1000
// / 5 = 200 bytes.
TEST(ReplyRead, TricklingDeviceIsCutOffByTheWholeReplyLimitNotRestartedByBytes) {
  sim::FrozenClock clock;
  FakeTransmisja t;
  t.TimeOut(1000);
  t.trickle(QByteArray(500, 'y'), 5);  // a byte every 5 ms, never the stop
  QByteArray odp;
  EXPECT_FALSE(t.odczytaj(odp, "\x03"));
  EXPECT_GT(clock.elapsedMs(), 1000);
  EXPECT_LE(clock.elapsedMs(), 1010);
  EXPECT_GE(odp.size(), 200);
  EXPECT_LE(odp.size(), 202);
  EXPECT_EQ(odp, QByteArray(odp.size(), 'y'));
}

// A break after 30 ms ends the read right away instead of waiting out the limit. The bytes already
// received are kept, and later sends fail.
TEST(ReplyRead, BrokenLinkEndsTheReadAtOnceKeepingWhatCame) {
  sim::FrozenClock clock;
  FakeTransmisja t;
  t.arrive("\x02partial");
  t.breakAfter(30);
  QByteArray odp;
  EXPECT_FALSE(t.odczytaj(odp, "\x03"));
  EXPECT_EQ(odp, "\x02partial");
  EXPECT_EQ(clock.elapsedMs(), 30);
  EXPECT_FALSE(t.wyslij(QByteArray("x")));
}

// The failed text read still gives what came, decoded from the device code page.
TEST(ReplyRead, TextReadGivesThePartialTextOnFailure) {
  sim::FrozenClock clock;
  FakeTransmisja t;
  t.TimeOut(100);
  t.arrive(QByteArray::fromHex("5a61bff3b3e6"));  // CP1250, no stop follows
  QString odp;
  EXPECT_FALSE(t.odczytaj(odp, QStringLiteral("\x03")));
  EXPECT_EQ(odp, QStringLiteral("Zażółć"));
}

// The text stop is encoded into device bytes before searching, so "Ł" matches its single byte.
TEST(ReplyRead, TextReadConvertsTheStopSequenceWithTheEncoding) {
  sim::FrozenClock clock;
  FakeTransmisja t;
  t.arrive(QByteArray::fromHex("4f4b a3"));  // OK Ł
  QString odp;
  EXPECT_TRUE(t.odczytaj(odp, QStringLiteral("Ł")));
  EXPECT_EQ(odp, QStringLiteral("OKŁ"));
}

// The first byte read waits the 500 ms default and gets nothing. The second waits up to 2000 ms
// and gets the byte at 1500 ms, so readLimits shows both limits in order.
TEST(ByteRead, UsesTheSingleByteLimit) {
  sim::FrozenClock clock;
  FakeTransmisja t;
  t.arrive("\x04", 1500);
  quint8 zn = 0;
  EXPECT_EQ(t._odczytaj(zn), 0);  // 500 ms by default
  EXPECT_EQ(clock.elapsedMs(), 500);
  t.TimeOutZnak(2000);
  EXPECT_EQ(t._odczytaj(zn), 1);
  EXPECT_EQ(zn, 0x04);
  EXPECT_EQ(clock.elapsedMs(), 1500);
  EXPECT_EQ(t.readLimits, (QList<quint32>{500, 2000}));
}

struct SanitiseCase {
  QString in;
  QString out;
};

void PrintTo(const SanitiseCase& c, std::ostream* os) { *os << safeName(c.in); }

class DeviceText : public ::testing::TestWithParam<SanitiseCase> {};

// Each control character becomes exactly one blank, so the length stays the same. Printable text,
// including Polish letters, the backslash and the percent sign, is kept.
TEST_P(DeviceText, ControlCharactersBecomeBlanks) {
  EXPECT_EQ(devices::oczysc_tekst_urzadzenia(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceText,
    ::testing::Values(SanitiseCase{QStringLiteral("Kawa z mlekiem"), QStringLiteral("Kawa z mlekiem")},
                      SanitiseCase{QStringLiteral("Kawa\x1b\\X"), QStringLiteral("Kawa \\X")},
                      SanitiseCase{QStringLiteral("a\tb\rc\nd"), QStringLiteral("a b c d")},
                      SanitiseCase{QStringLiteral("\x02\x03\x10\x1c\x1d\x1e\x7f"), QStringLiteral("       ")},
                      SanitiseCase{QStringLiteral("Żółć 23%"), QStringLiteral("Żółć 23%")}));

}  // namespace
