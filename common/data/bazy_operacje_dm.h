#pragma once
// The program's data module: the one database connection, its default transaction, the work
// statements its small services share, the patient-basket and goods-issue row writers, the
// wave player, the shared grid pictures and the F1 documentation key.

#include "common/data/bazy_operacje_koszyk.h"
#include "common/helpers/typy.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/RowInserter.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QStringList>
#include <QString>
#include <memory>

class QKeyEvent;

// Plays a sound file without waiting for it.
class IOdtwarzaczDzwieku {
 public:
  virtual ~IOdtwarzaczDzwieku() = default;
  virtual void odtworz(const QString& plik) = 0;
};

// A command-line player found on the system (aplay, paplay, pw-play); plays nothing when
// none is installed.
class OdtwarzaczPolecenia : public IOdtwarzaczDzwieku {
 public:
  OdtwarzaczPolecenia();
  void odtworz(const QString& plik) override;
  // The player's program and its arguments before the file; empty when none was found.
  const QString& program() const { return program_; }

 private:
  QString program_;
  QStringList argumenty_;
};

// One journal row ("HISTORIA") written by q in its transaction, so that it stands or falls
// with what it records.
void dopisz_do_dziennika(platform::db::Statement& q, const QString& operator_, const QString& co_zrobiono,
                         const QString& gdzie);

class TDM1 : public QObject {
  Q_OBJECT

 public:
  // Registers IBBaza as the main connection of the executor (not connected yet) and, in a
  // program with widgets, starts listening to the application's keys for F1.
  explicit TDM1(QObject* parent = nullptr);
  ~TDM1() override;

  // Fills the connection's parameters and opens it; raises DbError when it cannot connect.
  // lc_ctype is the connection's character set ("WIN1250" by design, "UTF8" also works).
  void polacz(const QString& baza, const QString& uzytkownik, const QString& haslo, const QString& lc_ctype);
  // Opens the connection with the parameters already in IBBaza.parameters().
  void polacz();
  void rozlacz();
  bool polaczony() const { return IBBaza.isConnected(); }

  QString zwroc_opis_komputera(const QString& id_stacji);
  void nadaj_opis_komputera(const QString& id_stacji, const QString& opis);
  int zwroc_magazyn(int id_mag);
  QString pomocnicza_zwroc_pole_string(const QString& pole);
  int zwroc_nr_bonu();
  void graj_dzwiek(const QString& plik);
  bool dopisz_pozycje_dziennika(const QString& operator_, const QString& co_zrobiono, const QString& gdzie);
  bool zatwierdz_tranzakcje(int nr_bledu);
  bool wykonaj_procedure(const QString& nazwa, int id, int mnoznik);

  // Basket moves and sales rules (bazy_operacje_koszyk.cpp).
  // The table's basket (narrowed by the condition wh, built by the program from numbers only)
  // becomes a goods-issue document; its id, or -1 when nothing was moved. The series'
  // numbering lock is waited for as long as the operator lets the wait window run; given
  // up, odmowa names the workstation holding it.
  int przerzuc_stolik_na_wz(int firma, const QString& bar, int stolik, const R_oper& op, const QString& opis,
                            const QString& wh, QString* odmowa = nullptr);
  // The table's basket (narrowed by wh) goes to the patient's basket.
  TPrzeniesienieNaPokoj przerzuc_stolik_na_pokoj(const QString& bar, int stolik, int pokoj, const QString& op1,
                                                 const QString& seria, const QString& wh);
  // The related goods (USLUGI_POWIAZANE ids) to add with a service beside the always-taken ones.
  void wybierz_powiazane(int id_uslugi, QList<int>& lista);
  // The largest discount in percent for an item and a payment kind; raises for an unknown kind.
  double zwroc_max_rabat(int id_mag, QChar typ, QChar typ_oplaty);

  // Replaces the wave player (null: nothing is played).
  void ustaw_odtwarzacz(std::unique_ptr<IOdtwarzaczDzwieku> odtwarzacz) { graj = std::move(odtwarzacz); }

  platform::db::Connection IBBaza;
  platform::db::Transaction ibt1;
  platform::db::Query w;
  platform::db::Statement q;
  platform::db::Query IBQuery1;
  platform::db::RowInserter IBKoszykNag;
  platform::db::RowInserter IBKoszykPoz;
  platform::db::RowInserter IBWzNag;
  platform::db::RowInserter IBWzPoz;
  platform::db::RowInserter IBWz_poz_pow;
  std::unique_ptr<IOdtwarzaczDzwieku> graj;
  // Grid pictures shared by several windows; they add what they draw.
  QList<QPixmap> ImageList1;

 public slots:
  // F1: the documentation of the nearest help keyword ("helpKeyword" property) of the
  // focused control or its parents. Other keys pass.
  void ApplicationEvents1ShortCut(QKeyEvent* klawisz, bool& obsluzony);
  void IBBazaAfterConnect();

 protected:
  bool eventFilter(QObject* obiekt, QEvent* zdarzenie) override;
};

// The data module, created by the program right after the splash form.
extern TDM1* DM1;
