/*
 * Wraps one Firebird statement. setSql takes a cached Layout of parameter places for the text.
 * prepare() gets the server statement and its metadata, or takes a statement kept on the
 * attachment when reuse is on. execute() builds the input message from values_ and then either
 * opens a cursor or executes once, and next() and field() read rows out of outBuffer_. Each
 * parameter goes in the statement's described type when its value fits, otherwise in a type of the
 * value's own that the server converts, and the input metadata is rebuilt only when these shapes
 * change. Server calls go through fb::onServer and frees through fb::freeOnServer.
 */
#include "platform/db/Statement.h"

#include "platform/db/Blob.h"
#include "platform/db/FirebirdApi.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::db {

using namespace Firebird;

namespace {

// The character-set id that field() and shapeFor treat as raw bytes instead of text.
constexpr unsigned kOctets = 1;
// Room for a place's text kept between executions while the place holds no text.
constexpr qsizetype kKeptRoom = 1024;

// memcpy reads and writes a value at any offset in a message buffer, whatever its alignment.
template <typename T>
T load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void store(unsigned char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// An ISC_DATE of 1 becomes Julian day 2400002, the day after date zero.
QDate toDate(ISC_DATE d) { return QDate::fromJulianDay(static_cast<qint64>(d) + fb::kJulianDayOfDateZero); }
// ISC_TIME counts tenths of a millisecond, so 10000 is 1000 ms, one second, and the last digit is
// dropped.
QTime toTime(ISC_TIME t) { return QTime::fromMSecsSinceStartOfDay(static_cast<int>(t / 10)); }
ISC_DATE fromDate(const QDate& d) { return static_cast<ISC_DATE>(d.toJulianDay() - fb::kJulianDayOfDateZero); }
// The tenths-of-a-millisecond digit is always 0 on the way in.
ISC_TIME fromTime(const QTime& t) { return static_cast<ISC_TIME>(t.msecsSinceStartOfDay()) * 10; }

std::vector<Statement::ColumnInfo> describe(IMessageMetadata* m) {
  fb::Status st;
  std::vector<Statement::ColumnInfo> out;
  const unsigned n = m->getCount(&st);
  out.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    Statement::ColumnInfo c;
    const char* alias = m->getAlias(&st, i);
    const char* field = m->getField(&st, i);
    // The alias is preferred and the field name used when the alias is empty. Names are
    // upper-cased so the trimmed, upper-cased lookups find them.
    c.name = QString::fromUtf8(alias && *alias ? alias : field).toUpper();
    // The lowest bit of a Firebird SQL type marks a nullable field. Masking it lets the type be
    // compared with the constants, and nullability is kept separately.
    c.sqlType = m->getType(&st, i) & ~1u;
    c.subType = m->getSubType(&st, i);
    c.scale = m->getScale(&st, i);
    c.length = m->getLength(&st, i);
    c.nullable = m->isNullable(&st, i);
    c.charset = m->getCharSet(&st, i);
    out.push_back(c);
  }
  return out;
}

}  // namespace

// An empty text with check on, so layout_ is never null and values_ starts empty.
Statement::Statement(Transaction& transaction) : TransactionBound(transaction), layout_(layoutFor(QString(), true)) {}

Statement::~Statement() {
  // Runs first, so a reusable statement goes back to the attachment before the object is gone.
  freeStatement();
  release();
}

std::shared_ptr<const Statement::Layout> Statement::layoutFor(const QString& sql, bool check) {
  // The same texts come again and again (every line of every sale): each is read once per
  // thread, and the cache is emptied once it holds more texts than a program has.
  thread_local QHash<QString, std::shared_ptr<const Layout>> cache[2];
  // Two caches, because with the check off the same text is not parsed and has no parameters.
  QHash<QString, std::shared_ptr<const Layout>>& known = cache[check ? 1 : 0];
  // A Layout is const once made, so every statement of the thread with the same text shares one.
  if (const auto it = known.constFind(sql); it != known.cend()) return *it;
  auto l = std::make_shared<Layout>();
  l->parsed = check ? sql::parseParameters(sql) : sql::ParsedStatement{sql, {}};
  // Names [A,B,A] give nameIndex A→0 and B→1, distinctNames [A,B] and places [[0,2],[1]].
  for (std::size_t i = 0; i < l->parsed.names.size(); ++i) {
    const QString& n = l->parsed.names[i];
    auto it = l->nameIndex.constFind(n);
    if (it == l->nameIndex.cend()) {
      it = l->nameIndex.insert(n, static_cast<int>(l->distinctNames.size()));
      l->distinctNames << n;
      l->places.emplace_back();
    }
    l->places[static_cast<std::size_t>(*it)].push_back(i);
  }
  if (known.size() >= 1024) known.clear();
  known.insert(sql, l);
  return l;
}

