#include "platform/db/Attachment.h"

#include "platform/core/Cp1250.h"
#include "platform/db/FirebirdApi.h"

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
    : handle_(handle), parameters_(parameters) {
  charsetId_ = charsetIdOf(parameters.charset);
  utf8_ = charsetId_ == 4 || charsetId_ == 3;
}

std::shared_ptr<Attachment> Attachment::open(const ConnectionParameters& parameters) {
  return fb::guarded([&] {
    fb::Status st;
    IXpbBuilder* dpb = buildDpb(&st, parameters);
    IAttachment* a = nullptr;
    try {
      a = fb::provider()->attachDatabase(&st, parameters.database.toUtf8().constData(), dpb->getBufferLength(&st),
                                         dpb->getBuffer(&st));
    } catch (...) {
      dpb->dispose();
      throw;
    }
    dpb->dispose();
    return std::shared_ptr<Attachment>(new Attachment(a, parameters));
  });
}

std::shared_ptr<Attachment> Attachment::create(const ConnectionParameters& parameters, const QString& defaultCharset,
                                               int pageSize) {
  return fb::guarded([&] {
    fb::Status st;
    IXpbBuilder* dpb = buildDpb(&st, parameters);
    IAttachment* a = nullptr;
    try {
      dpb->insertInt(&st, isc_dpb_page_size, pageSize);
      dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
      dpb->insertString(&st, isc_dpb_set_db_charset, defaultCharset.toUtf8().constData());
      a = fb::provider()->createDatabase(&st, parameters.database.toUtf8().constData(), dpb->getBufferLength(&st),
                                         dpb->getBuffer(&st));
    } catch (...) {
      dpb->dispose();
      throw;
    }
    dpb->dispose();
    return std::shared_ptr<Attachment>(new Attachment(a, parameters));
  });
}

Attachment::~Attachment() {
  if (!handle_) return;
  try {
    fb::Status st;
    handle_->detach(&st);  // releases the interface on success
  } catch (const FbException&) {
    // A lost connection cannot be detached cleanly; the interface is still ours to release.
    handle_->release();
  }
}

QByteArray Attachment::encode(const QString& text) const {
  if (utf8_) return text.toUtf8();
  auto bytes = cp1250::encode(text);
  if (!bytes) {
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
  return *bytes;
}

QString Attachment::decode(const char* bytes, std::size_t length) const {
  const QByteArray b = QByteArray::fromRawData(bytes, static_cast<qsizetype>(length));
  return utf8_ ? QString::fromUtf8(b) : cp1250::decode(b);
}

}  // namespace platform::db
