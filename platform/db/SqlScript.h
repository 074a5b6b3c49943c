#pragma once
#include <QString>

namespace platform::db {

class Connection;

// Runs a script of statements (see sql::splitScript), each in a transaction of its own and
// committed, as definitions must be before the next statement uses them. COMMIT lines are skipped.
void runScript(Connection& connection, const QString& script);

}  // namespace platform::db