void Statement::setSql(const QString& sql) {
  // The old statement is freed, or kept for reuse, before the text changes.
  freeStatement();
  sql_ = sql;
  layout_ = layoutFor(sql, paramCheck_);
  // distinctNames may differ now, so the guess starts again at 0.
  nameGuess_ = 0;
  // One value per mark, each unassigned, so values set for the old text do not carry over.
  values_.assign(layout_->parsed.names.size(), Variant());
}

void Statement::setParamCheck(bool on) {
  paramCheck_ = on;
  // Parses the text again under the new setting, which also clears the values set so far.
  if (!sql_.isEmpty()) setSql(sql_);
}

// Everything prepare() and the last execution's input learnt, with references to the
// metadata held; a statement in the store keeps one, and only one user has it at a time.
struct Statement::Description {
  unsigned flags = 0;
  IMessageMetadata* inDescribed = nullptr;
  IMessageMetadata* outMeta = nullptr;
  IMessageMetadata* inMeta = nullptr;
  std::vector<ColumnInfo> inColumns, columns;
  QHash<QString, int> columnIndex;
  std::vector<unsigned> outOffsets, outNullOffsets, inOffsets, inNullOffsets;
  std::size_t outLength = 0, inLength = 0;
  std::vector<Shape> described, shape;

  ~Description() { clear(); }
  // Releases the three metadata references this description holds.
  void clear() {
    for (IMessageMetadata** m : {&inDescribed, &outMeta, &inMeta})
      if (*m) (*m)->release(), *m = nullptr;
  }
  // Adds a reference, so the Description and the Statement each own one and release only their
  // own.
  static IMessageMetadata* held(IMessageMetadata* m) {
    if (m) m->addRef();
    return m;
  }
  void save(const Statement& s) {
    clear();
    flags = s.flags_;
    inDescribed = held(s.inDescribed_);
    outMeta = held(s.outMeta_);
    inMeta = held(s.inMeta_);
    inColumns = s.inColumns_;
    columns = s.columns_;
    columnIndex = s.columnIndex_;
    outOffsets = s.outOffsets_;
    outNullOffsets = s.outNullOffsets_;
    inOffsets = s.inOffsets_;
    inNullOffsets = s.inNullOffsets_;
    // Only the sizes are kept: restore() allocates zero-filled buffers, because their contents
    // belong to one execution.
    outLength = s.outBuffer_.size();
    inLength = s.inBuffer_.size();
    described = s.described_;
    shape = s.shape_;
  }
  void restore(Statement& s) const {
    s.flags_ = flags;
    s.inDescribed_ = held(inDescribed);
    s.outMeta_ = held(outMeta);
    s.inMeta_ = held(inMeta);
    s.inColumns_ = inColumns;
    s.columns_ = columns;
    s.columnIndex_ = columnIndex;
    s.outOffsets_ = outOffsets;
    s.outNullOffsets_ = outNullOffsets;
    s.inOffsets_ = inOffsets;
    s.inNullOffsets_ = inNullOffsets;
    s.outBuffer_.assign(outLength, 0);
    s.inBuffer_.assign(inLength, 0);
    s.described_ = described;
    s.shape_ = shape;
  }
};

