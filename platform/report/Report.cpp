/*
 * Builds a paged Document from Report definitions, whose bands hold elements measured in
 * millimetres. Generator works through one or more report parts, and each step() produces one
 * page: it adds the page, places the page headers (and the column headers after the first page),
 * fills the page from a queue of laid-out bands and adds the page footer. refill keeps that queue
 * fed phase by phase: title and column headers, then for each row its group headers, details and
 * child details, then the summary. A band is therefore laid out once and moves whole to the next
 * page when it does not fit. run() repeats step() until the generator is no longer busy.
 */
#include "platform/report/Report.h"

#include "platform/db/Query.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <deque>
#include <map>

namespace platform::report {

RowSet RowSet::fromQuery(const db::Query& query) {
  RowSet set;
  for (int i = 0; i < query.fieldCount(); ++i) set.columns << query.fieldName(i);
  set.rows = query.rows();
  return set;
}

// The first column matching without regard to case; -1 when there is none.
int RowSet::column(const QString& name) const {
  for (int i = 0; i < columns.size(); ++i)
    if (columns[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

// Null for a band with no row (headers are laid out with row -1), for an unknown field, or for a
// row shorter than the column list.
db::Variant BandContext::value(const QString& field) const {
  if (!rows || row < 0 || row >= rows->size()) return db::Variant::null();
  const int c = rows->column(field);
  const db::Variants& r = rows->rows[static_cast<size_t>(row)];
  if (c < 0 || c >= static_cast<int>(r.size())) return db::Variant::null();
  return r[static_cast<size_t>(c)];
}

Element Element::label(QRectF mm, QString text, Style style) {
  Element e;
  e.kind = Kind::Text;
  e.mm = mm;
  e.text = std::move(text);
  e.style = std::move(style);
  return e;
}

Element Element::data(QRectF mm, QString field, Style style, std::function<QString(const db::Variant&)> format) {
  Element e;
  e.kind = Kind::Field;
  e.mm = mm;
  e.field = std::move(field);
  e.style = std::move(style);
  e.format = std::move(format);
  return e;
}

// Kind Text like a label; layOutText calls compute in place of the fixed text.
Element Element::computed(QRectF mm, std::function<QString(const BandContext&)> compute, Style style) {
  Element e;
  e.kind = Kind::Text;
  e.mm = mm;
  e.compute = std::move(compute);
  e.style = std::move(style);
  return e;
}

Element Element::rule(QRectF mm, QColor pen, double penMm) {
  Element e;
  e.kind = Kind::Rule;
  e.mm = mm;
  e.pen = pen;
  e.penMm = penMm;
  return e;
}

Element Element::shape(QRectF mm, QColor fill, QColor pen, double penMm) {
  Element e;
  e.kind = Kind::Shape;
  e.mm = mm;
  e.fill = fill;
  e.pen = pen;
  e.penMm = penMm;
  return e;
}

// With an empty field name, layOutGraphic draws the element's own image instead.
Element Element::picture(QRectF mm, QString blobField) {
  Element e;
  e.kind = Kind::Image;
  e.mm = mm;
  e.field = std::move(blobField);
  return e;
}

Element Element::sysData(QRectF mm, SysKind kind, Style style, QString prefix) {
  Element e;
  e.kind = Kind::SysData;
  e.mm = mm;
  e.sys = kind;
  e.style = std::move(style);
  e.prefix = std::move(prefix);
  return e;
}

Band& Report::addBand(BandKind kind, double heightMm) {
  Band b;
  b.kind = kind;
  b.heightMm = heightMm;
  bands.push_back(std::move(b));
  return bands.back();
}

// A band laid out once and placed later, perhaps on the next page.
struct Generator::Placed {
  // -1 marks a band its beforePrint hook left out; callers skip it.
  double height = 0;  // units
  std::vector<PageOp> ops;  // y from the band's top
};

struct Generator::Part {
  enum class Phase { Title, Rows, Summary, Done };
  std::shared_ptr<Report> report;
  Phase phase = Phase::Title;
  // The next row to queue.
  int row = 0;
  // One key per group header, by the header's position among the group headers.
  std::vector<db::Variant> groupKeys;
  std::deque<Placed> pending;
  // Column headers come from the Title phase on a part's first page and are placed directly on
  // every later page.
  bool firstPage = true;
  // The page under way.
  double y = 0;
  // Where bands must end: above the bottom margin and the page footer.
  double bottom = 0;
  // Whether the queue has placed a band on this page yet.
  bool content = false;
  // Font metrics by the document's font index, measured once per part.
  std::map<int, QFontMetricsF> metrics;
};

Generator::Generator(std::shared_ptr<Report> report) {
  parts_.push_back(std::move(report));
  for (const auto& p : parts_) rowsTotal_ += p->rows.size();
  document_.title = parts_.front()->title;
  // Taken once, so every page's date and time show the same moment.
  now_ = QDateTime::currentDateTime();
}

Generator::Generator(const CompositeReport& composite) : parts_(composite.parts) {
  for (const auto& p : parts_) rowsTotal_ += p->rows.size();
  document_.title = composite.title;
  now_ = QDateTime::currentDateTime();
}

Generator::~Generator() = default;

void Generator::cancel() {
  // Only a busy generator can be cancelled; a complete or limited one keeps its state.
  if (state_ == State::Busy) state_ = State::Cancelled;
}

int Generator::progress() const {
  if (state_ == State::Complete) return 100;
  if (rowsTotal_ == 0) return 0;
  // rowsDone_ grows as rows are queued, not as they are placed: 250 of 1000 rows gives 25.
  return static_cast<int>(rowsDone_ * 100 / rowsTotal_);
}

Document& Generator::run() {
  while (step()) {
  }
  return document_;
}

// Skips null parts and empty ones unless printIfEmpty. beforeReport runs once, when the part
// starts, and partIndex_ stays on that part until it is done.
bool Generator::startPart() {
  while (partIndex_ < parts_.size()) {
    const auto& report = parts_[partIndex_];
    if (report && (report->printIfEmpty || report->rows.size() > 0)) {
      part_ = std::make_unique<Part>();
      part_->report = report;
      if (report->beforeReport) report->beforeReport();
      return true;
    }
    ++partIndex_;
  }
  return false;
}

namespace {

// paperMm is given upright: 210×297 mm in landscape becomes 297×210 before conversion.
QSizeF sheetUnits(const Report& r) {
  QSizeF mm = r.paperMm;
  if (r.orientation == QPageLayout::Landscape) mm.transpose();
  return QSizeF(mmToUnits(mm.width()), mmToUnits(mm.height()));
}

// Only the first band of a kind counts; a second page footer is never used.
const Band* firstBand(const Report& r, BandKind kind) {
  for (const Band& b : r.bands)
    if (b.kind == kind) return &b;
  return nullptr;
}

}  // namespace

bool Generator::step() {
  if (state_ != State::Busy) return false;
  if (!part_ && !startPart()) {
    state_ = State::Complete;
    return false;
  }
  Part& part = *part_;
  const Report& r = *part.report;

  // Every step adds exactly one page, even when the part has little left.
  Page page;
  page.size = sheetUnits(r);
  page.orientation = r.orientation;
  document_.pages.push_back(std::move(page));
  part.y = mmToUnits(r.marginsMm.top());
  const Band* footer = firstBand(r, BandKind::PageFooter);
  // With a 297 mm page, a 10 mm margin and a 15 mm footer, queued bands must end by 272 mm.
  part.bottom = document_.pages.back().size.height() - mmToUnits(r.marginsMm.bottom()) -
                (footer ? mmToUnits(footer->heightMm) : 0);
  part.content = false;

  for (const Band& b : r.bands)
    if (b.kind == BandKind::PageHeader || (!part.firstPage && b.kind == BandKind::ColumnHeader)) {
      Placed p = layOut(b, -1);
      // A header left out by its hook takes no room.
      if (p.height < 0) continue;
      const double height = p.height;
      // Headers bypass the queue and the bottom check, so they always appear, and in declaration
      // order.
      place(std::move(p), part.y);
      part.y += height;
    }
  part.firstPage = false;

  const bool partDone = fillPage();
  finishPage();

  // The next part starts on the next step, always on a fresh page; if no part is left the
  // generator completes here.
  if (partDone) {
    part_.reset();
    ++partIndex_;
    if (!startPart()) {
      state_ = State::Complete;
      return false;
    }
  }
  // The limit is checked after the page is done; a pageLimit_ of 0 sets no limit.
  if (pageLimit_ > 0 && document_.pageCount() >= pageLimit_) {
    state_ = State::Limited;
    return false;
  }
  return true;
}

bool Generator::fillPage() {
  Part& part = *part_;
  while (true) {
    if (!refill()) return true;
    const Placed& next = part.pending.front();
    // The small tolerance keeps a band that ends exactly at the bottom from failing through
    // rounding in the summed heights.
    const bool fits = part.y + next.height <= part.bottom + 0.001;
    // A band taller than an empty page would never fit: it goes on this one, cut short.
    if (!fits && part.content) return false;
    // A band cut short still has its ops; place drops only those starting below the page.
    const double top = part.y;
    part.y += next.height;
    place(std::move(part.pending.front()), top);
    part.content = true;
    part.pending.pop_front();
  }
}

void Generator::finishPage() {
  Part& part = *part_;
  const Report& r = *part.report;
  const Band* footer = firstBand(r, BandKind::PageFooter);
  if (!footer) return;
  Placed p = layOut(*footer, -1);
  // The footer keeps its declared height even when stretching text would make it taller; a footer
  // its hook declines brings no ops, so nothing is drawn.
  p.height = mmToUnits(footer->heightMm);
  const double top = document_.pages.back().size.height() - mmToUnits(r.marginsMm.bottom()) - p.height;
  place(std::move(p), top);
}

// Phases can queue nothing (every hook declined, a row without bands), so the loop moves on until
// a band is waiting or the part is Done. False means the part has nothing left.
bool Generator::refill() {
  Part& part = *part_;
  while (part.pending.empty() && part.phase != Part::Phase::Done) {
    switch (part.phase) {
      case Part::Phase::Title:
        queueBands(BandKind::Title, -1);
        queueBands(BandKind::ColumnHeader, -1);
        part.phase = Part::Phase::Rows;
        break;
      case Part::Phase::Rows:
        // The row is counted as queued before its bands are laid out.
        if (part.row < part.report->rows.size())
          queueRow(part.row++);
        else
          part.phase = Part::Phase::Summary;
        break;
      case Part::Phase::Summary:
        queueBands(BandKind::Summary, -1);
        part.phase = Part::Phase::Done;
        break;
      case Part::Phase::Done:
        break;
    }
  }
  return !part.pending.empty();
}

// Every band of the kind, in declaration order.
void Generator::queueBands(BandKind kind, int row) {
  for (const Band& b : part_->report->bands)
    if (b.kind == kind) {
      Placed p = layOut(b, row);
      // Bands left out by their hooks take no room.
      if (p.height >= 0) part_->pending.push_back(std::move(p));
    }
}

void Generator::queueRow(int row) {
  Part& part = *part_;
  ++rowsDone_;
  // The page number is the page under way when the row is laid out, even if its bands are carried
  // to the next page.
  const BandContext ctx{&part.report->rows, row, document_.pageCount(), now_};
  // An outer group's break prints every inner header after it too.
  size_t level = 0;
  bool broken = false;
  for (const Band& b : part.report->bands) {
    if (b.kind != BandKind::GroupHeader) continue;
    const db::Variant key = b.groupKey ? b.groupKey(ctx) : ctx.value(b.groupField);
    if (part.groupKeys.size() <= level) part.groupKeys.resize(level + 1);
    // With keys (A,x), then (A,y), only the inner header prints; at (B,y) the outer break prints
    // the inner header too, though y is unchanged.
    broken = broken || row == 0 || part.groupKeys[level] != key;
    // The key is stored even without a break, so the next row compares with this one.
    part.groupKeys[level] = key;
    if (broken) {
      Placed p = layOut(b, row);
      if (p.height >= 0) part.pending.push_back(std::move(p));
    }
    ++level;
  }
  // Details follow all of the row's group headers.
  queueBands(BandKind::Detail, row);
  queueBands(BandKind::ChildDetail, row);
}

namespace {

QString sysText(const Element& e, const BandContext& ctx) {
  switch (e.sys) {
    case Element::SysKind::DateTime:
      return e.prefix + ctx.now.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    case Element::SysKind::Date:
      return e.prefix + ctx.now.toString(QStringLiteral("dd/MM/yyyy"));
    case Element::SysKind::Time:
      return e.prefix + ctx.now.toString(QStringLiteral("HH:mm:ss"));
    case Element::SysKind::PageNumber:
      // The page number from the band's context, which is the page count when the band was laid
      // out.
      return e.prefix + QString::number(ctx.page);
  }
  return {};
}

// Each newline starts a paragraph, and an empty paragraph still keeps a blank line. The other
// paragraphs break at the given width and each line is trimmed of surrounding blanks.
QStringList wrapLines(const QString& text, const QFont& font, double width) {
  QStringList lines;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    if (paragraph.isEmpty()) {
      lines << QString();
      continue;
    }
    QTextLayout layout(paragraph, font);
    layout.beginLayout();
    while (true) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width);
      lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
  }
  return lines;
}

}  // namespace

Generator::Placed Generator::layOut(const Band& band, int row) {
  const Report& r = *part_->report;
  const BandContext ctx{&r.rows, row, document_.pageCount(), now_};
  Placed placed;
  // A hook returning false leaves the band out: height -1 and no ops.
  if (band.beforePrint && !band.beforePrint(ctx)) {
    placed.height = -1;
    return placed;
  }
  // Element x is offset by the left margin; y stays relative to the band's top until place.
  const double left = mmToUnits(r.marginsMm.left());
  placed.height = mmToUnits(band.heightMm);
  for (const Element& e : band.elements) {
    const QRectF rect(left + mmToUnits(e.mm.x()), mmToUnits(e.mm.y()), mmToUnits(e.mm.width()),
                      mmToUnits(e.mm.height()));
    switch (e.kind) {
      case Element::Kind::Text:
      case Element::Kind::Field:
      case Element::Kind::SysData:
        // The band grows to the deepest stretching text; other text reports 0 and leaves the
        // declared height.
        placed.height = std::max(placed.height, layOutText(e, rect, ctx, placed.ops));
        break;
      case Element::Kind::Rule:
      case Element::Kind::Shape:
      case Element::Kind::Image:
        layOutGraphic(e, rect, ctx, placed.ops);
        break;
    }
  }
  return placed;
}

double Generator::layOutText(const Element& e, const QRectF& rect, const BandContext& ctx,
                             std::vector<PageOp>& ops) {
  QString text;
  if (e.kind == Element::Kind::SysData)
    text = sysText(e, ctx);
  else if (e.kind == Element::Kind::Field)
    text = e.format ? e.format(ctx.value(e.field)) : ctx.value(e.field).toString();
  else
    text = e.compute ? e.compute(ctx) : e.text;
  PageOp op;
  op.kind = PageOp::Kind::Text;
  op.rect = rect;
  op.font = document_.fontIndex(e.style.font);
  op.color = e.style.color.rgba();
  // This path returns 0, so a single line never grows its band and keeps the style's full
  // alignment.
  if (!e.wrap && !text.contains(QLatin1Char('\n'))) {
    // One line needs no measuring: the common case of a long listing.
    op.align = static_cast<std::uint16_t>(e.style.align);
    op.text = std::move(text);
    ops.push_back(std::move(op));
    return 0;
  }
  auto m = part_->metrics.find(op.font);
  if (m == part_->metrics.end()) m = part_->metrics.emplace(op.font, QFontMetricsF(e.style.font.toFont())).first;
  const double lineHeight = m->second.lineSpacing();
  const QStringList lines =
      e.wrap ? wrapLines(text, e.style.font.toFont(), rect.width()) : text.split(QLatin1Char('\n'));
  // At least one line shows even in a rectangle shorter than a line: 10 units tall with 4-unit
  // lines shows 2.
  const int fitting = std::max(1, static_cast<int>(rect.height() / lineHeight));
  const int shown = e.stretch ? static_cast<int>(lines.size()) : std::min(static_cast<int>(lines.size()), fitting);
  // Each line is top-aligned in its own rectangle, keeping only the horizontal alignment.
  op.align = static_cast<std::uint16_t>((e.style.align & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
  for (int i = 0; i < shown; ++i) {
    PageOp line = op;
    line.rect = QRectF(rect.x(), rect.y() + i * lineHeight, rect.width(), lineHeight);
    line.text = lines[i];
    ops.push_back(std::move(line));
  }
  // The bottom of the last line from the band's top: at y 5 with 3 lines of 4 units, 17.
  return e.stretch ? rect.y() + shown * lineHeight : 0;
}

void Generator::layOutGraphic(const Element& e, const QRectF& rect, const BandContext& ctx,
                              std::vector<PageOp>& ops) {
  PageOp op;
  op.rect = rect;
  const auto penWidth = static_cast<float>(mmToUnits(e.penMm));
  switch (e.kind) {
    case Element::Kind::Rule:
      op.kind = PageOp::Kind::Line;
      op.penWidth = penWidth;
      op.color = e.pen.rgba();
      // A rule runs along the longer side of its rectangle, on the top or left edge: 50×0.2 mm
      // gives a horizontal line, and equal sides give a horizontal one.
      op.rect = rect.width() >= rect.height() ? QRectF(rect.topLeft(), QSizeF(rect.width(), 0))
                                              : QRectF(rect.topLeft(), QSizeF(0, rect.height()));
      ops.push_back(op);
      break;
    case Element::Kind::Shape:
      // Fill comes before the frame so the frame is drawn over it; an invalid colour skips that
      // part.
      if (e.fill.isValid()) {
        op.kind = PageOp::Kind::Fill;
        op.color = e.fill.rgba();
        ops.push_back(op);
      }
      if (e.pen.isValid()) {
        op.kind = PageOp::Kind::Frame;
        op.color = e.pen.rgba();
        op.penWidth = penWidth;
        ops.push_back(op);
      }
      break;
    case Element::Kind::Image:
      op.kind = PageOp::Kind::Image;
      op.image = e.field.isEmpty() ? (e.image.isNull() ? -1 : document_.addImage(e.image))
                                   : blobImage(ctx.value(e.field));
      // An image index of -1 (no field value, no image, unreadable data) adds no op.
      if (op.image >= 0) ops.push_back(op);
      break;
    default:
      break;
  }
}

// Keyed by the raw bytes; unreadable data is stored as -1 so it is not decoded again on later
// rows.
int Generator::blobImage(const db::Variant& blob) {
  if (blob.isEmpty()) return -1;
  const QByteArray bytes = blob.toBytes();
  // The same logo on every row is kept once.
  if (auto it = blobImages_.constFind(bytes); it != blobImages_.constEnd()) return it.value();
  const QImage image = QImage::fromData(bytes);
  const int index = image.isNull() ? -1 : document_.addImage(image);
  blobImages_.insert(bytes, index);
  return index;
}

void Generator::place(Placed&& placed, double top) {
  Page& page = document_.pages.back();
  const double limit = page.size.height();
  for (PageOp& op : placed.ops) {
    op.rect.translate(0, top);
    // Ops starting at or below the page's bottom edge are dropped; ops that only overlap it stay
    // whole.
    if (op.rect.top() >= limit) continue;
    page.ops.push_back(std::move(op));
  }
}

Document generate(std::shared_ptr<Report> report) {
  Generator g(std::move(report));
  // run returns a reference to the generator's document, which is moved out before the generator
  // is destroyed.
  return std::move(g.run());
}

Document generate(const CompositeReport& composite) {
  Generator g(composite);
  return std::move(g.run());
}

}  // namespace platform::report
