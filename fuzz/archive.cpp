// Update archives as they come from the server: opened, every entry extracted under a
// folder with a small size limit; nothing may be written beside the folder, and an archive
// taken may leave no link inside leading out.
#include "fuzz/FuzzSupport.h"
#include "updater/Unpacker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

void write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) std::abort();
}

// Entries may come with no permissions at all; the folder must go whole before the next input.
void removeAll(const QString& folder) {
  QDirIterator it(folder, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) QFile::setPermissions(it.next(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QDir(folder).removeRecursively();
}

void fail(const char* why, const QString& path) {
  std::fprintf(stderr, "%s: %s\n", why, qPrintable(path));
  std::abort();
}

}  // namespace

OSTRELIA_FUZZ_SET_UP(false)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString base = fuzzsupport::root() + QStringLiteral("/archive");
  const QString target = base + QStringLiteral("/target");
  removeAll(base);
  QDir().mkpath(target);
  const QString file = base + QStringLiteral("/wersja.tar.gz");
  write(file, fuzzsupport::bytes(data, size));
  bool extracted = false;
  try {
    qnv::ArchiveUnpacker unpacker(nullptr, 1 << 20);
    unpacker.Open(file);
    const QStringList items = unpacker.Items();
    if (items.size() == 1) unpacker.ExtractItem(items.first(), base + QStringLiteral("/one"));
    unpacker.ExtractAll(target);
    extracted = true;
  } catch (const std::runtime_error&) {
  }
  const QString root = QFileInfo(target).canonicalFilePath();
  for (const QString& name : QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
    if (name != QLatin1String("target") && name != QLatin1String("wersja.tar.gz") && name != QLatin1String("one"))
      fail("written beside the target", base + '/' + name);
  // A refused archive is removed by the caller; one taken must hold no link leading out.
  if (!extracted) return 0;
  QDirIterator it(target, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (!it.fileInfo().isSymLink()) continue;
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (!resolved.isEmpty() && resolved != root && !resolved.startsWith(root + '/'))
      fail("a link leading out", path + QStringLiteral(" -> ") + resolved);
  }
  return 0;
}