void Statement::prepare() {
  if (isPrepared()) return;
  if (sql_.trimmed().isEmpty()) throw DbError(QStringLiteral("The statement has no text."));
  Transaction& tr = transaction();
  tr.startIfInactive();
  attachment_ = tr.attachment();
  // The encoded text is also the key under which the attachment keeps prepared statements.
  QByteArray text = attachment_->encode(layout_->parsed.text);
  if (reusePrepared_) {
    std::shared_ptr<void> kept;
    // If a statement comes back without a description, it is kept in statement_ and the call below
    // skips preparing it and only reads its metadata again.
    statement_ = attachment_->takePrepared(text, &kept);
    description_ = std::static_pointer_cast<Description>(kept);
    if (statement_ && description_) {
      description_->restore(*this);
      preparedText_ = std::move(text);
      return;
    }
  }
  fb::onServer(*attachment_, [&] {
    fb::Status st;
    if (!statement_) {
      fb::notePrepared();
      statement_ = attachment_->handle()->prepare(&st, tr.handle(), 0, text.constData(), SQL_DIALECT_V6,
                                                  IStatement::PREPARE_PREFETCH_METADATA);
    }
    // inMeta_ is not made here: buildInput makes it on the first execution.
    flags_ = statement_->getFlags(&st);
    inDescribed_ = statement_->getInputMetadata(&st);
    outMeta_ = statement_->getOutputMetadata(&st);
    inColumns_ = describe(inDescribed_);
    columns_ = describe(outMeta_);
    const unsigned n = outMeta_->getCount(&st);
    outOffsets_.resize(n);
    outNullOffsets_.resize(n);
    for (unsigned i = 0; i < n; ++i) {
      outOffsets_[i] = outMeta_->getOffset(&st, i);
      outNullOffsets_[i] = outMeta_->getNullOffset(&st, i);
    }
    outBuffer_.assign(outMeta_->getMessageLength(&st), 0);
  });
  // For example, a "?" written literally in the text gives a mark with no name. The statement is
  // freed before throwing, so a later call prepares again.
  if (inColumns_.size() != values_.size()) {
    const auto found = inColumns_.size();
    freeStatement();
    throw DbError(QStringLiteral("The statement has %1 parameter marks but %2 named parameters.")
                      .arg(found)
                      .arg(values_.size()));
  }
  columnIndex_.clear();
  // Built from the last column to the first, so with duplicate names the first column wins.
  for (int i = static_cast<int>(columns_.size()) - 1; i >= 0; --i) columnIndex_.insert(columns_[i].name, i);
  described_.clear();
  // The shape of each place as the server described it. A value whose shape equals this goes with
  // the statement's own input description.
  for (const ColumnInfo& d : inColumns_) described_.push_back({d.sqlType, d.subType, d.scale, d.length, d.charset});
  shape_.clear();
  if (reusePrepared_) {
    preparedText_ = std::move(text);
    // An empty Description that freeStatement fills with save() when it hands the statement back.
    description_ = std::make_shared<Description>();
  }
}


void Statement::closeCursor() noexcept {
  if (cursor_) {
    // Cleared before the free, so a second call does nothing. The close itself may wait for the
    // next server call.
    IResultSet* c = std::exchange(cursor_, nullptr);
    fb::freeOnServer(
        *attachment_, [c] { fb::Status st; c->close(&st); },  // releases on success
        [c] { c->release(); });
  }
  hasRow_ = false;
  // Empties the read-ahead, so the next cursor starts with a fresh block.
  ahead_ = 0;
  aheadAt_ = 0;
  cursorDone_ = false;
}

void Statement::freeStatement() {
  closeCursor();
  auto releaseMeta = [](IMessageMetadata*& m) {
    if (m) m->release();
    m = nullptr;
  };
  // With reuse on and a known text, save() copies the metadata references into the Description and
  // the attachment takes both. statement_ is nulled, so the free below passes it by.
  if (statement_ && reusePrepared_ && !preparedText_.isEmpty()) {
    if (description_) description_->save(*this);
    attachment_->keepPrepared(preparedText_, statement_, std::move(description_));
    statement_ = nullptr;
  }
  // The Statement's own references are released below. A Description given to the attachment keeps
  // its own.
  description_.reset();
  releaseMeta(inDescribed_);
  releaseMeta(inMeta_);
  releaseMeta(outMeta_);
  preparedText_.clear();
  // Statements not kept are freed on the server, or only released if the server refuses.
  if (IStatement* s = std::exchange(statement_, nullptr))
    fb::freeOnServer(
        *attachment_, [s] { fb::Status st; s->free(&st); },  // releases on success
        [s] { s->release(); });
  attachment_.reset();
  described_.clear();
  shape_.clear();
  columns_.clear();
  inColumns_.clear();
  columnIndex_.clear();
  rowsAffected_ = 0;
  // rowsAffected() then answers 0 without a server call until the next execution.
  rowsAffectedKnown_ = true;
}

