#include "platform/db/Attachment.h"

#include "platform/core/Cp1250.h"
#include "platform/db/FirebirdApi.h"

#include <algorithm>
#include <thread>

namespace platform::db {

namespace {

using namespace Firebird;

IXpbBuilder* buildDpb(ThrowStatusWrapper* st, const ConnectionParameters& p) {
  IXpbBuilder* dpb = fb::util()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0);
  if (!p.user.isEmpty()) dpb->insertString(st, isc_dpb_user_name, p.user.toUtf8().constData());
  if (!p.password.isEmpty()) dpb->insertString(st, isc_dpb_password, p.password.toUtf8().constData());
  if (!p.role.isEmpty()) dpb->insertString(st, isc_dpb_sql_role_name, p.role.toUtf8().constData());
  if (!p.charset.isEmpty()) dpb->insertString(st, isc_dpb_lc_ctype, p.charset.toUtf8().constData());
  // Names in the DPB (user, role) are UTF-8.
  dpb->insertTag(st, isc_dpb_utf8_filename);
  return dpb;
}

// Character set ids of the connection character sets the program uses; others are read as CP1250 bytes.
unsigned charsetIdOf(const QString& name) {
  const QString n = name.trimmed().toUpper();
  if (n == QLatin1String("UTF8") || n == QLatin1String("UNICODE_FSS")) return n == QLatin1String("UTF8") ? 4 : 3;
  if (n == QLatin1String("WIN1250")) return 51;
  if (n == QLatin1String("NONE") || n.isEmpty()) return 0;
  return 127;  // the connection's own character set
}

}  // namespace

Attachment::Attachment(IAttachment* handle, const ConnectionParameters& parameters)
    : handle_(handle), parameters_(parameters), remote_(isRemote(parameters.database)) {
  charsetId_ = charsetIdOf(parameters.charset);
  utf8_ = charsetId_ == 4 || charsetId_ == 3;
}

bool Attachment::isRemote(const QString& database) {
  // "host:path", "host/port:path" and "inet://..." name a server; a path may hold ":" only after a "/".
  const QString d = database.trimmed();
  return !d.startsWith(QLatin1Char('/')) && !d.startsWith(QLatin1Char('.')) && d.contains(QLatin1Char(':'));
}

namespace {

void detachQuietly(IAttachment* a) noexcept {
  try {
    fb::Status st;
    a->detach(&st);  // releases the interface on success
  } catch (const FbException&) {
    // A lost connection cannot be detached cleanly; the interface is still ours to release.
    a->release();
  }
}

}  // namespace

