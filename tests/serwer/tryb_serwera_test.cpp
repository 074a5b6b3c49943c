// "run --server": the Firebird server it starts listens where it is told (loopback unless
// asked) and guards the shared database with the site's own password, not the well-known one.
#include "tests/support/LocalServer.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A build folder whose program only records what the server gave it: where the server
// listens, and whether the well-known and the stored passwords open the database.
const char* const kProgram = R"SH(#!/bin/sh
out=$ZAPIS
if [ "$1" = --haslo-serwera ]; then cat > "$out/haslo"; exit 0; fi
if [ "$1" = --przywolaj ]; then exit 1; fi  # no copy runs yet
if [ "$1" = --sprawdz-ekran ]; then exit 0; fi  # the display answers
baza=$(sed -n 's/^SerwerBaza=//p' "$OSTRELIA_PROGRAM_DIR/OstreliaPXD.ini")
port=${baza#*/}; port=${port%%:*}
ss -ltnH "sport = :$port" | awk '{print $4}' > "$out/adresy"
for haslo in masterkey "$(cat "$out/haslo")"; do
  echo 'select count(*) from OPERATORZY;' | isql-fb -q -user SYSDBA -password "$haslo" "$baza" >/dev/null 2>&1
  echo $? >> "$out/logowania"
done
)SH";

class TrybSerwera : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the server runs as user firebird: needs root";
    if (!getpwnam("firebird") || !QFile::exists("/usr/sbin/firebird")) GTEST_SKIP() << "no Firebird server installed";
    char wzor[] = "/tmp/ostrelia-tryb-XXXXXX";  // the server's account must reach the database's folder
    ASSERT_NE(::mkdtemp(wzor), nullptr);
    folder_ = QString::fromLocal8Bit(wzor);
    ::chmod(wzor, 0755);
    const QString sales = folder_ + "/build/sales";
    ASSERT_TRUE(QDir().mkpath(sales));
    ASSERT_TRUE(QDir().mkpath(folder_ + "/zapis"));
    ASSERT_TRUE(QFile::copy(testenv::sourceDir() + "/scripts/create-db", sales + "/create-db"));
    ASSERT_TRUE(QFile::copy(testenv::sourceDir() + "/scripts/upgrade-db", sales + "/upgrade-db"));
    ASSERT_TRUE(QFile::link(testenv::sourceDir() + "/sql", sales + "/sql"));
    QFile program(sales + "/OstreliaPXD");
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write(kProgram);
    program.close();
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  void TearDown() override {
    if (!folder_.isEmpty()) QDir(folder_).removeRecursively();
  }

  // Runs the script with the server on a free port; its exit code.
  int uruchom(const QStringList& dodatkowe) {
    port_ = testenv::freePort();
    QProcess run;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("BUILD_DIR", folder_ + "/build");
    env.insert("ZAPIS", folder_ + "/zapis");
    env.insert("OSTRELIA_SERVER_DB", folder_ + "/dane/OSTRELIA.FDB");
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(testenv::sourceDir() + "/scripts/run", QStringList{QStringLiteral("--server=%1").arg(port_)} + dodatkowe);
    if (!run.waitForFinished(180000)) {
      run.kill();
      run.waitForFinished();
    }
    wyjscie_ = QString::fromLocal8Bit(run.readAll());
    return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
  }
  QString zapis(const char* plik) {
    QFile f(folder_ + "/zapis/" + plik);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()).trimmed() : QString("<brak>");
  }

  QString folder_, wyjscie_;
  int port_ = 0;
};

// Owner, group and mode of a path, as "user:group mode".
std::string wlasnosc(const QString& sciezka) {
  struct stat st {};
  if (::stat(QFile::encodeName(sciezka).constData(), &st) != 0) return "<brak>";
  const passwd* u = getpwuid(st.st_uid);
  const group* g = getgrgid(st.st_gid);
  char tryb[8];
  std::snprintf(tryb, sizeof tryb, "%o", st.st_mode & 07777);
  return std::string(u ? u->pw_name : "?") + ':' + (g ? g->gr_name : "?") + ' ' + tryb;
}