void Statement::unprepare() { freeStatement(); }

QString Statement::plan() {
  prepare();
  QString text;
  fb::guarded([&] {
    fb::Status st;
    const char* p = statement_->getPlan(&st, false);
    text = p ? QString::fromUtf8(p).trimmed() : QString();
  });
  return text;
}

namespace {

// The name as given, less surrounding blanks, equals the upper-case name when ASCII letters
// are taken without regard to case. Anything else is left to the full comparison.
bool sameAsciiName(QStringView given, const QString& upper) {
  // " custId " matches "CUSTID".
  if (!given.isEmpty() && (given.front().isSpace() || given.back().isSpace())) given = given.trimmed();
  if (given.size() != upper.size()) return false;
  for (qsizetype i = 0; i < given.size(); ++i) {
    char16_t g = given[i].unicode();
    const char16_t u = upper[i].unicode();
    // Non-ASCII characters return false, leaving the name to the upper-cased lookup in findName.
    if (g >= 0x80 || u >= 0x80) return false;
    if (g >= u'a' && g <= u'z') g = static_cast<char16_t>(g - (u'a' - u'A'));
    if (g != u) return false;
  }
  return true;
}

}  // namespace

int Statement::findName(const QString& name) const {
  const int count = static_cast<int>(layout_->distinctNames.size());
  if (count == 0) return -1;
  // Parameters are mostly set in the order they stand: try the one after the last found
  // before upper-casing the name for the lookup.
  int found = sameAsciiName(name, layout_->distinctNames[nameGuess_]) ? nameGuess_ : -1;
  if (found < 0) found = layout_->nameIndex.value(name.trimmed().toUpper(), -1);
  // With names [A,B,C], finding B makes C the next guess, and finding C wraps the guess to A.
  if (found >= 0) nameGuess_ = (found + 1) % count;
  return found;
}

const std::vector<std::size_t>& Statement::placesOf(const QString& name) const {
  const int i = findName(name);
  if (i < 0) throw DbError(QStringLiteral("The statement has no parameter \"%1\".").arg(name));
  return layout_->places[static_cast<std::size_t>(i)];
}

bool Statement::hasParam(const QString& name) const { return findName(name) >= 0; }

Statement::ColumnInfo Statement::paramInfo(const QString& name) {
  // An unknown name throws before any prepare. The first place's description stands for the name.
  const std::size_t first = placesOf(name).front();
  prepare();
  ColumnInfo c = inColumns_.at(first);
  c.name = name.trimmed().toUpper();
  return c;
}

void Statement::setParam(const QString& name, const Variant& value) {
  // A name that occurs several times sets every mark it stands at.
  for (std::size_t p : placesOf(name)) values_[p] = value;
}

// setParam gives all places of a name the same value, so the first one is enough.
Variant Statement::param(const QString& name) const { return values_[placesOf(name).front()]; }

void Statement::clearParams() {
  for (auto& v : values_) v = Variant();
}

namespace {

bool isInteger(unsigned t) { return t == Statement::Short || t == Statement::Long || t == Statement::Int64; }

std::int64_t power10(int n) {
  std::int64_t r = 1;
  while (n-- > 0) r *= 10;
  // Callers pass at most 18, so the result fits in 64 bits.
  return r;
}

// The whole number a value makes at the scale, when it is exact and fits the integer type.
bool exactInteger(const Variant& v, unsigned type, int scale, std::int64_t& out) {
  // Positive scales and scales beyond 18 digits are left to the server's conversion.
  if (scale > 0 || scale < -18) return false;
  __int128 n = 0;
  if (v.type() == Variant::Type::Integer) {
    // Integer 12 for a column of scale -2 gives 1200.
    n = static_cast<__int128>(v.toInt64()) * power10(-scale);
  } else if (v.type() == Variant::Type::Currency) {
    if (scale < -4) {
      // Currency raw values carry 4 decimals, so at scale -6 the raw value is multiplied by 100.
      n = static_cast<__int128>(v.toCurrency().raw()) * power10(-4 - scale);
    } else {
      const std::int64_t div = power10(4 + scale);
      const std::int64_t raw = v.toCurrency().raw();
      // Currency 1.2345 (raw 12345) at scale -2 gives div 100, and the remainder 45 refuses it.
      // Currency 1.25 (raw 12500) gives 125.
      if (raw % div != 0) return false;  // the server rounds; leave that to it
      n = raw / div;
    }
  } else {
    return false;
  }
  // The 16-, 32- and 64-bit bounds. The 128-bit product of an int64 and 10^18 cannot overflow
  // before this check.
  const __int128 limit = type == Statement::Short ? 32767 : type == Statement::Long ? 2147483647 : INT64_MAX;
  if (n > limit || n < -limit - 1) return false;
  out = static_cast<std::int64_t>(n);
  return true;
}

}  // namespace

