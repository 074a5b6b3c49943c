/*
 * Turns a Document into a flat byte array and back. Writer appends numbers as their in-memory
 * bytes, strings as UTF-8 with a 32-bit length, and rectangles as four doubles. Reader reads the
 * same fields in the same order: its first failure sticks, and every check after that only decides
 * whether to stop. The layout is a magic, a version, the title, the fonts, the images as PNG, then
 * the pages with their ops. Fonts and images come before pages because each op's index is checked
 * against the lists already read. The load and save functions wrap this with file access and
 * Polish messages.
 */
#include "platform/report/PageFile.h"

#include "platform/report/FileErrors.h"
#include "platform/report/UserFile.h"

#include <QBuffer>
#include <QFile>

#include <cmath>
#include <cstring>

namespace platform::report {
namespace {

constexpr char kMagic[] = "PXDQRP";
constexpr int kMagicSize = 6;
constexpr quint16 kVersion = 1;
constexpr qint64 kMaxFileSize = 256LL * 1024 * 1024;
constexpr quint32 kMaxText = 1024 * 1024;
constexpr double kMaxCoordinate = 1.0e7;  // units: well beyond any sheet

// Numbers are copied with memcpy in the host's byte order, so a file reads back correctly only
// where that order is the same.
class Writer {
 public:
  void raw(const char* p, int n) { out_.append(p, n); }
  template <typename T>
  void number(T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out_.append(b, sizeof(T));
  }
  // The length goes first as a quint32, so "abc" takes 4 + 3 = 7 bytes.
  void bytes(const QByteArray& b) {
    number<quint32>(static_cast<quint32>(b.size()));
    out_.append(b);
  }
  void text(const QString& s) { bytes(s.toUtf8()); }
  // The four doubles take 32 bytes, the rect share of kMinOpSize.
  void rect(const QRectF& r) {
    number(r.x());
    number(r.y());
    number(r.width());
    number(r.height());
  }
  QByteArray out_;
};

// Reads little by little; the first failure sticks and every later read yields zero.
class Reader {
 public:
  // Only a reference to the input is kept, so the byte array must outlive the Reader.
  explicit Reader(const QByteArray& in) : in_(in) {}
  bool ok() const { return ok_; }
  qint64 left() const { return in_.size() - pos_; }
  void fail() { ok_ = false; }

