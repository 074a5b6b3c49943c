/*
 * Downloads the update server's files over FTP with libcurl. Connect prepares one easy handle with
 * timeouts and a stop flag polled from the progress callback, then logs in by requesting the
 * folder without a body. Get and Size reuse that handle, changing only the URL, time limit and
 * sink; every call needs a successful Connect first. Data flows through toSink into a Sink that
 * counts bytes and cuts the transfer past its limit. perform turns any curl failure into
 * std::runtime_error.
 */
#include "updater/FtpClient.h"

#include <QFile>
#include <QUrl>
#include <array>
#include <cstdio>
#include <curl/curl.h>
#include <stdexcept>

namespace qnv {
namespace {

constexpr std::array<unsigned char, 7> kShifts = {29, 3, 111, 54, 7, 88, 141};

// Shifts cycle by position: index 9 uses kShifts[9 % 7] = kShifts[2].
constexpr unsigned char shiftAt(std::size_t i) { return kShifts[i % kShifts.size()]; }

template <std::size_t N>
constexpr std::array<unsigned char, N - 1> scrambled(const char (&plain)[N]) {
  std::array<unsigned char, N - 1> out{};
  // The terminating NUL at plain[N-1] is left out. The addition wraps modulo 256.
  for (std::size_t i = 0; i + 1 < N; ++i) out[i] = static_cast<unsigned char>(plain[i] + shiftAt(i));
  return out;
}

// Only the scrambled bytes are kept in the program.
constexpr auto kUser = scrambled("qnvupdate");
constexpr auto kPassword = scrambled("Brm-aKt!2026");

template <std::size_t N>
QString unscrambledText(const std::array<unsigned char, N>& bytes) {
  // Latin-1, so each unshifted byte becomes exactly one character.
  return QString::fromLatin1(Unscramble(QByteArray(reinterpret_cast<const char*>(bytes.data()), int(N))));
}

void ensureCurlReady() {
  // The static is initialised once. A failed init is remembered, and every later call throws.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ready) throw std::runtime_error("curl_global_init failed");
}

}  // namespace

// A transfer into memory or a file that stops once it would pass its limit.
struct Sink {
  // Exactly one of memory and file is set by the callers.
  QByteArray* memory = nullptr;
  QFile* file = nullptr;
  qint64 limit = 0;
  qint64 received = 0;
  bool tooLarge = false;
};

static size_t toSink(char* data, size_t size, size_t count, void* target) {
  auto* sink = static_cast<Sink*>(target);
  const qint64 n = qint64(size * count);
  sink->received += n;
  // Bytes are counted before being stored. With limit 10 and chunks of 8 then 4, the second chunk
  // makes 12 and is refused, while the first 8 stay. Returning a count other than size*count makes
  // curl fail with a write error.
  if (sink->received > sink->limit) {
    sink->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  if (sink->memory) {
    sink->memory->append(data, qsizetype(n));
    return size * count;
  }
  return size_t(sink->file->write(data, n));
}

namespace {

int progress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* flag = static_cast<const std::atomic<bool>*>(stop);
  // A nonzero return aborts with CURLE_ABORTED_BY_CALLBACK. A null flag never stops a transfer.
  return flag && *flag ? 1 : 0;
}

}  // namespace

QByteArray Scramble(const QByteArray& plain) {
  QByteArray out = plain;
  // Scramble adds the same position shift that Unscramble subtracts, both modulo 256. So
  // Unscramble(Scramble(x)) == x for any bytes, including the compile-time arrays.
  for (qsizetype i = 0; i < out.size(); ++i) out[i] = char(quint8(out[i]) + shiftAt(std::size_t(i)));
  return out;
}

QByteArray Unscramble(const QByteArray& bytes) {
  QByteArray out = bytes;
  for (qsizetype i = 0; i < out.size(); ++i) out[i] = char(quint8(out[i]) - shiftAt(std::size_t(i)));
  return out;
}

QString updateServerUser() { return unscrambledText(kUser); }
QString updateServerPassword() { return unscrambledText(kPassword); }

struct FtpClient::Handle {
  CURL* curl = nullptr;
  // Registered with CURLOPT_ERRORBUFFER in Connect, where curl leaves its detailed message.
  char error[CURL_ERROR_SIZE] = {};
  // The last perform's code, which performInto reads to spot a size refusal.
  CURLcode result = CURLE_OK;
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

FtpClient::FtpClient(const std::atomic<bool>* stop, FtpOptions options)
    : handle_(std::make_unique<Handle>()), stop_(stop), options_(options) {}

FtpClient::~FtpClient() = default;

void FtpClient::setCredentials(const QString& user, const QString& password) {
  user_ = user.toUtf8();
  password_ = password.toUtf8();
}

// Each path segment escaped; "%2F" keeps the path absolute on the server.
QString FtpClient::urlFor(const QString& serverPath) const {
  QStringList segments;
  for (const QString& segment : serverPath.split('/', Qt::SkipEmptyParts))
    segments << QString::fromLatin1(QUrl::toPercentEncoding(segment));
  QString url = QStringLiteral("ftp://") + host_ + QStringLiteral("/%2F") + segments.join('/');
  if (serverPath.endsWith('/') && !segments.isEmpty()) url += '/';
  return url;
}

void FtpClient::perform(const QString& what) {
  CURL* c = handle_->curl;
  // Cleared so a message from an earlier call is never reported again.
  handle_->error[0] = 0;
  const CURLcode rc = curl_easy_perform(c);
  handle_->result = rc;
  if (rc == CURLE_OK) return;
  // A stop through the progress callback gets its own fixed message instead of curl's text.
  if (rc == CURLE_ABORTED_BY_CALLBACK) throw std::runtime_error("Niespodziewane zakończenie programu");
  QString text = QString::fromUtf8(handle_->error[0] ? handle_->error : curl_easy_strerror(rc));
  throw std::runtime_error((what + QStringLiteral(": ") + text).toStdString());
}

void FtpClient::Connect(const QString& folder) {
  ensureCurlReady();
  // Stays false until the login succeeds, so after a failed Connect both Get and Size throw.
  connected_ = false;
  if (!handle_->curl) handle_->curl = curl_easy_init();
  CURL* c = handle_->curl;
  if (!c) throw std::runtime_error("curl_easy_init failed");
  // Options from an earlier Connect are dropped, but the handle itself is kept.
  curl_easy_reset(c);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, handle_->error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Each transfer on a connection of its own: a reused control connection was seen to
  // stall the next transfer for a second now and then; a login per file costs less.
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(c, CURLOPT_USERNAME, user_.constData());
  curl_easy_setopt(c, CURLOPT_PASSWORD, password_.constData());
  // An empty proxy turns proxies off, including any taken from the environment.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
  // Binary transfers, so bytes arrive unchanged.
  curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(options_.connectTimeoutMs));
  // Whole seconds, at least 1: 15000 ms gives 15, and 500 ms gives 1.
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(std::max(1, options_.transferTimeoutMs / 1000)));
  // Fewer than 1 byte per second for that many seconds aborts the transfer.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(std::max(1, options_.transferTimeoutMs / 1000)));
  // The progress callback, and with it the stop flag, runs only while progress is on.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop_));
  // Logging in and opening the folder, without a transfer.
  const QByteArray url = urlFor(folder.endsWith('/') ? folder : folder + '/').toUtf8();
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(options_.listTimeLimitMs));
  perform(host_);
  // Switched back so the following Get calls receive file bodies.
  curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
  connected_ = true;
}

