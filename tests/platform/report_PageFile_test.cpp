// The page file: a whole round trip, and damaged or hostile files refused without a crash.

#include "platform/report/PageFile.h"
#include "platform/report/Report.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>

#include <cstring>
#include <functional>

using namespace platform::report;

namespace {

Document sample() {
  QImage logo(8, 8, QImage::Format_RGB32);
  logo.fill(QColor(10, 200, 30));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  logo.save(&buffer, "PNG");

  auto landscape = std::make_shared<Report>();
  landscape->orientation = QPageLayout::Landscape;
  landscape->rows.columns = {"NAZWA", "LOGO"};
  landscape->rows.rows = {{"Kąpiel solankowa", png}, {"Masaż", png}};
  Band& b = landscape->addBand(BandKind::Detail, 25);
  Style bold;
  bold.font = FontSpec::points(12, true);
  bold.color = QColor(0x20, 0x67, 0xB2);
  bold.align = Qt::AlignRight | Qt::AlignVCenter;
  b.elements.push_back(Element::data({0, 0, 80, 6}, "NAZWA", bold));
  b.elements.push_back(Element::picture({90, 0, 10, 10}, "LOGO"));
  b.elements.push_back(Element::rule({0, 20, 150, 0}, Qt::darkGray, 0.5));
  b.elements.push_back(Element::shape({110, 0, 20, 10}, QColor(250, 250, 0), Qt::black));
  auto portrait = std::make_shared<Report>();
  portrait->addBand(BandKind::Summary, 10).elements.push_back(Element::label({0, 0, 60, 6}, "Podpis"));
  CompositeReport c;
  c.title = QStringLiteral("Raport łączony");
  c.parts = {landscape, portrait};
  return generate(c);
}

// Rewrites a field at a known offset of an encoded file.
template <typename T>
QByteArray patched(QByteArray bytes, qsizetype offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
  return bytes;
}

// Offsets in the file of a document with the given title: magic 6, version 2, title.
qsizetype fontCountOffset(const Document& d) { return 6 + 2 + 4 + d.title.toUtf8().size(); }

}  // namespace

TEST(PageFile, SavedPagesLoadBackWhole) {
  const Document d = sample();
  ASSERT_EQ(d.pageCount(), 2);
  const QString path = testenv::root() + "/raport.QRP";
  QString error;
  ASSERT_TRUE(savePageFile(d, path, &error)) << qPrintable(error);
  const auto loaded = loadPageFile(path, &error);
  ASSERT_TRUE(loaded) << qPrintable(error);
  EXPECT_EQ(loaded->title, d.title);
  EXPECT_EQ(loaded->dump(), d.dump());
  ASSERT_EQ(loaded->fonts, d.fonts);
  ASSERT_EQ(d.images.size(), 1u);  // one logo on both rows is kept once
  ASSERT_EQ(loaded->images.size(), d.images.size());
  EXPECT_EQ(loaded->images[0].pixelColor(3, 3), QColor(10, 200, 30));
  for (int p = 0; p < d.pageCount(); ++p) {
    const Page& a = d.pages[static_cast<size_t>(p)];
    const Page& b = loaded->pages[static_cast<size_t>(p)];
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.orientation, b.orientation);
    ASSERT_EQ(a.ops.size(), b.ops.size());
    for (size_t i = 0; i < a.ops.size(); ++i) {
      EXPECT_EQ(a.ops[i].kind, b.ops[i].kind);
      EXPECT_EQ(a.ops[i].rect, b.ops[i].rect);
      EXPECT_EQ(a.ops[i].text, b.ops[i].text);
      EXPECT_EQ(a.ops[i].font, b.ops[i].font);
      EXPECT_EQ(a.ops[i].image, b.ops[i].image);
      EXPECT_EQ(a.ops[i].color, b.ops[i].color);
      EXPECT_EQ(a.ops[i].penWidth, b.ops[i].penWidth);
      EXPECT_EQ(a.ops[i].align, b.ops[i].align);
    }
  }
  // And it paints as the original does.
  EXPECT_EQ(renderPage(*loaded, 0, 30), renderPage(d, 0, 30));
}

TEST(PageFile, EveryCutShortFileIsRefused) {
  const QByteArray whole = encodePages(sample());
  for (qsizetype n = 0; n < whole.size(); ++n) {
    QString error;
    ASSERT_FALSE(decodePages(whole.left(n), &error)) << "cut at " << n;
    ASSERT_FALSE(error.isEmpty());
  }
}

TEST(PageFile, DamagedAndHostileFilesAreRefused) {
  const Document d = sample();
  const QByteArray whole = encodePages(d);
  const qsizetype fonts = fontCountOffset(d);
  const qsizetype firstFontName = fonts + 4;
  const qsizetype firstFontSize = firstFontName + 4 + d.fonts[0].family.toUtf8().size();
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  const std::vector<Case> cases{
      {"empty", QByteArray()},
      {"another format", QByteArray("%PDF-1.4\n") + whole.mid(9)},
      {"a later version", patched<quint16>(whole, 6, 2)},
      {"a title longer than the file", patched<quint32>(whole, 8, 0x7fffffff)},
      {"four thousand million fonts", patched<quint32>(whole, fonts, 0xffffffff)},
      {"a font name longer than the file", patched<quint32>(whole, firstFontName, 0xfffffff0)},
      {"a font of no size", patched<qint32>(whole, firstFontSize, 0)},
      {"a trailing byte", whole + QByteArray(1, '\0')},
      {"garbage", QByteArray(4096, '\xff')},
  };
  for (const Case& c : cases) {
    QString error;
    EXPECT_FALSE(decodePages(c.bytes, &error)) << c.what;
    EXPECT_EQ(error, "Plik nie jest plikiem raportu lub jest uszkodzony.") << c.what;
  }
  // A test of the test: the unchanged bytes do load.
  EXPECT_TRUE(decodePages(whole));
}

