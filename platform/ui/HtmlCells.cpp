/*
 * Turns the grid markup into Qt rich text and paints it through QTextDocument. htmlToQt rewrites
 * toolkit colour names and BGR numbers to #rrggbb, moves point sizes into style attributes and
 * raises small sizes to kMinimumTextPixels. prepare builds a document from that text with the
 * cell's font and registers image-list pictures. shrinkScale then picks a scale for a text too
 * wide for its width. paintHtml, paintedHtmlSize and smallestPaintedTextPixels all go through
 * prepare and shrinkScale, so measuring and painting agree. HtmlDelegate and HtmlHeaderView paint
 * item and header text with shrinking on; the header also draws titles merged over several
 * sections.
 */
#include "platform/ui/HtmlCells.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextOption>
#include <QtMath>

namespace platform::ui {

// Low byte is red, then green, then blue; the top byte is ignored. For example, 0x00112233 gives
// red 0x33, green 0x22, blue 0x11.
QColor colorFromBgr(quint32 bgr) {
  return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

QColor colorFromName(const QString& name) {
  static const std::pair<const char*, quint32> names[] = {
      {"clBlack", 0x000000},   {"clMaroon", 0x000080}, {"clGreen", 0x008000}, {"clOlive", 0x008080},
      {"clNavy", 0x800000},    {"clPurple", 0x800080}, {"clTeal", 0x808000},  {"clGray", 0x808080},
      {"clSilver", 0xC0C0C0},  {"clRed", 0x0000FF},    {"clLime", 0x00FF00},  {"clYellow", 0x00FFFF},
      {"clBlue", 0xFF0000},    {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00}, {"clWhite", 0xFFFFFF},
      {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0}};
  const QString n = name.trimmed();
  for (const auto& [text, bgr] : names)
    if (n.compare(QLatin1String(text), Qt::CaseInsensitive) == 0) return colorFromBgr(bgr);
  // Known names are tried first, case-insensitively. A "$" prefix is hex BGR, while "#" goes to
  // QColor as #rrggbb rather than BGR. Anything else must be a decimal BGR number. For example,
  // "$000080FF" gives red 0xFF, green 0x80, blue 0. Unparsable text yields an invalid colour.
  bool ok = false;
  quint32 v = 0;
  if (n.startsWith(QLatin1Char('$')))
    v = n.mid(1).toUInt(&ok, 16);
  else if (n.startsWith(QLatin1Char('#')))
    return QColor(n);
  else
    v = n.toUInt(&ok, 10);
  return ok ? colorFromBgr(v) : QColor();
}

QString htmlToQt(const QString& html) {
  QString out = html;
  // color ="clMaroon": spaces around "=" are allowed by the grids.
  static const QRegularExpression color(QStringLiteral("color\\s*=\\s*\"([^\"]*)\""), QRegularExpression::CaseInsensitiveOption);
  QString result;
  qsizetype last = 0;
  for (auto it = color.globalMatch(out); it.hasNext();) {
    const auto m = it.next();
    result += out.mid(last, m.capturedStart() - last);
    const QColor c = colorFromName(m.captured(1));
    // Only colours that parse are rewritten; an unknown value is copied through exactly as
    // written.
    result += c.isValid() ? QStringLiteral("color=\"%1\"").arg(c.name()) : m.captured(0);
    last = m.capturedEnd();
  }
  result += out.mid(last);
  // The grids' font size is in points; Qt's size attribute is the HTML scale of 1 to 7.
  static const QRegularExpression size(QStringLiteral("<font([^>]*)\\ssize\\s*=\\s*\"(\\d*)\"([^>]*)>"),
                                       QRegularExpression::CaseInsensitiveOption);
  // The size attribute must follow whitespace inside the tag and becomes a style. For example,
  // <font color="x" size="10"> becomes <font color="x" style="font-size:10pt">. An empty size=""
  // leaves "font-size:pt", which the next line deletes.
  result.replace(size, QStringLiteral("<font\\1\\3 style=\"font-size:\\2pt\">"));
  result.replace(QStringLiteral("style=\"font-size:pt\""), QString());
  // The small print of the cells (size 8 and below) is drawn at the readable minimum.
  static const QRegularExpression points(QStringLiteral("font-size:(\\d+)pt"));
  QString readable;
  last = 0;
  for (auto it = points.globalMatch(result); it.hasNext();) {
    const auto m = it.next();
    readable += result.mid(last, m.capturedStart() - last);
    // Points become pixels at 96 per inch. 8pt is 10.67px, below 11, so it becomes
    // "font-size:11px"; 9pt is 12px and stays as written.
    const bool small = m.captured(1).toInt() * 96.0 / 72.0 < kMinimumTextPixels;
    readable += small ? QStringLiteral("font-size:%1px").arg(qCeil(kMinimumTextPixels)) : m.captured(0);
    last = m.capturedEnd();
  }
  return readable + result.mid(last);
}

namespace {

// Zero paragraph margins and a 2px document margin keep cells tight. Pictures are added as
// resources under the same "idx:n" URL their src names. A slot with a null pixmap adds nothing.
void prepare(QTextDocument& doc, const QString& html, const ImageList& images, const QFont& font) {
  doc.setDefaultFont(font);
  doc.setDocumentMargin(2);
  doc.setDefaultStyleSheet(QStringLiteral("p { margin: 0px; }"));
  // Lines break between words only: a word wider than its cell shows as too wide, never cut
  // in two.
  QTextOption option = doc.defaultTextOption();
  option.setWrapMode(QTextOption::WordWrap);
  doc.setDefaultTextOption(option);
  if (images) {
    static const QRegularExpression idx(QStringLiteral("src\\s*=\\s*\"idx:(\\d+)\""), QRegularExpression::CaseInsensitiveOption);
    for (auto it = idx.globalMatch(html); it.hasNext();) {
      const int n = it.next().captured(1).toInt();
      const QPixmap p = images(n);
      if (!p.isNull()) doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("idx:%1").arg(n)), p);
    }
  }
  doc.setHtml(htmlToQt(html));
}

}  // namespace

