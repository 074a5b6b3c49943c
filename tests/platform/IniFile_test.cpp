/*
 * Tests the INI reader and writer on a CP1250 file with CRLF lines and a UTF-8 file with LF lines:
 * detection of the encoding, section and key names matched regardless of case, edits that leave
 * every other line byte for byte as it was, typed reads with fallbacks, and saving to a new path.
 */
#include "platform/core/Cp1250.h"
#include "platform/settings/IniFile.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>

using platform::settings::IniFile;

namespace {

// Reads a file whole for byte comparisons; a file that cannot be opened gives an empty array.
QByteArray readAll(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// std::optional::value() throws if any character had no CP1250 byte, so the fixture itself must be
// encodable.
const QByteArray kCp1250File =
    platform::cp1250::encode(QStringLiteral("; kategorie stanowiska\r\n"
                                            "[KATEGORIA1]\r\n"
                                            "Nazwa=Zupy, dania główne\r\n"
                                            "pxd=Ż\r\n"
                                            "\r\n"
                                            "[STOLIK1]\r\n"
                                            "nazwa=Stół przy oknie, łódź\r\n"))
        .value();

TEST(IniFile, Cp1250FileWithCommasReadsWholeAndSavesBackUnchanged) {
  const QString path = testenv::root() + "/OstreliaPXDSK.ini";
  writeAll(path, kCp1250File);
  IniFile ini(path);
  EXPECT_EQ(ini.encoding(), IniFile::Encoding::Cp1250);
  // Names match whatever their case, and the comma stays inside the value instead of splitting it.
  EXPECT_EQ(ini.readString("kategoria1", "NAZWA"), "Zupy, dania główne");
  EXPECT_EQ(ini.readString("KATEGORIA1", "Pxd"), "Ż");
  EXPECT_EQ(ini.readString("Stolik1", "nazwa"), "Stół przy oknie, łódź");
  ASSERT_TRUE(ini.save());
  // Saving an unchanged file writes the same bytes back, comment, blank line and CRLF endings
  // included.
  EXPECT_EQ(readAll(path), kCp1250File);
}

TEST(IniFile, ChangedValueKeepsOtherLinesEncodingAndSpelling) {
  const QString path = testenv::root() + "/sk.ini";
  writeAll(path, kCp1250File);
  IniFile ini(path);
  // The existing key changes in place, a new key joins the end of its section, and the missing
  // section is added at the end of the file, all with CRLF like the rest.
  ini.writeString("kategoria1", "pxd", "Ś");
  ini.writeString("STOLIK1", "Nowy", "ąę");
  ini.writeString("STOLIK2", "nazwa", "Taras");
  ASSERT_TRUE(ini.save());
  const QString text = platform::cp1250::decode(readAll(path));
  EXPECT_TRUE(text.startsWith("; kategorie stanowiska\r\n[KATEGORIA1]\r\nNazwa=Zupy, dania główne\r\npxd=Ś\r\n\r\n"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("nazwa=Stół przy oknie, łódź\r\nNowy=ąę\r\n"));
  EXPECT_TRUE(text.endsWith("[STOLIK2]\r\nnazwa=Taras\r\n")) << text.toStdString();
  IniFile again(path);
  EXPECT_EQ(again.readString("stolik2", "NAZWA"), "Taras");
}

TEST(IniFile, Utf8FileStaysUtf8AndUnencodableTextIsRefusedForCp1250) {
  const QString path = testenv::root() + "/u.ini";
  writeAll(path, "[Polaczenie]\nBaza=/var/lib/ostrelia/ŁÓDŹ.fdb\n");
  IniFile ini(path);
  EXPECT_EQ(ini.encoding(), IniFile::Encoding::Utf8);
  EXPECT_EQ(ini.readString("POLACZENIE", "baza"), "/var/lib/ostrelia/ŁÓDŹ.fdb");
  // The UTF-8 file accepts text CP1250 could not hold and keeps its LF endings.
  ini.writeString("Polaczenie", "Opis", "€ and 日本");
  ASSERT_TRUE(ini.save());
  EXPECT_EQ(readAll(path), QByteArray("[Polaczenie]\nBaza=/var/lib/ostrelia/ŁÓDŹ.fdb\nOpis=€ and 日本\n"));

  const QString cpPath = testenv::root() + "/c.ini";
  writeAll(cpPath, kCp1250File);
  IniFile cp(cpPath);
  cp.writeString("X", "Y", "日本");
  // Text with no CP1250 byte makes save fail, and the file on disk keeps its old bytes.
  EXPECT_FALSE(cp.save());
  EXPECT_EQ(readAll(cpPath), kCp1250File);
}

TEST(IniFile, TypedReadsFallBackOnMissingOrBadText) {
  const QString path = testenv::root() + "/t.ini";
  // n has spaces around its number, bad is not a number, and b is zero.
  writeAll(path, "[S]\nn= 12 \nbad=1x\nb=0\n");
  IniFile ini(path);
  EXPECT_EQ(ini.readInteger("s", "N", 0), 12);
  EXPECT_EQ(ini.readInteger("s", "bad", 5), 5);
  EXPECT_EQ(ini.readInteger("s", "missing", 5), 5);
  EXPECT_FALSE(ini.readBool("s", "b", true));
  EXPECT_TRUE(ini.readBool("s", "missing", true));
  // Keys come back in file order with their own spelling.
  EXPECT_EQ(ini.keys("S"), (QStringList{"n", "bad", "b"}));
  // Deletion matches the key regardless of case.
  ini.deleteKey("s", "BAD");
  ini.eraseSection("nothing");
  EXPECT_FALSE(ini.valueExists("S", "bad"));
}

TEST(IniFile, MissingFileIsEmptyAndIsCreatedOnSave) {
  // Neither folder exists yet; save creates both along with the file.
  const QString path = testenv::root() + "/sub/dir/new.ini";
  IniFile ini(path);
  EXPECT_TRUE(ini.sections().isEmpty());
  ini.writeInteger("A", "k", 3);
  ASSERT_TRUE(ini.save());
  // A new file gets LF line endings.
  EXPECT_EQ(readAll(path), QByteArray("[A]\nk=3\n"));
}

}  // namespace
