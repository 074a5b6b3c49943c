#include "platform/crash/CrashReporter.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace platform::crash {
namespace {

// Kept alive for good: a crashing thread may still read a text another thread replaced.
std::atomic<const std::string*> g_lines{nullptr};
std::atomic<const std::string*> g_folder{nullptr};
std::atomic<const std::string*> g_program{nullptr};
std::atomic<bool> g_reporting{false};
std::mutex g_setMutex;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void put(int fd, const char* text) {
  if (!text) return;
  size_t n = std::strlen(text);
  while (n > 0) {
    const ssize_t w = ::write(fd, text, n);
    if (w <= 0) return;
    text += w;
    n -= size_t(w);
  }
}

// Decimal digits without the C library's formatting, which may not run inside a handler.
void putNumber(int fd, unsigned long long v) {
  char buf[24];
  int i = sizeof buf - 1;
  buf[i] = '\0';
  do {
    buf[--i] = char('0' + v % 10);
    v /= 10;
  } while (v && i > 0);
  put(fd, buf + i);
}

void writeReport(const char* reason, int signalNumber) {
  if (g_reporting.exchange(true)) return;
  const std::string* folder = g_folder.load();
  if (!folder) return;
  char path[4096];
  const std::string& f = *folder;
  if (f.size() > sizeof path - 64) return;
  std::memcpy(path, f.data(), f.size());
  size_t n = f.size();
  auto append = [&](const char* s) {
    const size_t l = std::strlen(s);
    if (n + l < sizeof path) {
      std::memcpy(path + n, s, l);
      n += l;
    }
  };
  auto appendNumber = [&](unsigned long long v) {
    char buf[24];
    int i = sizeof buf - 1;
    buf[i] = '\0';
    do {
      buf[--i] = char('0' + v % 10);
      v /= 10;
    } while (v && i > 0);
    append(buf + i);
  };
  append("/crash-");
  appendNumber((unsigned long long)::getpid());
  append("-");
  appendNumber((unsigned long long)std::time(nullptr));
  append(".txt");
  path[n] = '\0';
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (const std::string* p = g_program.load()) put(fd, p->c_str());
  put(fd, "\nPowod=");
  put(fd, reason);
  if (signalNumber) {
    put(fd, " ");
    putNumber(fd, (unsigned long long)signalNumber);
  }
  put(fd, "\n");
  if (const std::string* l = g_lines.load()) put(fd, l->c_str());
  put(fd, "\nBacktrace:\n");
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, count, fd);
  ::fsync(fd);
  ::close(fd);
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void onSignal(int sig) {
  writeReport(signalName(sig), sig);
  // Die of the same signal, as without the handler.
  std::signal(sig, SIG_DFL);
  ::raise(sig);
}

void onTerminate() {
  const char* reason = "std::terminate";
  std::string what;
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      what = std::string("uncaught exception: ") + ex.what();
      reason = what.c_str();
    } catch (...) {
      reason = "uncaught exception";
    }
  }
  writeReport(reason, 0);
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

// A handler run on the stack that overflowed could not even start: the handlers of this
// thread get a stack of their own. One already there (a sanitizer's) serves when it is big
// enough for the backtrace.
void useOwnSignalStack() {
  constexpr size_t kEnough = 64 * 1024;
  constexpr size_t kSize = 256 * 1024;
  stack_t now {};
  if (::sigaltstack(nullptr, &now) == 0 && !(now.ss_flags & SS_DISABLE) && now.ss_size >= kEnough) return;
  void* stack = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return;
  stack_t own {};
  own.ss_sp = stack;
  own.ss_size = kSize;
  // Kept for the thread's life: a handler may run on it at any moment.
  if (::sigaltstack(&own, nullptr) != 0) ::munmap(stack, kSize);
}

void replace(std::atomic<const std::string*>& slot, std::string value) {
  std::lock_guard lock(g_setMutex);
  // Never freed, yet still held: a replaced text stays readable by a crashing thread.
  static auto* replaced = new std::vector<const std::string*>();
  if (const std::string* old = slot.exchange(new std::string(std::move(value)))) replaced->push_back(old);
}

}  // namespace

void install(const QString& folder, const QString& programName) {
  QDir().mkpath(folder);
  replace(g_folder, QFile::encodeName(QDir(folder).absolutePath()).toStdString());
  replace(g_program, programName.toStdString());
  // The first backtrace loads its library; that must not happen inside a handler.
  void* frames[2];
  ::backtrace(frames, 2);
  useOwnSignalStack();
  for (int sig : kSignals) {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
    ::sigaction(sig, &sa, nullptr);
  }
  std::set_terminate(onTerminate);
}

void setCustomLines(const QStringList& lines) {
  replace(g_lines, lines.isEmpty() ? std::string() : (lines.join('\n') + '\n').toStdString());
}

QStringList customLines() {
  const std::string* l = g_lines.load();
  if (!l || l->empty()) return {};
  QStringList out = QString::fromStdString(*l).split('\n');
  if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
  return out;
}

}  // namespace platform::crash