namespace {

// Each fragment's font is resolved against the default font, so text without its own size counts
// at the cell font's size. Whitespace-only and picture fragments are skipped. The result is 0 when
// no text remains.
qreal smallestTextPixels(const QTextDocument& doc) {
  qreal smallest = 0;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (!f.isValid() || f.text().trimmed().isEmpty() || f.charFormat().isImageFormat()) continue;
      const qreal px = textPixels(f.charFormat().font().resolve(doc.defaultFont()));
      if (px > 0 && (smallest == 0 || px < smallest)) smallest = px;
    }
  return smallest;
}

qreal shrinkScale(QTextDocument& doc, int width, bool shrinkToFit) {
  if (!shrinkToFit) return 1;
  // A title wider than its column is made smaller rather than broken inside a word, but
  // never below a readable size: past that it is broken between words.
  const qreal natural = doc.idealWidth();
  if (natural <= width || natural <= 0) return 1;
  const qreal smallest = smallestTextPixels(doc);
  // Shrinking never takes the smallest text below kMinimumTextPixels, and the scale never goes
  // below 0.5. Example: natural width 200, width 100, smallest text 14px gives readable 11/14 ≈
  // 0.79, so scale max(0.5, 0.79, 0.5) = 0.79. The rest is then wrapped between words. Text
  // already at 11px or less gives readable 1, so no shrinking happens.
  const qreal readable = smallest > 0 ? std::min<qreal>(1, kMinimumTextPixels / smallest) : 0.5;
  return std::max({0.5, readable, width / natural});
}

}  // namespace

qreal textPixels(const QFont& font) {
  // An explicit pixel size wins; otherwise points are converted at the primary screen's logical
  // DPI, or at 96 without a screen.
  if (font.pixelSize() > 0) return font.pixelSize();
  const QScreen* screen = QGuiApplication::primaryScreen();
  return font.pointSizeF() * (screen ? screen->logicalDotsPerInchY() : 96.0) / 72.0;
}

