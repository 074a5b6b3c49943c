#pragma once
// An update another workstation made and has not committed yet: the rows it touched stay
// held by its transaction until zatwierdz(), or rolled back when it goes.

#include "tests/support/TestDatabase.h"

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"

#include <QString>

#include <memory>

namespace testenv {

class ZmianaNaInnymStanowisku {
 public:
  explicit ZmianaNaInnymStanowisku(const QString& sql)
      : polaczenie_(openDatabase()),
        edycja_(*polaczenie_, platform::db::TransactionOptions().readCommitted().recVersion().nowait()) {
    edycja_.start();
    platform::db::Statement s(edycja_);
    s.setSql(sql);
    s.execute();
  }
  void zatwierdz() { edycja_.commit(); }

 private:
  std::unique_ptr<platform::db::Connection> polaczenie_;
  platform::db::Transaction edycja_;
};

}  // namespace testenv
