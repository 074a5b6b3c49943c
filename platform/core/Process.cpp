/*
 * Starts a program with a double fork, so that it ends up in its own session and is never a child
 * this process has to reap. Two close-on-exec pipes carry results back to the parent: one brings
 * the grandchild's errno when chdir, fork or exec fails, and the other brings the grandchild's pid
 * from the middle child. The parent blocks until the exec either succeeds or fails.
 */
#include "platform/core/Process.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform::process {
namespace {

// Only async-signal-safe calls: the child of a threaded process.
void closeInherited(int keep, long openMax) {
  // If keep is 3, then keep-1 is 2, which is below the start, so close_range fails. In that case,
  // and on kernels without close_range, the loop closes each descriptor below openMax one by one.
  if (::close_range(3, unsigned(keep) - 1, 0) == 0 && ::close_range(unsigned(keep) + 1, ~0U, 0) == 0) return;
  for (long fd = 3; fd < openMax; ++fd)
    if (fd != keep) ::close(int(fd));
}

void report(int fd, int error) {
  // Sends the errno to the parent as raw bytes, so any nonzero read there means failure. Exit
  // status 127 marks the failure for waitpid as well.
  [[maybe_unused]] const ssize_t n = ::write(fd, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

bool startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                   qint64* pid) {
  const QString path = program.contains('/') ? program : QStandardPaths::findExecutable(program);
  if (path.isEmpty()) return false;
  // Everything the children need is made before the fork.
  std::vector<QByteArray> words{QFile::encodeName(path)};
  for (const QString& a : arguments) words.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const QByteArray folder = QFile::encodeName(workingDirectory);
  const long openMax = ::sysconf(_SC_OPEN_MAX) > 0 ? ::sysconf(_SC_OPEN_MAX) : 1024;

  // The grandchild reports why its exec failed; the pipe closes unseen when it succeeds.
  // The child passes on the grandchild's id.
  int failure[2];
  int ids[2];
  // With close-on-exec on the pipe, a successful exec closes the grandchild's write end without
  // writing anything; that silence is how the parent tells success apart.
  if (::pipe2(failure, O_CLOEXEC) != 0) return false;
  if (::pipe2(ids, O_CLOEXEC) != 0) {
    ::close(failure[0]);
    ::close(failure[1]);
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    for (int fd : {failure[0], failure[1], ids[0], ids[1]}) ::close(fd);
    return false;
  }
  if (child == 0) {
    ::close(failure[0]);
    ::close(ids[0]);
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild < 0) report(failure[1], errno);
    if (grandchild > 0) {
      // The middle child sends the grandchild's pid and exits at once. The grandchild is then no
      // longer this process's child, and the parent reaps only the middle child.
      [[maybe_unused]] const ssize_t n = ::write(ids[1], &grandchild, sizeof grandchild);
      ::_exit(0);
    }
    if (!folder.isEmpty() && ::chdir(folder.constData()) != 0) report(failure[1], errno);
    closeInherited(failure[1], openMax);
    ::execv(argv[0], argv.data());
    report(failure[1], errno);
  }
  ::close(failure[1]);
  ::close(ids[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  // The read returns 0 only once every write end is closed: the middle child's copy closes at its
  // exit, and the grandchild's copy closes at a successful exec. Until then, the read blocks.
  while ((n = ::read(failure[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(failure[0]);
  pid_t started = 0;
  const bool known = ::read(ids[0], &started, sizeof started) == sizeof started;
  ::close(ids[0]);
  // Success needs all three signs: the middle child exited with status 0, no errno arrived, and
  // the complete pid was received.
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0 && known;
  if (ok && pid) *pid = started;
  return ok;
}

}  // namespace platform::process