Statement::Shape Statement::shapeFor(std::size_t place, const Variant& value, qsizetype byteCount,
                                     std::int64_t& whole) const {
  const ColumnInfo& d = inColumns_[place];
  const Shape& described = described_[place];
  // A value that fits the parameter as described goes as it is; others go in a type of their
  // own and the server converts them. An integer shape gives its whole number at its scale.
  switch (value.type()) {
    case Variant::Type::Unassigned:
    // Only the null indicator is written for such a value, so the described shape serves.
    case Variant::Type::Null: return described;
    case Variant::Type::Integer:
      if (isInteger(d.sqlType) && exactInteger(value, d.sqlType, d.scale, whole)) return described;
      if (d.sqlType != BlobType) {
        whole = value.toInt64();
        // A value that does not fit exactly goes as BIGINT at scale 0, and the server converts it
        // to the column's type.
        return {Int64, 0, 0, 8, 0};
      }
      break;
    case Variant::Type::Currency:
      if (isInteger(d.sqlType) && exactInteger(value, d.sqlType, d.scale, whole)) return described;
      if (d.sqlType != BlobType) {
        whole = value.toCurrency().raw();
        // The raw value at scale -4 keeps all four decimals of the money value.
        return {Int64, 0, -4, 8, 0};
      }
      break;
    case Variant::Type::Double:
      if (d.sqlType == Double) return described;
      if (d.sqlType != BlobType) return {Double, 0, 0, 8, 0};
      break;
    case Variant::Type::Date:
      if (d.sqlType != BlobType) return {Date, 0, 0, 4, 0};
      break;
    case Variant::Type::Time:
      if (d.sqlType != BlobType) return {Time, 0, 0, 4, 0};
      break;
    case Variant::Type::DateTime:
      if (d.sqlType != BlobType) return {Timestamp, 0, 0, 8, 0};
      break;
    case Variant::Type::Text:
      // When it does not fit as described, the shape's length is the value's byte count, so a
      // change in length changes the shape and makes buildInput rebuild the metadata.
      if (d.sqlType == Varying && d.charset == attachment_->charsetId() && byteCount <= d.length) return described;
      if (d.sqlType != BlobType) {
        if (byteCount > 32765)
          throw DbError(QStringLiteral("The value of parameter %1 is too long.").arg(layout_->parsed.names[place]));
        // At least 1, so an empty value still gets a one-byte VARCHAR.
        return {Varying, 0, 0, static_cast<unsigned>(std::max<qsizetype>(1, byteCount)), attachment_->charsetId()};
      }
      break;
    case Variant::Type::Bytes:
      if (d.sqlType == Varying && d.charset == kOctets && byteCount <= d.length) return described;
      if (d.sqlType != BlobType) {
        if (byteCount > 32765)
          throw DbError(QStringLiteral("The value of parameter %1 is too long.").arg(layout_->parsed.names[place]));
        return {Varying, 0, 0, static_cast<unsigned>(std::max<qsizetype>(1, byteCount)), kOctets};
      }
      break;
    case Variant::Type::Array:
      throw DbError(QStringLiteral("An array cannot be a parameter value (parameter %1).").arg(layout_->parsed.names[place]));
  }
  // Everything bound to a blob parameter is written as a blob of the parameter's own kind.
  return described;
}

