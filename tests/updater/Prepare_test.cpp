// Preparing an update from a real FTP server into a client's folder.
#include "tests/updater/UpdateFixture.h"
#include "updater/QNVS1.h"
#include "updater/UpdateSteps.h"

#include "platform/core/Clock.h"
#include "tests/support/TestEnvironment.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

using updtest::Entry;

namespace {

// One file published on the FTP server; path is relative to ftpRoot, so "pxd/..." lands in the
// folder the address names.
struct ServerFile {
  QString path;    // under the server's root
  QString format;  // "zip", "tar.gz", "tar.bz2", or "raw" for the first entry's bytes as they are
  std::vector<Entry> entries;
};

class PrepareFixture : public ::testing::Test {
 protected:
  // The platform clock runs at a scale of 0.01 during each test, and TearDown sets it back to 1.0
  // for the tests that follow.
  void SetUp() override {
    platform::clock::setTimeScale(0.01);
    ftpRoot = testenv::makeFolder("ftp");
    // folder ends in "/" because every path below is appended to it directly.
    folder = testenv::makeFolder("pos") + "/";
    server = updtest::startFtpServer(ftpRoot);
    ASSERT_TRUE(server->running());
    address = QStringLiteral("ftp://127.0.0.1:%1/pxd").arg(server->port());
    // Each test gets a fresh service with its own FileUpdateSteps; several tests replace it with
    // other options before calling prepare.
    service = std::make_unique<TQNVsrv>(std::make_shared<qnv::FileUpdateSteps>(qnv::FtpOptions{3000, 3000}, kLimit));
  }
  void TearDown() override { platform::clock::setTimeScale(1.0); }

  void publish(const ServerFile& f) {
    const QString file = ftpRoot + "/" + f.path;
    // "raw" writes the first entry's bytes unchanged, so a file that is not an archive can be
    // published; any other format builds an archive from all entries.
    if (f.format == "raw") ASSERT_TRUE(updtest::writeFile(file, f.entries.front().content));
    else ASSERT_TRUE(updtest::writeArchive(file, f.format, f.entries));
  }
  // Results seen below: 1 when a newer version is prepared or already waiting, 0 when nothing is
  // newer, -1 on any failure.
  int prepare() { return service->DoPrepareUpdate(address, folder); }
  // Reads the whole service log on every call, so text from earlier steps of the same test is
  // included.
  QString log() { return QString::fromUtf8(updtest::readAll(ServiceLogFile())); }

