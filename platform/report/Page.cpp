/*
 * Records pages of drawing operations, reads their texts back in reading order, and paints or
 * renders them. Fonts and images are stored once per Document and referred to by index from each
 * PageOp. The text readers all start from textRuns: runLines groups the runs into lines, and
 * textRows, textGrid, textLines, dump and find build on that. paintPage maps the page's units onto
 * a target rectangle, and renderPage wraps it to produce an image at a given resolution.
 */
#include "platform/report/Page.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace platform::report {

FontSpec FontSpec::points(double pt, bool bold, const QString& family) {
  FontSpec f;
  f.family = family;
  // Points become units at 600 per inch over 72 points per inch, so 10 pt gives 83.33, rounded to
  // 83. Anything rounding below 1 is clamped to 1, so a tiny or negative size still yields a
  // drawable font.
  f.pixelSize = std::max(1, static_cast<int>(std::lround(pt * kUnitsPerInch / 72.0)));
  f.bold = bold;
  return f;
}

QFont FontSpec::toFont() const {
  QFont f(family);
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  f.setItalic(italic);
  f.setUnderline(underline);
  f.setStrikeOut(strikeOut);
  // Hinting would make widths depend on the size in device pixels.
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

// Searches linearly with the defaulted ==, which compares every field. An identical spec therefore
// returns the existing index, and ops recorded with it share one entry.
int Document::fontIndex(const FontSpec& font) {
  for (size_t i = 0; i < fonts.size(); ++i)
    if (fonts[i] == font) return static_cast<int>(i);
  fonts.push_back(font);
  return static_cast<int>(fonts.size()) - 1;
}

// Images count as the same only when their cacheKey matches. Two separately made images with equal
// pixels take two entries.
int Document::addImage(const QImage& image) {
  for (size_t i = 0; i < images.size(); ++i)
    if (images[i].cacheKey() == image.cacheKey()) return static_cast<int>(i);
  images.push_back(image);
  return static_cast<int>(images.size()) - 1;
}

std::vector<TextRun> Document::textRuns(int page) const {
  std::vector<TextRun> runs;
  // A page outside 0..pageCount()-1 yields no runs rather than failing.
  if (page < 0 || page >= pageCount()) return runs;
  for (const PageOp& op : pages[static_cast<size_t>(page)].ops)
    if (op.kind == PageOp::Kind::Text) runs.push_back({page, op.rect, op.text, op.align});
  return runs;
}

namespace {

// The runs with text grouped into lines, top to bottom, each line left to right.
std::vector<std::vector<TextRun>> runLines(std::vector<TextRun> runs) {
  // Sorting by top, then left, brings each line's runs together. The stable sort keeps recorded
  // order for runs at the same spot.
  std::stable_sort(runs.begin(), runs.end(), [](const TextRun& a, const TextRun& b) {
    return a.rect.top() < b.rect.top() || (a.rect.top() == b.rect.top() && a.rect.left() < b.rect.left());
  });
  std::vector<std::vector<TextRun>> lines;
  size_t i = 0;
  while (i < runs.size()) {
    // Runs whose tops lie within half the first one's height share its line.
    const double top = runs[i].rect.top();
    // For example, a first run with top 100 and height 80 has a tolerance of 40: a run with top
    // 139 joins its line, one with top 140 starts the next. The floor of 1 still groups
    // zero-height runs that share a top.
    const double tolerance = std::max(1.0, runs[i].rect.height() / 2);
    size_t j = i;
    while (j < runs.size() && runs[j].rect.top() - top < tolerance) ++j;
    // Runs in one line may differ slightly in top, so the first sort need not leave them left to
    // right; they are sorted again by left.
    std::stable_sort(runs.begin() + static_cast<long>(i), runs.begin() + static_cast<long>(j),
                     [](const TextRun& a, const TextRun& b) { return a.rect.left() < b.rect.left(); });
    std::vector<TextRun> line;
    for (size_t k = i; k < j; ++k)
      if (!runs[k].text.isEmpty()) line.push_back(runs[k]);
    if (!line.empty()) lines.push_back(std::move(line));
    i = j;
  }
  return lines;
}

// The spans are open, so runs that only touch at an edge do not overlap.
bool overlaps(const TextRun& run, double left, double right) { return run.rect.left() < right && left < run.rect.right(); }

// Where a run's text is held: its aligned edge (the middle of a centred one).
double anchor(const TextRun& run) {
  // The half unit moves the anchor inside the run, because columnOf treats a column's right edge
  // as outside it.
  if (run.align & Qt::AlignRight) return run.rect.right() - 0.5;
  if (run.align & Qt::AlignHCenter) return run.rect.center().x();
  return run.rect.left() + 0.5;
}

}  // namespace

std::vector<QStringList> Document::textRows(int page) const {
  std::vector<QStringList> rows;
  for (const std::vector<TextRun>& line : runLines(textRuns(page))) {
    QStringList parts;
    for (const TextRun& run : line) parts << run.text;
    rows.push_back(parts);
  }
  return rows;
}

std::vector<QStringList> Document::textGrid(int page) const {
  const std::vector<std::vector<TextRun>> lines = runLines(textRuns(page));
  // The fullest lines (a table's header and rows) mark the columns; a text spanning a
  // column already marked (a title, a footer) adds none.
  std::vector<const std::vector<TextRun>*> fullest;
  // Lines are ranked by run count. The stable sort keeps equally full lines top to bottom, so the
  // earliest of them sets the columns first.
  for (const auto& line : lines) fullest.push_back(&line);
  std::stable_sort(fullest.begin(), fullest.end(), [](const auto* a, const auto* b) { return a->size() > b->size(); });
  std::vector<std::pair<double, double>> columns;
  // A run adds its own span as a column only if it overlaps no column so far. For example, header
  // runs at 0-100, 200-300 and 400-500 make three columns, and a title spanning 0-500 adds none.
  for (const auto* line : fullest)
    for (const TextRun& run : *line)
      if (std::none_of(columns.begin(), columns.end(), [&](const auto& c) { return overlaps(run, c.first, c.second); }))
        columns.emplace_back(run.rect.left(), run.rect.right());
  // Sorting by left edge makes the cell index follow left-to-right order.
  std::sort(columns.begin(), columns.end());

  // Returns the column whose span holds the run's anchor. Otherwise it returns the column with the
  // smallest gap, and a tie keeps the lower index. Whenever a line exists, its runs have added at
  // least one column, so index 0 is valid.
  auto columnOf = [&](const TextRun& run) {
    const double a = anchor(run);
    size_t best = 0;
    double bestDistance = -1;
    for (size_t c = 0; c < columns.size(); ++c) {
      if (a >= columns[c].first && a < columns[c].second) return c;
      const double d = a < columns[c].first ? columns[c].first - a : a - columns[c].second;
      if (bestDistance < 0 || d < bestDistance) {
        best = c;
        bestDistance = d;
      }
    }
    return best;
  };
  std::vector<QStringList> rows;
  for (const auto& line : lines) {
    QStringList cells;
    for (const TextRun& run : line) {
      const auto c = static_cast<qsizetype>(columnOf(run));
      while (cells.size() <= c) cells << QString();
      // Two runs of one line landing in the same column are joined with a space, left to right.
      cells[c] = cells[c].isEmpty() ? run.text : cells[c] + QLatin1Char(' ') + run.text;
    }
    rows.push_back(cells);
  }
  return rows;
}

QStringList Document::textLines(int page) const {
  QStringList lines;
  for (const QStringList& row : textRows(page)) lines << row.join(QLatin1Char(' '));
  return lines;
}

// Pages are numbered from 1 in the headings.
QString Document::dump() const {
  QString out;
  for (int p = 0; p < pageCount(); ++p) {
    const bool landscape = pages[static_cast<size_t>(p)].orientation == QPageLayout::Landscape;
    out += QStringLiteral("--- page %1 (%2) ---\n").arg(p + 1).arg(landscape ? "landscape" : "portrait");
    for (const QString& line : textLines(p)) out += line + QLatin1Char('\n');
  }
  return out;
}

std::vector<int> Document::find(const QString& text, Qt::CaseSensitivity cs) const {
  std::vector<int> found;
  for (int p = 0; p < pageCount(); ++p)
    for (const PageOp& op : pages[static_cast<size_t>(p)].ops)
      if (op.kind == PageOp::Kind::Text && op.text.contains(text, cs)) {
        // Each page is listed once, however many of its runs match, and pages come in ascending
        // order.
        found.push_back(p);
        break;
      }
  return found;
}

namespace {

// The font engine fails, instead of drawing, on glyphs under a pixel, far larger than any
// sheet, or stretched many times more one way than the other. A sheet painted to its own
// shape never asks for those; a damaged page file may, and must not take the program down.
bool glyphsCanBeDrawn(int pixelSize, double sx, double sy) {
  // For example, pixel size 83 at scale 0.1 gives 8.3 and is drawn, while at 0.01 it gives 0.83
  // and is skipped. With sx 1 and sy 5, large is 415, which is more than 4 × 83 = 332, so it is
  // skipped too.
  const double small = pixelSize * std::min(std::abs(sx), std::abs(sy));
  const double large = pixelSize * std::max(std::abs(sx), std::abs(sy));
  return small >= 1.0 && large <= 16384.0 && large <= 4 * small;
}

}  // namespace

void paintPage(const Document& document, int page, QPainter& painter, const QRectF& target) {
  if (page < 0 || page >= document.pageCount()) return;
  const Page& p = document.pages[static_cast<size_t>(page)];
  // An empty size returns early; otherwise the scale below would divide by zero.
  if (p.size.isEmpty()) return;
  std::vector<QFont> fonts;
  fonts.reserve(document.fonts.size());
  // Fonts are converted once per paint, not once per text op.
  for (const FontSpec& f : document.fonts) fonts.push_back(f.toFont());

  // save and restore return the caller's transform, pen, brush and font after the page.
  painter.save();
  painter.translate(target.topLeft());
  // The axes are scaled separately, so a target of another shape stretches the page.
  const double sx = target.width() / p.size.width(), sy = target.height() / p.size.height();
  painter.scale(sx, sy);
  for (const PageOp& op : p.ops) {
    const QColor color = QColor::fromRgba(op.color);
    switch (op.kind) {
      case PageOp::Kind::Text:
        // A text with an out-of-range font index, or one whose glyphs cannot be drawn, is left out
        // silently; the rest of the page is still drawn.
        if (op.font < 0 || op.font >= static_cast<int>(fonts.size())) break;
        if (!glyphsCanBeDrawn(document.fonts[static_cast<size_t>(op.font)].pixelSize, sx, sy)) break;
        painter.setFont(fonts[static_cast<size_t>(op.font)]);
        painter.setPen(color);
        // TextDontClip lets text reach beyond its rectangle rather than being cut off at it.
        painter.drawText(op.rect, op.align | Qt::TextSingleLine | Qt::TextDontClip, op.text);
        break;
      case PageOp::Kind::Line:
        painter.setPen(QPen(color, op.penWidth));
        painter.drawLine(op.rect.topLeft(), op.rect.bottomRight());
        break;
      case PageOp::Kind::Fill:
        painter.fillRect(op.rect, color);
        break;
      case PageOp::Kind::Frame:
        painter.setPen(QPen(color, op.penWidth));
        // The frame is only outlined, whatever brush the caller's painter held.
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(op.rect);
        break;
      case PageOp::Kind::Image:
        // An out-of-range image index is skipped, just as with fonts.
        if (op.image < 0 || op.image >= static_cast<int>(document.images.size())) break;
        painter.drawImage(op.rect, document.images[static_cast<size_t>(op.image)]);
        break;
    }
  }
  painter.restore();
}

QImage renderPage(const Document& document, int page, double dpi) {
  if (page < 0 || page >= document.pageCount()) return {};
  const QSizeF units = document.pages[static_cast<size_t>(page)].size;
  // For example, a 210 mm width is about 4960.6 units; at 150 dpi that is 4960.6 × 150 / 600 ≈
  // 1240 pixels. Each side is at least 1 pixel.
  const QSize pixels(std::max(1, static_cast<int>(std::lround(units.width() * dpi / kUnitsPerInch))),
                     std::max(1, static_cast<int>(std::lround(units.height() * dpi / kUnitsPerInch))));
  QImage image(pixels, QImage::Format_RGB32);
  // The page is painted over white, so areas without operations come out white.
  image.fill(Qt::white);
  // Dots per metre are dpi / 0.0254; 150 dpi gives 5906.
  const int dpm = static_cast<int>(std::lround(dpi / 0.0254));
  image.setDotsPerMeterX(dpm);
  image.setDotsPerMeterY(dpm);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  paintPage(document, page, painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
  return image;
}

}  // namespace platform::report
