// The print history: the printout's row with its parameters, and the rows the report
// layer's print, preview and export calls add through the installed hooks.

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_historia.h"
#include "common/helpers/stanowisko.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "platform/report/Output.h"
#include "platform/report/Report.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace platform::report;

namespace {

// Reports itself as signing, so its exports are recorded as X, or as M inside a mail action.
class SignedPdf final : public PdfExportFilter {
 public:
  bool signs() const override { return true; }
};

// Answers every preview as shown.
class ShownPreview final : public PreviewPresenter {
 public:
  bool show(Document&, PrintJob&, bool, QString*) override { return true; }
};

class HistoriaWydrukow : public ::testing::Test {
 protected:
  // Every row gets station BAR-01, operator 7 and version 2.1.320. The backend offers two
  // printers, the second marked as default, and the hooks installed last record prints, previews
  // and exports.
  void SetUp() override {
    db = testenv::createSharedDatabase(false);
    ustaw_baze_glowna(db.get());
    id_stacji = QStringLiteral("BAR-01");
    wersja_glowna = 2;
    wersja_poboczna = 1;
    wersja_wydanie = 320;
    pxd_operator.id = 7;
    backend = std::make_shared<RecordingPrintBackend>();
    backend->printerList = {{"biuro", "Drukarka Biuro", false}, {"kuchnia", "Kuchnia", true}};
    setPrintBackend(backend);
    instaluj_haki_wydruku();
  }
  void TearDown() override {
    // The hooks and the backend are removed and the globals reset, so other tests neither record
    // into this database nor see these values.
    installReportHooks(nullptr);
    installPreviewPresenter(nullptr);
    setPrintBackend(nullptr);
    ustaw_baze_glowna(nullptr);
    pxd_operator = R_oper{};
    id_stacji.clear();
    id_firmy = 0;
  }
  // Fields are joined with ';' and rows with '|', as the expected strings show.
  std::string rows(const QString& sql) { return testenv::committedRows(*db, sql); }
  std::string followUps(int id) {
    return rows(QStringLiteral("select RODZAJ, DRUKARKA, KOPII from WYD_HIS_DRUKARKA where ID_NAG = %1 order by ID")
                    .arg(id));
  }
  static Document onePage() {
    auto r = std::make_shared<Report>();
    // A single title label is enough for a one-page document to print or export.
    r->addBand(BandKind::Title, 10).elements.push_back(Element::label({0, 0, 50, 5}, "Zamówienie"));
    return generate(r);
  }

  std::unique_ptr<platform::db::Connection> db;
  std::shared_ptr<RecordingPrintBackend> backend;
};

}  // namespace

