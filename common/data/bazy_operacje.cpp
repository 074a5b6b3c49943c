/*
 * Keeps the registered main connection and the thread that registered it. It builds transactions
 * of numbered kinds, plus statements and queries that either own their transaction or are owned by
 * one. utworz_sql and utworz_zapytanie start a transaction, make the object inside it, then
 * reverse the ownership so that deleting the object frees the transaction. przypisz_baze decides,
 * per thread, whether a transaction uses the main connection directly or a new connection on its
 * attachment. wykonaj_sql runs one statement in the caller's transaction or in its own committed
 * one. It turns std::exception failures into per-thread error text and lets Przerwanie pass.
 */
#include "common/data/bazy_operacje.h"

#include <QStringList>
#include <atomic>
#include <thread>

using namespace platform::db;

namespace {

std::atomic<Connection*> g_baza{nullptr};
std::thread::id g_watek_glowny;
// thread_local, so each thread reads only its own last failure.
thread_local QString t_ostatni_blad;

bool watek_glowny() { return std::this_thread::get_id() == g_watek_glowny; }

}  // namespace

void ustaw_baze_glowna(Connection* IBBaza) {
  g_watek_glowny = std::this_thread::get_id();
  g_baza.store(IBBaza);
}

Connection* baza_glowna() { return g_baza.load(); }

// Kind 0 is read committed with record version and no wait. Kind 1 is concurrency with no wait.
// Kind 2 is read-only consistency, and kind 3 is writable consistency. Kind 4 is read-only, like
// kind 0 but committing by default. Any other kind gets default options.
TransactionOptions parametry_transakcji(int rodzaj) {
  TransactionOptions o;
  switch (rodzaj) {
    case 0: o.readCommitted().recVersion().nowait(); break;
    case 1: o.concurrency().nowait(); break;
    case 2: o.read().consistency(); break;
    case 3: o.write().consistency(); break;
    case 4: o.read().readCommitted().recVersion().nowait().defaultAction(EndAction::Commit); break;
    default: break;
  }
  return o;
}

void przypisz_baze(Transaction& tr) {
  Connection* baza = baza_glowna();
  if (!baza) throw DbError::notConnected();
  // Only the thread that registered the connection uses it directly.
  if (watek_glowny()) {
    tr.setDatabase(*baza);
  } else {
    // Another thread gets a connection object of its own over the one physical attachment.
    tr.adoptDatabase(std::make_unique<Connection>(baza->requireAttachment()));
  }
}

std::unique_ptr<Transaction> utworz_transakcje(int rodzaj) {
  Connection* baza = baza_glowna();
  if (!baza) throw DbError::notConnected();
  // If start() throws, the unique_ptr frees the transaction.
  auto tr = std::make_unique<Transaction>(*baza);
  przypisz_baze(*tr);
  tr->setOptions(parametry_transakcji(rodzaj));
  tr->start();
  return tr;
}

Statement* utworz_sql_dla(Transaction* tr) {
  if (!tr) return nullptr;
  return tr->adopt(std::make_unique<Statement>(*tr));
}

Query* utworz_zapytanie_dla(Transaction* tr) {
  if (!tr) return nullptr;
  return tr->adopt(std::make_unique<Query>(*tr));
}

std::unique_ptr<Statement> utworz_sql(int rodzaj) {
  auto tr = utworz_transakcje(rodzaj);
  // disown takes the statement out of the transaction's ownership, then the statement adopts the
  // transaction. Deleting the statement then frees both.
  auto s = tr->disown(utworz_sql_dla(tr.get()));
  s->adoptTransaction(std::move(tr));
  return s;
}

std::unique_ptr<Query> utworz_zapytanie(int rodzaj) {
  auto tr = utworz_transakcje(rodzaj);
  auto q = tr->disown(utworz_zapytanie_dla(tr.get()));
  q->adoptTransaction(std::move(tr));
  return q;
}

