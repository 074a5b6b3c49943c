/*
 * Carries text messages over the service's local socket and holds the version-file helpers both
 * programs share. Messages travel as UTF-16 little-endian bytes. The client sends each one on its
 * own QThread, and the server's handler refuses odd-length payloads before decoding. Sender
 * threads are counted under one mutex; each ended thread queues itself, and the next send or
 * WaitForSenders joins and frees it. Version files are decoded by byte-order mark, then UTF-8,
 * then CP1250, and written back in CP1250 with CR LF through a hidden temporary file renamed over
 * the old one.
 */
#include "updater/qnvcommon/Pipes.h"

#include "platform/core/Cp1250.h"
#include "platform/core/Paths.h"
#include "platform/io/NamedLock.h"
#include "updater/qnvcommon/RunFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringList>
#include <QThread>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// How long a sender waits for the server to accept its connection.
constexpr int kConnectTimeoutMs = 5000;

// sendersMutex guards both sendersRunning and endedSenders; sendersDone is notified each time a
// sender ends, waking WaitForSenders.
std::mutex sendersMutex;
std::condition_variable sendersDone;
int sendersRunning = 0;
// Sender threads that have ended, freed by the next send or wait: the thread that started
// one may run no event loop that would take a deleteLater. Never destroyed, so a thread
// that ends while the process exits is still held.
auto* const endedSenders = new std::vector<QThread*>();

// The list is swapped out under the lock so joining and deleting run without holding the mutex. A
// queued thread may still be finishing its lambda, so wait() must come before delete.
void freeEndedSenders() {
  std::vector<QThread*> ended;
  {
    std::lock_guard<std::mutex> lock(sendersMutex);
    ended.swap(*endedSenders);
  }
  for (QThread* thread : ended) {
    thread->wait();
    delete thread;
  }
}

// Two bytes per UTF-16 code unit, low byte first: U+0104 becomes 0x04 0x01. A surrogate pair
// passes as two units.
QByteArray toUtf16Le(const QString& text) {
  QByteArray bytes;
  bytes.resize(text.size() * 2);
  for (int i = 0; i < text.size(); ++i) {
    const char16_t u = text[i].unicode();
    bytes[2 * i] = char(u & 0xFF);
    bytes[2 * i + 1] = char(u >> 8);
  }
  return bytes;
}

// The loop needs i+1 in range, so a trailing odd byte is dropped: 5 bytes give 2 characters.
QString fromUtf16Le(const QByteArray& bytes) {
  QString text;
  text.reserve(bytes.size() / 2);
  for (int i = 0; i + 1 < bytes.size(); i += 2)
    text += QChar(char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8)));
  return text;
}

// Lines as a string list loads them: CR LF, LF or CR end a line, and a break at the
// very end adds no line.
QStringList splitLines(const QString& text) {
  QStringList lines;
  QString current;
  // open is true while characters follow the last break. "a\r\nb\n" gives ["a","b"], and "a\n\nb"
  // gives ["a","","b"].
  bool open = false;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == '\r' || c == '\n') {
      lines << current;
      current.clear();
      open = false;
      // CR directly followed by LF is one break, not two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current += c;
      open = true;
    }
  }
  if (open) lines << current;
  return lines;
}

QString decodeText(const QByteArray& bytes) {
  // A UTF-8 mark is stripped. A big-endian mark has each byte pair swapped so the little-endian
  // decoder can read it.
  if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
  if (bytes.startsWith("\xFF\xFE")) return fromUtf16Le(bytes.mid(2));
  if (bytes.startsWith("\xFE\xFF")) {
    QByteArray swapped = bytes.mid(2);
    for (int i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    return fromUtf16Le(swapped);
  }
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(bytes);
  // The whole buffer is decoded at once, so any invalid UTF-8 sequence sends it to CP1250. Empty
  // input yields an empty string.
  if (!utf8.hasError()) return text;
  return platform::cp1250::decode(bytes);
}

}  // namespace

QString QNVRuntimeFolder() {
  // Read on every call; an empty variable counts as unset.
  const QString folder = qEnvironmentVariable("QNV_RUNTIME_DIR");
  return folder.isEmpty() ? QStringLiteral("/run/qnv") : folder;
}

QString QNVPipeName() {
  const QString name = qEnvironmentVariable("QNV_PIPE_NAME");
  return name.isEmpty() ? QNVRuntimeFolder() + QStringLiteral("/QNVsrv") : name;
}

void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
  }
  // Notified after unlocking. The event stays set until ResetEvent, so every waiter and each later
  // WaitFor return true at once.
  changed_.notify_all();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

bool TEvent::IsSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

bool TEvent::WaitFor(int ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate returns true at once when already set and absorbs spurious wakeups. The result
  // is false only when ms pass with set_ still false.
  return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; });
}