TEST_F(HistoriaWydrukow, APrintoutIsRecordedWithItsParametersAndBecomesTheLastOne) {
  // Each field set on the request appears in the parameter XML: company 2 as F, table 12 as I, the
  // preview as P=T and colour 2 as K2. The title follows, then the date as dd/mm/yyyy in D1 and
  // the export path as G.
  id_firmy = 2;
  TWydruk w;
  w.id_tabeli = 12;
  w.podglad = true;
  w.kolory(2) = 255;
  w.tytul = QStringLiteral("Zamówienie stolika");
  w.dt1 = QDateTime(QDate(2026, 3, 5), QTime(10, 0));
  w.exp_gdzie = QStringLiteral("/tmp/x.pdf");
  const int id = dodaj_historie_wydruku(w, 30001, QLatin1Char('@'), -1, 0);
  ASSERT_GT(id, 0);
  EXPECT_EQ(ostatnia_historia_wydruku(), id);
  // Version 2.1.320 is stored both as the number 21320 and as the text 2.1.320. With -1 given, the
  // operator is the logged-in 7, and linked 0 is stored as -1.
  EXPECT_EQ(rows(QStringLiteral("select NR_WYD, ID_OPERATORA, KOMPUTER, ID_POWIAZANE, RODZAJ_POWIAZANE, WERSJA, "
                                "WERSJA_PG from WYD_HIS where ID = %1")
                     .arg(id)),
            "30001;7;BAR-01;-1;@;21320;2.1.320");
  platform::db::Transaction tr(*db);
  platform::db::Statement s(tr);
  s.setSql(QStringLiteral("select PARAMETRY from WYD_HIS_PARAM where ID_WYD_HIS = %1").arg(id));
  s.execute();
  ASSERT_FALSE(s.eof());
  EXPECT_EQ(s.field(0).toBytes().toStdString(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><P><F>2</F><I>12</I><P>T</P><K2>255</K2>"
            "<T>Zamówienie stolika</T><D1>05/03/2026</D1><G>/tmp/x.pdf</G></P>");
}

TEST_F(HistoriaWydrukow, OperatorAndLinkedDocumentFallBackAndAnEmptyRequestStoresNoParameters) {
  struct Case {
    int loggedIn, given, linked;
    const char* expected;
  };
  // An operator of -1 falls back to the logged-in one, and to 109999 when nobody is logged in. A
  // linked id of 0 or below is stored as -1.
  const std::vector<Case> cases{{7, -1, 0, "7;-1"}, {-1, -1, -5, "109999;-1"}, {7, 5, 44, "5;44"}};
  for (const Case& c : cases) {
    pxd_operator.id = c.loggedIn;
    const int id = dodaj_historie_wydruku(TWydruk{}, 30004, QLatin1Char('@'), c.given, c.linked);
    ASSERT_GT(id, 0);
    EXPECT_EQ(rows(QStringLiteral("select ID_OPERATORA, ID_POWIAZANE from WYD_HIS where ID = %1").arg(id)),
              c.expected);
    EXPECT_EQ(rows(QStringLiteral("select count(*) from WYD_HIS_PARAM where ID_WYD_HIS = %1").arg(id)), "0");
  }
}

TEST_F(HistoriaWydrukow, VersionNumbersCapTheMinorAndTheRelease) {
  // The number is major*10000 + minor*1000 + release, with the minor capped at 9 and the release
  // at 999. So 2, 12, 1500 gives 20000 + 9000 + 999 = 29999, while the text keeps 2.12.1500.
  EXPECT_EQ(numer_wersji(2, 1, 320), 21320);
  EXPECT_EQ(numer_wersji(2, 12, 1500), 29999);
  wersja_poboczna = 12;
  wersja_wydanie = 1500;
  const int id = dodaj_historie_wydruku(TWydruk{}, 30000);
  EXPECT_EQ(rows(QStringLiteral("select WERSJA, WERSJA_PG from WYD_HIS where ID = %1").arg(id)), "29999;2.12.1500");
}

TEST_F(HistoriaWydrukow, PrintsPreviewsAndExportsAddTheirRowsToTheLastPrintout) {
  installPreviewPresenter(std::make_shared<ShownPreview>());
  Document d = onePage();
  const int id = dodaj_historie_wydruku(TWydruk{}, 30001);
  ASSERT_GT(id, 0);

  PrintJob toOffice;
  toOffice.printer = "Drukarka Biuro";
  toOffice.copies = 2;
  ASSERT_TRUE(printDocument(d, toOffice).ok);
  // A job with no printer goes to the backend's default, kuchnia, but is recorded with printer -1
  // and one copy.
  ASSERT_TRUE(printDocument(d, PrintJob{}).ok);  // the default printer
  ASSERT_TRUE(previewDocument(d, PrintJob{}).ok);
  const QString folder = testenv::makeFolder("eksport");
  TextExportFilter text;
  ASSERT_TRUE(exportDocument(d, text, folder + "/raport.txt").ok);
  PdfExportFilter pdf;
  ASSERT_TRUE(exportDocument(d, pdf, folder + "/poza.pdf").ok);
  {
    // Inside a TAkcjaPdf scope, a plain PDF export is recorded with the scope's letter. A signing
    // export gives M inside m and X outside any scope.
    TAkcjaPdf zapis(QLatin1Char('x'));
    ASSERT_TRUE(exportDocument(d, pdf, folder + "/zapis.pdf").ok);
  }
  {
    TAkcjaPdf poczta(QLatin1Char('m'));
    ASSERT_TRUE(exportDocument(d, pdf, folder + "/poczta.pdf").ok);
    SignedPdf podpisany;
    ASSERT_TRUE(exportDocument(d, podpisany, folder + "/podpisany-poczta.pdf").ok);
  }
  SignedPdf podpisany;
  ASSERT_TRUE(exportDocument(d, podpisany, folder + "/podpisany.pdf").ok);
  noteCsvSaved(folder + "/dane.csv");
  noteCsvSaved(folder + "/" + QString(200, QLatin1Char('d')) + ".csv");  // the name is cut to 130

  // Print rows name the printer by its id, not its shown name. Previews store a null printer, and
  // exports store only the file name.
  EXPECT_EQ(followUps(id),
            "W;biuro;2|W;-1;1|P;null;0|E;raport.txt;0|E;poza.pdf;0|x;zapis.pdf;0|m;poczta.pdf;0|"
            "M;podpisany-poczta.pdf;0|X;podpisany.pdf;0|C;dane.csv;0|C;" +
                std::string(130, 'd') + ";0");
  ASSERT_EQ(backend->submitted().size(), 2u);
  // The backend resolved Drukarka Biuro to biuro and the default job to kuchnia.
  EXPECT_EQ(backend->submitted()[0].job.printer, "biuro");
  EXPECT_EQ(backend->submitted()[1].job.printer, "kuchnia");

  // A later printout takes the rows that follow.
  const int next = dodaj_historie_wydruku(TWydruk{}, 30002);
  ASSERT_TRUE(printDocument(d, toOffice).ok);
  EXPECT_EQ(followUps(next), "W;biuro;2");
}

TEST_F(HistoriaWydrukow, AHistoryThatCannotBeWrittenNeverStopsThePrintout) {
  const int id = dodaj_historie_wydruku(TWydruk{}, 30001);
  ASSERT_GT(id, 0);
  {
    platform::db::Transaction tr(*db);
    tr.executeImmediate("delete from WYD_HIS");
    tr.commit();
  }
  // With the printout row deleted, no follow-up row is stored, yet the print still succeeds.
  EXPECT_TRUE(printDocument(onePage(), PrintJob{}).ok);
  EXPECT_EQ(backend->submitted().size(), 1u);
  EXPECT_EQ(rows("select count(*) from WYD_HIS_DRUKARKA"), "0");

  ustaw_baze_glowna(nullptr);
  EXPECT_EQ(dodaj_historie_wydruku(TWydruk{}, 30001), 0);
  EXPECT_EQ(ostatnia_historia_wydruku(), id);
  EXPECT_TRUE(printDocument(onePage(), PrintJob{}).ok);
}
