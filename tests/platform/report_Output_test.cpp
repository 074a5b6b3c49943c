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

// A printout goes only where it was sent: a stored name that finds no queue prints nowhere
// and is named; only a blank name means the default printer.
TEST_F(PrinterNames, AStoredNameFindsItsQueueByNameDescriptionOrAliasNeverAnother) {
  struct Case {
    const char* stored;
    const char* resolved;
    const char* printedOn;  // empty: nothing printed
  };
  const std::vector<Case> cases{
      {"kuchnia", "kuchnia", "kuchnia"},
      {"KUCHNIA BAR", "kuchnia", "kuchnia"},       // the description, without regard to case
      {"\\\\srv\\Kuchnia", "kuchnia", "kuchnia"},  // the alias table
      {"Kuchnia", "", ""},                         // a queue's name must match exactly
      {"Stara", "", ""},                           // an alias of a queue that is gone
      {"nieznana", "", ""},
      {"", "", "biuro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(resolvePrinter(c.stored, *backend).toStdString(), c.resolved);
    const size_t jobs = backend->submitted().size(), raw = backend->raw().size();
    PrintJob job;
    job.printer = c.stored;
    const Outcome printed = printDocument(onePage(), job);
    const Outcome rang = sendRawToPrinter(c.stored, "\x07", "dzwonek");
    if (std::string(c.printedOn).empty()) {
      const std::string named = QStringLiteral("Brak drukarki „%1”: nie ma jej w systemie.").arg(c.stored).toStdString();
      EXPECT_FALSE(printed.ok);
      EXPECT_EQ(printed.error.toStdString(), named);
      EXPECT_FALSE(rang.ok);
      EXPECT_EQ(rang.error.toStdString(), named);
      EXPECT_EQ(backend->submitted().size(), jobs);
      EXPECT_EQ(backend->raw().size(), raw);
      continue;
    }
    ASSERT_TRUE(printed.ok);
    EXPECT_EQ(backend->submitted().back().job.printer.toStdString(), c.printedOn);
    ASSERT_TRUE(rang.ok);
    EXPECT_EQ(backend->raw().back().printer.toStdString(), c.printedOn);
  }
}

// The spooler takes a job for a stopped queue or a dead device and holds it: such a queue
// gets nothing, and the operator reads which printer and why.
TEST_F(PrinterNames, AQueueThatCannotPrintNowGetsNothingAndIsNamed) {
  struct Case {
    QueueState state;
    const char* stored;
    const char* error;
  };
  const std::vector<Case> cases{
      {{true, true, false, false}, "kuchnia", "Drukarka „kuchnia” jest zatrzymana."},
      {{false, false, false, false}, "KUCHNIA BAR", "Drukarka „KUCHNIA BAR” nie przyjmuje zadań."},
      {{false, true, true, false}, "kuchnia", "Drukarka „kuchnia” nie odpowiada: może być wyłączona, odłączona lub bez papieru."},
      {{false, true, false, true}, "kuchnia",
       "Drukarka „kuchnia” nie odpowiada: wcześniejsze wydruki wciąż czekają w jej kolejce."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    backend->states["kuchnia"] = c.state;
    PrintJob job;
    job.printer = c.stored;
    const Outcome printed = printDocument(onePage(), job);
    EXPECT_FALSE(printed.ok);
    EXPECT_EQ(printed.error.toStdString(), c.error);
    const Outcome rang = sendRawToPrinter(c.stored, "\x07", "dzwonek");
    EXPECT_EQ(rang.error.toStdString(), c.error);
    EXPECT_TRUE(backend->submitted().empty());
    EXPECT_TRUE(backend->raw().empty());
    // The default printer is not asked to stand in.
    job.printer.clear();
    EXPECT_TRUE(printDocument(onePage(), job).ok);
    EXPECT_EQ(backend->submitted().back().job.printer.toStdString(), "biuro");
    backend = std::make_shared<RecordingPrintBackend>();
    backend->printerList = {{"biuro", "Drukarka Biuro", true}, {"kuchnia", "Kuchnia Bar", false}};
    setPrintBackend(backend);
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