QString SysErrorMessage(int code) {
  // Only the local-message codes have their own text; any other code gets the generic one.
  switch (code) {
    case platform::io::kLocalMessageNoServer: return QStringLiteral("Nie można odnaleźć określonego pliku.");
    case platform::io::kLocalMessageBrokenPipe: return QStringLiteral("Potok został zakończony.");
    case platform::io::kLocalMessageTimeout: return QStringLiteral("Upłynął limit czasu semafora.");
    case platform::io::kLocalMessageTooLong: return QStringLiteral("Wiadomość jest za długa.");
    default: return QStringLiteral("Wywołanie potoku nie powiodło się.");
  }
}

EOSError::EOSError(int code, const QString& message)
    : std::runtime_error(QStringLiteral("Błąd systemu. Kod: %1. %2").arg(code).arg(message).toStdString()),
      ErrorCode(code) {}

TPBPipeServer::TPBPipeServer(const QString& APath, TPBPipeServerReceivedDataEvent OnReceivedData,
                             std::function<void(const QString&)> OnRefused, long accessGroup)
    : FPath(APath) {
  auto handler = [OnReceivedData, OnRefused](const QByteArray& bytes) {
    // An odd byte count cannot be UTF-16, so the message is reported as refused and the data
    // handler never sees it.
    if (bytes.size() % 2 != 0) {
      if (OnRefused) OnRefused(QStringLiteral("message of %1 bytes is not UTF-16 text").arg(bytes.size()));
      return;
    }
    // A failing handler must not take the listener down with it.
    try {
      if (OnReceivedData) OnReceivedData(fromUtf16Le(bytes));
    } catch (const std::exception& e) {
      if (OnRefused) OnRefused(QString::fromUtf8(e.what()));
    } catch (...) {
      if (OnRefused) OnRefused(QStringLiteral("unknown error"));
    }
  };
  auto refused = [OnRefused](const QString& why) {
    if (OnRefused) OnRefused(why);
  };
  platform::io::LocalMessageServer::Options options;
  // The default -2 opens the socket to every account with no group. -1 keeps others out with no
  // group added. 5 keeps others out but admits group 5.
  options.worldAccess = accessGroup < -1;
  options.group = std::max(-1L, accessGroup);
  options.maxConnections = kPipeConnections;
  options.maxPerAccount = kPipeRequestsPerAccount;
  if (!FServer.start(APath, handler, refused, options)) throw EOSError(platform::io::kLocalMessageFailed, FServer.errorString());
}

TPBPipeServer::~TPBPipeServer() { FServer.stop(); }

void TPBPipeClient::SendDataAsync(const QString& APath, const QString& AData, std::shared_ptr<TEvent> ADoneEvent,
                                  std::shared_ptr<std::atomic<int>> AError, int replyTimeoutMs) {
  // Ended threads are freed first, so a caller that never calls WaitForSenders still reclaims them
  // on its next send.
  freeEndedSenders();
  {
    std::lock_guard<std::mutex> lock(sendersMutex);
    // Counted before the thread starts, so a WaitForSenders called right after cannot find zero.
    ++sendersRunning;
  }
  // The texts are copied into the thread; the caller may drop its own at once.
  // A QThread, so the socket made on it may use Qt's notifiers.
  QThread* sender = QThread::create([path = APath, data = toUtf16Le(AData), ADoneEvent, AError, replyTimeoutMs]() {
    const int error = platform::io::sendLocalMessage(path, data, kConnectTimeoutMs, nullptr, nullptr, replyTimeoutMs);
    if (AError) *AError = error;
    if (ADoneEvent) ADoneEvent->SetEvent();
    {
      std::lock_guard<std::mutex> lock(sendersMutex);
      --sendersRunning;
      // The thread is still running when it queues itself, which is why freeEndedSenders joins
      // before deleting.
      endedSenders->push_back(QThread::currentThread());
    }
    sendersDone.notify_all();
  });
  sender->start();
}

void TPBPipeClient::SendData(const QString& APath, const QString& AData, const std::function<void()>& WaitProc,
                             int replyTimeoutMs) {
  auto done = std::make_shared<TEvent>();
  auto error = std::make_shared<std::atomic<int>>(0);
  SendDataAsync(APath, AData, done, error, replyTimeoutMs);
  // Polls every 10 ms so WaitProc can keep the caller responsive. The wait ends only when the
  // sender thread does, bounded by its connect and reply timeouts.
  while (!done->WaitFor(10)) {
    if (WaitProc) WaitProc();
  }
  // Any nonzero code is raised with its SysErrorMessage text.
  if (*error != 0) throw EOSError(*error, SysErrorMessage(*error));
}

