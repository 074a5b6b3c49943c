/*
 * Splits the script with sql::splitScript and runs each statement with executeImmediate in its own
 * write, concurrency, wait transaction, committing it before the next one starts. An exception
 * from one statement ends the loop, with the statements before it already committed.
 */
#include "platform/db/SqlScript.h"

#include "platform/db/Connection.h"
#include "platform/db/SqlText.h"
#include "platform/db/Transaction.h"

#include <QRegularExpression>

namespace platform::db {

void runScript(Connection& connection, const QString& script) {
  // The anchors work because splitScript hands over statements that are trimmed and have their
  // terminator removed.
  static const QRegularExpression commit(QStringLiteral("^COMMIT(\\s+WORK)?$"), QRegularExpression::CaseInsensitiveOption);
  for (const QString& statement : sql::splitScript(script)) {
    if (commit.match(statement).hasMatch()) continue;
    Transaction tr(connection, TransactionOptions().write().concurrency().wait());
    tr.executeImmediate(statement);
    tr.commit();
  }
}

}  // namespace platform::db
