/*
 * Exercises the registry-style settings store, whose key paths are split on backslashes and
 * matched without regard to case, with values kept in a file. The values must survive any
 * characters as names and values. The current-user and machine roots must resolve to two distinct
 * files under the test root. The user file, its lock file and its folder are created at, or
 * narrowed to, owner-only modes, while the machine file stays readable by all.
 * paths::makeUserFilesPrivate and makePrivateTree narrow the user's data tree without following a
 * link out of it, and leave a sticky shared folder alone.
 */
#include "platform/settings/Registry.h"
#include "platform/core/Paths.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

#include <gtest/gtest.h>

using platform::settings::Registry;

namespace {

// Leading and trailing backslashes are accepted, and the spelling of the first write is what
// subkeys returns. Order follows insertion: OstreliaPXD before Kadry, though sorting would put
// Kadry first.
TEST(Registry, KeysAndSubkeysIgnoreCaseAndKeepFirstSpelling) {
  Registry reg = Registry::atFile(testenv::root() + "/reg.ini");
  EXPECT_FALSE(reg.keyExists("Software\\brimal\\QNV"));
  ASSERT_TRUE(reg.writeValue("\\Software\\brimal\\QNV\\OstreliaPXD", "Katalog", "/opt/pxd"));
  ASSERT_TRUE(reg.writeValue("Software\\BRIMAL\\qnv\\Kadry\\", "Katalog", "/opt/kadry"));
  EXPECT_TRUE(reg.keyExists("SOFTWARE\\BRIMAL\\QNV"));
  EXPECT_EQ(reg.subkeys("Software\\brimal\\QNV"), (QStringList{"OstreliaPXD", "Kadry"}));
  EXPECT_EQ(reg.readValue("software\\BRIMAL\\QNV\\ostreliapxd", "KATALOG").value_or("?"), "/opt/pxd");
  // Deleting with yet another casing removes Kadry, leaving only OstreliaPXD as a subkey.
  ASSERT_TRUE(reg.deleteKey("Software\\Brimal\\QNV\\Kadry"));
  EXPECT_EQ(reg.subkeys("Software\\brimal\\QNV"), QStringList{"OstreliaPXD"});
  EXPECT_TRUE(reg.deleteValue("Software\\brimal\\QNV\\OstreliaPXD", "katalog"));
  EXPECT_FALSE(reg.readValue("Software\\brimal\\QNV\\OstreliaPXD", "Katalog").has_value());
}

TEST(Registry, AnyTextSurvivesAsNameAndValue) {
  Registry reg = Registry::atFile(testenv::root() + "/reg.ini");
  // The samples cover text a line-based file format treats specially: empty text, surrounding
  // blanks, =, brackets, the comment leaders ; and #, the backslash that separates keys, line
  // breaks, a tab and non-ASCII letters.
  const QStringList samples{"", " lead", "trail ", "a=b", "[x]", ";c", "#h", "back\\slash", "two\nlines\r\t", "zażółć"};
  for (const QString& s : samples) {
    ASSERT_TRUE(reg.writeValue("K", "n" + s, s));
    // Each sample is stored once as a value and once as a value name; the empty name is swapped
    // for "(empty)".
    ASSERT_TRUE(reg.writeValue("K", s.isEmpty() ? "(empty)" : s, "v"));
  }
  for (const QString& s : samples) {
    EXPECT_EQ(reg.readValue("K", "n" + s).value_or("<missing>"), s);
    EXPECT_EQ(reg.readValue("K", s.isEmpty() ? "(empty)" : s).value_or("<missing>"), "v");
  }
}

// Both roots resolve inside testenv::root(), and a value written under one must not be readable
// through the other.
TEST(Registry, RootsComeFromTheEnvironment) {
  Registry user(Registry::Root::CurrentUser);
  Registry machine(Registry::Root::LocalMachine);
  EXPECT_TRUE(user.file().startsWith(testenv::root()));
  EXPECT_TRUE(machine.file().startsWith(testenv::root()));
  EXPECT_NE(user.file(), machine.file());
  user.writeValue("A", "x", "1");
  EXPECT_FALSE(machine.readValue("A", "x").has_value());
}

}  // namespace

