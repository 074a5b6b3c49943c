#include "common/dialogs/haslo.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/funkcje_szyfry.h"
#include "platform/core/Clock.h"
#include "platform/io/SerialFrameReader.h"
#include "tests/sim/RfidReader.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using platform::io::SerialFrameReader;
using sim::RfidReader;

namespace {

const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

void ustaw_czytnik(const QString& port, int predkosc = 9600) {
  zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("PortSzeregowyCzytnikaRFID"), port);
  zapisz_rej_integer(kKlucz, QStringLiteral("Program"), QStringLiteral("PredkoscPortuCzytnikaRFID"), predkosc);
}

// The card codes of the frames the reader hands over until the line has been quiet a while.
QStringList kody(QSignalSpy& ramki, int oczekiwane) {
  QElapsedTimer t;
  t.start();
  while (ramki.size() < oczekiwane && t.elapsed() < 5000) ramki.wait(100);
  ramki.wait(platform::clock::scaled(2 * SerialFrameReader::kGapMs) + 100);  // nothing more may come
  QStringList k;
  for (const auto& r : ramki) k << oczysc_kod_karty(r[0].toByteArray());
  return k;
}

struct Przebieg {
  const char* nazwa;
  RfidReader::Model model;
  std::vector<QByteArray> kawalki;  // empty: the cards below, one frame each, in one write
  int odstep_ms;
  QStringList karty;
  QStringList oczekiwane;
};
void PrintTo(const Przebieg& p, std::ostream* os) { *os << p.nazwa; }

// The silence that ends a frame is stretched to 200 ms, so a busy machine's late piece
// still counts as the same card.
class CzytnikRamki : public ::testing::TestWithParam<Przebieg> {
 protected:
  void SetUp() override { platform::clock::setTimeScale(4.0); }
  void TearDown() override { platform::clock::setTimeScale(1.0); }
};

TEST_P(CzytnikRamki, HandsOverOneCodePerCard) {
  const Przebieg& p = GetParam();
  RfidReader czytnik(p.model);
  ASSERT_TRUE(czytnik.ok());
  ustaw_czytnik(czytnik.path());
  SerialFrameReader r;
  ASSERT_TRUE(otworz_czytnik_rfid(r));
  QSignalSpy ramki(&r, &SerialFrameReader::frameReceived);
  std::vector<QByteArray> kawalki = p.kawalki;
  if (kawalki.empty()) {
    QByteArray razem;
    for (const QString& k : p.karty) razem += czytnik.frameOf(k);
    kawalki.push_back(razem);
  }
  czytnik.sendPieces(kawalki, p.odstep_ms);
  EXPECT_EQ(kody(ramki, int(p.oczekiwane.size())), p.oczekiwane);
}

const QByteArray kStx(1, '\x02');
const QByteArray kEtx(1, '\x03');

INSTANTIATE_TEST_SUITE_P(
    Przebiegi, CzytnikRamki,
    ::testing::Values(
        Przebieg{"FramedWhole", RfidReader::Model::Framed, {}, 0, {"0012345678"}, {"0012345678"}},
        // Two cards in one burst are still two frames: each ends at its ETX.
        Przebieg{"FramedJoined", RfidReader::Model::Framed, {}, 0, {"0001001", "0002002"}, {"0001001", "0002002"}},
        // A frame cut by a pause shorter than the silence is one card.
        Przebieg{"FramedSplit",
                 RfidReader::Model::Framed,
                 {kStx + "00123", "45678\r", "\n" + kEtx},
                 15,
                 {},
                 {"0012345678"}},
        // A frame cut by a long pause still ends at its ETX, not at the pause.
        Przebieg{"FramedSlow", RfidReader::Model::Framed, {kStx + "0001", "003\r\n" + kEtx}, 600, {}, {"0001003"}},
        Przebieg{"BareSplit", RfidReader::Model::Bare, {"00030", "12\r\n"}, 15, {}, {"0003012"}},
        Przebieg{"BareApart", RfidReader::Model::Bare, {"0003012\r\n", "0003015\r\n"}, 700, {}, {"0003012", "0003015"}},
        // 0x03 inside a binary card number does not end it.
        Przebieg{"BinaryWithEtxByte", RfidReader::Model::Binary, {}, 0, {"0A03FF10"}, {"0A03FF10"}}),
    [](const auto& i) { return std::string(i.param.nazwa); });

TEST(Czytnik, SilenceIsLongerAtLowSpeeds) {
  EXPECT_EQ(SerialFrameReader::gapFor(9600), SerialFrameReader::kGapMs);
  EXPECT_EQ(SerialFrameReader::gapFor(115200), SerialFrameReader::kGapMs);
  EXPECT_EQ(SerialFrameReader::gapFor(2400), 84);
}

TEST(Czytnik, EndlessLineIsCutIntoBoundedFrames) {
  RfidReader czytnik(RfidReader::Model::Bare);
  ustaw_czytnik(czytnik.path());
  SerialFrameReader r;
  ASSERT_TRUE(otworz_czytnik_rfid(r));
  QSignalSpy ramki(&r, &SerialFrameReader::frameReceived);
  czytnik.sendPieces({QByteArray(600, '7')}, 0);
  kody(ramki, 3);
  ASSERT_EQ(ramki.size(), 3);
  EXPECT_EQ(ramki[0][0].toByteArray().size(), SerialFrameReader::kMaxFrame);
  EXPECT_EQ(ramki[2][0].toByteArray().size(), 600 - 2 * SerialFrameReader::kMaxFrame);
}

TEST(Czytnik, ClosedAndOpenedAgainReadsOnlyNewCards) {
  RfidReader czytnik(RfidReader::Model::Framed);
  ustaw_czytnik(czytnik.path());
  SerialFrameReader r;
  QSignalSpy ramki(&r, &SerialFrameReader::frameReceived);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(otworz_czytnik_rfid(r)) << "showing " << i;
    // Half a frame, then the screen hides: the half is not handed over later.
    czytnik.sendPieces({kStx + "99"}, 0);
    czytnik.flush();
    ramki.wait(100);
    r.close();
    EXPECT_FALSE(r.isOpen());
    // A card held while no screen listens is not the next screen's card.
    czytnik.present(QStringLiteral("0009999"));
  }
  ASSERT_TRUE(otworz_czytnik_rfid(r));
  czytnik.present(QStringLiteral("0001002"));
  EXPECT_EQ(kody(ramki, 1), QStringList{"0001002"});
}

TEST(Czytnik, PortThatCannotBeOpenedFailsQuietly) {
  SerialFrameReader r;
  QSignalSpy ramki(&r, &SerialFrameReader::frameReceived);
  for (const QString& port : {QStringLiteral("/dev/nie-ma-takiego-portu"), QStringLiteral("COM99"),
                              QStringLiteral("/etc/hostname")}) {
    ustaw_czytnik(port);
    EXPECT_FALSE(otworz_czytnik_rfid(r)) << port.toStdString();
    EXPECT_FALSE(r.isOpen());
  }
  ustaw_czytnik(QStringLiteral("   "));
  EXPECT_FALSE(otworz_czytnik_rfid(r)) << "a blank setting means no reader";
  r.close();
  EXPECT_TRUE(ramki.isEmpty());
}

}  // namespace