TEST_F(TrybSerwera, ListensOnLoopbackUnlessAskedAndKeepsTheSitesPassword) {
  ASSERT_EQ(uruchom({}), 0) << wyjscie_.toStdString();
  // The missing folder was made as the system's own data folder is.
  EXPECT_EQ(wlasnosc(folder_ + "/dane"), "firebird:firebird 770");
  EXPECT_EQ(zapis("adresy"), QStringLiteral("127.0.0.1:%1").arg(port_)) << wyjscie_.toStdString();
  // The well-known password is refused, the site's (stored by the workstation) opens it.
  EXPECT_EQ(zapis("logowania"), "1\n0");
  const QString haslo = zapis("haslo");
  EXPECT_GE(haslo.size(), 16);
  EXPECT_NE(haslo, "masterkey");
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(folder_ + "/dane/ostrelia-sysdba.password").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, 0u);

  // Opened to other workstations on request; the password stays the one made with the database.
  QFile::remove(folder_ + "/zapis/logowania");
  ASSERT_EQ(uruchom({"--listen", "0.0.0.0"}), 0) << wyjscie_.toStdString();
  EXPECT_EQ(zapis("adresy"), QStringLiteral("0.0.0.0:%1").arg(port_));
  EXPECT_EQ(zapis("logowania"), "1\n0");
  EXPECT_EQ(zapis("haslo"), haslo);
}

// The system's Firebird data folder (firebird's, 0770) holds the shared database: the server
// mode changes nothing of it.
TEST_F(TrybSerwera, AnExistingDataFolderKeepsItsOwnerAndMode) {
  const QString dane = folder_ + "/dane";
  ASSERT_TRUE(QDir().mkpath(dane));
  const passwd* fb = getpwnam("firebird");
  ASSERT_EQ(::chown(QFile::encodeName(dane).constData(), fb->pw_uid, fb->pw_gid), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(dane).constData(), 0770), 0);
  ASSERT_EQ(uruchom({}), 0) << wyjscie_.toStdString();
  EXPECT_EQ(zapis("logowania"), "1\n0");
  EXPECT_EQ(wlasnosc(dane), "firebird:firebird 770");
}

// A shared database made by an earlier version, kitchen tickets' lines and card attempts
// missing, gets them when the server starts: the workstations find the schema they use.
TEST_F(TrybSerwera, ADatabaseOfAnEarlierVersionIsBroughtUpToDate) {
  const QString dane = folder_ + "/dane";
  const QString baza = dane + "/OSTRELIA.FDB";
  ASSERT_TRUE(QDir().mkpath(folder_ + "/blokady"));
  auto narzedzie = [this](const QString& program, const QStringList& argumenty, const QByteArray& wejscie) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("FIREBIRD_LOCK", folder_ + "/blokady");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, argumenty);
    p.write(wejscie);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return QString::fromLocal8Bit(p.readAll()).trimmed();
  };
  ASSERT_TRUE(QDir().mkpath(dane));
  narzedzie(testenv::sourceDir() + "/scripts/create-db", {baza, "--demo"}, {});
  ASSERT_EQ(narzedzie("isql-fb", {"-q", "-bail", "-user", "SYSDBA", baza},
                      "drop trigger KARTA_PROBY_BI; drop table KARTA_PROBY; drop table PXD_BONY_KUCHNI_POZ; commit;"),
            "");
  const passwd* fb = getpwnam("firebird");
  for (const QString& p : {dane, baza}) ASSERT_EQ(::chown(QFile::encodeName(p).constData(), fb->pw_uid, fb->pw_gid), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(dane).constData(), 0770), 0);

  ASSERT_EQ(uruchom({}), 0) << wyjscie_.toStdString();
  EXPECT_EQ(zapis("logowania"), "1\n0");
  const QString obiekty = narzedzie("isql-fb", {"-q", "-user", "SYSDBA", baza}, R"SQL(set heading off;
select count(*) from RDB$RELATIONS where RDB$RELATION_NAME in ('KARTA_PROBY', 'PXD_BONY_KUCHNI_POZ');
select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'KARTA_PROBY_BI';
select count(*) from OPERATORZY;)SQL");
  EXPECT_EQ(obiekty.simplified(), "2 1 5") << wyjscie_.toStdString();
}

}  // namespace
