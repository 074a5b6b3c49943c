/*
 * Checks the checksum helpers against fixed answers: the two CRC-16 variants on the standard check
 * string "123456789" and on empty input, the thermal XOR sum, and the hex2 and hex4 text forms.
 * Three parameterised suites pair protocol payloads with the checksum text expected for each, one
 * suite per helper, and PrintTo names each case from its payload and its expected hex.
 */
#include "devices/sumy_kontrolne.h"

#include "tests/devices/TestNames.h"

#include <gtest/gtest.h>

namespace {

using namespace devices;

TEST(Checksums, CheckValuesOfTheStandardSequence) {
  EXPECT_EQ(crc16_xmodem("123456789"), 0x31C3);
  EXPECT_EQ(crc16_arc("123456789"), 0xBB3D);
  EXPECT_EQ(hex4(crc16_xmodem("123456789")), "31C3");
  EXPECT_EQ(hex4(crc16_arc("123456789")), "BB3D");
  // An empty input leaves both CRCs at 0, while the XOR sum of nothing comes out as 0xFF, so the
  // thermal sum starts from 0xFF and not from zero.
  EXPECT_EQ(crc16_xmodem(""), 0);
  EXPECT_EQ(crc16_arc(""), 0);
  EXPECT_EQ(suma_xor_thermal(""), 0xFF);
}

struct Case {
  QByteArray payload;
  const char* hex;
};

void PrintTo(const Case& c, std::ostream* os) { *os << safeName(QString::fromLatin1(c.payload)) << "_" << c.hex; }

class ThermalXor : public ::testing::TestWithParam<Case> {};
TEST_P(ThermalXor, MatchesTheKnownFrames) {
  EXPECT_EQ(hex2(suma_xor_thermal(GetParam().payload)), GetParam().hex);
}
// Each case XORs the payload bytes and compares the two-digit upper-case hex with the frame's
// known checksum.
INSTANTIATE_TEST_SUITE_P(Cases, ThermalXor,
                         ::testing::Values(Case{"#v", "AA"}, Case{"0$h", "83"}, Case{"3#e", "8A"},
                                           Case{"1$d", "8E"}, Case{"#n", "B2"}, Case{"0$e", "8E"},
                                           Case{"1;24;2;5#r", "A5"}, Case{"0;200;0;8$w", "9D"}));

class PosnetCrc : public ::testing::TestWithParam<Case> {};
TEST_P(PosnetCrc, MatchesTheKnownFrames) { EXPECT_EQ(hex4(crc16_xmodem(GetParam().payload)), GetParam().hex); }
// The payloads end with a tab, and the CRC covers that final tab too.
INSTANTIATE_TEST_SUITE_P(Cases, PosnetCrc,
                         ::testing::Values(Case{"trinit\t", "911D"}, Case{"prncancel\t", "6B3B"},
                                           Case{"!sdev\t", "5392"}, Case{"!sprn\t", "CEED"},
                                           Case{"trline\tnaKawa[23]\tvt0\tpr850\til2\t", "CA30"}));

class ElzabCrc : public ::testing::TestWithParam<Case> {};
TEST_P(ElzabCrc, MatchesTheKnownFrames) { EXPECT_EQ(hex4(crc16_arc(GetParam().payload)), GetParam().hex); }
// The payloads hold the 0x1C and 0x1D separator bytes, and the CRC covers them like any other
// byte.
INSTANTIATE_TEST_SUITE_P(Cases, ElzabCrc,
                         ::testing::Values(Case{"1\x1cYSR", "4A17"}, Case{"2\x1cLOR", "4E4A"},
                                           Case{"3\x1cLCL\x1dRB", "C4EE"}));

// hex4 always gives four digits and hex2 two, padding with zeros, so 0x000A becomes "000A" and not
// "A".
TEST(Checksums, HexTextKeepsLeadingZeros) {
  EXPECT_EQ(hex4(0x000A), "000A");
  EXPECT_EQ(hex2(0x05), "05");
}

}  // namespace