  // 1 << 20 is 1048576 bytes.
  static constexpr qint64 kLimit = 1 << 20;
  QString ftpRoot, folder, address;
  std::unique_ptr<testenv::LocalServer> server;
  std::unique_ptr<TQNVsrv> service;
};

// One preparation scenario: list is the server's nwersja.txt, waiting a prepared-version file
// written before the run, and present and absent are paths under Update/ after it.
struct Scenario {
  const char* name;
  QByteArray list;
  std::vector<ServerFile> files;
  QByteArray waiting;  // the prepared-version file before the run, none when empty
  int result;
  QByteArray prepared;  // the prepared-version file after the run
  QStringList present;  // under Update/
  QStringList absent;
  QString logged;
};

// "dir\\b.txt" is expected on disk as dir/b.txt, so a backslash in an entry name becomes a folder
// separator.
const std::vector<Entry> kPos = {{"a.txt", "A"}, {"dir\\b.txt", "B"}};
// The script writes its first argument into pre_arg inside the folder it names, so the test can
// see which folder it was given.
const QByteArray kPreUpdate = "printf '%s' \"$1\" > \"$1/pre_arg\"\n";

// Rows run against an installed 2.1.320. A newer list gives 1 and a prepared file holding only its
// version; an equal one gives 0 and keeps the whole list, and a lone version line gets "#" added,
// so the file has two lines, never the one line of a prepared version. Lines starting with "#" and
// empty lines are skipped, a leading "/" is a path from the server's root, a zip holding only a
// tar is unpacked again, and an already prepared 2.1.321 returns 1 without downloading.
const Scenario kScenarios[] = {
    {"OnlyANewerVersionLine", "2.1.321\r\n", {}, "", 1, "2.1.321\r\n", {}, {"Update", "a.txt"},
     "Nowa wersja 2.1.320 -> 2.1.321"},
    {"CommentsAndEmptyLinesSkipped", "2.1.321\r\npos.zip\r\n#inne.zip\r\n\r\n", {{"pxd/pos.zip", "zip", kPos}}, "", 1,
     "2.1.321\r\n", {"a.txt", "dir/b.txt"}, {"Update", "pos.zip"}, ""},
    {"AServerPathFromTheRoot", "2.1.321\n/abs/dir/a.zip\n", {{"abs/dir/a.zip", "zip", kPos}}, "", 1, "2.1.321\r\n",
     {"a.txt", "dir/b.txt"}, {}, ""},
    {"AZipOfOneTarInTwoPasses", "2.1.321\r\npos.zip\r\n", {{"pxd/pos.zip", "zip", {{"pos.tar", "", Entry::File, "", 0, kPos}}}},
     "", 1, "2.1.321\r\n", {"a.txt", "dir/b.txt"}, {"pos.tar"}, ""},
    {"AZipOfATarAndMoreInOnePass", "2.1.321\r\npos.zip\r\n",
     {{"pxd/pos.zip", "zip", {{"pos.tar", "", Entry::File, "", 0, kPos}, {"czytaj.txt", "C"}}}}, "", 1, "2.1.321\r\n",
     {"pos.tar", "czytaj.txt"}, {"a.txt"}, ""},
    {"TarGz", "2.1.321\r\npos.tar.gz\r\n", {{"pxd/pos.tar.gz", "tar.gz", kPos}}, "", 1, "2.1.321\r\n", {"a.txt", "dir/b.txt"},
     {}, ""},
    {"TarBz2AndAZip", "2.1.321\r\npos.tar.bz2\r\nraporty.zip\r\n",
     {{"pxd/pos.tar.bz2", "tar.bz2", kPos}, {"pxd/raporty.zip", "zip", {{"raporty/dzienny.txt", "D"}}}}, "", 1,
     "2.1.321\r\n", {"a.txt", "dir/b.txt", "raporty/dzienny.txt"}, {}, ""},
    {"TwoArchivesOfOneName", "2.1.321\r\na/pos.zip\r\nb/pos.zip\r\n",
     {{"pxd/a/pos.zip", "zip", {{"a.txt", "A"}}}, {"pxd/b/pos.zip", "zip", {{"b.txt", "B"}}}}, "", 1, "2.1.321\r\n",
     {"a.txt", "b.txt"}, {"pos.zip"}, ""},
    {"NothingNewerKeepsTheWholeList", "2.1.320\r\npos.zip\r\n", {{"pxd/pos.zip", "zip", kPos}}, "", 0,
     "2.1.320\r\npos.zip\r\n", {}, {"a.txt"}, ""},
    {"NothingNewerNeverReadsAsPrepared", "2.1.320\r\n", {}, "", 0, "2.1.320\r\n#\r\n", {}, {}, ""},
    // A list kept from an older server is no version of the program: nothing older than
    // or equal to the installed version is prepared after it.
    {"AnOlderServerAfterAnOlderList", "2.1.319\r\npos.zip\r\n", {{"pxd/pos.zip", "zip", kPos}}, "2.1.300\r\n#\r\n", 0,
     "2.1.319\r\npos.zip\r\n", {}, {"a.txt"}, "wersja 2.1.319 na serwerze starsza niż zainstalowana 2.1.320; pominięta"},
    {"TheInstalledVersionAfterAnOlderList", "2.1.320\r\npos.zip\r\n", {{"pxd/pos.zip", "zip", kPos}}, "2.1.300\r\n#\r\n",
     0, "2.1.320\r\npos.zip\r\n", {}, {"a.txt"}, ""},
    {"AWaitingUpdateIsKept", "2.1.321\r\npos.zip\r\n", {{"pxd/pos.zip", "zip", kPos}}, "2.1.321\r\n", 1, "2.1.321\r\n", {},
     {"a.txt"}, ""},
    {"APreUpdateScriptGetsTheFolder", "2.1.321\r\npos.zip\r\n",
     {{"pxd/pos.zip", "zip", {{"a.txt", "A"}, {"pre_update.cmd", kPreUpdate}}}}, "", 1, "2.1.321\r\n", {"a.txt"},
     {"pre_update.cmd", "Update.log"}, ""},
    {"AFailingPreUpdateScript", "2.1.321\r\npos.zip\r\n",
     {{"pxd/pos.zip", "zip", {{"a.txt", "A"}, {"pre_update.cmd", kPreUpdate + "echo nie\nexit 2\n"}}}}, "", -1,
     "<missing>", {"Update.log"}, {"a.txt"}, "Error: pre_update.cmd Błąd wykonania: 2"},
    {"AMissingArchive", "2.1.321\r\nbrak.zip\r\n", {}, "", -1, "<missing>", {}, {}, "Error: Get brak.zip "},
    {"NotAnArchive", "2.1.321\r\npos.zip\r\n", {{"pxd/pos.zip", "raw", {{"", "to nie jest archiwum"}}}}, "", -1,
     "<missing>", {}, {}, "Error: OpenArchive pos.zip "},
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class PrepareScenario : public PrepareFixture, public ::testing::WithParamInterface<Scenario> {};

TEST_P(PrepareScenario, Prepares) {
  const Scenario& s = GetParam();
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/nwersja.txt", s.list));
  for (const ServerFile& f : s.files) publish(f);
  // Every scenario starts from installed version 2.1.320, which the rows' expected results assume.
  ASSERT_TRUE(WriteVersionFile(folder + "nwersja.inf", {"2.1.320"}));
  if (!s.waiting.isEmpty()) { ASSERT_TRUE(updtest::writeFile(folder + "Update/nwersja.inf", s.waiting)); }

  EXPECT_EQ(prepare(), s.result) << log().toStdString();
  EXPECT_EQ(updtest::readAll(folder + "Update/nwersja.inf"), s.prepared);
  for (const QString& p : s.present) EXPECT_TRUE(QFileInfo::exists(folder + "Update/" + p)) << p.toStdString();
  for (const QString& p : s.absent) EXPECT_FALSE(QFileInfo::exists(folder + "Update/" + p)) << p.toStdString();
  if (!s.logged.isEmpty()) { EXPECT_TRUE(log().contains(s.logged)) << log().toStdString(); }
  if (s.result < 0) {
    // Every failure is logged with the call and its arguments before the step that failed.
    EXPECT_TRUE(log().contains("DoPrepareUpdate(" + address + ", " + folder + ") Error: ")) << log().toStdString();
  }
  // Matches both pre-update rows. The failing script still writes pre_arg, because kPreUpdate runs
  // before its "exit 2".
  if (s.files.size() == 1 && s.files.front().entries.size() > 1 && s.files.front().entries[1].name == "pre_update.cmd") {
    EXPECT_EQ(updtest::readAll(folder + "pre_arg"), folder.toUtf8()) << "the script gets the program folder";
  }
  // Whatever the result, preparing never touches the installed version file.
  EXPECT_EQ(updtest::readAll(folder + "nwersja.inf"), "2.1.320\r\n") << "the installed version stays";
}

INSTANTIATE_TEST_SUITE_P(Table, PrepareScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrepareFixture, AMissingProgramFolderFails) {
  folder = testenv::root() + "/brak/";
  // A program folder that does not exist fails with -1 before any connection, and the log names
  // the folder.
  EXPECT_EQ(prepare(), -1);
  EXPECT_TRUE(log().contains(") Error: Katalog " + folder + " nie istnieje")) << log().toStdString();
}

TEST_F(PrepareFixture, ARefusedConnectionFailsAtConnect) {
  // freePort gives a port with nothing listening, so the connection is refused and the log names
  // the Connect step.
  address = QStringLiteral("ftp://127.0.0.1:%1/pxd").arg(testenv::freePort());
  EXPECT_EQ(prepare(), -1);
  EXPECT_TRUE(log().contains(") Error: Connect ")) << log().toStdString();
}

TEST_F(PrepareFixture, LeftoversOfAnInterruptedRunGoFirst) {
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/nwersja.txt", "2.1.320\r\n"));
  ASSERT_TRUE(WriteVersionFile(folder + "nwersja.inf", {"2.1.320"}));
  // Nested Update folders stand for work left by an earlier run. The server offers nothing newer,
  // so the result is 0, yet the leftovers are removed anyway.
  ASSERT_TRUE(updtest::writeFile(folder + "Update/Update/Update/pos.zip", "x"));
  EXPECT_EQ(prepare(), 0);
  EXPECT_FALSE(QFileInfo::exists(folder + "Update/Update"));
}

TEST_F(PrepareFixture, AStoppingServiceEndsThePreparation) {
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/nwersja.txt", "2.1.321\r\npos.zip\r\n"));
  publish({"pxd/pos.zip", "zip", kPos});
  // Set before the run, so the preparation stops at its first step, creating Update, and nothing
  // is unpacked.
  service->Zamykanie = true;
  EXPECT_EQ(prepare(), -1);
  EXPECT_TRUE(log().contains(") Error: mkdir Update Niespodziewane zakończenie programu")) << log().toStdString();
  EXPECT_FALSE(QFileInfo::exists(folder + "Update/a.txt"));
}

// Archives that would write outside the folder, or without end.
struct Hostile {
  const char* name;
  std::vector<Entry> entries;
  // The item as it appears in the log, which may differ from the entry's name.
  QString refusedItem;
};

// Backslashes are logged as slashes, so "..\\..\\evil.txt" appears as "../../evil.txt", and the
// escape byte appears written out as \x1b. HugeEntry's 3 << 20 is 3145728, three times kLimit's
// 1048576.
const Hostile kHostile[] = {
    {"DotDot", {{"a.txt", "A"}, {"../../../evil.txt", "E"}}, "../../../evil.txt"},
    {"BackslashDotDot", {{"..\\..\\evil.txt", "E"}}, "../../evil.txt"},
    {"AbsolutePath", {{"/tmp/qnv-evil.txt", "E"}}, "/tmp/qnv-evil.txt"},
    {"SymlinkOut", {{"link", "", Entry::Symlink, "../../.."}, {"link/evil.txt", "E"}}, "link"},
    {"SymlinkToAnAbsolutePath", {{"etc", "", Entry::Symlink, "/etc"}}, "etc"},
    {"PathThroughAnInnerLink", {{"in", "", Entry::Dir}, {"l", "", Entry::Symlink, "in"}, {"l/evil.txt", "E"}},
     "l/evil.txt"},
    {"HardlinkOut", {{"evil.txt", "", Entry::Hardlink, "../../../outside.txt"}}, "evil.txt"},
    // Each link alone stays inside; followed through the other, the first leads out.
    {"LinkOutThroughAnEarlierLink", {{"c", "", Entry::Symlink, "."}, {"a", "", Entry::Symlink, "c/.."}}, "a"},
    {"LinkOutThroughALaterLink", {{"a", "", Entry::Symlink, "c/.."}, {"c", "", Entry::Symlink, "."}}, "a"},
    {"HugeEntry", {{"big.bin", "", Entry::File, "", 3 << 20}}, "big.bin"},
    // A name that would rewrite the operator's terminal or forge a log line.
    {"AControlCharacterInAName", {{"a\x1b[2Jevil.txt", "E"}}, "a\\x1b[2Jevil.txt"},
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

class HostileArchive : public PrepareFixture, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileArchive, IsRefusedWithNothingWrittenOutside) {
  const Hostile& h = GetParam();
  // A file one level above the program folder, which must still read "mine" afterwards.
  ASSERT_TRUE(updtest::writeFile(folder + "../outside.txt", "mine"));
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/nwersja.txt", "2.1.321\r\npos.tar\r\n"));
  // The archive is named pos.tar but built as tar.gz; the error expected below comes from the
  // Extract step, so it is opened whatever its name says.
  publish({"pxd/pos.tar", "tar.gz", h.entries});
  ASSERT_TRUE(WriteVersionFile(folder + "nwersja.inf", {"2.1.320"}));
  EXPECT_EQ(prepare(), -1);
  EXPECT_TRUE(log().contains(") Error: Extract " + h.refusedItem + " ")) << log().toStdString();
  int lines = 0;
  QString first;
  ReadVersionFile(folder + "Update/nwersja.inf", lines, first);
  // A prepared version file has exactly one line, so any other count, including -1 for no file,
  // means nothing is ready to install.
  EXPECT_NE(lines, 1) << "nothing reads as prepared";
  // Searches the whole test tree, hidden and system entries included, for any evil.txt that
  // reached the disk.
  QDirIterator all(testenv::root(), QDir::AllEntries | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
  while (all.hasNext()) EXPECT_FALSE(all.next().endsWith("evil.txt")) << all.filePath().toStdString();
  EXPECT_FALSE(QFileInfo::exists("/tmp/qnv-evil.txt"));
  EXPECT_EQ(updtest::readAll(folder + "../outside.txt"), "mine");
}

INSTANTIATE_TEST_SUITE_P(Table, HostileArchive, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// lstat reports a link's own mode rather than its target's. A path that does not exist gives 0,
// which fails every mode check below.
mode_t modeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// 04777, 02775 and the 01777 folder all come out as 0755, with set-uid, set-gid, sticky and group
// or other write removed. The script records the mode of its working folder, and 700 shows it is
// closed to group and others.
TEST_F(PrepareFixture, UnpackedFilesLoseSetUidAndOthersWriteAndTheWorkFolderIsClosed) {
  const QByteArray script = "stat -c %a . > \"$1/pre_mode\"\n";
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/nwersja.txt", "2.1.321\r\npos.tar.gz\r\n"));
  Entry suid{"bin/powloka", "#!/bin/sh\n"};
  suid.mode = 04777;
  Entry sgid{"bin/grupa", "x"};
  sgid.mode = 02775;
  Entry shared{"wspolny", "", Entry::Dir};
  shared.mode = 01777;
  publish({"pxd/pos.tar.gz", "tar.gz", {shared, suid, sgid, {"pre_update.cmd", script}}});
  ASSERT_TRUE(WriteVersionFile(folder + "nwersja.inf", {"2.1.320"}));
  ASSERT_EQ(prepare(), 1) << log().toStdString();
  EXPECT_EQ(modeOf(folder + "Update/bin/powloka"), 0755u);
  EXPECT_EQ(modeOf(folder + "Update/bin/grupa"), 0755u);
  EXPECT_EQ(modeOf(folder + "Update/wspolny"), 0755u);
  EXPECT_EQ(updtest::readAll(folder + "pre_mode"), "700\n") << "nobody else looks into a version being prepared";
}

TEST_F(PrepareFixture, ATarCutAtAnEntrysEndIsRefused) {
  const QString whole = testenv::root() + "/whole.tar";
  ASSERT_TRUE(updtest::writeArchive(whole, "tar", {{"a.txt", "A"}, {"b.txt", "B"}}));
  const QByteArray bytes = updtest::readAll(whole);
  ASSERT_GT(bytes.size(), 2048);
  // A tar is built of 512-byte blocks, so the first 1024 bytes are a.txt's header and its data,
  // with nothing after them.
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/pos.tar", bytes.left(1024)));  // a.txt's header and data, no end
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/nwersja.txt", "2.1.321\r\npos.tar\r\n"));
  ASSERT_TRUE(WriteVersionFile(folder + "nwersja.inf", {"2.1.320"}));
  EXPECT_EQ(prepare(), -1);
  EXPECT_TRUE(log().contains("bez znacznika końca")) << log().toStdString();
  int lines = 0;
  QString first;
  ReadVersionFile(folder + "Update/nwersja.inf", lines, first);
  EXPECT_NE(lines, 1);
  // The whole archive still goes through.
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/pos.tar", bytes));
  // The same archive, whole, succeeds, so the refusal came from the cut and not from the content.
  EXPECT_EQ(prepare(), 1) << log().toStdString();
  EXPECT_EQ(updtest::readAll(folder + "Update/b.txt"), "B");
}

TEST_F(PrepareFixture, AVersionListLargerThanAReleaseCanHaveIsRefused) {
  QByteArray list = "2.1.321\r\n";
  while (list.size() <= qnv::FtpOptions{}.listLimitBytes) list += QByteArray(1023, '#') + '\n';
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/nwersja.txt", list));
  ASSERT_TRUE(WriteVersionFile(folder + "nwersja.inf", {"2.1.320"}));
  EXPECT_EQ(prepare(), -1);
  EXPECT_TRUE(log().contains("Get nwersja.txt ")) << log().toStdString();
  EXPECT_TRUE(log().contains("plik większy niż 1048576 bajtów")) << log().toStdString();
  // The download failed, so no prepared-version file was written.
  EXPECT_FALSE(QFileInfo::exists(folder + "Update/nwersja.inf"));
}

TEST_F(PrepareFixture, AnArchiveLargerThanItsCapIsRefused) {
  service = std::make_unique<TQNVsrv>(std::make_shared<qnv::FileUpdateSteps>(
      qnv::FtpOptions{3000, 3000, qint64(1) << 20, 64 << 10}, kLimit));
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/nwersja.txt", "2.1.321\r\npos.zip\r\n"));
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/pos.zip", QByteArray(100 << 10, 'x')));
  ASSERT_TRUE(WriteVersionFile(folder + "nwersja.inf", {"2.1.320"}));
  EXPECT_EQ(prepare(), -1);
  EXPECT_TRUE(log().contains("plik większy niż 65536 bajtów")) << log().toStdString();
}

// A program folder on a file system too small for the version: the preparation fails,
// nothing reads as prepared, and the space it took is free again, so the next run does
// not find the disk full. A version that would not fit is refused before unpacking.
struct SmallDisk {
  const char* name;
  ServerFile archive;
  QString logged;
};

// Deterministic xorshift bytes, the same on every run, so an archive made of them does not shrink
// when compressed.
QByteArray noise(int size) {
  QByteArray bytes(size, '\0');
  quint32 x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = char(x);
  }
  return bytes;
}

// The first zip is small to download but unpacks to a 3 MiB entry, so the refusal comes at
// ExtractFiles. The second is 3145728 bytes of noise, over the 2 MiB disk on its own; with no
// reserve, the figure is 3145728 + 0.
const SmallDisk kSmallDisks[] = {
    {"TheUnpackedVersionWouldNotFit",
     {"pxd/pos.zip", "zip", {{"a.txt", "A"}, {"OstreliaPXD", "", Entry::File, "", 3 << 20}}},
     "ExtractFiles za mało miejsca na dysku: potrzeba "},
    // Refused before the first byte is downloaded, by the sum of the archives' sizes.
    {"TheArchiveItselfDoesNotFit", {"pxd/pos.zip", "raw", {{"", noise(3 << 20)}}},
     "Space za mało miejsca na dysku: potrzeba 3145728 bajtów (3145728 w archiwach i 0 zapasu)"},
};

void PrintTo(const SmallDisk& d, std::ostream* os) { *os << d.name; }

class SmallDiskFixture : public PrepareFixture, public ::testing::WithParamInterface<SmallDisk> {};

qint64 freeOn(const QString& folder) {
  struct statvfs st {};
  return ::statvfs(QFile::encodeName(folder).constData(), &st) == 0 ? qint64(st.f_bavail) * qint64(st.f_frsize) : -1;
}

TEST_P(SmallDiskFixture, FailsAndGivesItsSpaceBack) {
  folder = testenv::makeFolder("maly") + "/";
  // The test needs the rights to mount and skips where they are missing.
  if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=2m,mode=0755") != 0)
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  // Detaches the mount on every way out of the test, an ASSERT failure included.
  struct Unmount {
    QByteArray at;
    ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
  } unmount{QFile::encodeName(folder)};
  // No reserve: what the tiny disk holds decides.
  service = std::make_unique<TQNVsrv>(std::make_shared<qnv::FileUpdateSteps>(qnv::FtpOptions{3000, 3000}, 64 << 20, 0));
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/nwersja.txt", "2.1.321\r\npos.zip\r\n"));
  publish(GetParam().archive);
  ASSERT_TRUE(WriteVersionFile(folder + "nwersja.inf", {"2.1.320"}));
  ASSERT_TRUE(QDir().mkpath(folder + "Update"));
  // Measured after Update exists, so the run's own files and folders must leave at least this much
  // free.
  const qint64 before = freeOn(folder);
  EXPECT_EQ(prepare(), -1);
  EXPECT_TRUE(log().contains(") Error: " + GetParam().logged)) << log().toStdString();
  int lines = 0;
  QString first;
  ReadVersionFile(folder + "Update/nwersja.inf", lines, first);
  EXPECT_NE(lines, 1) << "nothing reads as prepared";
  EXPECT_FALSE(QFileInfo::exists(folder + "Update/Update")) << "no partial work is left";
  EXPECT_GE(freeOn(folder), before) << "the space is free again";
}

INSTANTIATE_TEST_SUITE_P(Table, SmallDiskFixture, ::testing::ValuesIn(kSmallDisks),
                         [](const auto& info) { return std::string(info.param.name); });

// The archives' sizes as the server gives them, summed before anything is downloaded.
TEST_F(PrepareFixture, ARefusalForSpaceGivesBothFigures) {
  service = std::make_unique<TQNVsrv>(
      std::make_shared<qnv::FileUpdateSteps>(qnv::FtpOptions{3000, 3000}, kLimit, qint64(1) << 60));
  // The "#" line between the two archives is skipped, yet dane.zip is still counted in the sum.
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/nwersja.txt", "2.1.321\r\npos.zip\r\n#\r\ndane.zip\r\n"));
  publish({"pxd/pos.zip", "zip", {{"a.txt", "AAAA"}}});
  publish({"pxd/dane.zip", "zip", {{"b.txt", "BBBBBBBB"}}});
  const qint64 archives = QFileInfo(ftpRoot + "/pxd/pos.zip").size() + QFileInfo(ftpRoot + "/pxd/dane.zip").size();
  ASSERT_TRUE(WriteVersionFile(folder + "nwersja.inf", {"2.1.320"}));
  EXPECT_EQ(prepare(), -1);
  const QRegularExpression figures(
      QStringLiteral("Space za mało miejsca na dysku: potrzeba (\\d+) bajtów \\(%1 w archiwach i %2 zapasu\\), wolnych (\\d+) bajtów")
          .arg(archives)
          .arg(qint64(1) << 60));
  const QRegularExpressionMatch m = figures.match(log());
  ASSERT_TRUE(m.hasMatch()) << log().toStdString();
  EXPECT_EQ(m.captured(1).toLongLong(), (qint64(1) << 60) + archives);
  // The free space is reported too, and it is positive on the test's disk.
  EXPECT_GT(m.captured(2).toLongLong(), 0);
  EXPECT_FALSE(QFileInfo::exists(folder + "Update/Update")) << "nothing was downloaded";
}

// A server that sends its list a byte at a time ends at the list's time limit, not when
// the list's size cap is reached days later.
TEST_F(PrepareFixture, ASlowServerEndsAtTheTransfersTimeLimit) {
  auto slow = updtest::startSlowFtpServer(ftpRoot, 2);
  ASSERT_TRUE(slow->running());
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/nwersja.txt", "2.1.321\r\n" + QByteArray(200, '#')));
  ASSERT_TRUE(WriteVersionFile(folder + "nwersja.inf", {"2.1.320"}));
  // Only the list's time limit is lowered to 1500 ms; the 10 s bound shows the run ends at it.
  qnv::FtpOptions options{3000, 3000};
  options.listTimeLimitMs = 1500;
  service = std::make_unique<TQNVsrv>(std::make_shared<qnv::FileUpdateSteps>(options, kLimit));
  address = QStringLiteral("ftp://127.0.0.1:%1/pxd").arg(slow->port());
  QElapsedTimer took;
  took.start();
  EXPECT_EQ(prepare(), -1);
  EXPECT_LT(took.elapsed(), 10000);
  EXPECT_TRUE(log().contains(") Error: Get nwersja.txt ")) << log().toStdString();
}

// Each archive within its own limit, the whole preparation is still bounded: it ends at
// its own limit however many archives the list names.
TEST_F(PrepareFixture, AWholePreparationEndsAtItsTimeLimit) {
  auto slow = updtest::startSlowFtpServer(ftpRoot, 4096);
  ASSERT_TRUE(slow->running());
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/nwersja.txt", "2.1.321\r\na.bin\r\nb.bin\r\nc.bin\r\n"));
  // Three 12288-byte archives from the slow server. Each archive's 60 s limit is never reached,
  // but the whole preparation's 4 s limit is.
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/" + name, noise(12288)));
  ASSERT_TRUE(WriteVersionFile(folder + "nwersja.inf", {"2.1.320"}));
  qnv::FtpOptions options{3000, 3000};
  options.archiveTimeLimitMs = 60000;
  options.preparationTimeLimitMs = 4000;
  service = std::make_unique<TQNVsrv>(std::make_shared<qnv::FileUpdateSteps>(options, kLimit));
  address = QStringLiteral("ftp://127.0.0.1:%1/pxd").arg(slow->port());
  QElapsedTimer took;
  took.start();
  EXPECT_EQ(prepare(), -1);
  EXPECT_LT(took.elapsed(), 30000);
  EXPECT_TRUE(log().contains(") Error: Get ") && log().contains("przygotowanie wersji przerwane po 4 s (limit całego przygotowania)"))
      << log().toStdString();
  EXPECT_FALSE(QFileInfo::exists(folder + "Update/Update")) << "what came is removed";
}

// A zip made where files have no Unix modes (its central directory says MS-DOS): the
// installed program keeps the execute bit of the one it replaces.
TEST_F(PrepareFixture, AProgramFromAZipWithoutModesStaysAProgram) {
  const QString made = testenv::root() + "/bez-trybow.zip";
  ASSERT_TRUE(updtest::writeArchive(made, "zip", {{"OstreliaPXD", "nowy"}, {"dane.txt", "D"}}));
  QByteArray zip = updtest::readAll(made);
  int patched = 0;
  // Each central directory header of the zip starts with this signature; at offset 5 is the byte
  // for the system that made the entry, and at offsets 38 to 41 are its external attributes.
  for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4), ++patched) {
    zip[at + 5] = 0;  // made by MS-DOS
    for (int i = 38; i < 42; ++i) zip[at + i] = 0;  // no external (Unix) attributes
  }
  // Two entries give exactly two central headers, so any other count means the signature matched
  // somewhere else.
  ASSERT_EQ(patched, 2);
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/pos.zip", zip));
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/nwersja.txt", "2.1.321\r\npos.zip\r\n"));
  ASSERT_TRUE(WriteVersionFile(folder + "nwersja.inf", {"2.1.320"}));
  ASSERT_TRUE(updtest::writeFile(folder + "OstreliaPXD", "stary"));
  // The installed program is 0755, and the new copy must keep all three execute bits.
  ASSERT_TRUE(QFile::setPermissions(folder + "OstreliaPXD", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                                 QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                                 QFile::ExeOther));
  ASSERT_EQ(prepare(), 1) << log().toStdString();
  // DoUpdate installs the prepared version into the folder, so the version file then reads
  // 2.1.321.
  service->DoUpdate(folder, "OstreliaPXD");
  EXPECT_EQ(updtest::readAll(folder + "OstreliaPXD"), "nowy");
  EXPECT_EQ(modeOf(folder + "OstreliaPXD") & 0111, 0111u);
  // The 07022 mask checks that the data file has no set-id or sticky bit and no group or other
  // write.
  EXPECT_EQ(modeOf(folder + "dane.txt") & 07022, 0u);
  EXPECT_EQ(updtest::readAll(folder + "nwersja.inf"), "2.1.321\r\n");
}

}  // namespace