void Statement::buildInput() {
  const std::size_t n = values_.size();
  // With no parameters nothing is built, and execute() sends no input message.
  if (n == 0) return;
  bytes_.resize(n);
  wholes_.resize(n);
  shapeScratch_.resize(n);
  bool native = true;
  for (std::size_t i = 0; i < n; ++i) {
    const Variant& v = values_[i];
    // Bytes come first because the shape depends on their count.
    if (v.type() == Variant::Type::Text) attachment_->encodeInto(v.toString(), bytes_[i]);
    else if (v.type() == Variant::Type::Bytes) bytes_[i] = v.toBytes();
    else if (bytes_[i].capacity() > kKeptRoom) bytes_[i] = QByteArray();
    shapeScratch_[i] = shapeFor(i, v, bytes_[i].size(), wholes_[i]);
    // native stays true only if every place goes as described.
    native = native && shapeScratch_[i] == described_[i];
  }
  // Rebuilt on the first execution and whenever a shape changed. Otherwise inMeta_, the offsets
  // and the buffer are reused as they are.
  if (!inMeta_ || shapeScratch_ != shape_) {
    fb::guarded([&] {
      fb::Status st;
      IMessageMetadata* m = nullptr;
      if (native) {
        // The statement's own description: the server needs no conversion.
        inDescribed_->addRef();
        m = inDescribed_;
      } else {
        IMetadataBuilder* b = inDescribed_->getBuilder(&st);
        try {
          for (unsigned i = 0; i < n; ++i) {
            const Shape& s = shapeScratch_[i];
            // Setting the low bit makes every field nullable, so its null indicator can be
            // written.
            b->setType(&st, i, s.type | 1u);
            b->setSubType(&st, i, s.subType);
            b->setLength(&st, i, s.length);
            b->setScale(&st, i, s.scale);
            if (s.type == Varying || s.type == Text) b->setCharSet(&st, i, s.charset);
          }
          m = b->getMetadata(&st);
          b->release();
        } catch (...) {
          b->release();
          throw;
        }
      }
      if (inMeta_) inMeta_->release();
      inMeta_ = m;
      inOffsets_.resize(n);
      inNullOffsets_.resize(n);
      for (unsigned i = 0; i < n; ++i) {
        inOffsets_[i] = inMeta_->getOffset(&st, i);
        inNullOffsets_[i] = inMeta_->getNullOffset(&st, i);
      }
      inBuffer_.assign(inMeta_->getMessageLength(&st), 0);
    });
    shape_ = shapeScratch_;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Variant& v = values_[i];
    unsigned char* p = inBuffer_.data() + inOffsets_[i];
    const bool isNull = v.isEmpty();
    // -1 marks NULL and 0 marks a value.
    store<std::int16_t>(inBuffer_.data() + inNullOffsets_[i], isNull ? -1 : 0);
    if (isNull) continue;
    const Shape& s = shape_[i];
    switch (s.type) {
      case Short:
      case Long:
      case Int64: {
        const std::int64_t whole = wholes_[i];
        // Narrowing is exact: a Short or Long shape is used only when exactInteger checked the
        // value against that type's bounds, and every other integer shape is Int64.
        if (s.type == Short) store<std::int16_t>(p, static_cast<std::int16_t>(whole));
        else if (s.type == Long) store<std::int32_t>(p, static_cast<std::int32_t>(whole));
        else store<std::int64_t>(p, whole);
        break;
      }
      case Double: store<double>(p, v.toDouble()); break;
      case Date: store<ISC_DATE>(p, fromDate(v.toDate())); break;
      case Time: store<ISC_TIME>(p, fromTime(v.toTime())); break;
      case Timestamp: {
        const QDateTime d = v.toDateTime();
        store<ISC_DATE>(p, fromDate(d.date()));
        // The time part follows the date part 4 bytes later.
        store<ISC_TIME>(p + 4, fromTime(d.time()));
        break;
      }
      case Varying: {
        const QByteArray& b = bytes_[i];
        // A 2-byte length followed by the bytes. The count never exceeds the shape's length,
        // because the shape either was sized from this count or was checked against the described
        // length.
        store<std::uint16_t>(p, static_cast<std::uint16_t>(b.size()));
        std::memcpy(p + 2, b.constData(), static_cast<std::size_t>(b.size()));
        break;
      }
      case BlobType: {
        // Bytes as they are; anything else as its text.
        if (v.type() != Variant::Type::Text && v.type() != Variant::Type::Bytes)
          attachment_->encodeInto(v.toString(), bytes_[i]);
        // A new blob is written in the statement's transaction on every execution, and its id is
        // what the message carries.
        const BlobId id = Blob::create(transaction(), bytes_[i]);
        std::memcpy(p, &id, sizeof id);
        break;
      }
      default: break;
    }
  }
}

