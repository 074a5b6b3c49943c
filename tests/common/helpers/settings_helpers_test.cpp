/*
 * Tests the zapisz_rej_* and odczytaj_rej_* helpers against the per-user, file-backed Registry.
 * RegistrySettings deletes the registry file before each case, so no case sees another's values.
 * The cases cover round trips of text, integers and booleans, and names that differ only in case.
 * They also cover defaults for missing or unparsable values and a failed write reported through
 * the Questions seam and answered false. The rest check a byte the code page leaves undefined
 * being kept, and the file being parsed again only after it changes.
 */
#include "common/helpers/funkcje.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Questions.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <functional>
#include <cstdio>
#include <sys/stat.h>

namespace {

// The key path ends in a backslash. Another case reads it without one and gets the same value.
const QString kKlucz = "Software\\BRIMAL\\Ostrelia\\";

// Each case starts from an empty per-user registry, also when all run in one process.
class RegistrySettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registry::file() gives the per-user file path, and removing that file resets every value.
    QFile::remove(platform::settings::Registry(platform::settings::Registry::Root::CurrentUser).file());
  }
};

TEST_F(RegistrySettings, RoundTripsEveryType) {
  zapisz_rej_string(kKlucz, "Sprzedaz", "Bar", "BAR1");
  zapisz_rej_integer(kKlucz, "Program", "NumerStanowiska", 3);
  zapisz_rej_bool(kKlucz, "Program", "Blokada", true);
  // Leading and trailing spaces, '=', a backslash and a newline must all come back unchanged.
  zapisz_rej_string(kKlucz, "Program", "Opis", "  z=spacjami\\i\nnową linią ");
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "Sprzedaz", "Bar", "x"), "BAR1");
  EXPECT_EQ(odczytaj_rej_integer(kKlucz, "Program", "NumerStanowiska", 0), 3);
  EXPECT_TRUE(odczytaj_rej_bool(kKlucz, "Program", "Blokada", false));
  // A bool reads back as integer 1, or 0 once false is written.
  EXPECT_EQ(odczytaj_rej_integer(kKlucz, "Program", "Blokada", 7), 1);
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "Program", "Opis", ""), "  z=spacjami\\i\nnową linią ");
  zapisz_rej_bool(kKlucz, "Program", "Blokada", false);
  EXPECT_EQ(odczytaj_rej_integer(kKlucz, "Program", "Blokada", 7), 0);
}

TEST_F(RegistrySettings, NamesDifferingOnlyInCaseAreOneValue) {
  zapisz_rej_integer(kKlucz, "Program", "NumerStanowiska", 4);
  // Key, section and value names in other cases all reach the same value.
  EXPECT_EQ(odczytaj_rej_integer("software\\brimal\\OSTRELIA", "PROGRAM", "numerstanowiska", 0), 4);
  zapisz_rej_integer("SOFTWARE\\Brimal\\Ostrelia\\", "program", "NUMERSTANOWISKA", 5);
  EXPECT_EQ(odczytaj_rej_integer(kKlucz, "Program", "NumerStanowiska", 0), 5);
  platform::settings::Registry reg(platform::settings::Registry::Root::CurrentUser);
  // After a write with other casing, the section still has one value name, spelled as first
  // written.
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
  // "12a" and an empty text give the default 9, while "$1F" reads as hexadecimal 31.
  EXPECT_EQ(odczytaj_rej_integer(kKlucz, "Program", "Liczba", 9), 9);
  EXPECT_EQ(odczytaj_rej_integer(kKlucz, "Program", "Pusta", 9), 9);
  EXPECT_EQ(odczytaj_rej_integer(kKlucz, "Program", "Hex", 9), 31);
  // A stored non-number read as bool gives false here.
  EXPECT_FALSE(odczytaj_rej_bool(kKlucz, "Program", "Liczba", false));
  // A stored empty text is a value, not a missing one.
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "Program", "Pusta", "dom"), "");
}

}  // namespace

namespace {

// Pairs a case name with one helper's write call, so one test body runs for text, integer and
// bool.
struct Zapis {
  const char* nazwa;
  std::function<bool()> zapisz;
};
void PrintTo(const Zapis& z, std::ostream* os) { *os << z.nazwa; }

class NieudanyZapis : public ::testing::TestWithParam<Zapis> {};

}  // namespace