std::shared_ptr<Attachment> Attachment::attach(const ConnectionParameters& parameters,
                                               const std::function<void(IXpbBuilder*)>& more, bool create) {
  // An opening given up at its bound may still end later, on its own thread: what it
  // made then is detached there, so everything it touches is its own.
  struct Opening {
    std::mutex m;
    IAttachment* handle = nullptr;
    bool givenUp = false;
  };
  auto opening = std::make_shared<Opening>();
  std::function<void()> call = [opening, parameters, more, create] {
    fb::guarded([&] {
      fb::Status st;
      IXpbBuilder* dpb = buildDpb(&st, parameters);
      IAttachment* a = nullptr;
      try {
        if (more) more(dpb);
        const QByteArray name = parameters.database.toUtf8();
        a = create ? fb::provider()->createDatabase(&st, name.constData(), dpb->getBufferLength(&st), dpb->getBuffer(&st))
                   : fb::provider()->attachDatabase(&st, name.constData(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
      } catch (...) {
        dpb->dispose();
        throw;
      }
      dpb->dispose();
      std::lock_guard lock(opening->m);
      if (opening->givenUp)
        detachQuietly(a);
      else
        opening->handle = a;
    });
  };
  ServerCallRunner* runner = isRemote(parameters.database) ? serverCallRunner() : nullptr;
  if (!runner) {
    call();
  } else {
    try {
      // Nothing to cancel before the attachment exists: at its bound the opening is left behind.
      runner->run(call, {});
    } catch (...) {
      IAttachment* late = nullptr;
      {
        std::lock_guard lock(opening->m);
        opening->givenUp = true;
        std::swap(late, opening->handle);
      }
      if (late) std::thread([late] { detachQuietly(late); }).detach();
      throw;
    }
  }
  std::lock_guard lock(opening->m);
  return std::shared_ptr<Attachment>(new Attachment(std::exchange(opening->handle, nullptr), parameters));
}

std::shared_ptr<Attachment> Attachment::open(const ConnectionParameters& parameters) {
  return attach(parameters, {}, false);
}

std::shared_ptr<Attachment> Attachment::create(const ConnectionParameters& parameters, const QString& defaultCharset,
                                               int pageSize) {
  const QByteArray charset = defaultCharset.toUtf8();
  return attach(
      parameters,
      [charset, pageSize](IXpbBuilder* dpb) {
        fb::Status st;
        dpb->insertInt(&st, isc_dpb_page_size, pageSize);
        dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
        dpb->insertString(&st, isc_dpb_set_db_charset, charset.constData());
      },
      true);
}

void Attachment::freeStatement(IStatement* statement) const noexcept {
  fb::freeOnServer(
      *this, [statement] { fb::Status st; statement->free(&st); },  // releases on success
      [statement] { statement->release(); });
}

IStatement* Attachment::takePrepared(const QByteArray& text, std::shared_ptr<void>* description) {
  std::lock_guard lock(keptMutex_);
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    if (it->text == text) {
      IStatement* statement = it->statement;
      if (description) *description = std::move(it->description);
      kept_.erase(std::next(it).base());
      return statement;
    }
  }
  return nullptr;
}

void Attachment::keepPrepared(const QByteArray& text, IStatement* statement, std::shared_ptr<void> description) {
  IStatement* freed = nullptr;
  {
    std::lock_guard lock(keptMutex_);
    // Remembers many more texts than it keeps statements; forgetting them all at once only
    // makes the texts kept from then on start again as kept once.
    if (keptBefore_.size() >= 16 * kKeptStatements) keptBefore_.clear();
    bool again = keptBefore_.contains(text);
    if (!again) keptBefore_.insert(text);
    kept_.push_back({text, statement, std::move(description), again});
    if (kept_.size() > kKeptStatements) {
      // A text kept for the first time into a full store is not kept: it may never come
      // again, and what the store holds is already known to. One that came again takes the
      // place of the least recently kept text kept only once, else of the least recently kept.
      auto victim = std::prev(kept_.end());
      if (again) {
        victim = std::find_if(kept_.begin(), victim, [](const Kept& k) { return !k.again; });
        if (victim == std::prev(kept_.end())) victim = kept_.begin();
      }
      freed = victim->statement;
      kept_.erase(victim);
    }
  }
  if (freed) freeStatement(freed);
}

std::size_t Attachment::keptCount() const {
  std::lock_guard lock(keptMutex_);
  return kept_.size();
}

Attachment::~Attachment() {
  if (!handle_) return;
  for (const Kept& k : kept_) freeStatement(k.statement);
  kept_.clear();
  IAttachment* h = handle_;
  try {
    // The frees left pending go first, in the same call.
    fb::onServer(*this, [h] { detachQuietly(h); });
  } catch (...) {
    // Given up: the server ends the attachment with its link.
  }
}

void Attachment::freeLater(std::function<void()> free) const {
  std::lock_guard lock(pendingMutex_);
  pending_.push_back(std::move(free));
  anyPending_.store(true, std::memory_order_release);
}

void Attachment::freePending() const noexcept {
  if (!anyPending_.load(std::memory_order_acquire)) return;
  std::vector<std::function<void()>> frees;
  {
    std::lock_guard lock(pendingMutex_);
    frees.swap(pending_);
    anyPending_.store(false, std::memory_order_relaxed);
  }
  for (auto& f : frees) f();
}

QByteArray Attachment::encode(const QString& text) const {
  if (utf8_) return text.toUtf8();
  auto bytes = cp1250::encode(text);
  if (!bytes) refuse(text);
  return *bytes;
}

void Attachment::refuse(QStringView text) const {
  QString bad;
  for (QChar c : text)
    if (!cp1250::canEncode(QString(c))) {
      bad = c;
      break;
    }
  throw DbError(QStringLiteral("The text contains a character that the character set %1 cannot hold: \"%2\"")
                    .arg(parameters_.charset, bad),
                {isc_transliteration_failed});
}

namespace {

// UTF-16 to UTF-8 straight into out, which has room for three bytes per unit; false on a
// lone surrogate, which is left to Qt's own conversion.
bool toUtf8(QStringView text, char*& out) {
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | (c >> 6));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (!QChar::isSurrogate(c)) {
      *out++ = static_cast<char>(0xE0 | (c >> 12));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
      const char32_t u = QChar::surrogateToUcs4(c, text[++i].unicode());
      *out++ = static_cast<char>(0xF0 | (u >> 18));
      *out++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

void Attachment::encodeInto(QStringView text, QByteArray& out) const {
  if (utf8_) {
    out.resize(text.size() * 3);
    char* end = out.data();
    if (!toUtf8(text, end)) {
      out = text.toUtf8();
      return;
    }
    out.resize(end - out.constData());
    return;
  }
  out.resize(text.size());
  if (!cp1250::encodeTo(text, out.data())) refuse(text);
}

QString Attachment::decode(const char* bytes, std::size_t length) const {
  const QByteArray b = QByteArray::fromRawData(bytes, static_cast<qsizetype>(length));
  return utf8_ ? QString::fromUtf8(b) : cp1250::decode(b);
}

}  // namespace platform::db