bool Statement::hasCursor() const { return (flags_ & IStatement::FLAG_HAS_CURSOR) != 0; }

void Statement::execute() {
  Transaction& tr = transaction();
  tr.startIfInactive();
  // A statement prepared on an earlier attachment cannot run on the new one, so it is prepared
  // again.
  if (isPrepared() && attachment_ != tr.attachment()) freeStatement();  // the connection was opened anew
  prepare();
  closeCursor();
  rowsAffected_ = 0;
  rowsAffectedKnown_ = true;
  buildInput();
  const bool hasInput = !values_.empty();
  fb::noteStatementSent();
  fb::onServer(*attachment_, [&] {
    fb::Status st;
    IMessageMetadata* in = hasInput ? inMeta_ : nullptr;
    void* inData = hasInput ? inBuffer_.data() : nullptr;
    if (hasCursor()) {
      cursor_ = statement_->openCursor(&st, tr.handle(), in, inData, outMeta_, 0);
      // The first row is fetched in the same server call, so execute() leaves it in outBuffer_. An
      // empty result leaves hasRow_ false.
      hasRow_ = cursor_->fetchNext(&st, outBuffer_.data()) == IStatus::RESULT_OK;
      cursorDone_ = !hasRow_;
    } else {
      const bool hasOutput = !columns_.empty();
      statement_->execute(&st, tr.handle(), in, inData, hasOutput ? outMeta_ : nullptr,
                          hasOutput ? outBuffer_.data() : nullptr);
      // A statement without a cursor returns its single output row at once. The affected-row count
      // is asked of the server only when rowsAffected() is called.
      hasRow_ = hasOutput;
      rowsAffectedKnown_ = false;
    }
  });
}

bool Statement::next() {
  if (!cursor_) {
    hasRow_ = false;
    return false;
  }
  // A new block is fetched only after every buffered row is used and the cursor is not known to be
  // finished. The first row came with execute(), so the first block starts at the second row.
  if (aheadAt_ == ahead_ && !cursorDone_) {
    // Rows come from the server a block per call, so a long read pays a call's bound per
    // block, not per row; a block stays small whatever the width of a row.
    const std::size_t length = std::max<std::size_t>(1, outBuffer_.size());
    // Rows of length L give kAheadBytes / L rows per block, at least 1 and at most kAheadRows.
    const std::size_t block = std::clamp<std::size_t>(kAheadBytes / length, 1, kAheadRows);
    aheadRows_.resize(block * length);
    ahead_ = 0;
    aheadAt_ = 0;
    fb::onServer(*attachment_, [&] {
      fb::Status st;
      while (ahead_ < block) {
        // A short block sets cursorDone_, so no further server call is made once the rows run out.
        if (cursor_->fetchNext(&st, aheadRows_.data() + ahead_ * length) != IStatus::RESULT_OK) {
          cursorDone_ = true;
          break;
        }
        ++ahead_;
      }
    });
  }
  hasRow_ = aheadAt_ < ahead_;
  if (hasRow_) {
    // The row is copied into outBuffer_ so that field() reads the current row from one place.
    std::memcpy(outBuffer_.data(), aheadRows_.data() + aheadAt_ * outBuffer_.size(), outBuffer_.size());
    ++aheadAt_;
  }
  return hasRow_;
}

void Statement::close() { closeCursor(); }

std::int64_t Statement::rowsAffected() const {
  // One server call on the first request after a non-cursor execution, and the answer is kept
  // afterwards.
  if (!rowsAffectedKnown_ && statement_) {
    fb::onServer(*attachment_, [&] {
      fb::Status st;
      rowsAffected_ = static_cast<std::int64_t>(statement_->getAffectedRecords(&st));
    });
    rowsAffectedKnown_ = true;
  }
  return rowsAffected_;
}

