/*
 * TDM1 owns the main connection IBBaza, which starts with fixed parameters, and the default
 * transaction ibt1. Its statements w and q and its table objects all work in ibt1. Construction
 * registers IBBaza as the main connection, makes every connect read the database's GUID, and,
 * under a QApplication, installs an application-wide filter that opens help on F1. The helper
 * methods reuse w or q: each one closes the statement, sets its SQL and parameters, runs it and
 * closes it again. Most then end with a retaining commit, which keeps ibt1 running. A few end ibt1
 * with a full commit or rollback. A separate player plays sound files through an external command.
 */
#include "common/data/bazy_operacje_dm.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/funkcje_siec.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Cp1250.h"
#include "platform/core/Process.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStandardPaths>
#include <QWidget>
#include <QtDebug>

using namespace platform::db;

// The destructor clears this only when it points to that instance; nothing shown here sets it.
TDM1* DM1 = nullptr;

namespace {

TransactionOptions parametry_ibt1() { return TransactionOptions().readCommitted().recVersion().nowait(); }

}  // namespace

OdtwarzaczPolecenia::OdtwarzaczPolecenia() {
  const struct {
    const char* program;
    QStringList argumenty;
  } gracze[] = {{"aplay", {QStringLiteral("-q")}}, {"paplay", {}}, {"pw-play", {}}};
  for (const auto& g : gracze) {
    const QString sciezka = QStandardPaths::findExecutable(QString::fromLatin1(g.program));
    if (!sciezka.isEmpty()) {
      program_ = sciezka;
      argumenty_ = g.argumenty;
      return;
    }
  }
}

void OdtwarzaczPolecenia::odtworz(const QString& plik) {
  if (program_.isEmpty()) return;
  // Started detached, so playback never blocks the caller.
  platform::process::startDetached(program_, argumenty_ + QStringList{plik});
}

TDM1::TDM1(QObject* parent)
    : QObject(parent),
      IBBaza(ConnectionParameters{QStringLiteral("OSTRELIA.FDB"), QStringLiteral("SYSDBA"), QStringLiteral("quillborn"),
                                  QString(), QStringLiteral("WIN1250")}),
      ibt1(IBBaza, parametry_ibt1()),
      w(ibt1),
      q(ibt1),
      IBQuery1(ibt1),
      IBKoszykNag(ibt1, QStringLiteral("KURACJUSZE_KOSZYK"), QStringLiteral("KURACJUSZE_KOSZYK_ID_GEN")),
      IBKoszykPoz(ibt1, QStringLiteral("KURACJUSZE_KOSZYK_POW"), QStringLiteral("KURACJUSZE_KOSZYK_POW_ID_GEN")),
      IBWzNag(ibt1, QStringLiteral("WZ_NAG"), QStringLiteral("WZ_NAG_ID_GEN")),
      IBWzPoz(ibt1, QStringLiteral("WZ_POZ"), QStringLiteral("WZ_POZ_ID_GEN")),
      IBWz_poz_pow(ibt1, QStringLiteral("WZ_POZ_POW"), QStringLiteral("WZ_POZ_POW_ID_GEN")),
      graj(std::make_unique<OdtwarzaczPolecenia>()) {
  setObjectName(QStringLiteral("DM1"));
  // Its statements (the journal, the buffer procedures) run after every sale.
  q.setReusePrepared(true);
  // Every successful connect reads the GUID from POMOCNICZA.
  IBBaza.setAfterConnect([this](Connection&) { IBBazaAfterConnect(); });
  // From here on, baza_glowna and the executor use this connection.
  ustaw_baze_glowna(&IBBaza);
  // qobject_cast yields null under a plain QCoreApplication, so no key filter is installed there.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) qApp->installEventFilter(this);
}

TDM1::~TDM1() {
  if (qApp) qApp->removeEventFilter(this);
  // Unregisters only if this connection is still the registered one.
  if (baza_glowna() == &IBBaza) ustaw_baze_glowna(nullptr);
  if (DM1 == this) DM1 = nullptr;
}

// The new parameters are written before connecting. If the connection is already open, polacz()
// returns at once and the parameters wait for the next open.
void TDM1::polacz(const QString& baza, const QString& uzytkownik, const QString& haslo, const QString& lc_ctype) {
  ConnectionParameters& p = IBBaza.parameters();
  p.database = baza;
  p.user = uzytkownik;
  p.password = haslo;
  p.charset = lc_ctype;
  polacz();
}

void TDM1::polacz() {
  if (IBBaza.isConnected()) return;
  IBBaza.open();
  oznacz_polaczenie_programu(IBBaza);
}

// The statements are closed before the rollback and disconnect. A failing rollback does not stop
// the close.
void TDM1::rozlacz() {
  w.close();
  IBQuery1.close();
  q.close();
  if (ibt1.isActive()) {
    try {
      ibt1.rollback();
    } catch (const std::exception&) {
    }
  }
  IBBaza.close();
}

