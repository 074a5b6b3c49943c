// The point of sale's side of the service when its own lock cannot be taken.
#include "common/helpers/QNV.h"

#include "platform/core/Paths.h"
#include "platform/io/NamedLock.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Questions.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <gtest/gtest.h>

using platform::settings::Registry;

TEST(QNVClient, ARunLockThatCannotBeTakenIsToldToTheOperator) {
  Registry reg(Registry::Root::LocalMachine);
  const QString key = "\\Software\\brimal\\QNV\\OstreliaPXD";
  reg.writeValue(key, "", "POS");
  reg.writeValue(key, "Katalog", platform::paths::programFolder());
  platform::io::NamedLock::prepareFolder();
  // A folder where the lock file must go: no account can lock it.
  ASSERT_TRUE(QDir().mkpath(platform::io::NamedLock::fileFor("Global\\POS Run", ".lock")));
  platform::ui::ScriptedQuestions questions;
  platform::ui::ScopedSeam<platform::ui::Questions> seam(questions);
  EXPECT_FALSE(inicjuj_aktualizacje("OstreliaPXD", false));
  ASSERT_EQ(questions.texts().size(), 1);
  EXPECT_TRUE(questions.texts()[0].startsWith("Nie można założyć blokady pracy programu dla serwisu aktualizacji ("))
      << questions.texts()[0].toStdString();
  EXPECT_FALSE(questions.asked()[0].question);
  wyczysc_aktualizacje();
}
