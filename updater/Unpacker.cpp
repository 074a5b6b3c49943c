#include "updater/Unpacker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qnv {
namespace {

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

struct ReadArchive {
  archive* a = archive_read_new();
  ~ReadArchive() { archive_read_free(a); }
};

struct WriteDisk {
  archive* a = archive_write_disk_new();
  ~WriteDisk() { archive_write_free(a); }
};

// A name from the archive as UTF-8 text. One that is not valid UTF-8 is refused: decoded
// any other way it would be installed under a name the version does not have.
QString utf8Text(const char* utf8, const char* raw, const char* what) {
  const QByteArray bytes(utf8 ? utf8 : raw ? raw : "");
  QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = strict.decode(bytes);
  if (strict.hasError()) fail(QString::fromLatin1(what) + QStringLiteral(" nie jest poprawnym tekstem UTF-8: ") + text);
  return text;
}

QString entryName(archive_entry* entry) {
  QString name = utf8Text(archive_entry_pathname_utf8(entry), archive_entry_pathname(entry), "nazwa pozycji w archiwum");
  name.replace('\\', '/');
  return name;
}

void openForReading(ReadArchive& r, const QString& file) {
  archive_read_support_filter_all(r.a);
  archive_read_support_format_all(r.a);
  // A lone compressed file that holds no archive.
  archive_read_support_format_raw(r.a);
  if (archive_read_open_filename(r.a, QFile::encodeName(file).constData(), 1 << 16) != ARCHIVE_OK)
    fail(QString::fromUtf8(archive_error_string(r.a) ? archive_error_string(r.a) : "cannot open"));
}

// A raw stream has no names: the archive's own name without its compression suffix.
QString nameOf(archive* a, archive_entry* entry, const QString& archiveFile) {
  if (archive_format(a) == ARCHIVE_FORMAT_RAW) {
    // Anything reads as raw; without a compression around it, it is no archive at all.
    if (archive_filter_code(a, 0) == ARCHIVE_FILTER_NONE) fail(QStringLiteral("nieznany format archiwum"));
    return QFileInfo(archiveFile).completeBaseName();
  }
  return entryName(entry);
}

QString errorOf(archive* a) {
  const char* text = archive_error_string(a);
  return text ? QString::fromUtf8(text) : QStringLiteral("archive error");
}

// A warning is a failure too: libarchive reports a short write to disk as one.
void requireOk(int rc, archive* a) {
  if (rc != ARCHIVE_OK) fail(errorOf(a));
}

bool hasControlCharacter(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F)) return true;
  return false;
}

// A tar read to its end without its end marker was cut at an entry's boundary, which
// libarchive takes for a whole archive. before is the stream position before the last
// header read.
void requireTarEnd(archive* a, la_int64_t before) {
  if ((archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR) return;
  if (archive_filter_bytes(a, 0) - before < 512) fail(QStringLiteral("archiwum tar bez znacznika końca (ucięte)"));
}

// libarchive's own guards ("..", absolute names, writes through links) work on names
// relative to the working folder, so the extraction runs inside the target folder.
// The service names every file by its full path, so nothing else minds the move.
class InsideFolder final {
 public:
  explicit InsideFolder(const QString& folder) : lock_(mutex()) {
    back_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (back_ < 0 || ::chdir(QFile::encodeName(folder).constData()) != 0)
      fail(folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
  }
  ~InsideFolder() {
    if (back_ >= 0) {
      [[maybe_unused]] const int rc = ::fchdir(back_);
      ::close(back_);
    }
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  std::lock_guard<std::mutex> lock_;
  int back_ = -1;
};

// What was written must be what the archive holds. A full disk fails the write itself
// (space is reserved as data is written), so the size on the disk settles it.
void requireWritten(const QString& name, la_int64_t expected) {
  struct stat st {};
  errno = 0;
  const bool ok = ::lstat(QFile::encodeName(name).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == expected;
  const int error = errno;
  if (!ok)
    fail(QStringLiteral("zapisano %1 zamiast %2 bajtów: %3 (%4)")
             .arg(qint64(st.st_size))
             .arg(qint64(expected))
             .arg(name, QString::fromLocal8Bit(std::strerror(error))));
}

// True when the link's target, read from the link's own folder, stays inside.
bool linkStaysInside(const QString& linkName, const QString& target) {
  if (target.isEmpty() || target.startsWith('/')) return false;
  QStringList parts = linkName.split('/', Qt::SkipEmptyParts);
  parts.removeLast();
  for (const QString& part : target.split('/', Qt::SkipEmptyParts)) {
    if (part == QLatin1String(".")) continue;
    if (part == QLatin1String("..")) {
      if (parts.isEmpty()) return false;
      parts.removeLast();
    } else {
      parts << part;
    }
  }
  return true;
}

// No folder on the way to an entry may be a link: writing through one could leave.
void refusePathThroughLink(const QString& folder, const QString& name) {
  QString path = folder;
  const QStringList parts = name.split('/', Qt::SkipEmptyParts);
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
    path += '/' + parts[i];
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode))
      fail(QStringLiteral("ścieżka przez dowiązanie: ") + name);
  }
}

// True when the link, followed through every link it meets on the disk as extracted,
// ends inside root. Checked once every entry is written: a link checked alone may lead
// out through another link ("a" -> "c/.." with "c" -> ".").
bool resolvesInside(const QString& root, const QString& link) {
  QStringList todo = link.split('/', Qt::SkipEmptyParts);
  QStringList done;
  int hops = 0;
  while (!todo.isEmpty()) {
    const QString part = todo.takeFirst();
    if (part == QLatin1String(".")) continue;
    if (part == QLatin1String("..")) {
      if (done.isEmpty()) return false;
      done.removeLast();
      continue;
    }
    const QByteArray path = QFile::encodeName(root + '/' + (done + QStringList{part}).join('/'));
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (++hops > 40) return false;
      QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
      const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
      if (n < 0 || n >= target.size() || target.startsWith('/')) return false;
      todo = QFile::decodeName(target.left(n)).split('/', Qt::SkipEmptyParts) + todo;
      continue;
    }
    done << part;  // a folder, a file or nothing yet: taken as it stands
  }
  return true;
}

