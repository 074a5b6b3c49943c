/*
 * Performs GET requests and the connectivity check. httpGet builds one libcurl easy handle per
 * call, sets its limits from HttpOptions, runs it synchronously on the calling thread and turns
 * the outcome into an HttpResult. appendBody collects the body into result.body and enforces
 * maxBody through a Body record. checkCancel lets the caller's atomic flag abort the transfer.
 * initialiseCurl runs libcurl's global setup once per process behind a std::once_flag.
 */
#include "platform/net/Http.h"

#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <memory>
#include <mutex>

namespace platform::net {
namespace {

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Write-callback state: the target buffer, its byte limit (0: none), and whether that limit was
// hit.
struct Body {
  QByteArray* bytes;
  qint64 limit;
  bool tooLong = false;
};

size_t appendBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const qint64 n = qint64(size * count);
  // With a limit of 1000, 900 bytes held and a 200-byte block, 1100 > 1000 refuses the block.
  // Returning fewer bytes than given makes libcurl abort.
  if (body->limit > 0 && body->bytes->size() + n > body->limit) {
    body->tooLong = true;
    return 0;  // ends the transfer
  }
  body->bytes->append(data, qsizetype(n));
  return size * count;
}

// A non-zero return from the progress callback makes libcurl abort the transfer.
int checkCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel && cancel->load() ? 1 : 0;
}

}  // namespace

void initialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResult httpGet(const QString& url, const HttpOptions& options) {
  HttpResult result;
  initialiseCurl();
  std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
  if (!curl) {
    result.error = QStringLiteral("libcurl could not be initialised");
    return result;
  }
  const QByteArray address = url.toUtf8();
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, address.constData());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect may not drop the TLS the caller asked for.
  const bool secure = url.trimmed().startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(options.totalTimeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendBody);
  Body body{&result.body, options.maxBody};
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  // Lets libcurl refuse early when the server announces a larger size. appendBody still covers
  // bodies of unannounced length.
  if (options.maxBody > 0) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.maxBody));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  // An empty string offers every encoding libcurl supports.
  if (options.decompress) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  const QByteArray caFile = options.caFile.toLocal8Bit();
  if (!caFile.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
  if (options.cancel) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, checkCancel);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, options.cancel);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
  const CURLcode code = curl_easy_perform(c);
  // Read after a failure too, so a status received before an error is still reported.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  char* type = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) result.contentType = QString::fromLatin1(type);
  // Checked before the curl code, because the limit in appendBody also makes curl_easy_perform
  // fail with a write error.
  if (body.tooLong || code == CURLE_FILESIZE_EXCEEDED) {
    result.error = QStringLiteral("the reply is longer than %1 bytes").arg(options.maxBody);
  } else if (code != CURLE_OK) {
    result.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code));
  } else if (result.status < 200 || result.status >= 300) {
    result.error = QStringLiteral("HTTP status %1").arg(result.status);
  } else {
    result.ok = true;
  }
  // A failed result carries no partial body.
  if (!result.ok) result.body.clear();
  return result;
}

// Stops at the first entry that is not loopback, is up and running, and has an IPv4 or IPv6
// address. Entries with no address are skipped.
bool hasNetworkConnection() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
    if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK)) continue;
    const bool up = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
    const int family = a->ifa_addr->sa_family;
    found = up && (family == AF_INET || family == AF_INET6);
  }
  freeifaddrs(list);
  return found;
}

}  // namespace platform::net