bool wykonaj_sql(Transaction* tr, const QString& sql, const QString& nazwy, const Variants& wartosci, Variant& wynik) {
  t_ostatni_blad.clear();
  wynik = Variant();
  bool rezultat = false;
  std::unique_ptr<Statement> wlasne;
  Statement* s = nullptr;
  try {
    if (tr) {
      s = utworz_sql_dla(tr);
    } else {
      // The test is on the first seven characters, ignoring case. "SELECT a" gets kind 4, while "
      // select a" or "select\na" get kind 0.
      const bool select = sql.left(7).compare(QLatin1String("select "), Qt::CaseInsensitive) == 0;
      wlasne = utworz_sql(select ? 4 : 0);
      s = wlasne.get();
    }
    // A statement owned by the caller's transaction goes with this call, not with the transaction.
    std::unique_ptr<Statement> wlasne_w_tr = tr ? tr->disown(s) : nullptr;

    // Work in the caller's transaction is the saving of documents: prepared once per connection.
    s->setReusePrepared(tr != nullptr);
    s->setSql(sql);
    // Names pair with values by position, up to the shorter list. For example, "A; B;C" with two
    // values binds A and B and leaves C unbound.
    const QStringList nazwy_l = nazwy.split(QLatin1Char(';'));
    if (!nazwy.isEmpty() && !wartosci.empty()) {
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(nazwy_l.size()), wartosci.size());
      for (std::size_t i = 0; i < n; ++i) {
        const QString nazwa = nazwy_l[static_cast<qsizetype>(i)].trimmed();
        const Variant& w = wartosci[i];
        if (w.isNull()) {
          s->setParam(nazwa, Variant::null());
          continue;
        }
        const Statement::ColumnInfo p = s->paramInfo(nazwa);
        // Empty text sent to a nullable parameter is stored as null.
        if (w.type() == Variant::Type::Text && w.toString().isEmpty() && p.nullable) {
          s->setParam(nazwa, Variant::null());
          continue;
        }
        if (p.sqlType == Statement::Timestamp || p.sqlType == Statement::Time || p.sqlType == Statement::Date) {
          bool ok = false;
          const QDateTime d = w.toDateTime(&ok);
          // A value that cannot be converted raises DbError. The handler below records it, and the
          // call returns false.
          if (!ok)
            throw DbError(QStringLiteral("The value %1 of parameter %2 is not a date or time.").arg(w.debugText(), nazwa));
          if (p.sqlType == Statement::Timestamp) s->setParam(nazwa, d);
          else if (p.sqlType == Statement::Time) s->setParam(nazwa, w.toTime());
          else s->setParam(nazwa, d.date());
        } else {
          s->setParam(nazwa, w);
        }
      }
    }
    s->prepare();
    const int kolumny = s->fieldCount();
    if (kolumny > 1) wynik = Variant::array(static_cast<std::size_t>(kolumny));

    s->execute();
    // False only when a cursor returned no row. A statement without columns counts as true even if
    // it changed zero rows.
    rezultat = !(kolumny > 0 && s->hasCursor() && s->eof());

    // No columns gives the affected-row count, one column gives its value, and several give an
    // array of the first row.
    if (kolumny == 0) {
      wynik = Variant(s->rowsAffected());
    } else if (!s->eof()) {
      if (kolumny == 1) {
        wynik = s->field(0);
      } else {
        for (int i = 0; i < kolumny; ++i) wynik[static_cast<std::size_t>(i)] = s->field(i);
      }
    }
    s->close();
    // Only a transaction made here is committed; the caller's is left to the caller.
    if (wlasne) {
      try {
        s->transaction().commit();
      } catch (...) {
        // What was not stored must not be reported as stored, nor its key or row count.
        rezultat = false;
        wynik = Variant();
        throw;
      }
    }
  } catch (const Przerwanie&) {
    throw;
  } catch (const std::exception& e) {
    // A DbError's own text is preferred over what(). Exceptions that are neither Przerwanie nor
    // std::exception propagate.
    const auto* db = dynamic_cast<const DbError*>(&e);
    t_ostatni_blad = db ? db->text() : QString::fromUtf8(e.what());
  }
  return rezultat;
}

Variant zwroc_sql_w_transakcji(Transaction* tr, const QString& sql, const QString& nazwy, const Variants& wartosci) {
  Variant wynik;
  wykonaj_sql(tr, sql, nazwy, wartosci, wynik);
  return wynik;
}

Variant zwroc_sql(const QString& sql, const QString& nazwy, const Variants& wartosci) {
  return zwroc_sql_w_transakcji(nullptr, sql, nazwy, wartosci);
}

Variant zwroc_sql_lub_domyslna(const QString& sql, const QString& nazwy, const Variants& wartosci,
                               const Variant& domyslna) {
  Variant wynik;
  // The default is returned both on failure and when a select returns no row.
  return wykonaj_sql(nullptr, sql, nazwy, wartosci, wynik) ? wynik : domyslna;
}

QString ostatni_blad_sql() { return t_ostatni_blad; }
