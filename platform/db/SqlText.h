#pragma once
#include <QString>
#include <QStringList>
#include <vector>

namespace platform::db::sql {

// Statement text with ":NAME" parameters turned into "?" marks.
struct ParsedStatement {
  QString text;                 // with "?" in place of each parameter
  std::vector<QString> names;   // the upper-cased name of each mark, in order (a name may repeat)
};

// Finds ":NAME" parameters outside quoted text ('...', "...", q'{...}') and comments
// (-- and /* */). Names are letters, digits, "_" and "$", compared without regard to case.
ParsedStatement parseParameters(const QString& sql);

// The name checked to be a plain identifier (letters, digits, "_", "$", starting with a
// letter), for names that go into statement text; DbError otherwise.
QString identifier(const QString& name);

// Splits a script into statements at ";" outside quotes, comments and BEGIN ... END blocks,
// so "CREATE PROCEDURE ... END" stays one statement. Understands "SET TERM"; drops empty
// statements and a terminator at the end.
QStringList splitScript(const QString& script);

}  // namespace platform::db::sql
