// Band reports over synthetic rows, checked through the pages' texts.

#include "platform/report/Output.h"
#include "platform/report/PdfWriter.h"
#include "platform/report/Report.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFontInfo>
#include <QProcess>
#include <QRegularExpression>

using namespace platform::report;
using platform::db::Variant;

namespace {

// Header 10 mm, title 15 mm, column header 8 mm, rows of 10 mm, footer 10 mm on A4 with
// 10 mm margins: 23 rows on the first page, 24 on the next ones.
std::shared_ptr<Report> numberedReport(int rows, double summaryMm = 0) {
  // A4 is 297 mm, less 20 mm of margins, leaving 277 mm. The first page spends 10 + 15 + 8 + 10 =
  // 43 mm on header, title, column header and footer, leaving 234 mm for 23 rows of 10 mm. Later
  // pages drop the title and leave 249 mm for 24.
  auto r = std::make_shared<Report>();
  r->title = QStringLiteral("Numery");
  r->rows.columns = {"NR", "NAZWA"};
  for (int i = 1; i <= rows; ++i) r->rows.rows.push_back({i, QStringLiteral("Pozycja %1").arg(i)});
  r->addBand(BandKind::PageHeader, 10).elements.push_back(Element::label({0, 0, 100, 6}, "Nagłówek strony"));
  r->addBand(BandKind::Title, 15).elements.push_back(Element::label({0, 0, 100, 8}, "Tytuł raportu"));
  Band& columns = r->addBand(BandKind::ColumnHeader, 8);
  columns.elements.push_back(Element::label({0, 0, 20, 6}, "Nr"));
  columns.elements.push_back(Element::label({30, 0, 60, 6}, "Nazwa"));
  // This counter is shared by the detail's beforePrint and the summary's computed text. Each
  // printed row adds its NR, so the summary shows 1 + 2 + ... + n, e.g. 276 for 23 rows.
  auto total = std::make_shared<long long>(0);
  Band& detail = r->addBand(BandKind::Detail, 10);
  detail.elements.push_back(Element::data({0, 0, 20, 6}, "NR"));
  detail.elements.push_back(Element::data({30, 0, 60, 6}, "NAZWA"));
  detail.beforePrint = [total](const BandContext& c) {
    *total += c.value("NR").toInt64();
    // Returning true lets the band print; the ChildDetail in a later test returns false to skip
    // itself.
    return true;
  };
  // With no summaryMm there is no summary band, so the total is never shown.
  if (summaryMm > 0)
    r->addBand(BandKind::Summary, summaryMm)
        .elements.push_back(Element::computed(
            {0, 0, 100, 6}, [total](const BandContext&) { return QStringLiteral("Razem: %1").arg(*total); }));
  r->addBand(BandKind::PageFooter, 10)
      .elements.push_back(Element::sysData({0, 2, 40, 6}, Element::SysKind::PageNumber, {}, "Strona "));
  return r;
}

}  // namespace

TEST(ReportPages, LongDataBreaksIntoPagesWithHeadersAndFootersOnEach) {
  const Document d = generate(numberedReport(100));
  ASSERT_EQ(d.pageCount(), 5) << qPrintable(d.dump());
  // 23 + 24 + 24 + 24 + 5 = 100, as the page arithmetic above gives.
  const std::vector<int> rowsPerPage{23, 24, 24, 24, 5};
  int next = 1;
  for (int p = 0; p < d.pageCount(); ++p) {
    const QStringList lines = d.textLines(p);
    SCOPED_TRACE(qPrintable(d.dump()));
    int i = 0;
    EXPECT_EQ(lines.value(i++), "Nagłówek strony");
    // The title band prints on the first page only, while the page header and column header repeat
    // on each page.
    if (p == 0) {
      EXPECT_EQ(lines.value(i++), "Tytuł raportu");
    }
    EXPECT_EQ(lines.value(i++), "Nr Nazwa");
    for (int k = 0; k < rowsPerPage[static_cast<size_t>(p)]; ++k, ++next)
      EXPECT_EQ(lines.value(i++), QStringLiteral("%1 Pozycja %1").arg(next));
    EXPECT_EQ(lines.value(i++), QStringLiteral("Strona %1").arg(p + 1));
    // Nothing else may appear on the page.
    EXPECT_EQ(i, lines.size());
  }
  EXPECT_EQ(next, 101);
}