namespace {

// Permission bits of the path itself, or -1 when lstat fails. lstat does not follow a link.
// Masking with 07777 keeps the setuid, setgid and sticky bits, so 01777 can be compared below.
int mode(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The user's file holds terminal keys and the mail password: no other account may read it,
// also when an older version left it and its folder open.
TEST(Registry, UserFileIsWrittenPrivateAndAWiderOneNarrowed) {
  // A settings file of this test's own, in a folder not made yet.
  const QByteArray stary = qgetenv("BRIMAL_USER_REGISTRY");
  // Puts BRIMAL_USER_REGISTRY back when the test ends, also when a failed ASSERT returns early.
  struct Przywroc {
    QByteArray stary;
    ~Przywroc() { qputenv("BRIMAL_USER_REGISTRY", stary); }
  } przywroc{stary};
  qputenv("BRIMAL_USER_REGISTRY", QFile::encodeName(testenv::makeFolder("prywatny") + "/BRIMAL/registry.ini"));
  Registry user(Registry::Root::CurrentUser);
  const QString folder = QFileInfo(user.file()).absolutePath();
  // The folder does not exist yet, so the write below must create it, and the mode checked is the
  // one the registry chose.
  ASSERT_FALSE(QFileInfo::exists(folder));
  ASSERT_TRUE(user.writeValue("Software\\BRIMAL\\Ostrelia\\Siec", "HasloPoczty", "x"));
  EXPECT_EQ(mode(folder), 0700);
  EXPECT_EQ(mode(user.file()), 0600);
  EXPECT_EQ(mode(user.file() + ".lock"), 0600);
  // The file is widened to 0644 by hand; the next write must narrow it back to 0600.
  ASSERT_EQ(::chmod(QFile::encodeName(user.file()).constData(), 0644), 0);
  ASSERT_TRUE(user.writeValue("Software\\BRIMAL\\Ostrelia\\Siec", "HasloPoczty", "y"));
  EXPECT_EQ(mode(user.file()), 0600);

  // The machine-wide file stays readable by every account.
  Registry machine(Registry::Root::LocalMachine);
  ASSERT_TRUE(machine.writeValue("Software\\BRIMAL\\QNV", "Katalog", "/opt"));
  // Only the group and other read bits are checked, so any owner or write bits pass.
  EXPECT_EQ(mode(machine.file()) & 0044, 0044);
}

TEST(Registry, StartNarrowsTheUsersDataAndSettings) {
  Registry user(Registry::Root::CurrentUser);
  ASSERT_TRUE(user.writeValue("K", "n", "v"));
  const QString dane = platform::paths::userDataFolder();
  ASSERT_TRUE(QDir().mkpath(dane + "/sub"));
  const QString log = dane + "/dw.log", gleboki = dane + "/sub/crash-1.txt";
  for (const QString& f : {log, gleboki}) {
    QFile p(f);
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
  }
  // One link points inside the tree; the link made below points at zewnetrzny, outside the data
  // folder.
  ASSERT_TRUE(QFile::link(log, dane + "/link"));
  const QString zewnetrzny = testenv::root() + "/zewnetrzny.txt";
  {
    QFile p(zewnetrzny);
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QFile::link(zewnetrzny, dane + "/sub/na_zewnatrz"));
  // Every folder and file is first widened to 0755 or 0644, so the narrowing done by
  // makeUserFilesPrivate can be seen.
  for (const QString& f : {dane, dane + "/sub", QFileInfo(user.file()).absolutePath()})
    ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0755), 0);
  for (const QString& f : {log, gleboki, zewnetrzny, user.file()}) ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0644), 0);
  // gleboki is made executable to show that narrowing keeps the owner's execute bit: 0755 becomes
  // 0700, while 0644 becomes 0600.
  ASSERT_EQ(::chmod(QFile::encodeName(gleboki).constData(), 0755), 0);

  platform::paths::makeUserFilesPrivate();
  EXPECT_EQ(mode(dane), 0700);
  EXPECT_EQ(mode(dane + "/sub"), 0700);
  EXPECT_EQ(mode(log), 0600);
  EXPECT_EQ(mode(gleboki), 0700);
  EXPECT_EQ(mode(user.file()), 0600);
  EXPECT_EQ(mode(QFileInfo(user.file()).absolutePath()), 0700);
  // A link is not followed out of the folder.
  EXPECT_EQ(mode(zewnetrzny), 0644);
}

// A folder others share is never narrowed, even when named as the data folder.
TEST(Registry, SharedStickyFolderIsLeftAlone) {
  const QString wspolny = testenv::root() + "/wspolny";
  ASSERT_TRUE(QDir().mkpath(wspolny));
  ASSERT_EQ(::chmod(QFile::encodeName(wspolny).constData(), 01777), 0);
  // makePrivateTree refuses the sticky, world-writable folder: it returns false and the mode stays
  // 01777.
  EXPECT_FALSE(platform::paths::makePrivateTree(wspolny));
  EXPECT_EQ(mode(wspolny), 01777);
}

}  // namespace
