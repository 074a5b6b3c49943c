#pragma once
// Grid cells and headers written in the small HTML subset of the touch grids: paragraphs
// with alignment, <font> with a point size and a colour (colour names of the desktop
// toolkit, or its BGR numbers), bold, line breaks, HTML comments and pictures of an image
// list ("idx:n"). Painted through QTextDocument.

#include <QHeaderView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <functional>

class QPainter;

namespace platform::ui {

// The picture of slot n of a grid's image list; a null pixmap when there is none.
using ImageList = std::function<QPixmap(int index)>;

// A colour stored in the desktop toolkit's form: 0x00BBGGRR.
QColor colorFromBgr(quint32 bgr);
// "clMaroon", "clSilver"... (any case), "$00BBGGRR" or a decimal BGR number; invalid when unknown.
QColor colorFromName(const QString& name);

// The cell text as Qt rich text: font sizes in points, colours as #rrggbb.
QString htmlToQt(const QString& html);

// Paints the cell text into the rectangle (vertically centred), pictures from images;
// shrinkToFit scales a text wider than the rectangle down instead of wrapping it.
void paintHtml(QPainter* painter, const QRect& rect, const QString& html, const ImageList& images,
               const QFont& font, bool shrinkToFit = false);
// The size the text takes when paintHtml paints it into a cell of this width: the widest
// line (a word that cannot be broken may be wider than the cell) and the height, both after
// shrinking.
QSizeF paintedHtmlSize(const QString& html, const QFont& font, int width, bool shrinkToFit = false);
// No text of a window is drawn smaller than this, in pixels: a cell's text is broken
// between words rather than shrunk below it.
constexpr qreal kMinimumTextPixels = 11;
// The pixel size of the smallest text of a font, or of a cell text as paintHtml paints it
// into a cell of this width (after shrinking); 0 when there is no text.
qreal textPixels(const QFont& font);
qreal smallestPaintedTextPixels(const QString& html, const QFont& font, int width, bool shrinkToFit = false);
// The text a cell shows, without tags and comments (for tests and accessibility).
QString htmlPlainText(const QString& html);

// Paints the DisplayRole text of each cell as HTML; a line wider than its cell is made smaller.
class HtmlDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit HtmlDelegate(ImageList images, QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The cell's text as painted, not its markup, so a column sized to its contents fits it.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  ImageList images_;
};

// A horizontal header whose section titles (DisplayRole of headerData) are HTML. A title
// may span the next sections (spanSections), as merged header cells do.
class HtmlHeaderView : public QHeaderView {
  Q_OBJECT

 public:
  explicit HtmlHeaderView(ImageList images, QWidget* parent = nullptr);
  // The title of section covers count sections from it; the covered ones draw nothing.
  void spanSections(int section, int count);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  ImageList images_;
  QMap<int, int> spans_;
};

}  // namespace platform::ui