void refuseLinksLeadingOut(const QString& root, const std::function<void(const QString&)>& onItem) {
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (!it.fileInfo().isSymLink()) continue;
    const QString name = path.mid(root.size() + 1);
    if (!resolvesInside(root, name)) {
      if (onItem) onItem(name);
      fail(QStringLiteral("dowiązanie poza katalog: ") + name);
    }
  }
}

void copyData(archive* in, archive* out, qint64& total, qint64 limit, const std::atomic<bool>* stop,
              const QString& name) {
  const void* buffer = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int rc = archive_read_data_block(in, &buffer, &size, &offset);
    if (rc == ARCHIVE_EOF) return;
    requireOk(rc, in);
    if (stop && *stop) fail(QStringLiteral("Niespodziewane zakończenie programu"));
    total += qint64(size);
    if (total > limit) fail(QStringLiteral("rozpakowane dane przekraczają %1 bajtów: %2").arg(limit).arg(name));
    requireOk(int(archive_write_data_block(out, buffer, size, offset)), out);
  }
}

}  // namespace

QString SafeEntryName(const QString& raw) {
  QString name = raw;
  name.replace('\\', '/');
  if (hasControlCharacter(name)) return {};
  if (name.startsWith('/') || (name.size() > 1 && name[1] == ':')) return {};
  QStringList kept;
  for (const QString& part : name.split('/', Qt::SkipEmptyParts)) {
    if (part == QLatin1String("..")) return {};
    if (part != QLatin1String(".")) kept << part;
  }
  return kept.join('/');
}

void ArchiveUnpacker::Open(const QString& archive) {
  Close();
  ReadArchive r;
  openForReading(r, archive);
  archive_entry* entry = nullptr;
  int rc = ARCHIVE_OK;
  // Whether it holds one item or more is all that is asked: the rest is not read.
  while (items_.size() < 2 && (rc = archive_read_next_header(r.a, &entry)) == ARCHIVE_OK) {
    items_ << nameOf(r.a, entry, archive);
    if (archive_read_data_skip(r.a) != ARCHIVE_OK) {
      rc = ARCHIVE_FATAL;  // the next header read must not hide it
      break;
    }
  }
  if (items_.size() < 2 && rc != ARCHIVE_EOF) {
    items_.clear();
    fail(errorOf(r.a));
  }
  archive_ = archive;
}

void ArchiveUnpacker::Close() {
  archive_.clear();
  items_.clear();
}

qint64 ArchiveUnpacker::UnpackedSize() const {
  if (archive_.isEmpty()) fail(QStringLiteral("archiwum nie jest otwarte"));
  ReadArchive r;
  openForReading(r, archive_);
  archive_entry* entry = nullptr;
  qint64 total = 0;
  int rc;
  while ((rc = archive_read_next_header(r.a, &entry)) == ARCHIVE_OK) {
    if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
      total += qint64(archive_entry_size(entry));
    if (archive_read_data_skip(r.a) != ARCHIVE_OK) fail(errorOf(r.a));
  }
  if (rc != ARCHIVE_EOF) fail(errorOf(r.a));
  return total;
}

