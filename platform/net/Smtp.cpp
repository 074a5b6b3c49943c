/*
 * Sends mail through libcurl's SMTP support and builds the header texts it needs. sendMail first
 * checks the message: at least one recipient, and readable attachments. It then assembles the
 * envelope from the To and Bcc addresses, and the headers Date, From, To, optional Reply-To,
 * Subject and optional User-Agent. The MIME body is one HTML part plus one base64 part per
 * attachment. A single synchronous transfer follows, and any libcurl error is mapped to the
 * SmtpResult stage where it arose.
 */
#include "platform/net/Smtp.h"

#include "platform/net/Http.h"

#include <QFileInfo>

#include <curl/curl.h>

#include <memory>

namespace platform::net {
namespace {

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MimeFree {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using List = std::unique_ptr<curl_slist, ListFree>;

// curl_slist_append returns the new head, or null on failure. On success the old head is inside
// the new list, so it is released unfreed before the holder takes the new head. On failure the
// list is unchanged and the line is left out.
void append(List& list, const QByteArray& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.constData());
  if (grown) {
    (void)list.release();
    list.reset(grown);
  }
}

int checkCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel && cancel->load() ? 1 : 0;
}

// Header texts must not carry line breaks: they would start headers of their own.
QString oneLine(QString s) {
  s.replace(QLatin1Char('\r'), QLatin1Char(' '));
  s.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return s;
}

// A printable-ASCII name becomes a quoted string with backslashes and quotes escaped: Ann "A" Lee
// gives "Ann \"A\" Lee" <address>. Any other name becomes encoded words. With no name, only
// <address> remains.
QByteArray addressHeader(const MailAddress& a) {
  const QByteArray address = oneLine(a.address.trimmed()).toUtf8();
  const QString name = oneLine(a.name).trimmed();
  if (name.isEmpty()) return "<" + address + ">";
  bool ascii = true;
  for (QChar c : name) ascii = ascii && c.unicode() >= 32 && c.unicode() < 127;
  QByteArray shown;
  if (ascii) {
    QByteArray quoted = name.toLatin1();
    quoted.replace("\\", "\\\\").replace("\"", "\\\"");
    shown = "\"" + quoted + "\"";
  } else {
    shown = encodeHeaderWord(name);
  }
  return shown + " <" + address + ">";
}

// Any libcurl code not listed counts as a failure while sending.
SmtpResult::Stage stageOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      return SmtpResult::Stage::Connect;
    case CURLE_USE_SSL_FAILED:
      return SmtpResult::Stage::Tls;
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
      return SmtpResult::Stage::Authenticate;
    default:
      return SmtpResult::Stage::Send;
  }
}

}  // namespace

// Printable ASCII comes back as it is, with line breaks already turned to spaces. Other text is
// cut as UTF-8 into chunks of up to 45 bytes, each base64-encoded into one encoded word, with CRLF
// and a space folding between words.
QByteArray encodeHeaderWord(const QString& text) {
  const QString line = oneLine(text);
  bool ascii = true;
  for (QChar c : line) ascii = ascii && c.unicode() >= 32 && c.unicode() < 127;
  if (ascii) return line.toLatin1();
  // Encoded words stay short; cut between characters, never inside one.
  QByteArray out;
  QByteArray chunk;
  auto flush = [&] {
    if (chunk.isEmpty()) return;
    if (!out.isEmpty()) out += "\r\n ";
    out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
    chunk.clear();
  };
  for (int i = 0; i < line.size(); ++i) {
    // A surrogate pair is taken whole, so a character outside the BMP is never split across two
    // words.
    int n = (line[i].isHighSurrogate() && i + 1 < line.size()) ? 2 : 1;
    const QByteArray piece = line.mid(i, n).toUtf8();
    // 45 bytes give 60 base64 characters, and with the 12 of "=?UTF-8?B?" and "?=" each word stays
    // at 72.
    if (chunk.size() + piece.size() > 45) flush();
    chunk += piece;
    i += n - 1;
  }
  flush();
  return out;
}

QByteArray formatMailDate(const QDateTime& when) {
  static const char* days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // An invalid date stands for now. dayOfWeek and month start at 1, hence the minus one in the
  // indexes.
  const QDateTime t = when.isValid() ? when : QDateTime::currentDateTime();
  // Minutes east of UTC: two hours east gives 120, written +0200. 330 gives +0530.
  const int offset = t.offsetFromUtc() / 60;
  const QDate d = t.date();
  return QStringLiteral("%1, %2 %3 %4 %5 %6%7%8")
      .arg(QLatin1String(days[d.dayOfWeek() - 1]))
      .arg(d.day())
      .arg(QLatin1String(months[d.month() - 1]))
      .arg(d.year())
      .arg(t.time().toString(QStringLiteral("HH:mm:ss")))
      .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
      .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
      .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'))
      .toLatin1();
}