TEST(ReportPages, ASummaryThatDoesNotFitGoesToANewPageWithItsRunningTotal) {
  struct Case {
    int rows;
    int pages;
    QStringList lastPage;
  };
  // 10 rows use 100 of the first page's 234 mm, so the 20 mm summary still fits on that page.
  const std::vector<Case> cases{
      {10, 1, {}},
      // 23 rows fill the first page: the 20 mm summary goes on to the second.
      {23, 2, {"Nagłówek strony", "Nr Nazwa", "Razem: 276", "Strona 2"}},
  };
  for (const Case& c : cases) {
    const Document d = generate(numberedReport(c.rows, 20));
    SCOPED_TRACE(qPrintable(d.dump()));
    ASSERT_EQ(d.pageCount(), c.pages);
    if (!c.lastPage.isEmpty()) {
      EXPECT_EQ(d.textLines(c.pages - 1), c.lastPage);
    }
    // find returns the indexes of the pages holding the text, so the total must appear once, on
    // the last page.
    EXPECT_EQ(d.find(QStringLiteral("Razem: %1").arg(c.rows * (c.rows + 1) / 2)), std::vector<int>{c.pages - 1});
  }
}

TEST(ReportPages, AnOuterGroupBreakPrintsTheInnerHeaderToo) {
  auto r = std::make_shared<Report>();
  r->rows.columns = {"BUDYNEK", "PIETRO", "POKOJ"};
  // B keeps PIETRO at 2, yet the change of BUDYNEK must repeat the inner header.
  r->rows.rows = {{"A", 1, 101}, {"A", 1, 102}, {"A", 2, 201}, {"B", 2, 202}};
  Band& outer = r->addBand(BandKind::GroupHeader, 6);
  outer.groupField = "BUDYNEK";
  outer.elements.push_back(Element::data({0, 0, 80, 5}, "BUDYNEK", {},
                                         [](const Variant& v) { return "Budynek " + v.toString(); }));
  Band& inner = r->addBand(BandKind::GroupHeader, 6);
  inner.groupField = "PIETRO";
  inner.elements.push_back(Element::data({5, 0, 80, 5}, "PIETRO", {},
                                         [](const Variant& v) { return "Piętro " + v.toString(); }));
  r->addBand(BandKind::Detail, 6).elements.push_back(Element::data({10, 0, 30, 5}, "POKOJ"));
  Band& child = r->addBand(BandKind::ChildDetail, 6);
  child.elements.push_back(Element::label({10, 0, 30, 5}, "-"));
  // The child prints only under rooms whose number ends in 02, here 102 and 202.
  child.beforePrint = [](const BandContext& c) { return c.value("POKOJ").toInt() % 100 == 2; };

  const Document d = generate(r);
  ASSERT_EQ(d.pageCount(), 1);
  EXPECT_EQ(d.textLines(0), QStringList({"Budynek A", "Piętro 1", "101", "102", "-", "Piętro 2", "201", "Budynek B",
                                         "Piętro 2", "202", "-"}));
}

TEST(ReportPages, ACompositeStartsEachPartOnANewPageInItsOrientationWithPageNumbersRunningOn) {
  // A part with no rows and printIfEmpty false gets no page at all.
  auto part = [](const QString& name, QPageLayout::Orientation o, int rows, bool printIfEmpty) {
    auto r = std::make_shared<Report>();
    r->orientation = o;
    r->printIfEmpty = printIfEmpty;
    r->rows.columns = {"X"};
    for (int i = 0; i < rows; ++i) r->rows.rows.push_back({QStringLiteral("%1 wiersz %2").arg(name).arg(i + 1)});
    r->addBand(BandKind::Title, 10).elements.push_back(Element::label({0, 0, 100, 6}, name));
    r->addBand(BandKind::Detail, 6).elements.push_back(Element::data({0, 0, 100, 5}, "X"));
    r->addBand(BandKind::PageFooter, 8)
        .elements.push_back(Element::sysData({0, 0, 40, 6}, Element::SysKind::PageNumber, {}, "Strona "));
    return r;
  };
  CompositeReport c;
  c.title = QStringLiteral("Raport dobowy");
  c.parts = {part("Sprzedaż", QPageLayout::Landscape, 2, true), part("Puste", QPageLayout::Portrait, 0, false),
             part("Podpisy", QPageLayout::Portrait, 1, true)};
  const Document d = generate(c);
  ASSERT_EQ(d.pageCount(), 2) << qPrintable(d.dump());
  EXPECT_EQ(d.title, "Raport dobowy");
  EXPECT_EQ(d.pages[0].orientation, QPageLayout::Landscape);
  EXPECT_GT(d.pages[0].size.width(), d.pages[0].size.height());
  EXPECT_EQ(d.pages[1].orientation, QPageLayout::Portrait);
  EXPECT_LT(d.pages[1].size.width(), d.pages[1].size.height());
  // The empty part is skipped and numbering runs on, so Podpisy's page says Strona 2.
  EXPECT_EQ(d.textLines(0), QStringList({"Sprzedaż", "Sprzedaż wiersz 1", "Sprzedaż wiersz 2", "Strona 1"}));
  EXPECT_EQ(d.textLines(1), QStringList({"Podpisy", "Podpisy wiersz 1", "Strona 2"}));

  // The PDF keeps each page's own size.
  QBuffer pdf;
  pdf.open(QIODevice::WriteOnly);
  ASSERT_TRUE(writePdf(d, pdf));
  const QString path = testenv::root() + "/composite.pdf";
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(pdf.data());
  f.close();
  QProcess info;
  info.start("pdfinfo", {"-f", "1", "-l", "2", path});
  // The test waits up to 30 s for pdfinfo to finish.
  info.waitForFinished(30000);
  const QString out = QString::fromUtf8(info.readAllStandardOutput());
  // Landscape A4 is 841 by 595 pts; the regexes allow decimals after 595.
  EXPECT_TRUE(out.contains(QRegularExpression("Page +1 size: +841 x 595(\\.\\d+)? pts"))) << qPrintable(out);
  EXPECT_TRUE(out.contains(QRegularExpression("Page +2 size: +595(\\.\\d+)? x 841 pts"))) << qPrintable(out);
}