void ArchiveUnpacker::ExtractItem(const QString& item, const QString& target) {
  if (archive_.isEmpty()) fail(QStringLiteral("archiwum nie jest otwarte"));
  ReadArchive r;
  openForReading(r, archive_);
  archive_entry* entry = nullptr;
  int rc;
  while ((rc = archive_read_next_header(r.a, &entry)) == ARCHIVE_OK) {
    if (nameOf(r.a, entry, archive_) != item || archive_entry_filetype(entry) != AE_IFREG) continue;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail(target + QStringLiteral(": ") + out.errorString());
    qint64 total = 0;
    char buffer[1 << 16];
    la_ssize_t n;
    while ((n = archive_read_data(r.a, buffer, sizeof buffer)) > 0) {
      if (stop_ && *stop_) fail(QStringLiteral("Niespodziewane zakończenie programu"));
      total += n;
      if (total > limit_) fail(QStringLiteral("rozpakowane dane przekraczają %1 bajtów: %2").arg(limit_).arg(item));
      if (out.write(buffer, n) != n) fail(target + QStringLiteral(": ") + out.errorString());
    }
    if (n < 0) fail(errorOf(r.a));
    if (archive_entry_size_is_set(entry) && total != archive_entry_size(entry))
      fail(QStringLiteral("zapisano %1 zamiast %2 bajtów: %3").arg(total).arg(qint64(archive_entry_size(entry))).arg(item));
    if (!out.flush()) fail(target + QStringLiteral(": ") + out.errorString());
    return;
  }
  if (rc != ARCHIVE_EOF) fail(errorOf(r.a));
  fail(QStringLiteral("brak pozycji ") + item);
}

void ArchiveUnpacker::ExtractAll(const QString& folder, const std::function<void(const QString&)>& onItem) {
  if (archive_.isEmpty()) fail(QStringLiteral("archiwum nie jest otwarte"));
  ReadArchive r;
  openForReading(r, archive_);
  const QString root = QDir::cleanPath(QDir(folder).absolutePath());
  QDir().mkpath(root);
  const InsideFolder inside(root);
  WriteDisk w;
  requireOk(archive_write_disk_set_options(w.a, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_UNLINK |
                                                    ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                    ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS),
            w.a);
  requireOk(archive_write_disk_set_standard_lookup(w.a), w.a);
  qint64 total = 0;
  archive_entry* entry = nullptr;
  int rc;
  la_int64_t before = archive_filter_bytes(r.a, 0);
  while ((rc = archive_read_next_header(r.a, &entry)) == ARCHIVE_OK) {
    const QString raw = nameOf(r.a, entry, archive_);
    if (onItem) onItem(raw);
    if (stop_ && *stop_) fail(QStringLiteral("Niespodziewane zakończenie programu"));
    const QString name = SafeEntryName(raw);
    if (name.isEmpty()) fail(QStringLiteral("niedozwolona ścieżka w archiwum: ") + raw);
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > limit_ - total)
      fail(QStringLiteral("rozpakowane dane przekraczają %1 bajtów: %2").arg(limit_).arg(raw));
    if (archive_entry_filetype(entry) == AE_IFLNK) {
      const QString target = utf8Text(archive_entry_symlink_utf8(entry), archive_entry_symlink(entry), "cel dowiązania");
      if (hasControlCharacter(target) || !linkStaysInside(name, target))
        fail(QStringLiteral("dowiązanie poza katalog: ") + raw + " -> " + target);
    }
    if (const char* h = archive_entry_hardlink(entry)) {
      const QString hard = SafeEntryName(utf8Text(archive_entry_hardlink_utf8(entry), h, "cel dowiązania"));
      if (hard.isEmpty()) fail(QStringLiteral("dowiązanie poza katalog: ") + raw);
      archive_entry_set_hardlink(entry, QFile::encodeName(hard).constData());
    }
    const unsigned type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK && !archive_entry_hardlink(entry))
      fail(QStringLiteral("niedozwolony rodzaj pozycji: ") + raw);
    refusePathThroughLink(root, name);
    archive_entry_set_pathname(entry, QFile::encodeName(name).constData());
    // The service writes as root: no set-uid, set-gid or sticky bit, nobody else writes.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    requireOk(archive_write_header(w.a, entry), w.a);
    const bool regular = type == AE_IFREG && !archive_entry_hardlink(entry);
    if (archive_entry_size(entry) > 0 || !archive_entry_size_is_set(entry))
      copyData(r.a, w.a, total, limit_, stop_, raw);
    requireOk(archive_write_finish_entry(w.a), w.a);
    if (regular && archive_entry_size_is_set(entry)) requireWritten(name, archive_entry_size(entry));
    before = archive_filter_bytes(r.a, 0);
  }
  if (rc != ARCHIVE_EOF) fail(errorOf(r.a));
  requireTarEnd(r.a, before);
  requireOk(archive_write_close(w.a), w.a);
  refuseLinksLeadingOut(root, onItem);
}

}  // namespace qnv