QString TDM1::zwroc_opis_komputera(const QString& id_stacji) {
  if (!IBBaza.isConnected()) return QString();
  ibt1.startIfInactive();
  w.close();
  w.setSql(QStringLiteral("select OPIS from KOMPUTERY_OPIS where MAC = :MAC;"));
  w.setParam(QStringLiteral("MAC"), Variant(id_stacji));
  w.open();
  // A station without a description row shows its own id. When not connected, the result is empty.
  const QString opis = w.isEmpty() ? id_stacji : w.fieldByName(QStringLiteral("OPIS")).toString();
  w.close();
  return opis;
}

void TDM1::nadaj_opis_komputera(const QString& id_stacji, const QString& opis) {
  ibt1.startIfInactive();
  try {
    q.close();
    q.setSql(QStringLiteral("update or insert into KOMPUTERY_OPIS (MAC, OPIS)\r\n"
                            "values (:MAC, :OPIS)\r\n"
                            "matching (MAC)"));
    q.setParam(QStringLiteral("MAC"), Variant(id_stacji));
    // Descriptions are cut to 50 characters. A failing write is only logged, and the commit
    // afterwards shows error 333 if it fails.
    q.setParam(QStringLiteral("OPIS"), Variant(opis.left(50)));
    q.execute();
    q.close();
  } catch (const std::exception& e) {
    qWarning() << "nadaj_opis_komputera:" << e.what();
  }
  zatwierdz_tranzakcje(333);
}

int TDM1::zwroc_magazyn(int id_mag) {
  // -1 stands for no connection, no row, or a null MAGAZYN.
  if (!IBBaza.isConnected()) return -1;
  w.close();
  w.setSql(QStringLiteral("select MAGAZYN from MAGAZYN where ID = :ID"));
  w.setParam(QStringLiteral("ID"), Variant(id_mag));
  w.open();
  int magazyn = -1;
  if (!w.isEmpty()) {
    const Variant v = w.fieldByName(QStringLiteral("MAGAZYN"));
    if (!v.isNull()) magazyn = v.toInt();
  }
  w.close();
  return magazyn;
}

QString TDM1::pomocnicza_zwroc_pole_string(const QString& pole) {
  if (!IBBaza.isConnected()) return QString();
  w.close();
  w.setSql(QStringLiteral("select P_STRING100 from POMOCNICZA where POLE = :POLE"));
  w.setParam(QStringLiteral("POLE"), Variant(pole));
  w.open();
  QString wartosc;
  if (!w.isEmpty()) wartosc = w.fieldByName(QStringLiteral("P_STRING100")).toString().trimmed();
  w.close();
  // This ends ibt1 with a full commit, or a rollback on failure, not a retaining one.
  try {
    ibt1.commit();
  } catch (const std::exception&) {
    try {
      ibt1.rollback();
    } catch (const std::exception&) {
    }
  }
  return wartosc;
}

int TDM1::zwroc_nr_bonu() {
  w.close();
  // GEN_ID advances the generator by one on each call, so each call returns a new number.
  w.setSql(QStringLiteral("select GEN_ID(PXD_WYDRUK,1) as NUMER from rdb$database"));
  w.open();
  const int numer = w.fieldByName(QStringLiteral("NUMER")).toInt();
  w.close();
  return numer;
}

void TDM1::graj_dzwiek(const QString& plik) {
  if (!graj) return;
  // Sound files are named relative to the program's folder.
  QString sciezka = plik;
  // With no program folder known, a relative name is checked as it stands. A missing file plays
  // nothing.
  if (QFileInfo(plik).isRelative() && !katalog_programu.isEmpty()) sciezka = QDir(katalog_programu).filePath(plik);
  if (QFileInfo(sciezka).isFile()) graj->odtworz(sciezka);
}