TEST(PageFile, OpsPointingOutsideTheirTablesOrOffTheSheetAreRefused) {
  // One text op on one page: its font index, kind and coordinates are altered one by one.
  Document d;
  d.title = "t";
  d.fonts.push_back(FontSpec{});
  Page p;
  p.size = QSizeF(1000, 2000);
  PageOp op;
  op.rect = QRectF(1, 2, 3, 4);
  op.text = "x";
  p.ops.push_back(op);
  d.pages.push_back(p);
  const QByteArray whole = encodePages(d);
  ASSERT_TRUE(decodePages(whole));
  // Layout of the tail: page (16 + 1 + 4), op kind 1, rect 32, text 4 + 1, font 4, colour 4, align 2.
  const qsizetype opStart = whole.size() - (1 + 32 + 5 + 4 + 4 + 2);
  const qsizetype pageStart = opStart - (16 + 1 + 4);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::pair<const char*, QByteArray>> cases{
      {"an unknown kind", patched<quint8>(whole, opStart, 9)},
      {"a font past the table", patched<qint32>(whole, opStart + 1 + 32 + 5, 1)},
      {"a negative font", patched<qint32>(whole, opStart + 1 + 32 + 5, -1)},
      {"a coordinate that is not a number", patched<double>(whole, opStart + 1, nan)},
      {"a coordinate far off the sheet", patched<double>(whole, opStart + 1 + 8, 1e300)},
      {"a page of no width", patched<double>(whole, pageStart, 0)},
      {"an unknown orientation", patched<quint8>(whole, pageStart + 16, 7)},
      {"more ops than bytes", patched<quint32>(whole, pageStart + 17, 1000000)},
  };
  for (const auto& [what, bytes] : cases) EXPECT_FALSE(decodePages(bytes)) << what;
}

TEST(PageFile, AMissingOrUnwritableFileIsToldInPolish) {
  QString error;
  EXPECT_FALSE(loadPageFile(testenv::root() + "/nie-ma.QRP", &error));
  EXPECT_EQ(error, "Plik nie istnieje");
  const QString path = testenv::root() + "/nie-ma-folderu/raport.QRP";
  EXPECT_FALSE(savePageFile(sample(), path, &error));
  // The reason names what is missing.
  EXPECT_EQ(error, QStringLiteral("Nie można zapisać pliku %1: folder %2/nie-ma-folderu nie istnieje").arg(path, testenv::root()));
}

// A damaged file may put text on a sheet so narrow or so tall that its glyphs come out under a
// pixel, or far larger than any sheet, at the scale the preview paints: painting shows what it
// can and does not crash in the font engine. Text of a readable size is still painted.
TEST(PageFile, TextAtAScaleNoGlyphCanTakeIsLeftOutNotFatal) {
  struct Case {
    const char* what;
    QSizeF sheet;
    int pixelSize;
    double dpi;
    bool textPainted;
  };
  const std::vector<Case> cases{
      {"a sheet 57 units wide and 7016 tall at 4 dpi", {57.24, 7015.7}, 83, 4, false},
      {"glyphs a hundred thousand units high at 600 dpi", {1000, 1000}, 100000, 600, false},
      {"a readable line at 100 dpi", {5000, 1000}, 120, 100, true},
  };
  for (const Case& c : cases) {
    Document d;
    d.title = "t";
    FontSpec f;
    f.family = QStringLiteral("Liberation Sans");
    f.pixelSize = c.pixelSize;
    f.bold = true;
    d.fonts.push_back(f);
    Page p;
    p.size = c.sheet;
    PageOp op;
    op.rect = QRectF(QPointF(0, 0), c.sheet);
    op.text = QStringLiteral("Razem: 137,00 zł");
    op.color = qRgb(0, 0, 0);
    op.align = Qt::AlignLeft | Qt::AlignTop;
    p.ops.push_back(op);
    d.pages.push_back(p);
    const QImage image = renderPage(d, 0, c.dpi);
    ASSERT_FALSE(image.isNull()) << c.what;
    bool dark = false;
    for (int y = 0; y < image.height() && !dark; ++y)
      for (int x = 0; x < image.width() && !dark; ++x) dark = qGray(image.pixel(x, y)) < 128;
    EXPECT_EQ(dark, c.textPainted) << c.what;
  }
}

// The same from files found by fuzzing: painting their pages as the preview's thumbnails do
// crashed in the font engine (glyphs under a pixel one way; glyphs a thousand pixels wide and
// three high).
TEST(PageFile, AFileWithGlyphsNoEngineCanDrawIsPaintedWithoutThem) {
  for (const char* name : {"strony/glify-na-waskim-arkuszu.qrp", "strony/glify-rozciagniete.qrp"}) {
    QFile f(testenv::fixture(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    const std::optional<Document> d = decodePages(f.readAll());
    ASSERT_TRUE(d) << name;
    for (int page = 0; page < d->pageCount(); ++page) EXPECT_FALSE(renderPage(*d, page, 4).isNull()) << name << page;
  }
}
