// Which queue a stored printer name prints on, and the wrappers' failures.

#include "platform/report/Output.h"
#include "platform/report/Report.h"
#include "platform/settings/Registry.h"

#include <gtest/gtest.h>

using namespace platform::report;

namespace {

class PrinterNames : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = std::make_shared<RecordingPrintBackend>();
    backend->printerList = {{"biuro", "Drukarka Biuro", true}, {"kuchnia", "Kuchnia Bar", false}};
    setPrintBackend(backend);
    platform::settings::Registry r(platform::settings::Registry::Root::CurrentUser);
    r.writeValue("Software\\BRIMAL\\Ostrelia\\AliasyDrukarek", "\\\\srv\\Kuchnia", "kuchnia");
    r.writeValue("Software\\BRIMAL\\Ostrelia\\AliasyDrukarek", "Stara", "usunieta");
  }
  void TearDown() override { setPrintBackend(nullptr); }
  std::shared_ptr<RecordingPrintBackend> backend;
};

Document onePage() {
  auto r = std::make_shared<Report>();
  r->addBand(BandKind::Title, 10).elements.push_back(Element::label({0, 0, 50, 5}, "x"));
  return generate(r);
}

}  // namespace

TEST_F(PrinterNames, AStoredNameFindsItsQueueByNameDescriptionOrAliasElseTheDefault) {
  struct Case {
    const char* stored;
    const char* resolved;
    const char* printedOn;
  };
  const std::vector<Case> cases{
      {"kuchnia", "kuchnia", "kuchnia"},
      {"KUCHNIA BAR", "kuchnia", "kuchnia"},       // the description, without regard to case
      {"\\\\srv\\Kuchnia", "kuchnia", "kuchnia"},  // the alias table
      {"Kuchnia", "", "biuro"},                    // a queue's name must match exactly
      {"Stara", "", "biuro"},                      // an alias of a queue that is gone
      {"nieznana", "", "biuro"},
      {"", "", "biuro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(resolvePrinter(c.stored, *backend).toStdString(), c.resolved);
    PrintJob job;
    job.printer = c.stored;
    ASSERT_TRUE(printDocument(onePage(), job).ok);
    EXPECT_EQ(backend->submitted().back().job.printer.toStdString(), c.printedOn);
    ASSERT_TRUE(sendRawToPrinter(c.stored, "\x07", "dzwonek").ok);
    EXPECT_EQ(backend->raw().back().printer.toStdString(), c.printedOn);
  }
}

TEST_F(PrinterNames, FailuresReachTheCallerInPolish) {
  backend->printerList = {{"kuchnia", "Kuchnia Bar", false}};  // no default printer
  const Outcome none = printDocument(onePage(), PrintJob{});
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.error, "Brak drukarki: w systemie nie ma drukarki domyślnej.");
  EXPECT_FALSE(sendRawToPrinter("nieznana", "x", "x").ok);
  EXPECT_TRUE(backend->submitted().empty());

  backend->failWith = "Nie można wydrukować na drukarce \"kuchnia\": drukarka nie przyjmuje zadań (kod 0x0506).";
  PrintJob job;
  job.printer = "kuchnia";
  const Outcome refused = printDocument(onePage(), job);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, backend->failWith);

  Document d = onePage();
  const Outcome preview = previewDocument(d, PrintJob{});
  EXPECT_FALSE(preview.ok);
  EXPECT_EQ(preview.error, "Podgląd wydruku jest niedostępny.");
}