TEST(ReportPages, NoRowsPrintNothingOnlyWhenTheReportSaysSo) {
  for (const bool printIfEmpty : {false, true}) {
    auto r = numberedReport(0, 20);
    r->printIfEmpty = printIfEmpty;
    const Document d = generate(r);
    SCOPED_TRACE(printIfEmpty);
    if (!printIfEmpty) {
      // With no rows and printIfEmpty false there is no page, not even for the header or summary.
      EXPECT_EQ(d.pageCount(), 0);
      // Printing an empty document sends nothing and is no failure.
      auto backend = std::make_shared<RecordingPrintBackend>();
      // A recording backend with one printer replaces the real one, and it is removed afterwards
      // so later tests do not print into it.
      backend->printerList = {{"biuro", "", true}};
      setPrintBackend(backend);
      EXPECT_TRUE(printDocument(d, {}).ok);
      EXPECT_TRUE(backend->submitted().empty());
      setPrintBackend(nullptr);
    } else {
      ASSERT_EQ(d.pageCount(), 1);
      // With no rows the summary still prints, with a total of 0.
      EXPECT_EQ(d.textLines(0),
                QStringList({"Nagłówek strony", "Tytuł raportu", "Nr Nazwa", "Razem: 0", "Strona 1"}));
    }
  }
}

TEST(ReportPages, AStretchingTextPushesTheNextBandDownAndAFixedOneIsCut) {
  const QString text = QStringLiteral(
      "Zabieg w grocie solnej z inhalacją oraz masaż leczniczy kręgosłupa wykonywany przez fizjoterapeutę");
  for (const bool stretch : {true, false}) {
    auto r = std::make_shared<Report>();
    r->rows.columns = {"OPIS"};
    r->rows.rows = {{text}};
    Band& detail = r->addBand(BandKind::Detail, 6);
    Element e = Element::data({0, 0, 40, 5}, "OPIS");
    // wrap breaks the text into lines no wider than 40 mm; stretch decides whether the band grows
    // to hold them.
    e.wrap = true;
    e.stretch = stretch;
    detail.elements.push_back(e);
    r->addBand(BandKind::ChildDetail, 6).elements.push_back(Element::label({0, 0, 40, 5}, "koniec"));
    const Document d = generate(r);
    SCOPED_TRACE(stretch);
    const auto runs = d.textRuns(0);
    ASSERT_GE(runs.size(), 2u);
    const TextRun& last = runs.back();
    EXPECT_EQ(last.text, "koniec");
    QStringList lines;
    double bottom = 0;
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
      lines << runs[i].text;
      bottom = std::max(bottom, runs[i].rect.bottom());
      // Each line stays within the element's 40 mm, with 0.01 unit of slack for rounding.
      EXPECT_LE(runs[i].rect.width(), mmToUnits(40) + 0.01);
    }
    if (stretch) {
      EXPECT_GT(lines.size(), 2);
      EXPECT_EQ(lines.join(' '), text);
      // The child band starts at or below the last wrapped line.
      EXPECT_GE(last.rect.top() + 0.01, bottom);
    } else {
      EXPECT_EQ(lines.size(), 1);
      EXPECT_TRUE(text.startsWith(lines.first()));
      // In a fixed band the child starts 6 mm under the detail, which begins at the 10 mm top
      // margin.
      EXPECT_NEAR(last.rect.top(), mmToUnits(10 + 6), 0.01);
    }
  }
}

