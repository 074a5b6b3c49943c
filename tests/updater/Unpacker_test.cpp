// Names an archive gives its entries, as bytes: only valid UTF-8 is installed.
#include "updater/Unpacker.h"

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// One file named by these bytes, as they stand or stored in another character set (a zip
// then says nothing of UTF-8).
bool writeNamed(const QString& file, const char* format, const QByteArray& name, const char* charset) {
  archive* a = archive_write_new();
  if (QByteArray(format) == "zip") archive_write_set_format_zip(a);
  else archive_write_set_format_pax_restricted(a);
  // libarchive is asked to store header names in this character set. If it refuses the option, the
  // helper returns false and the test's ASSERT stops there.
  if (charset && archive_write_set_options(a, (QByteArray("hdrcharset=") + charset).constData()) != ARCHIVE_OK) return false;
  if (archive_write_open_filename(a, QFile::encodeName(file).constData()) != ARCHIVE_OK) return false;
  archive_entry* entry = archive_entry_new();
  // The name is copied as raw bytes with no conversion, so a cut sequence like "a\xc5" reaches the
  // archive unchanged.
  archive_entry_copy_pathname(entry, name.constData());
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0644);
  archive_entry_set_size(entry, 1);
  archive_write_header(a, entry);
  archive_write_data(a, "x", 1);
  archive_entry_free(entry);
  const bool ok = archive_write_close(a) == ARCHIVE_OK;
  archive_write_free(a);
  return ok;
}

// One table row: test name, "tar" or "zip", the entry's name bytes, whether unpacking must throw,
// and an optional header character set.
struct Named {
  const char* name;
  const char* format;
  QByteArray bytes;
  bool refused;
  const char* charset = nullptr;
};

// gtest shows each row by its name instead of dumping the QByteArray.
void PrintTo(const Named& n, std::ostream* os) { *os << n.name; }

class EntryNames : public ::testing::TestWithParam<Named> {};

TEST_P(EntryNames, OnlyValidUtf8IsInstalledAndUnderItsOwnName) {
  const Named& c = GetParam();
  const QString archive = testenv::root() + "/wersja." + c.format;
  const QString folder = testenv::makeFolder("rozpakowane");
  ASSERT_TRUE(writeNamed(archive, c.format, c.bytes, c.charset));
  bool refused = false;
  // Only a std::runtime_error counts as a refusal, and its message must mention UTF-8.
  try {
    qnv::ArchiveUnpacker unpacker;
    unpacker.Open(archive);
    unpacker.ExtractAll(folder);
  } catch (const std::runtime_error& e) {
    refused = true;
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains("UTF-8")) << e.what();
  }
  EXPECT_EQ(refused, c.refused);
  QStringList written;
  // Every entry is listed, hidden and system ones too, relative to the folder. A refused archive
  // must leave nothing behind, not even a partial file.
  for (QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot); it.hasNext();)
    written << it.next().mid(folder.size() + 1);
  if (c.refused) EXPECT_TRUE(written.isEmpty()) << written.join(", ").toStdString();
  else EXPECT_EQ(written, QStringList{QString::fromUtf8(c.bytes)});
}

// Cp1250Zip passes valid UTF-8 text, but the writer converts it to CP1250, so the zip carries
// non-UTF-8 bytes. The two Cp1250/Cut tar rows store bytes that must be refused as they stand.
INSTANTIATE_TEST_SUITE_P(Table, EntryNames,
                         ::testing::Values(Named{"Utf8Tar", "tar", "zażółć.txt", false},
                                           Named{"Utf8Zip", "zip", "zażółć.txt", false},
                                           Named{"Cp1250Tar", "tar", "za\xbf\xf3\xb3\xe6.txt", true},
                                           Named{"Cp1250Zip", "zip", "zażółć.txt", true, "CP1250"},
                                           Named{"CutSequenceTar", "tar", "a\xc5.txt", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
