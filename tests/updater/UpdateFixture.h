/*
 * Test helpers for the updater. One part runs a local FTP server on loopback: it is pyftpdlib
 * started through LocalServer on a free port, with the same account the updater logs in with.
 * Another part writes archive files with libarchive from a list of Entry descriptions.
 * startSlowFtpServer runs an inline Python script that throttles every data transfer. writeArchive
 * and tarOf call each other, so an entry can itself be a tar built from nested entries. readAll
 * and writeFile seed folders and read back results.
 */
#pragma once
// The update server for the tests: pyftpdlib on loopback with the service's own
// account, and archives written with libarchive.

#include "tests/support/LocalServer.h"
#include "updater/FtpClient.h"
#include "platform/settings/Registry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <vector>
#include <archive.h>
#include <archive_entry.h>

namespace updtest {

// The service starts only with its group there: the tests give it root's.
inline void serviceGroupOfTests() {
  // Writes the value "Grupa" = "root" under the service's key in the local-machine settings.
  platform::settings::Registry(platform::settings::Registry::Root::LocalMachine)
      .writeValue("\\Software\\brimal\\QNV", "Grupa", "root");
}

inline std::unique_ptr<testenv::LocalServer> startFtpServer(const QString& root) {
  // The one port number goes to both pyftpdlib's -p and LocalServer, so the server listens on the
  // port the test waits for.
  const int port = testenv::freePort();
  return std::make_unique<testenv::LocalServer>(
      QStringList{"-m", "pyftpdlib", "-i", "127.0.0.1", "-p", QString::number(port), "-d", root, "-u",
                  qnv::updateServerUser(), "-P", qnv::updateServerPassword()},
      port);
}

// An FTP server that sends every file at bytesPerSecond, a byte at a time.
inline std::unique_ptr<testenv::LocalServer> startSlowFtpServer(const QString& root, int bytesPerSecond) {
  const int port = testenv::freePort();
  // With python -c, sys.argv[0] is "-c", so argv[1..5] are the port, root folder, user, password
  // and rate that follow the script. The 'elr' permissions allow changing folder, listing and
  // reading only. An output buffer of 1 byte makes each send a single byte.
  const QString script = QStringLiteral(
      "import sys\n"
      "from pyftpdlib.authorizers import DummyAuthorizer\n"
      "from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler\n"
      "from pyftpdlib.servers import FTPServer\n"
      "class Slow(ThrottledDTPHandler):\n"
      "    write_limit = int(sys.argv[5])\n"
      "    ac_out_buffer_size = 1\n"
      "users = DummyAuthorizer()\n"
      "users.add_user(sys.argv[3], sys.argv[4], sys.argv[2], perm='elr')\n"
      "FTPHandler.authorizer = users\n"
      "FTPHandler.dtp_handler = Slow\n"
      "FTPServer(('127.0.0.1', int(sys.argv[1])), FTPHandler).serve_forever()\n");
  return std::make_unique<testenv::LocalServer>(
      QStringList{"-c", script, QString::number(port), root, qnv::updateServerUser(), qnv::updateServerPassword(),
                  QString::number(bytesPerSecond)},
      port);
}

// One archive entry. kind picks what is written. A non-empty tar replaces content, and nonzero
// zeros replaces content as the data.
struct Entry {
  QString name;
  QByteArray content;
  enum Kind { File, Dir, Symlink, Hardlink } kind = File;
  // For Symlink, the path it points to; for Hardlink, the entry whose data it shares.
  QString target;  // of a link
  qint64 zeros = 0;  // a file of this many zero bytes instead of content
  std::vector<Entry> tar;  // a file that is a tar of these entries
  bool executable = false;  // a program: mode 0755
  unsigned mode = 0;  // the whole mode when given (set-uid bits and all)
};

// Declared ahead because tarOf and writeArchive call each other for nested tars.
inline bool writeArchive(const QString& file, const QString& format, const std::vector<Entry>& entries);

inline QByteArray tarOf(const std::vector<Entry>& entries) {
  // The inner tar goes to a temporary file named after the vector's address, so nested levels
  // built at once get distinct names. The file is read back whole and removed.
  const QString file = QDir::tempPath() + QStringLiteral("/inner-%1.tar").arg(quintptr(&entries));
  writeArchive(file, "tar", entries);
  QFile f(file);
  f.open(QIODevice::ReadOnly);
  const QByteArray bytes = f.readAll();
  f.remove();
  return bytes;
}

// "zip", "tar", "tar.gz", "tar.bz2"
inline bool writeArchive(const QString& file, const QString& format, const std::vector<Entry>& entries) {
  // Parent folders are made first, so a path like root/a/b/v.zip can be written into a fresh tree.
  QDir().mkpath(QFileInfo(file).absolutePath());
  archive* a = archive_write_new();
  if (format == "zip") archive_write_set_format_zip(a);
  else archive_write_set_format_pax_restricted(a);
  if (format == "tar.gz") archive_write_add_filter_gzip(a);
  if (format == "tar.bz2") archive_write_add_filter_bzip2(a);
  if (archive_write_open_filename(a, QFile::encodeName(file).constData()) != ARCHIVE_OK) return false;
  for (const Entry& given : entries) {
    // A copy, so the nested tar's bytes can fill content without changing the caller's list.
    Entry e = given;
    if (!e.tar.empty()) e.content = tarOf(e.tar);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.toUtf8().constData());
    // A base mode that two later steps can replace: Dir forces 0755, and a nonzero mode overrides
    // both.
    archive_entry_set_perm(entry, e.executable ? 0755 : 0644);
    switch (e.kind) {
      case Entry::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // zeros wins over content when both are set.
        archive_entry_set_size(entry, e.zeros ? e.zeros : e.content.size());
        break;
      case Entry::Dir:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case Entry::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.target.toUtf8().constData());
        break;
      case Entry::Hardlink:
        // A hard link is written as a regular file carrying a link target. No size is set, and
        // data is written only for File.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.target.toUtf8().constData());
        break;
    }
    // The whole mode, set-uid bits included, for example 04755.
    if (e.mode) archive_entry_set_perm(entry, e.mode);
    archive_write_header(a, entry);
    if (e.kind == Entry::File) {
      if (e.zeros) {
        // Zeros go in 64 KiB blocks. For zeros = 100000 that is 65536 bytes, then 34464.
        const QByteArray block(1 << 16, '\0');
        for (qint64 left = e.zeros; left > 0; left -= block.size())
          archive_write_data(a, block.constData(), size_t(std::min<qint64>(left, block.size())));
      } else {
        archive_write_data(a, e.content.constData(), size_t(e.content.size()));
      }
    }
    archive_entry_free(entry);
  }
  // Only the close result decides success. The header and data calls' results are not checked.
  const bool ok = archive_write_close(a) == ARCHIVE_OK;
  archive_write_free(a);
  return ok;
}

inline QByteArray readAll(const QString& file) {
  QFile f(file);
  // A marker instead of empty bytes, so an expectation of empty content still fails when the file
  // is absent.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline bool writeFile(const QString& file, const QByteArray& content) {
  QDir().mkpath(QFileInfo(file).absolutePath());
  QFile f(file);
  // True only when the file opened and every byte was written.
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

}  // namespace updtest