  template <typename T>
  T number() {
    T v{};
    // After a failure it returns a value-initialised T (zero) and never reads further.
    if (!ok_ || left() < static_cast<qint64>(sizeof(T))) {
      ok_ = false;
      return v;
    }
    std::memcpy(&v, in_.constData() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }
  QByteArray bytes(quint32 limit) {
    const quint32 n = number<quint32>();
    // The length is rejected if it is over the caller's limit or longer than what remains, so a
    // damaged length never reads past the end.
    if (!ok_ || n > limit || n > left()) {
      ok_ = false;
      return {};
    }
    QByteArray b = in_.mid(pos_, n);
    pos_ += n;
    return b;
  }
  QString text() { return QString::fromUtf8(bytes(kMaxText)); }
  double coordinate() {
    const double v = number<double>();
    // NaN, infinities and magnitudes above 1e7 fail the reader and read as 0.
    if (!std::isfinite(v) || std::fabs(v) > kMaxCoordinate) ok_ = false;
    return ok_ ? v : 0;
  }
  QRectF rect() {
    const double x = coordinate(), y = coordinate(), w = coordinate(), h = coordinate();
    return QRectF(x, y, w, h);
  }
  // A count of items each at least minSize bytes long, so a lying count is caught before
  // anything is reserved for it.
  quint32 count(qint64 minSize) {
    const quint32 n = number<quint32>();
    // For example, a count of 1,000,000 ops at 37 bytes each needs 37,000,000 bytes. If fewer
    // remain, the read fails, so the reserve in readDocument never grows from a false count.
    if (ok_ && static_cast<qint64>(n) * minSize > left()) ok_ = false;
    return ok_ ? n : 0;
  }
  // This always reads from offset 0 and leaves the position at 6, so it must be the first read.
  QByteArray magic() {
    if (left() < kMagicSize) {
      ok_ = false;
      return {};
    }
    QByteArray m = in_.mid(0, kMagicSize);
    pos_ = kMagicSize;
    return m;
  }

 private:
  const QByteArray& in_;
  qint64 pos_ = 0;
  bool ok_ = true;
};

enum FontFlag : quint8 { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };

// Smallest encodings: a font is a text length, a pixel size and a flags byte. An image is a length
// prefix. A page is two doubles, an orientation and an op count. An op is a kind, a rect and the
// smallest payload, a 4-byte colour or index.
constexpr qint64 kMinFontSize = 4 + 4 + 1;
constexpr qint64 kMinImageSize = 4;
constexpr qint64 kMinPageSize = 8 + 8 + 1 + 4;
constexpr qint64 kMinOpSize = 1 + 32 + 4;

// The payload depends on the kind, and readOp must read the same fields in the same order.
void writeOp(Writer& w, const PageOp& op) {
  w.number<quint8>(static_cast<quint8>(op.kind));
  w.rect(op.rect);
  switch (op.kind) {
    case PageOp::Kind::Text:
      w.text(op.text);
      w.number<qint32>(op.font);
      w.number<quint32>(op.color);
      w.number<quint16>(op.align);
      break;
    case PageOp::Kind::Line:
    case PageOp::Kind::Frame:
      w.number<quint32>(op.color);
      w.number<float>(op.penWidth);
      break;
    case PageOp::Kind::Fill:
      w.number<quint32>(op.color);
      break;
    case PageOp::Kind::Image:
      w.number<qint32>(op.image);
      break;
  }
}

bool readOp(Reader& r, const Document& d, PageOp& op) {
  const quint8 kind = r.number<quint8>();
  // Values past Image are refused before the cast, so every kind the switch sees is one it
  // handles.
  if (kind > static_cast<quint8>(PageOp::Kind::Image)) return false;
  op.kind = static_cast<PageOp::Kind>(kind);
  op.rect = r.rect();
  switch (op.kind) {
    case PageOp::Kind::Text:
      op.text = r.text();
      op.font = r.number<qint32>();
      op.color = r.number<quint32>();
      op.align = r.number<quint16>();
      // The index is checked against the fonts already read, which is why fonts precede pages.
      if (op.font < 0 || op.font >= static_cast<int>(d.fonts.size())) return false;
      break;
    case PageOp::Kind::Line:
    case PageOp::Kind::Frame:
      op.color = r.number<quint32>();
      op.penWidth = r.number<float>();
      // The pen width must be finite and between 0 and kMaxCoordinate.
      if (!std::isfinite(op.penWidth) || op.penWidth < 0 || op.penWidth > kMaxCoordinate) return false;
      break;
    case PageOp::Kind::Fill:
      op.color = r.number<quint32>();
      break;
    case PageOp::Kind::Image:
      op.image = r.number<qint32>();
      if (op.image < 0 || op.image >= static_cast<int>(d.images.size())) return false;
      break;
  }
  // A truncated field leaves the reader failed, so the op is refused even when every value check
  // passed on zeros.
  return r.ok();
}

bool readDocument(Reader& r, Document& d) {
  if (r.magic() != QByteArray(kMagic, kMagicSize)) return false;
  if (r.number<quint16>() != kVersion || !r.ok()) return false;
  d.title = r.text();

  const quint32 fonts = r.count(kMinFontSize);
  for (quint32 i = 0; i < fonts && r.ok(); ++i) {
    FontSpec f;
    f.family = r.text();
    f.pixelSize = r.number<qint32>();
    const quint8 flags = r.number<quint8>();
    // Pixel sizes outside 1..100000 refuse the whole file.
    if (f.pixelSize < 1 || f.pixelSize > 100000) return false;
    f.bold = flags & Bold;
    f.italic = flags & Italic;
    f.underline = flags & Underline;
    f.strikeOut = flags & StrikeOut;
    d.fonts.push_back(f);
  }

  const quint32 images = r.count(kMinImageSize);
  for (quint32 i = 0; i < images && r.ok(); ++i) {
    // Each image may claim at most what remains, capped at kMaxFileSize. A PNG that does not
    // decode refuses the whole file.
    const QByteArray png = r.bytes(static_cast<quint32>(std::min<qint64>(r.left(), kMaxFileSize)));
    QImage image;
    if (!r.ok() || !image.loadFromData(png, "PNG")) return false;
    d.images.push_back(image);
  }

  const quint32 pages = r.count(kMinPageSize);
  for (quint32 i = 0; i < pages && r.ok(); ++i) {
    Page p;
    const double w = r.coordinate(), h = r.coordinate();
    // Both sides of a page must be positive, and an orientation other than 0 or 1 is refused.
    if (!r.ok() || w <= 0 || h <= 0) return false;
    p.size = QSizeF(w, h);
    const quint8 orientation = r.number<quint8>();
    if (orientation > 1) return false;
    p.orientation = orientation ? QPageLayout::Landscape : QPageLayout::Portrait;
    const quint32 ops = r.count(kMinOpSize);
    p.ops.reserve(ops);
    // This loop does not test r.ok(), but readOp returns false on any failed read, which ends it.
    for (quint32 k = 0; k < ops; ++k) {
      PageOp op;
      if (!readOp(r, d, op)) return false;
      p.ops.push_back(std::move(op));
    }
    d.pages.push_back(std::move(p));
  }
  // Leftover bytes after the last page make the file invalid, so only an exact encoding is
  // accepted.
  return r.ok() && r.left() == 0;
}

// A null error pointer is allowed, and the message is then dropped.
void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

}  // namespace

// Writes the fields in exactly the order readDocument expects them.
QByteArray encodePages(const Document& d) {
  Writer w;
  w.raw(kMagic, kMagicSize);
  w.number<quint16>(kVersion);
  w.text(d.title);
  w.number<quint32>(static_cast<quint32>(d.fonts.size()));
  for (const FontSpec& f : d.fonts) {
    w.text(f.family);
    w.number<qint32>(f.pixelSize);
    w.number<quint8>(static_cast<quint8>((f.bold ? Bold : 0) | (f.italic ? Italic : 0) |
                                         (f.underline ? Underline : 0) | (f.strikeOut ? StrikeOut : 0)));
  }
  w.number<quint32>(static_cast<quint32>(d.images.size()));
  for (const QImage& image : d.images) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    w.bytes(png);
  }
  w.number<quint32>(static_cast<quint32>(d.pages.size()));
  for (const Page& p : d.pages) {
    w.number(p.size.width());
    w.number(p.size.height());
    w.number<quint8>(p.orientation == QPageLayout::Landscape ? 1 : 0);
    w.number<quint32>(static_cast<quint32>(p.ops.size()));
    for (const PageOp& op : p.ops) writeOp(w, op);
  }
  return w.out_;
}

std::optional<Document> decodePages(const QByteArray& bytes, QString* error) {
  Reader r(bytes);
  Document d;
  // Every kind of damage gives the same message, and the partly filled Document is discarded.
  if (!readDocument(r, d) || !r.ok()) {
    setError(error, QStringLiteral("Plik nie jest plikiem raportu lub jest uszkodzony."));
    return std::nullopt;
  }
  return d;
}

bool savePageFile(const Document& document, const QString& path, QString* error) {
  QString reason;
  if (saveUserFile(path, encodePages(document), &reason)) return true;
  setError(error, QStringLiteral("Nie można zapisać pliku %1: %2").arg(path, reason));
  return false;
}

std::optional<Document> loadPageFile(const QString& path, QString* error) {
  QFile file(path);
  // A missing file and one that cannot be opened get their own messages. A file over 256 MiB is
  // refused as damaged before anything is read.
  if (!file.exists()) {
    setError(error, QStringLiteral("Plik nie istnieje"));
    return std::nullopt;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    setError(error, QStringLiteral("Nie można otworzyć pliku %1: %2").arg(path, fileFailure(file)));
    return std::nullopt;
  }
  if (file.size() > kMaxFileSize) {
    setError(error, QStringLiteral("Plik nie jest plikiem raportu lub jest uszkodzony."));
    return std::nullopt;
  }
  return decodePages(file.readAll(), error);
}

}  // namespace platform::report
