#pragma once
// Band reports over rows fetched beforehand (never a live cursor), laid out a page at a
// time into recorded pages.

#include "platform/db/Variant.h"
#include "platform/report/Page.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::db {
class Query;
}

namespace platform::report {

// Rows with their column names, filled from a query before the report starts.
struct RowSet {
  QStringList columns;
  std::vector<db::Variants> rows;

  static RowSet fromQuery(const db::Query& query);
  int column(const QString& name) const;  // without regard to case; -1 when absent
  int size() const { return static_cast<int>(rows.size()); }
};

// What an element or a hook sees while its band is laid out.
struct BandContext {
  const RowSet* rows = nullptr;
  int row = -1;    // the current row, -1 outside the rows
  int page = 1;    // running on across the parts of a composite
  QDateTime now;   // one moment for the whole run

  db::Variant value(const QString& field) const;
};

struct Style {
  FontSpec font;
  QColor color = Qt::black;
  Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop;

  // Black text of the default family at this size.
  static Style points(double pt, bool bold = false, Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop,
                      bool italic = false) {
    Style s;
    s.font = FontSpec::points(pt, bold);
    s.font.italic = italic;
    s.align = align;
    return s;
  }
};

struct Element {
  enum class Kind { Text, Field, Rule, Shape, Image, SysData };
  enum class SysKind { DateTime, Date, Time, PageNumber };

  Kind kind = Kind::Text;
  QRectF mm;  // within the band
  Style style;
  QString text;                                         // Text
  QString field;                                        // Field, Image (a blob column)
  std::function<QString(const db::Variant&)> format;    // Field; toString() without it
  std::function<QString(const BandContext&)> compute;   // Text: computed when the band is laid out
  bool wrap = false;     // break into lines at the element's width
  bool stretch = false;  // grow downwards (and the band with it) to show every line
  QColor pen = Qt::black;      // Rule, Shape frame
  QColor fill;                 // Shape; invalid: none
  double penMm = 0.2;
  QImage image;                // Image without a field
  SysKind sys = SysKind::PageNumber;
  QString prefix;              // SysData

  static Element label(QRectF mm, QString text, Style style = {});
  static Element data(QRectF mm, QString field, Style style = {},
                      std::function<QString(const db::Variant&)> format = {});
  static Element computed(QRectF mm, std::function<QString(const BandContext&)> compute, Style style = {});
  static Element rule(QRectF mm, QColor pen = Qt::black, double penMm = 0.2);
  static Element shape(QRectF mm, QColor fill, QColor pen = QColor(), double penMm = 0.2);
  static Element picture(QRectF mm, QString blobField);
  static Element sysData(QRectF mm, SysKind kind, Style style = {}, QString prefix = {});
};

enum class BandKind { Title, PageHeader, ColumnHeader, GroupHeader, Detail, ChildDetail, Summary, PageFooter };

struct Band {
  BandKind kind = BandKind::Detail;
  double heightMm = 5;
  std::vector<Element> elements;
  // Called as the band is laid out (once for each time it prints): false leaves it out.
  // Running totals are kept here.
  std::function<bool(const BandContext&)> beforePrint;
  // GroupHeader: the key compared between consecutive rows.
  QString groupField;
  std::function<db::Variant(const BandContext&)> groupKey;
};

struct Report {
  QString title;
  QSizeF paperMm{210, 297};  // portrait measures
  QPageLayout::Orientation orientation = QPageLayout::Portrait;
  QMarginsF marginsMm{10, 10, 10, 10};
  int copies = 1;
  bool printIfEmpty = true;  // false: no rows, no pages
  RowSet rows;
  std::vector<Band> bands;  // group headers in order, outermost first
  std::function<void()> beforeReport;

  Band& addBand(BandKind kind, double heightMm);
};

// Several reports one after another: each starts a new page with its own orientation,
// page numbers run on.
struct CompositeReport {
  QString title;
  int copies = 1;
  std::vector<std::shared_ptr<Report>> parts;
};

// Lays reports out a page at a time, so a preview can show progress and stop it.
class Generator {
 public:
  enum class State { Busy, Complete, Cancelled, Limited };

  explicit Generator(std::shared_ptr<Report> report);
  explicit Generator(const CompositeReport& composite);
  ~Generator();
  Generator(const Generator&) = delete;
  Generator& operator=(const Generator&) = delete;

  // At most this many pages (0: no limit); generation then ends as Limited.
  void setPageLimit(int pages) { pageLimit_ = pages; }
  void setNow(const QDateTime& now) { now_ = now; }

  // Lays out one more page; false once nothing is left to do.
  bool step();
  void cancel();
  // Runs to the end; the document is then whole unless limited or cancelled.
  Document& run();

  State state() const { return state_; }
  int progress() const;  // 0 to 100
  Document& document() { return document_; }
  const Document& document() const { return document_; }

 private:
  struct Placed;
  struct Part;
  bool startPart();
  void finishPage();
  bool fillPage();
  // Lays out the bands that come next when none are waiting; false at the end.
  bool refill();
  void queueBands(BandKind kind, int row);
  void queueRow(int row);
  // A band's elements at its top; height -1 when its hook leaves it out.
  Placed layOut(const Band& band, int row);
  // The bottom a stretching text reaches, else 0.
  double layOutText(const Element& e, const QRectF& rect, const BandContext& ctx, std::vector<PageOp>& ops);
  void layOutGraphic(const Element& e, const QRectF& rect, const BandContext& ctx, std::vector<PageOp>& ops);
  void place(Placed&& placed, double top);
  // The document's image of a blob; -1 for none or one that is no image.
  int blobImage(const db::Variant& blob);

  std::vector<std::shared_ptr<Report>> parts_;
  size_t partIndex_ = 0;
  std::unique_ptr<Part> part_;
  Document document_;
  QDateTime now_;
  int pageLimit_ = 0;
  State state_ = State::Busy;
  long long rowsDone_ = 0;
  long long rowsTotal_ = 0;
  QHash<QByteArray, int> blobImages_;
};

// The document of a report or composite generated whole.
Document generate(std::shared_ptr<Report> report);
Document generate(const CompositeReport& composite);

}  // namespace platform::report
