/*
 * Makes and queries each test's own embedded databases under the current case's folder.
 * createDatabase builds an empty file through a connection and runs the DDL on it,
 * createSharedDatabase builds it with the project's script, and openDatabase adds further
 * connections to the same file. committedRows, executeCommitted and firstValue each work in a
 * transaction of their own.
 */
#include "tests/support/TestDatabase.h"

#include "platform/db/SqlScript.h"
#include <QStringList>
#include "platform/db/Transaction.h"
#include "platform/db/Statement.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QProcess>

#include <stdexcept>

namespace testenv {

// makeFolder creates the db folder under root(), so each case gets its own database files.
QString databasePath(const QString& fileName) { return makeFolder(QStringLiteral("db")) + '/' + fileName; }

namespace {

platform::db::ConnectionParameters parameters(const DatabaseOptions& options) {
  platform::db::ConnectionParameters p;
  p.database = databasePath(options.fileName);
  // The user is fixed; the only choices are the file name and the connection charset.
  p.user = QStringLiteral("SYSDBA");
  p.charset = options.charset;
  return p;
}

}  // namespace

std::unique_ptr<platform::db::Connection> createDatabase(const QString& ddl, const DatabaseOptions& options) {
  auto c = std::make_unique<platform::db::Connection>(parameters(options));
  // Deleting first means a file left by an earlier call is replaced, not reopened.
  QFile::remove(c->parameters().database);
  // The stored charset is always WIN1250; options.charset only sets what the connection speaks.
  c->create(QStringLiteral("WIN1250"));
  // A blank or whitespace-only DDL skips the script.
  if (!ddl.trimmed().isEmpty()) platform::db::runScript(*c, ddl);
  return c;
}

std::unique_ptr<platform::db::Connection> createSharedDatabase(bool demo, const DatabaseOptions& options) {
  const QString path = databasePath(options.fileName);
  QFile::remove(path);
  QStringList arguments{path};
  if (demo) arguments << QStringLiteral("--demo");
  QProcess script;
  script.setProcessChannelMode(QProcess::MergedChannels);
  script.start(sourceDir() + QStringLiteral("/scripts/create-db"), arguments);
  const bool finished = script.waitForFinished(60000);
  // After the 60 s timeout the script is killed and reaped before its output is read.
  if (!finished) {
    script.kill();
    script.waitForFinished();
  }
  // A timeout, a crash or a nonzero exit all throw, carrying the merged output.
  if (!finished || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
    throw std::runtime_error("scripts/create-db failed: " + script.readAll().toStdString());
  return openDatabase(options);
}

std::unique_ptr<platform::db::Connection> openDatabase(const DatabaseOptions& options) {
  auto c = std::make_unique<platform::db::Connection>(parameters(options));
  c->open();
  return c;
}

std::string committedRows(platform::db::Connection& connection, const QString& sql) {
  platform::db::TransactionOptions options;
  // Sees only committed rows and fails at once on a lock instead of waiting. For example, rows
  // (1,'a') and (2,NULL) give "1;a|2;null".
  options.readCommitted().recVersion().nowait();
  platform::db::Transaction tr(connection, options);
  platform::db::Statement s(tr);
  s.setSql(sql);
  s.execute();
  QStringList rows;
  for (; !s.eof(); s.next()) {
    QStringList columns;
    for (int i = 0; i < s.fieldCount(); ++i)
      columns << (s.field(i).isNull() ? QStringLiteral("null") : s.field(i).toString());
    rows << columns.join(QLatin1Char(';'));
  }
  return rows.join(QLatin1Char('|')).toStdString();
}

void executeCommitted(platform::db::Connection& connection, const QString& sql) {
  platform::db::Transaction tr(connection);
  tr.executeImmediate(sql);
  tr.commit();
}

platform::db::Variant firstValue(platform::db::Connection& connection, const QString& sql) {
  platform::db::Transaction tr(connection);
  platform::db::Statement q(tr);
  q.setSql(sql);
  q.execute();
  // An empty result gives a null Variant.
  platform::db::Variant v = !q.eof() ? q.field(0) : platform::db::Variant::null();
  q.close();
  tr.commit();
  return v;
}

}  // namespace testenv