qreal smallestPaintedTextPixels(const QString& html, const QFont& font, int width, bool shrinkToFit) {
  if (html.isEmpty()) return 0;
  QTextDocument doc;
  prepare(doc, html, {}, font);
  return smallestTextPixels(doc) * shrinkScale(doc, width, shrinkToFit);
}

QSizeF paintedHtmlSize(const QString& html, const QFont& font, int width, bool shrinkToFit) {
  if (html.isEmpty()) return {};
  QTextDocument doc;
  prepare(doc, html, {}, font);
  const qreal scale = shrinkScale(doc, width, shrinkToFit);
  // The layout runs at width/scale so that, once scaled, it fills the width. Example: width 100 at
  // scale 0.8 is laid out at 125.
  doc.setTextWidth(width / scale);
  return {doc.idealWidth() * scale, doc.size().height() * scale};
}

void paintHtml(QPainter* painter, const QRect& rect, const QString& html, const ImageList& images, const QFont& font,
               bool shrinkToFit) {
  if (html.isEmpty()) return;
  QTextDocument doc;
  prepare(doc, html, images, font);
  const qreal scale = shrinkScale(doc, rect.width(), shrinkToFit);
  doc.setTextWidth(rect.width() / scale);
  const qreal h = doc.size().height() * scale;
  painter->save();
  // Text shorter than the rectangle is centred vertically; taller text starts at the top and is
  // clipped at the rectangle's height.
  painter->translate(rect.left(), rect.top() + std::max<qreal>(0, (rect.height() - h) / 2));
  painter->scale(scale, scale);
  // The clip is in document coordinates, hence the division by the scale.
  const QRectF clip(0, 0, rect.width() / scale, std::min<qreal>(rect.height(), h) / scale);
  doc.drawContents(painter, clip);
  painter->restore();
}

QString htmlPlainText(const QString& html) {
  QTextDocument doc;
  doc.setHtml(htmlToQt(html));
  return doc.toPlainText();
}

HtmlDelegate::HtmlDelegate(ImageList images, QObject* parent) : QStyledItemDelegate(parent), images_(std::move(images)) {}

void HtmlDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QString html = opt.text;
  // The text is cleared so the style draws only the background, selection and focus; the HTML is
  // painted over them.
  opt.text.clear();
  const QWidget* w = opt.widget;
  QStyle* style = w ? w->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
  paintHtml(painter, opt.rect, html, images_, opt.font, true);
}

QSize HtmlDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  // A width of 100000 keeps any line from wrapping, so the result is the natural width without
  // shrinking. The 4 pixels of margin are added, and the height is never below the default hint.
  const QSizeF tekst = paintedHtmlSize(opt.text, opt.font, 100000);
  // The cell's margins as the touch grids leave them.
  return QSize(qCeil(tekst.width()) + 4, qMax(qCeil(tekst.height()) + 4, QStyledItemDelegate::sizeHint(option, index).height()));
}

HtmlHeaderView::HtmlHeaderView(ImageList images, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), images_(std::move(images)) {}

void HtmlHeaderView::spanSections(int section, int count) {
  spans_[section] = count;
  viewport()->update();
}

void HtmlHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  if (!model()) return;
  // A section lies inside a span when key < logicalIndex < key + count. For example,
  // spanSections(2, 3) makes sections 3 and 4 draw nothing, and widens section 2 by their sizes.
  for (auto it = spans_.cbegin(); it != spans_.cend(); ++it)
    if (logicalIndex > it.key() && logicalIndex < it.key() + it.value()) return;
  QRect r = rect;
  if (const auto span = spans_.find(logicalIndex); span != spans_.end()) {
    for (int i = 1; i < span.value(); ++i) r.setRight(r.right() + sectionSize(logicalIndex + i));
    // A merged title may be drawn over a covered section that Qt clipped away.
    painter->setClipRect(r);
  }
  QStyleOptionHeader opt;
  initStyleOption(&opt);
  opt.rect = r;
  opt.section = logicalIndex;
  style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
  const QString html = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
  paintHtml(painter, r, html, images_, font(), true);
}

}  // namespace platform::ui
