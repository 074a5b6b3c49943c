#pragma once
// Recorded pages: a list of drawing operations per page, in logical units of a fixed
// resolution, so the same pages paint alike on the screen, a printer, a PDF or an image.

#include <QByteArray>
#include <QImage>
#include <QPageLayout>
#include <QRectF>
#include <QRgb>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QFont;
class QPainter;

namespace platform::report {

// Every coordinate of a page is in units of 1/600 inch; text is measured at this resolution.
constexpr double kUnitsPerInch = 600.0;
constexpr double kUnitsPerMm = kUnitsPerInch / 25.4;
inline double mmToUnits(double mm) { return mm * kUnitsPerMm; }
inline double unitsToMm(double units) { return units / kUnitsPerMm; }

// The reports' default face; Liberation Sans has Arial's metrics.
inline QString defaultFontFamily() { return QStringLiteral("Liberation Sans"); }

struct FontSpec {
  QString family = defaultFontFamily();
  int pixelSize = 83;  // at kUnitsPerInch: 10 pt
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;

  static FontSpec points(double pt, bool bold = false, const QString& family = defaultFontFamily());
  QFont toFont() const;
  bool operator==(const FontSpec&) const = default;
};

struct PageOp {
  enum class Kind : std::uint8_t { Text, Line, Fill, Frame, Image };
  Kind kind = Kind::Text;
  QRectF rect;          // a line goes from topLeft to bottomRight
  QString text;         // Text: one line, drawn unwrapped
  int font = 0;         // Text: index into the document's fonts
  int image = 0;        // Image: index into the document's images
  QRgb color = 0xff000000;  // text, line and frame colour; the fill's colour
  float penWidth = 0;   // in units; 0 draws the thinnest line of the device
  std::uint16_t align = 0;  // Qt::Alignment of a text
};

struct Page {
  QSizeF size;  // in units, as the page is oriented
  QPageLayout::Orientation orientation = QPageLayout::Portrait;
  std::vector<PageOp> ops;
};

// A text as it stands on a page, for search, text export and test dumps.
struct TextRun {
  int page = 0;  // from 0
  QRectF rect;
  QString text;
  std::uint16_t align = 0;  // Qt::Alignment
};

class Document {
 public:
  QString title;
  std::vector<Page> pages;
  std::vector<FontSpec> fonts;
  std::vector<QImage> images;

  int pageCount() const { return static_cast<int>(pages.size()); }
  // The font's index, added when new.
  int fontIndex(const FontSpec& font);
  int addImage(const QImage& image);

  std::vector<TextRun> textRuns(int page) const;
  // The page's texts row by row, top to bottom: the runs sharing a line, left to right.
  std::vector<QStringList> textRows(int page) const;
  // The page's texts as a table: a row per line, each text in the column its place belongs
  // to (the columns are the spans of the fullest lines), empty cells where a line has none.
  std::vector<QStringList> textGrid(int page) const;
  // The page's texts as lines: runs sharing a line are joined left to right by a space.
  QStringList textLines(int page) const;
  // Every page as "--- page n (portrait|landscape) ---" followed by its lines.
  QString dump() const;
  // Pages (from 0) holding the text.
  std::vector<int> find(const QString& text, Qt::CaseSensitivity cs = Qt::CaseInsensitive) const;
};

// Paints the page onto the painter, whose device spans target (in device pixels, the
// page's whole sheet); the aspect ratio is the caller's.
void paintPage(const Document& document, int page, QPainter& painter, const QRectF& target);
// The page drawn on a white image at the resolution.
QImage renderPage(const Document& document, int page, double dpi);

}  // namespace platform::report