// A settings file that cannot be written: the setting is not silently lost.
TEST_P(NieudanyZapis, IsReportedToTheOperatorAndAnsweredFalse) {
  // The registry path is placed under a regular file, so the directory cannot be made and every
  // write fails.
  const QString zwykly = testenv::root() + "/plik";
  QFile f(zwykly);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  qputenv("BRIMAL_USER_REGISTRY", (zwykly + "/registry.ini").toLocal8Bit());
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam(pytania);
  // The write returns false and asks exactly one question. Its text starts with the failure
  // message naming the value.
  EXPECT_FALSE(GetParam().zapisz());
  ASSERT_EQ(pytania.asked().size(), 1u);
  EXPECT_TRUE(pytania.asked()[0].text.startsWith("Nie udało się zapisać ustawienia \"ID_STACJI\" !!!"))
      << pytania.asked()[0].text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rodzaje, NieudanyZapis,
    ::testing::Values(Zapis{"Text", [] { return zapisz_rej_string(kKlucz, "Program", "ID_STACJI", "AA-01"); }},
                      Zapis{"Integer", [] { return zapisz_rej_integer(kKlucz, "Program", "ID_STACJI", 1); }},
                      Zapis{"Bool", [] { return zapisz_rej_bool(kKlucz, "Program", "ID_STACJI", true); }}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// An old settings file with a byte the code page leaves undefined: later writes work and
// keep that byte as it was.
TEST_F(RegistrySettings, UndefinedCodePageByteIsKeptAndTheFileStaysWritable) {
  // The file is written by hand with raw bytes before any helper reads it.
  const QString plik = platform::settings::Registry(platform::settings::Registry::Root::CurrentUser).file();
  QDir().mkpath(QFileInfo(plik).absolutePath());
  QFile f(plik);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[Software\\BRIMAL\\Ostrelia\\Program]\nOpis=Bar \x98 \xb9\n");
  f.close();
  // Writing another value must succeed even though the file already holds that byte.
  EXPECT_TRUE(zapisz_rej_string(kKlucz, "Program", "Bar", "BAR1"));
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "Program", "Bar", ""), "BAR1");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains("Opis=Bar \x98 \xb9")) << "the old line must be kept byte for byte";
  f.close();
  // Reading Opis back gives the letter the test expects as its last character.
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "Program", "Opis", "").right(1), QString::fromUtf8("ą"));
}

// A settings file is parsed once and again only when it changed.
TEST_F(RegistrySettings, FileIsReadAgainOnlyWhenItChanged) {
  ASSERT_TRUE(zapisz_rej_string(kKlucz, "Program", "Bar", "BAR1"));
  const QString plik = platform::settings::Registry(platform::settings::Registry::Root::CurrentUser).file();
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "Program", "Bar", ""), "BAR1");
  struct stat przed {};
  // File times are saved before the in-place edit so they can be restored.
  ASSERT_EQ(::stat(QFile::encodeName(plik).constData(), &przed), 0);
  // Same size, same time: taken for the file already read.
  auto podmien = [&](const char* tresc) {
    QFile f(plik);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray b = f.readAll();
    const QByteArray nowe = QByteArray(b).replace("BAR1", tresc);
    ASSERT_EQ(nowe.size(), b.size());
    f.seek(0);
    f.write(nowe);
    f.close();
  };
  podmien("BAR2");
  const timespec czasy[2] = {przed.st_atim, przed.st_mtim};
  // With the old times restored, the cached BAR1 is returned. Same size and same modification time
  // count as unchanged.
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(plik).constData(), czasy, 0), 0);
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "Program", "Bar", ""), "BAR1");
  // Changed: read again.
  const timespec pozniej[2] = {przed.st_atim, {przed.st_mtim.tv_sec + 1, przed.st_mtim.tv_nsec}};
  // A modification time one second later makes the next read parse the file and see BAR2.
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(plik).constData(), pozniej, 0), 0);
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "Program", "Bar", ""), "BAR2");
  // Saved by another program: a new file renamed into its place.
  QFile nowy(plik + ".nowy");
  ASSERT_TRUE(nowy.open(QIODevice::WriteOnly));
  nowy.write("[Software\\BRIMAL\\Ostrelia\\Program]\nBar=BAR3\n");
  nowy.close();
  // A new file renamed over the old one is also read again and gives BAR3.
  ASSERT_EQ(::rename(QFile::encodeName(plik + ".nowy").constData(), QFile::encodeName(plik).constData()), 0);
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "Program", "Bar", ""), "BAR3");
}