namespace {

// Whatever the default transaction holds is committed first; a failure there only rolls
// it back, so the caller's own work still runs.
void zatwierdz_po_cichu(platform::db::Transaction& t) {
  try {
    t.commitRetaining();
  } catch (const std::exception&) {
    try {
      t.rollbackRetaining();
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

void dopisz_do_dziennika(Statement& q, const QString& operator_, const QString& co_zrobiono, const QString& gdzie) {
  q.setSql(QStringLiteral("insert into HISTORIA(GDZIE,CO_ZROBIONO,OPERATOR,KOMPUTER,WERSJA) "
                          "values (:GDZIE,:CO_ZROBIONO,:OPERATOR,:KOMPUTER,:WERSJA);"));
  // The journal keeps what happened even when a name carries letters the database's
  // character set lacks: those become "?" rather than losing the row.
  using platform::cp1250::fitting;
  // The cuts are 30 characters for the computer, operator and place, and 100 for the description.
  q.setParam(QStringLiteral("KOMPUTER"), Variant(fitting(id_stacji).left(30)));
  q.setParam(QStringLiteral("OPERATOR"), Variant(fitting(operator_).left(30)));
  q.setParam(QStringLiteral("GDZIE"), Variant(fitting(gdzie).left(30)));
  q.setParam(QStringLiteral("CO_ZROBIONO"), Variant(fitting(co_zrobiono).left(100)));
  q.setParam(QStringLiteral("WERSJA"), Variant(zwroc_wersje(wersja_glowna, wersja_poboczna, wersja_wydanie)));
  q.execute();
  q.close();
}

// Pending work is committed first, so a failed journal rollback cannot undo it. Returns false
// after logging and rolling back.
bool TDM1::dopisz_pozycje_dziennika(const QString& operator_, const QString& co_zrobiono, const QString& gdzie) {
  zatwierdz_po_cichu(ibt1);
  try {
    q.close();
    dopisz_do_dziennika(q, operator_, co_zrobiono, gdzie);
    ibt1.commitRetaining();
    return true;
  } catch (const std::exception& e) {
    qWarning() << "dopisz_pozycje_dziennika:" << e.what();
    try {
      ibt1.rollbackRetaining();
    } catch (const std::exception&) {
    }
    return false;
  }
}

// Returns true when the commit succeeds. Otherwise it rolls back and shows the message with
// nr_bledu.
bool TDM1::zatwierdz_tranzakcje(int nr_bledu) {
  try {
    ibt1.commitRetaining();
    return true;
  } catch (const std::exception& e) {
    qWarning() << "zatwierdz_tranzakcje:" << e.what();
  }
  // An inactive transaction cannot be rolled back either; the message must still show.
  try {
    ibt1.rollbackRetaining();
  } catch (const std::exception&) {
  }
  zadaj_pytanie(false,
                QStringLiteral("BŁĄD ZATWIERDZENIA TRANZAKCJI !!! - [Numer błędu : ") + QString::number(nr_bledu) +
                    QLatin1Char(']'),
                12, true);
  return false;
}

// For example, nazwa "P" with mnoznik 2 runs "execute procedure P(:ID,:MNOZNIK);". With mnoznik 0
// only :ID is passed. The full commit at the end stops ibt1; false means that commit failed.
bool TDM1::wykonaj_procedure(const QString& nazwa, int id, int mnoznik) {
  ibt1.startIfInactive();
  zatwierdz_po_cichu(ibt1);
  try {
    q.close();
    if (mnoznik != 0) {
      q.setSql(QStringLiteral("execute procedure ") + nazwa + QStringLiteral("(:ID,:MNOZNIK);"));
      q.setParam(QStringLiteral("MNOZNIK"), Variant(mnoznik));
    } else {
      q.setSql(QStringLiteral("execute procedure ") + nazwa + QStringLiteral("(:ID);"));
    }
    q.setParam(QStringLiteral("ID"), Variant(id));
    q.execute();
    q.close();
  } catch (const std::exception& e) {
    // The document is already saved; the buffers it refreshes are only a cache.
    qWarning() << "wykonaj_procedure" << nazwa << ":" << e.what();
  }
  try {
    ibt1.commit();
    return true;
  } catch (const std::exception& e) {
    qWarning() << "wykonaj_procedure" << nazwa << ":" << e.what();
    try {
      ibt1.rollback();
    } catch (const std::exception&) {
    }
    return false;
  }
}

void TDM1::ApplicationEvents1ShortCut(QKeyEvent* klawisz, bool& obsluzony) {
  if (!klawisz || klawisz->key() != Qt::Key_F1) return;
  QString slowo;
  // Walks from the focused widget up through its parents and stops at the first non-empty
  // helpKeyword. If none has one, help opens with an empty keyword.
  for (QWidget* kontrolka = QApplication::focusWidget(); kontrolka; kontrolka = kontrolka->parentWidget()) {
    slowo = kontrolka->property("helpKeyword").toString();
    if (!slowo.isEmpty()) break;
  }
  OtworzDokumentacje(slowo);
  // Marking the key handled makes the filter consume the key press.
  obsluzony = true;
}

void TDM1::IBBazaAfterConnect() { ustaw_identyfikator_bazy(pomocnicza_zwroc_pole_string(QStringLiteral("GUID")).trimmed()); }

bool TDM1::eventFilter(QObject* obiekt, QEvent* zdarzenie) {
  if (zdarzenie->type() == QEvent::KeyPress) {
    bool obsluzony = false;
    ApplicationEvents1ShortCut(static_cast<QKeyEvent*>(zdarzenie), obsluzony);
    // Only a handled F1 key press is swallowed; every other event continues normally.
    if (obsluzony) return true;
  }
  return QObject::eventFilter(obiekt, zdarzenie);
}