void FtpClient::performInto(const QString& serverPath, Sink& sink, int timeLimitMs) {
  const QByteArray url = urlFor(serverPath).toUtf8();
  curl_easy_setopt(handle_->curl, CURLOPT_TIMEOUT_MS, long(timeLimitMs));
  curl_easy_setopt(handle_->curl, CURLOPT_URL, url.constData());
  curl_easy_setopt(handle_->curl, CURLOPT_WRITEFUNCTION, toSink);
  curl_easy_setopt(handle_->curl, CURLOPT_WRITEDATA, &sink);
  // A size the server announces is refused before anything is read.
  curl_easy_setopt(handle_->curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(sink.limit));
  try {
    perform(serverPath);
  } catch (const std::runtime_error&) {
    // A cut by the sink and curl's refusal of an announced size become one message naming the
    // limit. Any other failure is rethrown as it is.
    if (sink.tooLarge || handle_->result == CURLE_FILESIZE_EXCEEDED)
      throw std::runtime_error(QStringLiteral("%1: plik większy niż %2 bajtów").arg(serverPath).arg(sink.limit).toStdString());
    throw;
  }
}

QByteArray FtpClient::Get(const QString& serverPath, qint64 maxBytes) {
  if (!connected_) throw std::runtime_error("not connected");
  QByteArray data;
  Sink sink;
  sink.memory = &data;
  sink.limit = maxBytes;
  // Memory downloads use the list time limit, while file downloads use the archive limit.
  performInto(serverPath, sink, options_.listTimeLimitMs);
  return data;
}

void FtpClient::Get(const QString& serverPath, const QString& localFile, qint64 maxBytes) {
  if (!connected_) throw std::runtime_error("not connected");
  QFile file(localFile);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw std::runtime_error((localFile + QStringLiteral(": ") + file.errorString()).toStdString());
  Sink sink;
  sink.file = &file;
  sink.limit = maxBytes;
  performInto(serverPath, sink, options_.archiveTimeLimitMs);
  // QFile buffers writes, so a write error surfaces only here.
  if (!file.flush()) throw std::runtime_error((localFile + QStringLiteral(": ") + file.errorString()).toStdString());
}

qint64 FtpClient::Size(const QString& serverPath) {
  if (!connected_) throw std::runtime_error("not connected");
  CURL* c = handle_->curl;
  const QByteArray url = urlFor(serverPath).toUtf8();
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(options_.listTimeLimitMs));
  // What the server says about the file comes as header lines; they go nowhere.
  QByteArray said;
  Sink sink;
  sink.memory = &said;
  // Caps the header text at 64 KiB.
  sink.limit = 65536;
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, toSink);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_off_t size = -1;
  try {
    perform(serverPath);
    // curl reports -1 itself when the server announces no size.
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) != CURLE_OK) size = -1;
  } catch (...) {
    // NOBODY is restored before rethrowing, so a later Get still downloads a body.
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    throw;
  }
  curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
  return qint64(size);
}

void FtpClient::Disconnect() {
  if (handle_->curl) {
    // The handle is freed and nulled, and the next Connect creates a fresh one.
    curl_easy_cleanup(handle_->curl);
    handle_->curl = nullptr;
  }
  connected_ = false;
}

}  // namespace qnv
