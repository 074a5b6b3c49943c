#pragma once

#include <string>
#include "platform/db/Connection.h"
#include "platform/db/Variant.h"

#include <QString>
#include <memory>

// An empty embedded database of the test's own, made under testenv::root().
namespace testenv {

struct DatabaseOptions {
  QString fileName = QStringLiteral("test.fdb");
  // The connection character set; the database itself always stores WIN1250.
  QString charset = QStringLiteral("UTF8");
};

// Creates the database (replacing a file of the same name), runs the DDL script (several
// statements separated by ";", "CREATE PROCEDURE ... END" as one, "SET TERM" understood) and
// returns an open connection to it.
std::unique_ptr<platform::db::Connection> createDatabase(const QString& ddl = QString(),
                                                         const DatabaseOptions& options = {});

// Creates the shared database of the program with scripts/create-db, as the program's own
// start does (with the demo data when asked), replacing a file of the same name, and returns
// an open connection to it. Throws std::runtime_error with the script's output when it fails.
std::unique_ptr<platform::db::Connection> createSharedDatabase(bool demo = false, const DatabaseOptions& options = {});

// The path of a database file made by createDatabase.
QString databasePath(const QString& fileName = QStringLiteral("test.fdb"));

// Another connection (another workstation, in this process) to a database made by createDatabase.
std::unique_ptr<platform::db::Connection> openDatabase(const DatabaseOptions& options = {});

// What a connection sees committed: rows joined by "|", columns by ";", NULL as "null".
std::string committedRows(platform::db::Connection& connection, const QString& sql);
// Runs one statement in a transaction of its own and commits it.
void executeCommitted(platform::db::Connection& connection, const QString& sql);
// The first column of the first row a query gives in a transaction of its own; null for none.
platform::db::Variant firstValue(platform::db::Connection& connection, const QString& sql);

}  // namespace testenv