bool TPBPipeClient::WaitForSenders(int ms) {
  bool none = false;
  {
    std::unique_lock<std::mutex> lock(sendersMutex);
    none = sendersDone.wait_for(lock, std::chrono::milliseconds(ms), [] { return sendersRunning == 0; });
  }
  // Ended threads are freed whether or not the wait timed out.
  freeEndedSenders();
  return none;
}

QString QNVServiceLockFile() { return QNVRuntimeFolder() + QStringLiteral("/QNVsrv.lock"); }

bool IsServiceRunning() {
  // Never blocks on whatever stands at the name.
  const int fd = ::open(QFile::encodeName(QNVServiceLockFile()).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  // No file means no service. Any other open failure, such as access denied, counts as running.
  if (fd < 0) return errno != ENOENT;
  // Never waits: the service holds it exclusively or not at all.
  const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
  ::close(fd);
  return !free;
}

bool MutexExists(const QString& name) { return platform::io::NamedLock::exists(name, nullptr, QNVLockFolder()); }

void ReadVersionFile(const QString& FileName, int& Count, QString& FirstLine) {
  FirstLine.clear();
  Count = -1;
  if (FileName.isEmpty()) return;
  // Opening is retried up to 50 times 100 ms apart (about 5 s) while the file exists. If it
  // vanishes or never opens, Count stays -1. An empty file gives Count 0.
  for (int attempt = 0; attempt < 50 && QFileInfo::exists(FileName); ++attempt) {
    QFile file(FileName);
    if (file.open(QIODevice::ReadOnly)) {
      const QStringList lines = splitLines(decodeText(file.readAll()));
      Count = int(lines.size());
      if (!lines.isEmpty()) FirstLine = lines.first();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

QStringList ReadTextLines(const QByteArray& bytes) { return splitLines(decodeText(bytes)); }

void ReadVersionLine(const QString& FileName, QString& FirstLine) {
  int count = 0;
  ReadVersionFile(FileName, count, FirstLine);
}

// A new file beside the old one, renamed over it: readers see the old or the new whole,
// and a link standing at the name is replaced, never written through.
bool WriteVersionFile(const QString& FileName, const QStringList& Lines) {
  QByteArray bytes;
  // Every line, the last included, ends with CR LF, and characters CP1250 lacks are encoded
  // lossily.
  for (const QString& line : Lines) bytes += platform::cp1250::encodeLossy(line) + "\r\n";
  // Hidden, so a leftover of a crash is never taken for part of a version.
  const QFileInfo info(FileName);
  // The temporary file sits in the same folder, so the rename stays on one filesystem and replaces
  // the old file in one step.
  QByteArray temp = QFile::encodeName(info.path() + QStringLiteral("/.") + info.fileName()) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // mkostemp creates the file 0600; this makes it readable by all, as a version file is.
  bool ok = ::fchmod(fd, 0644) == 0;
  // Short writes continue from where they stopped and EINTR retries. A zero-byte write fails, so
  // the loop cannot spin.
  for (qsizetype done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    done += n > 0 ? n : 0;
  }
  // Synced before the rename so the new contents are on disk before they replace the old. The
  // close runs even after a failure.
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.constData(), QFile::encodeName(FileName).constData()) == 0) return true;
  ::unlink(temp.constData());
  return false;
}

int CompareVersion(const QString& A, const QString& B) {
  // An empty version has no parts, so every part of the other is compared against missing ones.
  const QStringList a = A.isEmpty() ? QStringList() : A.split('.');
  const QStringList b = B.isEmpty() ? QStringList() : B.split('.');
  const qsizetype n = std::max(a.size(), b.size());
  struct Part {
    QString text;
    int number = 0;
    bool numeric = true;
  };
  auto partAt = [](const QStringList& parts, qsizetype k) {
    Part p;
    if (k >= parts.size()) return p;  // a missing part: number 0, or an empty text
    p.text = parts[k];
    p.number = p.text.toInt(&p.numeric);
    return p;
  };
  // Parts are compared in turn: numerically when both parse as integers, else as case-sensitive
  // text. "1.10" beats "1.9". "1.2" equals "1.2.0", because a missing part is number 0. "1.2" is
  // below "1.2.a", because the missing part's empty text sorts first.
  for (qsizetype k = 0; k < n; ++k) {
    const Part x = partAt(a, k);
    const Part y = partAt(b, k);
    int c;
    if (x.numeric && y.numeric)
      c = x.number < y.number ? -1 : (x.number > y.number ? 1 : 0);
    else
      c = x.text.compare(y.text, Qt::CaseSensitive);
    // The first unequal part decides, normalized to 1 or -1.
    if (c != 0) return c > 0 ? 1 : -1;
  }
  return 0;
}

int MaxOf(int A, int B) { return A > B ? A : B; }