SmtpResult sendMail(const SmtpServer& server, const MailMessage& message) {
  SmtpResult result;
  auto fail = [&](SmtpResult::Stage stage, const QString& detail) {
    result.failed = stage;
    result.detail = detail;
    return result;
  };
  // These checks run before any connection, so such failures are Prepare and nothing is sent.
  if (message.to.isEmpty()) return fail(SmtpResult::Stage::Prepare, QStringLiteral("no recipient"));
  for (const QString& path : message.attachments) {
    QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
      return fail(SmtpResult::Stage::Prepare, QStringLiteral("attachment cannot be read: %1").arg(path));
  }

  initialiseCurl();
  std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
  if (!curl) return fail(SmtpResult::Stage::Prepare, QStringLiteral("libcurl could not be initialised"));
  CURL* c = curl.get();

  // A login is made only when a user name is given, and it also decides below whether TLS is
  // required or only tried.
  const bool login = !server.user.isEmpty();
  // Port 465 gets the smtps scheme, which starts with TLS. Every other port starts plain and
  // relies on STARTTLS.
  const QByteArray url = QStringLiteral("%1://%2:%3")
                             .arg(server.port == 465 ? QStringLiteral("smtps") : QStringLiteral("smtp"), server.host)
                             .arg(server.port)
                             .toUtf8();
  const QByteArray from = "<" + oneLine(message.from.address.trimmed()).toUtf8() + ">";
  List recipients;
  // Every To and Bcc address goes into the envelope. Only To addresses are put in the headers,
  // which keeps Bcc out of them.
  for (const auto& r : message.to) append(recipients, "<" + oneLine(r.address.trimmed()).toUtf8() + ">");
  for (const auto& r : message.bcc) append(recipients, "<" + oneLine(r.address.trimmed()).toUtf8() + ">");

  List headers;
  append(headers, "Date: " + formatMailDate(message.date));
  append(headers, "From: " + addressHeader(message.from));
  QByteArray to = "To: ";
  for (int i = 0; i < message.to.size(); ++i) to += (i ? ", " : "") + addressHeader(message.to[i]);
  append(headers, to);
  if (!message.replyTo.address.trimmed().isEmpty()) append(headers, "Reply-To: " + addressHeader(message.replyTo));
  append(headers, "Subject: " + encodeHeaderWord(message.subject));
  if (!message.userAgent.trimmed().isEmpty()) append(headers, "User-Agent: " + encodeHeaderWord(message.userAgent));

  std::unique_ptr<curl_mime, MimeFree> mime(curl_mime_init(c));
  curl_mimepart* part = curl_mime_addpart(mime.get());
  // The HTML bytes go as they are. htmlCharset only labels them.
  curl_mime_data(part, message.htmlBody.constData(), size_t(message.htmlBody.size()));
  const QByteArray type = "text/html; charset=" + message.htmlCharset;
  curl_mime_type(part, type.constData());
  curl_mime_encoder(part, "quoted-printable");
  for (const QString& path : message.attachments) {
    part = curl_mime_addpart(mime.get());
    const QByteArray local = QFile::encodeName(path);
    // Returning here frees the MIME tree, headers and recipient list through their holders.
    if (curl_mime_filedata(part, local.constData()) != CURLE_OK)
      return fail(SmtpResult::Stage::Prepare, QStringLiteral("attachment cannot be read: %1").arg(path));
    const QByteArray name = QFileInfo(path).fileName().toUtf8();
    curl_mime_filename(part, name.constData());
    curl_mime_type(part, "application/octet-stream");
    curl_mime_encoder(part, "base64");
  }

  const QByteArray user = server.user.toUtf8();
  QByteArray password = server.password.toUtf8();
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // The login never travels in clear: without TLS the session ends before it.
  curl_easy_setopt(c, CURLOPT_USE_SSL, long(login ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  const QByteArray caFile = QFile::encodeName(server.caFile);
  if (!caFile.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
  if (login) {
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
  // The lists and the MIME tree are used by pointer during the transfer, so they must outlive
  // curl_easy_perform.
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(server.connectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(server.totalTimeout.count()));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  if (server.cancel) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, checkCancel);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, server.cancel);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
  const CURLcode code = curl_easy_perform(c);
  // The password copy is overwritten as soon as the transfer ends, whatever its outcome.
  password.fill('\0');
  if (code != CURLE_OK) {
    SmtpResult::Stage stage = stageOf(code);
    // Anything that ends the session before the server greeted and took our hello (a
    // time-out, a reply that is no SMTP) is a connection failure.
    curl_off_t ready = 0;
    // The pre-transfer time stays 0 when the session never got that far, as with a time-out during
    // the greeting. A Send failure like that is reported as Connect.
    if (stage == SmtpResult::Stage::Send &&
        curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &ready) == CURLE_OK && ready == 0)
      stage = SmtpResult::Stage::Connect;
    return fail(stage, QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code)));
  }
  // failed is still Stage::None here, so ok() is true.
  return result;
}

}  // namespace platform::net
