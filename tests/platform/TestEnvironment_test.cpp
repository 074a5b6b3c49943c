// Cases run whole in one process must not see what an earlier case left behind. Two
// cases leave the same things; whichever runs second finds them gone.
#include "platform/core/Clock.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Seam.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using platform::settings::Registry;

namespace {

// A polymorphic type used only as the key of the Seam that this case installs and later expects to
// be empty.
struct Zostawiona {
  virtual ~Zostawiona() = default;
};

class CaseLeavesNothing : public ::testing::TestWithParam<const char*> {};

// Checks first that none of the settings, files, environment variable, clock changes, working
// folder or installed Seam are present, then leaves every one of them behind. Whichever parameter
// runs second fails if the test environment did not undo what the first one left.
TEST_P(CaseLeavesNothing, ForTheNext) {
  Registry machine(Registry::Root::LocalMachine);
  Registry user(Registry::Root::CurrentUser);
  EXPECT_FALSE(machine.readValue("Software\\brimal\\Test", "Zostawil").has_value());
  EXPECT_FALSE(user.readValue("Software\\brimal\\Test", "Zostawil").has_value());
  EXPECT_FALSE(QFile::exists(testenv::root() + "/zostawiony"));
  EXPECT_FALSE(QFile::exists(QDir::tempPath() + "/zostawiony"));
  EXPECT_FALSE(qEnvironmentVariableIsSet("OSTRELIA_ZOSTAWIONE"));
  // The clock is pinned and slowed further down; here it must be back on real time and a scale of
  // 1.0.
  EXPECT_NE(platform::clock::today(), QDate(2001, 2, 3));
  EXPECT_EQ(platform::clock::timeScale(), 1.0);
  EXPECT_NE(QDir::currentPath(), testenv::root());
  EXPECT_EQ(platform::ui::Seam<Zostawiona>::current(), nullptr);

  machine.writeValue("Software\\brimal\\Test", "Zostawil", GetParam());
  user.writeValue("Software\\brimal\\Test", "Zostawil", GetParam());
  QFile(testenv::root() + "/zostawiony").open(QIODevice::WriteOnly);
  // mkpath makes the temp folder exist, so the file under it can be created.
  QDir().mkpath(QDir::tempPath());
  QFile(QDir::tempPath() + "/zostawiony").open(QIODevice::WriteOnly);
  qputenv("OSTRELIA_ZOSTAWIONE", GetParam());
  platform::clock::setNow(QDateTime(QDate(2001, 2, 3), QTime(12, 0)));
  platform::clock::setTimeScale(0.01);
  QDir::setCurrent(testenv::root());
  // Static, so the pointer handed to install stays valid after the case returns.
  static Zostawiona zostawiona;
  platform::ui::Seam<Zostawiona>::install(&zostawiona);
}

// Two instances of the same case: the second one is the check on the first.
INSTANTIATE_TEST_SUITE_P(Dwa, CaseLeavesNothing, ::testing::Values("pierwszy", "drugi"));

}  // namespace
