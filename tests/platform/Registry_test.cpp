#include "platform/settings/Registry.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

using platform::settings::Registry;

namespace {

TEST(Registry, KeysAndSubkeysIgnoreCaseAndKeepFirstSpelling) {
  Registry reg = Registry::atFile(testenv::root() + "/reg.ini");
  EXPECT_FALSE(reg.keyExists("Software\\brimal\\QNV"));
  ASSERT_TRUE(reg.writeValue("\\Software\\brimal\\QNV\\OstreliaPXD", "Katalog", "/opt/pxd"));
  ASSERT_TRUE(reg.writeValue("Software\\BRIMAL\\qnv\\Kadry\\", "Katalog", "/opt/kadry"));
  EXPECT_TRUE(reg.keyExists("SOFTWARE\\BRIMAL\\QNV"));
  EXPECT_EQ(reg.subkeys("Software\\brimal\\QNV"), (QStringList{"OstreliaPXD", "Kadry"}));
  EXPECT_EQ(reg.readValue("software\\BRIMAL\\QNV\\ostreliapxd", "KATALOG").value_or("?"), "/opt/pxd");
  ASSERT_TRUE(reg.deleteKey("Software\\Brimal\\QNV\\Kadry"));
  EXPECT_EQ(reg.subkeys("Software\\brimal\\QNV"), QStringList{"OstreliaPXD"});
  EXPECT_TRUE(reg.deleteValue("Software\\brimal\\QNV\\OstreliaPXD", "katalog"));
  EXPECT_FALSE(reg.readValue("Software\\brimal\\QNV\\OstreliaPXD", "Katalog").has_value());
}

TEST(Registry, AnyTextSurvivesAsNameAndValue) {
  Registry reg = Registry::atFile(testenv::root() + "/reg.ini");
  const QStringList samples{"", " lead", "trail ", "a=b", "[x]", ";c", "#h", "back\\slash", "two\nlines\r\t", "zażółć"};
  for (const QString& s : samples) {
    ASSERT_TRUE(reg.writeValue("K", "n" + s, s));
    ASSERT_TRUE(reg.writeValue("K", s.isEmpty() ? "(empty)" : s, "v"));
  }
  for (const QString& s : samples) {
    EXPECT_EQ(reg.readValue("K", "n" + s).value_or("<missing>"), s);
    EXPECT_EQ(reg.readValue("K", s.isEmpty() ? "(empty)" : s).value_or("<missing>"), "v");
  }
}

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
