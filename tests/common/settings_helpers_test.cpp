/*
 * Tests the zapisz_rej_* and odczytaj_rej_* helpers from common/funkcje.h against the per-user,
 * file-backed Registry. The fixture deletes the registry file before each case. The cases check
 * round trips of each type, names that differ only in case reaching one value, and defaults for
 * missing or unparsable values.
 */
#include "common/funkcje.h"
#include "platform/settings/Registry.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

const QString kKlucz = "Software\\BRIMAL\\Ostrelia\\";

// Each case starts from an empty per-user registry, also when all run in one process.
class RegistrySettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removing the file at Registry::file() clears every per-user value.
    QFile::remove(platform::settings::Registry(platform::settings::Registry::Root::CurrentUser).file());
  }
};

TEST_F(RegistrySettings, RoundTripsEveryType) {
  zapisz_rej_string(kKlucz, "Sprzedaz", "Bar", "BAR1");
  zapisz_rej_integer(kKlucz, "Program", "NumerStanowiska", 3);
  zapisz_rej_bool(kKlucz, "Program", "Blokada", true);
  // Spaces at both ends, '=', a backslash and a newline must survive the round trip.
  zapisz_rej_string(kKlucz, "Program", "Opis", "  z=spacjami\\i\nnową linią ");
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "Sprzedaz", "Bar", "x"), "BAR1");
  EXPECT_EQ(odczytaj_rej_integer(kKlucz, "Program", "NumerStanowiska", 0), 3);
  EXPECT_TRUE(odczytaj_rej_bool(kKlucz, "Program", "Blokada", false));
  // A bool reads back as integer 1, and as 0 after false is written.
  EXPECT_EQ(odczytaj_rej_integer(kKlucz, "Program", "Blokada", 7), 1);
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "Program", "Opis", ""), "  z=spacjami\\i\nnową linią ");
  zapisz_rej_bool(kKlucz, "Program", "Blokada", false);
  EXPECT_EQ(odczytaj_rej_integer(kKlucz, "Program", "Blokada", 7), 0);
}

TEST_F(RegistrySettings, NamesDifferingOnlyInCaseAreOneValue) {
  zapisz_rej_integer(kKlucz, "Program", "NumerStanowiska", 4);
  // Other casing and a key path without its trailing backslash still reach the stored 4.
  EXPECT_EQ(odczytaj_rej_integer("software\\brimal\\OSTRELIA", "PROGRAM", "numerstanowiska", 0), 4);
  zapisz_rej_integer("SOFTWARE\\Brimal\\Ostrelia\\", "program", "NUMERSTANOWISKA", 5);
  EXPECT_EQ(odczytaj_rej_integer(kKlucz, "Program", "NumerStanowiska", 0), 5);
  platform::settings::Registry reg(platform::settings::Registry::Root::CurrentUser);
  // Only one value name remains, spelled as first written.
  EXPECT_EQ(reg.valueNames("Software\\BRIMAL\\Ostrelia\\Program"), QStringList{"NumerStanowiska"});
}

TEST_F(RegistrySettings, MissingOrBadTextFallsBackToTheDefault) {
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "Brak", "X", "dom"), "dom");
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "Brak", "X", ""), "");
  EXPECT_EQ(odczytaj_rej_integer(kKlucz, "Brak", "X", 9), 9);
  EXPECT_TRUE(odczytaj_rej_bool(kKlucz, "Brak", "X", true));
  zapisz_rej_string(kKlucz, "Program", "Liczba", "12a");
  zapisz_rej_string(kKlucz, "Program", "Pusta", "");
  zapisz_rej_string(kKlucz, "Program", "Hex", "$1F");
  EXPECT_EQ(odczytaj_rej_integer(kKlucz, "Program", "Liczba", 9), 9);
  EXPECT_EQ(odczytaj_rej_integer(kKlucz, "Program", "Pusta", 9), 9);
  // "12a" and an empty text give the default 9, while "$1F" reads as hexadecimal 31.
  EXPECT_EQ(odczytaj_rej_integer(kKlucz, "Program", "Hex", 9), 31);
  EXPECT_FALSE(odczytaj_rej_bool(kKlucz, "Program", "Liczba", false));
  // A stored empty text is a value, not a missing one.
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "Program", "Pusta", "dom"), "");
}

}  // namespace