TEST(ReportPages, ABandTallerThanAPageIsCutRatherThanLoopingForEver) {
  auto r = std::make_shared<Report>();
  r->rows.columns = {"X"};
  r->rows.rows = {{"pierwszy"}, {"drugi"}};
  // 400 mm is more than A4's 277 mm of printable height.
  Band& b = r->addBand(BandKind::Detail, 400);
  b.elements.push_back(Element::data({0, 0, 50, 5}, "X"));
  b.elements.push_back(Element::label({0, 350, 50, 5}, "poza kartką"));
  const Document d = generate(r);
  ASSERT_EQ(d.pageCount(), 2);
  // Each row gets a page of its own, and the label at 350 mm, beyond the sheet, is dropped.
  EXPECT_EQ(d.textLines(0), QStringList{"pierwszy"});
  EXPECT_EQ(d.textLines(1), QStringList{"drugi"});
}

TEST(ReportPages, GenerationGoesAPageAtATimeAndStopsAtTheLimitOrOnCancel) {
  Generator g(numberedReport(100));
  EXPECT_EQ(g.progress(), 0);
  // One step makes exactly one page, and progress then lies strictly between 0 and 100.
  EXPECT_TRUE(g.step());
  EXPECT_EQ(g.document().pageCount(), 1);
  const int first = g.progress();
  EXPECT_GT(first, 0);
  EXPECT_LT(first, 100);
  EXPECT_TRUE(g.step());
  EXPECT_GT(g.progress(), first);
  // After cancel, the pages made so far stay in the document.
  g.cancel();
  EXPECT_FALSE(g.step());
  EXPECT_EQ(g.state(), Generator::State::Cancelled);
  EXPECT_EQ(g.document().pageCount(), 2);

  Generator limited(numberedReport(100));
  // A limit of 3 out of the report's 5 pages stops the run in the Limited state.
  limited.setPageLimit(3);
  limited.run();
  EXPECT_EQ(limited.state(), Generator::State::Limited);
  EXPECT_EQ(limited.document().pageCount(), 3);

  Generator whole(numberedReport(100));
  whole.setPageLimit(5);  // exactly the report's length: whole, not cut short
  whole.run();
  EXPECT_EQ(whole.state(), Generator::State::Complete);
  EXPECT_EQ(whole.progress(), 100);
}

TEST(ReportPages, PagesPaintTheirShapesTextsAndBlobImages) {
  QImage logo(20, 20, QImage::Format_RGB32);
  logo.fill(QColor(0, 0, 255));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  logo.save(&buffer, "PNG");

  auto r = std::make_shared<Report>();
  r->marginsMm = {0, 0, 0, 0};
  r->rows.columns = {"LOGO"};
  r->rows.rows = {{png}};
  Band& b = r->addBand(BandKind::Detail, 60);
  b.elements.push_back(Element::shape({0, 0, 20, 20}, QColor(255, 0, 0)));
  b.elements.push_back(Element::picture({30, 0, 20, 20}, "LOGO"));
  Style big;
  big.font = FontSpec::points(28, true);
  b.elements.push_back(Element::label({0, 30, 100, 20}, "ŻÓŁW", big));
  const Document d = generate(r);
  const QImage image = renderPage(d, 0, 50.8);  // 2 pixels a millimetre
  // A4's 210 mm at 2 px/mm gives 420 px.
  ASSERT_EQ(image.width(), 420);
  // (20, 20) px is 10 mm in, inside the red 20 mm square. (80, 20) is at 40 mm, inside the picture
  // at 30 to 50 mm. (150, 20), at 75 mm, is blank.
  EXPECT_EQ(QColor(image.pixel(20, 20)), QColor(255, 0, 0));
  EXPECT_EQ(QColor(image.pixel(80, 20)), QColor(0, 0, 255));
  EXPECT_EQ(QColor(image.pixel(150, 20)), QColor(Qt::white));
  int dark = 0;
  // The label band spans 30 to 50 mm down, which is 60 to 100 px, and the loop scans its first 100
  // mm across.
  for (int y = 60; y < 100; ++y)
    for (int x = 0; x < 200; ++x) dark += qGray(image.pixel(x, y)) < 128;
  EXPECT_GT(dark, 100);
}

TEST(ReportPages, TextIsMeasuredInLiberationSansWithArialsMetrics) {
  // Without the font package the fall-back face would wrap lines elsewhere.
  const QFont f = FontSpec::points(10).toFont();
  EXPECT_EQ(QFontInfo(f).family(), "Liberation Sans");
  // 10 / 72 × 600 = 83.3, which is kept as 83.
  EXPECT_EQ(f.pixelSize(), 83);  // 10 pt at 600 units an inch
}