void Statement::transactionEnded() { closeCursor(); }

int Statement::fieldIndex(const QString& name) const {
  const auto it = columnIndex_.constFind(name.trimmed().toUpper());
  return it == columnIndex_.cend() ? -1 : *it;
}

Variant Statement::field(int index) const {
  if (index < 0 || index >= fieldCount()) throw DbError(QStringLiteral("No field number %1.").arg(index));
  // Without a current row the value is unassigned, not SQL NULL.
  if (!hasRow_) return Variant();
  const std::size_t i = static_cast<std::size_t>(index);
  const unsigned char* p = outBuffer_.data() + outOffsets_[i];
  if (load<std::int16_t>(outBuffer_.data() + outNullOffsets_[i]) != 0) return Variant::null();
  const ColumnInfo& c = columns_[i];
  auto integer = [&](std::int64_t v) -> Variant {
    if (c.scale == 0) return Variant(v);
    if (c.scale >= -4) {
      std::int64_t raw = v;
      bool fits = true;
      // A scale of -2 multiplies by 100, so 1234 becomes raw 123400, which is money 12.34. An
      // overflow leaves the value to the double path.
      for (int s = c.scale; s > -4 && fits; --s) fits = !__builtin_mul_overflow(raw, 10, &raw);
      // Beyond the money type's range the value stays a number; taking it as money refuses it.
      if (fits) return Variant(platform::Currency::fromRaw(raw));
    }
    double d = static_cast<double>(v);
    // Scales below -4 become doubles, so 123456 at scale -6 gives 0.123456.
    for (int s = c.scale; s < 0; ++s) d /= 10.0;
    return Variant(d);
  };
  switch (c.sqlType) {
    case Short: return integer(load<std::int16_t>(p));
    case Long: return integer(load<std::int32_t>(p));
    case Int64: return integer(load<std::int64_t>(p));
    case Float: return Variant(static_cast<double>(load<float>(p)));
    case Double: return Variant(load<double>(p));
    // Booleans come back as integers 0 or 1.
    case Boolean: return Variant(static_cast<std::int64_t>(*p ? 1 : 0));
    case Date: return Variant(toDate(load<ISC_DATE>(p)));
    case Time: return Variant(toTime(load<ISC_TIME>(p)));
    case Timestamp: return Variant(QDateTime(toDate(load<ISC_DATE>(p)), toTime(load<ISC_TIME>(p + 4))));
    case Varying:
    case Text: {
      const char* data = reinterpret_cast<const char*>(c.sqlType == Varying ? p + 2 : p);
      // For CHAR the length is the field's full width from the metadata.
      const std::size_t len = c.sqlType == Varying ? load<std::uint16_t>(p) : c.length;
      if (c.charset == kOctets) return Variant(QByteArray(data, static_cast<qsizetype>(len)));
      QString s = attachment_->decode(data, len);
      // CHAR(n) arrives padded to n × bytes per character; keep the n characters.
      if (c.sqlType == Text) s.truncate(static_cast<qsizetype>(c.length) / attachment_->bytesPerCharacter());
      return Variant(s);
    }
    case BlobType: {
      BlobId id;
      std::memcpy(&id, p, sizeof id);
      auto& tr = const_cast<Statement*>(this)->transaction();
      // A sub-type 1 (text) blob is read as text, and every other blob as bytes.
      if (c.subType == 1) return Variant(Blob::readText(tr, id));
      return Variant(Blob::read(tr, id));
    }
    case NullType: return Variant::null();
    default:
      throw DbError(QStringLiteral("Field %1 has a type the program does not read (%2).").arg(c.name).arg(c.sqlType));
  }
}

Variant Statement::fieldByName(const QString& name) const {
  const int i = fieldIndex(name);
  if (i < 0) throw DbError(QStringLiteral("The statement has no field \"%1\".").arg(name));
  return field(i);
}

Variants Statement::row() const {
  Variants out;
  out.reserve(columns_.size());
  for (int i = 0; i < fieldCount(); ++i) out.push_back(field(i));
  return out;
}

}  // namespace platform::db
