/*
 * Shows the day's receipts and the per-operator cash and card totals of the workstation's series
 * in a full-screen, two-tab touch window. It also lets the operator change a receipt's payment
 * form or settle a receipt whose fiscal printing is uncertain. showEvent opens one read-only
 * transaction that serves every read: statistics are read at once, receipts through a cursor in
 * timed portions pulled by a zero-interval timer, so the event loop runs between them. Cells are
 * HTML, and the INFO cell hides tagged values in a comment that the click handler reads back. A
 * payment change is handed to the optional environment, while settling writes the new state itself
 * under a row lock; the lists are then reopened with that receipt selected, and done() closes the
 * data and remembers the tab.
 */
#include "reports/historia_lista.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/db/DbError.h"
#include "platform/ui/HtmlCells.h"
#include "platform/ui/ScreenMetrics.h"
#include "reports/sprzedaz_dzienna.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMap>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using platform::Currency;
using platform::db::Statement;
using platform::db::Transaction;
using platform::db::Variant;

This_lista* his_lista = nullptr;

namespace {

// Registry root for the remembered tab and for the forced series prefix read by seria_historii.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
// Payments up to this amount count as absent when deciding whether a receipt was paid in two ways.
const Currency kProg = Currency::fromRaw(10);  // 0.001
// The first portion (a screenful) is read before the window shows; the rest in portions of
// a few hundredths of a second, so touches are answered while a long day loads.
constexpr int kPierwszaPorcja = 60;
// A later portion stops once this many milliseconds have passed, checked at every 32nd row.
constexpr qint64 kPorcjaMs = 40;

// Set by ustaw_otoczenie_historii. While it is null, payment forms cannot be changed, an uncertain
// receipt is printed straight through FiskalizujDokument, and nothing is announced when the window
// shows.
IHistoria_otoczenie* g_otoczenie = nullptr;

// Every cell is rendered as HTML, so receipt numbers, item names and operator names are escaped to
// show literally.
QString tekst(const QString& t) { return t.toHtmlEscaped(); }

// Wraps cell content in an aligned paragraph with a size-18 FONT; a colour name, when given, is
// passed on as it stands.
QString akapit(const char* wyrownanie, const QString& tresc, const char* kolor = nullptr) {
  const QString font = kolor ? QStringLiteral("<FONT size=\"18\" color=\"%1\">").arg(QLatin1String(kolor))
                             : QStringLiteral("<FONT size=\"18\">");
  return QStringLiteral("<P align=\"%1\">").arg(QLatin1String(wyrownanie)) + font + tresc + QStringLiteral("</FONT></P>");
}

// An amount in the general number format of the program ("12,5"); 0 for none.
QString liczba(const Variant& v) {
  // A null sum (no payment of that kind) shows as 0. Example with a comma separator: 12.5 gives
  // "12,5000", and stripping the trailing zeros leaves "12,5"; 12 goes "12,0000", then "12,", then
  // "12".
  if (v.isEmpty()) return QStringLiteral("0");
  QString t = v.toCurrency().toString(4, formaty().DecimalSeparator);
  // Zeros are stripped only when there is a decimal separator, so 100 is never cut to 1.
  if (t.contains(formaty().DecimalSeparator)) {
    while (t.endsWith(QLatin1Char('0'))) t.chop(1);
    if (t.endsWith(formaty().DecimalSeparator)) t.chop(1);
  }
  return t;
}

Currency kwota_znacznika(const QString& html, const QString& znacznik) {
  // Reads back a tag that komorka_info wrote with liczba, defaulting to 0. The program's separator
  // is turned into a comma before Currency::parse, and a value that cannot be parsed gives a
  // default Currency.
  QString t = zwroc_znacznik_string(html, znacznik, QStringLiteral("0"));
  t.replace(formaty().DecimalSeparator, QLatin1Char(','));
  const auto k = Currency::parse(t);
  return k ? *k : Currency();
}

// The pictures of the INFO column: 0 cash, 1 card, 2 cancelled, 3 invoiced, 6 cash and card,
// 7 a fiscal receipt that may have printed.
QPixmap obrazek(int n) {
  // Each picture is painted once and kept for the life of the program. Any number without a case,
  // 5 included, yields a transparent 32x32 square.
  static QMap<int, QPixmap> pamiec;
  if (auto it = pamiec.find(n); it != pamiec.end()) return *it;
  QPixmap p(32, 32);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  auto moneta = [&](const QRectF& r) {
    g.setBrush(QColor(0x2E, 0x9E, 0x3C));
    g.setPen(QPen(QColor(0x1B, 0x5E, 0x20), 1.5));
    g.drawEllipse(r);
    g.setPen(Qt::white);
    QFont f = g.font();
    f.setPixelSize(int(r.height() * 0.5));
    f.setBold(true);
    g.setFont(f);
    g.drawText(r, Qt::AlignCenter, QStringLiteral("zł"));
  };
  auto karta = [&](const QRectF& r) {
    g.setBrush(QColor(0x1E, 0x5A, 0xC8));
    g.setPen(QPen(QColor(0x10, 0x30, 0x70), 1.5));
    g.drawRoundedRect(r, 3, 3);
    g.fillRect(QRectF(r.left(), r.top() + r.height() * 0.25, r.width(), r.height() * 0.2), Qt::black);
    g.fillRect(QRectF(r.left() + 3, r.bottom() - r.height() * 0.35, r.width() * 0.3, r.height() * 0.18), QColor(0xE8, 0xC5, 0x4A));
  };
  // Case 6 puts a smaller card at the top left and a coin over the bottom right of the same
  // square.
  switch (n) {
    case 0: moneta(QRectF(3, 3, 26, 26)); break;
    case 1: karta(QRectF(2, 7, 28, 19)); break;
    case 6:
      karta(QRectF(1, 2, 24, 17));
      moneta(QRectF(12, 12, 19, 19));
      break;
    case 2:
      g.setPen(QPen(QColor(0xC6, 0x28, 0x28), 5, Qt::SolidLine, Qt::RoundCap));
      g.drawLine(QPointF(7, 7), QPointF(25, 25));
      g.drawLine(QPointF(25, 7), QPointF(7, 25));
      break;
    case 3: {
      g.setBrush(Qt::white);
      g.setPen(QPen(QColor(0x55, 0x55, 0x55), 1.5));
      g.drawRect(QRectF(6, 2, 20, 28));
      g.setPen(QColor(0x6A, 0x1B, 0x9A));
      QFont f = g.font();
      f.setPixelSize(18);
      f.setBold(true);
      g.setFont(f);
      g.drawText(QRectF(6, 2, 20, 28), Qt::AlignCenter, QStringLiteral("F"));
      break;
    }
    case 7: {
      g.setBrush(QColor(0xF5, 0x9E, 0x0B));
      g.setPen(QPen(QColor(0x9A, 0x58, 0x00), 1.5));
      g.drawEllipse(QRectF(3, 3, 26, 26));
      g.setPen(Qt::black);
      QFont f = g.font();
      f.setPixelSize(20);
      f.setBold(true);
      g.setFont(f);
      g.drawText(QRectF(3, 3, 26, 26), Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
    default: break;  // 5: an empty place before a picture further right
  }
  g.end();
  pamiec.insert(n, p);
  return p;
}

// The buttons take no focus, so a touch never moves the keyboard focus away from the grid.
QToolButton* przycisk(QWidget* rodzic, const char* nazwa, const QString& napis) {
  auto* b = new QToolButton(rodzic);
  b->setObjectName(QString::fromLatin1(nazwa));
  b->setText(napis);
  b->setFocusPolicy(Qt::NoFocus);
  b->setMinimumSize(96, 56);
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  QFont f = b->font();
  f.setPointSize(12);
  f.setBold(true);
  b->setFont(f);
  return b;
}

// Builds a touch grid with HTML rendering for both header and cells, each given obrazek for the
// idx: pictures. Rows are a fixed 40 pixels, selection is single whole rows, editing is off, there
// is no horizontal scroll bar, and the vertical one is 40 pixels wide.
QTableView* siatka(QWidget* rodzic, const char* nazwa, QAbstractItemModel* model) {
  auto* v = new QTableView(rodzic);
  v->setObjectName(QString::fromLatin1(nazwa));
  auto* naglowek = new platform::ui::HtmlHeaderView(obrazek, v);
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(21);
  f.setBold(true);
  naglowek->setFont(f);
  naglowek->setFixedHeight(30);
  v->setHorizontalHeader(naglowek);
  v->setModel(model);
  v->setItemDelegate(new platform::ui::HtmlDelegate(obrazek, v));
  v->verticalHeader()->hide();
  v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  v->verticalHeader()->setDefaultSectionSize(40);
  v->setSelectionBehavior(QAbstractItemView::SelectRows);
  v->setSelectionMode(QAbstractItemView::SingleSelection);
  v->setEditTriggers(QAbstractItemView::NoEditTriggers);
  v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  v->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 40px; }"));
  return v;
}

}  // namespace

void ustaw_otoczenie_historii(IHistoria_otoczenie* otoczenie) { g_otoczenie = otoczenie; }
IHistoria_otoczenie* otoczenie_historii() { return g_otoczenie; }

// A registry value, trimmed, overrides the operator's prefix, and only its first two characters
// are used. An empty or blank value falls back to pxd_operator.fk_prefix.
QString seria_historii() {
  const QString prefiks =
      odczytaj_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QString()).trimmed();
  return prefiks.isEmpty() ? pxd_operator.fk_prefix : prefiks.left(2);
}

// Covers the whole current day, 00:00:00.000 to 23:59:59.999, for the series and the company. It
// is recomputed at every reopening, so the day and the series are those of that moment.
TParametryHistorii parametry_historii() {
  TParametryHistorii p;
  const QDate dzis = platform::clock::today();
  p.dt1 = QDateTime(dzis, QTime(0, 0));
  p.dt2 = QDateTime(dzis, QTime(23, 59, 59, 999));
  p.seria = seria_historii();
  p.firma = id_firmy;
  return p;
}

// One row per receipt, and the field order must stay in step with paragon_z_wiersza, which reads
// by index 0 to 11. RODZAJ_PL lists the distinct payment kinds, each sum is null when no payment
// of that kind exists, ANULOWANY is non-null when a cancellation row exists, and the newest number
// comes first.
QString sql_sprzedazy_historii() {
  return QStringLiteral(
      "select D.ID, D.NR_CALY, D.ZAKSIEGOWANY,\r\n"
      "  (select list(distinct P.NAZWA, ', ') from DET_POZ P where P.ID_NAG = D.ID) as POZYCJE,\r\n"
      "  (select list(distinct PL.RODZAJ) from DET_NAG_PL PL where PL.ID_NAG = D.ID) as RODZAJ_PL,\r\n"
      "  (select sum(PL.KWOTA) from DET_NAG_PL PL where PL.ID_NAG = D.ID and PL.RODZAJ = 'G') as PLATNOSC_GOTOWKA,\r\n"
      "  (select sum(PL.KWOTA) from DET_NAG_PL PL where PL.ID_NAG = D.ID and PL.RODZAJ = 'K') as PLATNOSC_KARTA,\r\n"
      "  (select max(K.ZAKSIEGOWANY) from KASA K where K.TYP_TRANZAKCJI = 'PD' and K.ID_TRANZAKCJI = D.ID) as "
      "ROZKSIEGOWANY,\r\n"
      "  D.BRUTTO, A.ID_NAG as ANULOWANY, D.ID_FK, D.FISKALIZACJA\r\n"
      "from DET_NAG D\r\n"
      "left join DET_ANUL A on A.ID_NAG = D.ID\r\n"
      "where D.DATA_WPISU between :DT1 and :DT2 and D.SERIA = :SERIA and D.FIRMA = :FIRMA\r\n"
      "order by D.ROK desc, D.MIESIAC desc, D.NR desc");
}

// Every payment counts: two equal payments of one operator are two rows of the sources.
QString sql_statystyki_historii() {
  // Each source row enters WIERSZE twice, under its operator as P and under RAZEM as R, so
  // grouping yields per-operator totals plus one grand total, and order by 1 puts every operator
  // row before the total. A document without payments joins to a null kind and adds 0 to both
  // columns. Cancelled receipts are left out.
  return QStringLiteral(
      "with ZRODLA as (\r\n"
      "  select P.ZATWIERDZIL as OPERATOR, DN.RODZAJ, DN.KWOTA\r\n"
      "  from DET_NAG P\r\n"
      "  left join DET_NAG_PL DN on DN.ID_NAG = P.ID\r\n"
      "  left join DET_ANUL A on A.ID_NAG = P.ID\r\n"
      "  where P.DATA_WPISU between :DT1 and :DT2 and P.SERIA = :SERIA and P.FIRMA = :FIRMA and A.ID_NAG is null\r\n"
      "  union all\r\n"
      "  select F.WPROWADZIL, FN.RODZAJ, FN.KWOTA\r\n"
      "  from FK_NAG F\r\n"
      "  left join FK_NAG_PL FN on FN.ID_NAG = F.ID\r\n"
      "  where F.DATA_WPISU between :DT1 and :DT2 and F.FIRMA = :FIRMA and\r\n"
      "        (F.SERIA = :SERIA or (F.SERIA = 'ZL' and F.REJESTR_ZAPISUJACY = :SERIA))\r\n"
      "  union all\r\n"
      "  select K.WYSTAWIL, K.PLATNOSC, K.NETTO\r\n"
      "  from KS_NAG K\r\n"
      "  where K.DATA_WPISU between :DT1 and :DT2 and K.FIRMA = :FIRMA and\r\n"
      "        (K.TYP = :SERIA or (K.TYP = 'ZL' and K.REJESTR_ZLECAJACY = :SERIA))),\r\n"
      "WIERSZE as (\r\n"
      "  select cast('P' as char(1)) as RODZAJ, cast(Z.OPERATOR as varchar(30)) as OPERATOR, Z.RODZAJ as RODZAJ_PL, Z.KWOTA\r\n"
      "  from ZRODLA Z\r\n"
      "  union all\r\n"
      "  select cast('R' as char(1)), cast('RAZEM' as varchar(30)), Z.RODZAJ, Z.KWOTA\r\n"
      "  from ZRODLA Z)\r\n"
      "select W.RODZAJ, W.OPERATOR,\r\n"
      "  cast(coalesce(sum(iif(W.RODZAJ_PL = 'G', W.KWOTA, 0)), 0) as numeric(18,2)) as KWOTA_GOTOWKA,\r\n"
      "  cast(coalesce(sum(iif(W.RODZAJ_PL = 'K', W.KWOTA, 0)), 0) as numeric(18,2)) as KWOTA_KARTA\r\n"
      "from WIERSZE W\r\n"
      "group by W.RODZAJ, W.OPERATOR\r\n"
      "order by 1, 2");
}

// Binds the four parameters that both queries share; both callers set the SQL before calling it.
void ustaw_parametry_historii(Statement& q, const TParametryHistorii& p) {
  q.setParam(QStringLiteral("DT1"), p.dt1);
  q.setParam(QStringLiteral("DT2"), p.dt2);
  q.setParam(QStringLiteral("SERIA"), p.seria);
  q.setParam(QStringLiteral("FIRMA"), p.firma);
}

// RODZAJ is a char(1), trimmed so the model can compare it with P and R. The statement is closed
// before returning, but the transaction stays open.
std::vector<TStatystykaHistorii> czytaj_statystyke(Transaction& tr, const TParametryHistorii& p) {
  Statement q(tr);
  q.setSql(sql_statystyki_historii());
  ustaw_parametry_historii(q, p);
  q.execute();
  std::vector<TStatystykaHistorii> w;
  for (; !q.eof(); q.next())
    w.push_back({q.field(0).toString().trimmed(), q.field(1).toString(), q.field(2).toCurrency(), q.field(3).toCurrency()});
  q.close();
  return w;
}

// The payment sums stay Variants, so a null sum remains empty and liczba shows it as 0. ANULOWANY
// and ID_FK count only by being non-null.
TParagonHistorii paragon_z_wiersza(const Statement& q) {
  TParagonHistorii p;
  p.id = q.field(0).toInt();
  p.nr_caly = q.field(1).toString();
  p.zaksiegowany = q.field(2).toString().trimmed();
  p.pozycje = q.field(3).toString();
  p.rodzaj_pl = q.field(4).toString();
  p.platnosc_gotowka = q.field(5);
  p.platnosc_karta = q.field(6);
  p.rozksiegowany = q.field(7).toString().trimmed();
  p.brutto = q.field(8).toCurrency();
  p.anulowany = !q.field(9).isEmpty();
  p.faktura = !q.field(10).isEmpty();
  p.fiskalizacja = q.field(11).toString().trimmed();
  return p;
}

// Decides which pictures the INFO cell shows and whether the payment form may change: the receipt
// must not be cancelled or invoiced, and neither ZAKSIEGOWANY nor ROZKSIEGOWANY may be T. The
// hidden comment carries the payment kinds, that permission, both amounts and the receipt id for
// sprzedaz_listaClickCell.
TKomorkaInfo komorka_info(const TParagonHistorii& p) {
  TKomorkaInfo k;
  const bool g = p.rodzaj_pl.contains(QLatin1Char('G'));
  const bool karta = p.rodzaj_pl.contains(QLatin1Char('K'));
  // Both kinds give picture 6, cash alone 0, card alone 1, and neither leaves the first place
  // empty.
  k.ikona_platnosci = g && karta ? 6 : g ? 0 : karta ? 1 : -1;
  k.anulowany = p.anulowany;
  k.faktura = p.faktura;
  k.mozna_zmienic = !p.anulowany && !p.faktura && p.zaksiegowany != QStringLiteral("T") && p.rozksiegowany != QStringLiteral("T");
  k.niepewny = p.fiskalizacja == QStringLiteral("?");
  // Places 0, 36, 72 and 108: an empty picture keeps a later one in its place.
  const int miejsca[4] = {k.ikona_platnosci, k.anulowany ? 2 : -1, k.faktura ? 3 : -1, k.niepewny ? 7 : -1};
  // Places after the last picture are not drawn at all. Example: a card receipt with an invoice
  // gives {1, -1, 3, -1}, so the last is 2 and the cell holds picture 1, a spacer, blank 5, a
  // spacer and picture 3.
  int ostatnie = -1;
  for (int i = 0; i < 4; ++i)
    if (miejsca[i] >= 0) ostatnie = i;
  QString obrazki;
  for (int i = 0; i <= ostatnie; ++i)
    obrazki += QStringLiteral("<IMG src=\"idx:%1\" width=\"32\" height=\"32\">").arg(miejsca[i] >= 0 ? miejsca[i] : 5) +
               (i < ostatnie ? QStringLiteral("<IMG src=\"idx:5\" width=\"4\" height=\"32\">") : QString());
  k.html = QStringLiteral("<P align=\"left\">") + obrazki + QStringLiteral("<!--[@PLATNOSCI:") + p.rodzaj_pl.trimmed() +
           QStringLiteral("][@MOZNA_PL:") + (k.mozna_zmienic ? QLatin1Char('T') : QLatin1Char('N')) +
           QStringLiteral("][@PLATNOSC_KARTA:") + liczba(p.platnosc_karta) + QStringLiteral("][@PLATNOSC_GOTOWKA:") +
           liczba(p.platnosc_gotowka) + QStringLiteral("][@ID_DET_NAG:") + QString::number(p.id) + QStringLiteral("]--></P>");
  return k;
}

// Two decimals, with thousand separators inserted from the right and the minus kept in front.
// Example with a comma and a space: 1234567.89 gives "1234567,89", and inserts at 4 and then 1
// make "1 234 567,89 zł". "123,45" has size 6, so the loop starts at 0 and inserts nothing.
QString waluta_historii(Currency kwota) {
  QString t = kwota.toString(2, formaty().DecimalSeparator);
  const bool minus = t.startsWith(QLatin1Char('-'));
  if (minus) t.remove(0, 1);
  for (qsizetype i = t.size() - 6; i > 0; i -= 3) t.insert(i, formaty().ThousandSeparator);
  return (minus ? QStringLiteral("-") : QString()) + t + QStringLiteral(" zł");
}

// The dash appears only when the register has a name, and the date is written with the Polish full
// month name.
QString tytul_raportu_dziennego(const QString& seria, const QString& nazwa, const QDate& dzien) {
  return QStringLiteral("Rejestr: ") + seria + (nazwa.isEmpty() ? QString() : QStringLiteral(" - ")) + nazwa +
         QStringLiteral(". Z dnia ") + QLocale(QLocale::Polish, QLocale::Poland).toString(dzien, QStringLiteral("d MMMM yyyy")) +
         QStringLiteral(".");
}

// Print job for today's daily report. Both ends of the range are today's midnight, the operator's
// surname and the series go into tlo and pytanie, and the title uses the register's name from
// FK_REJETRY, empty when there is none.
TWydruk zlecenie_raportu_dziennego() {
  TWydruk w;
  // Without a main database, the job is built with no handle.
  if (platform::db::Connection* baza = baza_glowna()) w.handle_db = baza->attachment();
  w.drukarka = drukarka_rozliczenie;
  w.kopi = drukarka_rozliczenie_kopii;
  w.podglad = drukarka_rozliczenie_podglad;
  w.duplex = false;
  w.podpis_wydruku = stopka_wydruku;
  const QDateTime dzis(platform::clock::today(), QTime(0, 0));
  w.dt1 = dzis;
  w.dt2 = dzis;
  w.tlo = pxd_operator.nazwisko;
  w.pytanie = seria_historii();
  const QString nazwa =
      zwroc_sql_lub_domyslna(QStringLiteral("select F.NAZWA from FK_REJETRY F where F.REJESTR = :REJESTR rows 1"),
                             QStringLiteral("REJESTR"), {Variant(w.pytanie)}, QString())
          .toString()
          .trimmed();
  w.tytul = tytul_raportu_dziennego(w.pytanie, nazwa, dzis.date());
  return w;
}

void raport_dzienny_sprzedazy(const TWydruk& w) { drukuj_sprzedaz_dzienna(w); }

// ---- models

QVariant TSprzedazModel::data(const QModelIndex& index, int role) const {
  // Only display text is returned. Each column is an HTML paragraph, and column 3 is rebuilt by
  // komorka_info on every call.
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  const TParagonHistorii& p = wiersz(index.row());
  switch (index.column()) {
    case 0: return akapit("center", tekst(p.nr_caly), "clMaroon");
    case 1: return akapit("left", tekst(p.pozycje));
    case 2: return akapit("right", waluta_historii(p.brutto), "clTeal");
    case 3: return komorka_info(p).html;
    default: return {};
  }
}

QVariant TSprzedazModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const tytuly[] = {"NUMER", "POZYCJE", "WARTOŚĆ", "INFO"};
  return QStringLiteral("<P align=\"center\">") + QString::fromUtf8(tytuly[section]) + QStringLiteral("</P>");
}

void TSprzedazModel::wyczysc() {
  beginResetModel();
  wiersze_.clear();
  endResetModel();
}

// Appends at the end. An empty portion returns at once, because beginInsertRows with last below
// first is not a valid range.
void TSprzedazModel::dopisz(std::vector<TParagonHistorii> wiersze) {
  if (wiersze.empty()) return;
  beginInsertRows({}, rowCount(), rowCount() + static_cast<int>(wiersze.size()) - 1);
  for (auto& w : wiersze) wiersze_.push_back(std::move(w));
  endInsertRows();
}

// Linear search that returns the first row with that id, or -1; doczytaj compares the result with
// where the new portion begins.
int TSprzedazModel::wiersz_o_id(int id) const {
  for (size_t i = 0; i < wiersze_.size(); ++i)
    if (wiersze_[i].id == id) return static_cast<int>(i);
  return -1;
}

QVariant TStatystykaModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const TStatystykaHistorii& s = wiersze_.at(static_cast<size_t>(index.row()));
  // A total row is recognised by RODZAJ R: it gets the shaded background and its RAZEM label is
  // right-aligned.
  const bool razem = s.rodzaj == QStringLiteral("R");
  if (role == Qt::BackgroundRole) return razem ? QVariant(platform::ui::colorFromBgr(14145495)) : QVariant();
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 0: return akapit(razem ? "right" : "left", tekst(s.operator_));
    case 1: return akapit("right", waluta_historii(s.gotowka), "clTeal");
    case 2: return akapit("right", waluta_historii(s.karta), "clPurple");
    default: return {};
  }
}

QVariant TStatystykaModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const tytuly[] = {"PRACOWNIK", "GOTÓWKA", "KARTA"};
  return QStringLiteral("<P align=\"center\">") + QString::fromUtf8(tytuly[section]) + QStringLiteral("</P>");
}

void TStatystykaModel::ustaw(std::vector<TStatystykaHistorii> wiersze) {
  beginResetModel();
  // With a single operator, the query returns that operator's row plus an equal total. Fewer than
  // three rows means at most one operator, so the total is dropped.
  if (wiersze.size() < 3)
    std::erase_if(wiersze, [](const TStatystykaHistorii& s) { return s.rodzaj != QStringLiteral("P"); });
  wiersze_ = std::move(wiersze);
  endResetModel();
}

// ---- window

This_lista::This_lista(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("This_lista"));
  setWindowTitle(QStringLiteral("Historia sprzedaży"));
  // A frameless plain window; showEvent sizes it to the whole usable screen area each time it
  // shows.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, platform::ui::colorFromName(QStringLiteral("clSkyBlue")));
  setPalette(pal);

  IBSprzedaz = new TSprzedazModel(this);
  IBSprzedaz->setObjectName(QStringLiteral("IBSprzedaz"));
  IBStatystyka = new TStatystykaModel(this);
  IBStatystyka->setObjectName(QStringLiteral("IBStatystyka"));

  auto* uklad = new QVBoxLayout(this);
  uklad->setContentsMargins(4, 4, 4, 4);
  pc_historia = new QTabWidget(this);
  pc_historia->setObjectName(QStringLiteral("pc_historia"));
  // Tall, wide tabs for touch.
  pc_historia->setStyleSheet(QStringLiteral("QTabBar::tab { height: 60px; min-width: 200px; font-size: 16pt; font-weight: bold; }"));
  uklad->addWidget(pc_historia);

  tab_sprzedaz = new QWidget;
  tab_sprzedaz->setObjectName(QStringLiteral("tab_sprzedaz"));
  tab_statystyka = new QWidget;
  tab_statystyka->setObjectName(QStringLiteral("tab_statystyka"));
  pc_historia->addTab(tab_sprzedaz, QStringLiteral("Sprzedaż"));
  pc_historia->addTab(tab_statystyka, QStringLiteral("Statystyka"));

  sprzedaz_lista = siatka(tab_sprzedaz, "sprzedaz_lista", IBSprzedaz);
  sprzedaz_lista->setColumnWidth(0, 247);
  sprzedaz_lista->setColumnWidth(2, 136);
  sprzedaz_lista->setColumnWidth(3, 110);
  sprzedaz_lista->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  // Long item lists are made smaller in their cell.
  sprzedaz_lista->setProperty("kolumny_skracane", QVariantList{1});
  pg_up_sprz = przycisk(tab_sprzedaz, "pg_up_sprz", QStringLiteral("▲"));
  pg_dw_sprz = przycisk(tab_sprzedaz, "pg_dw_sprz", QStringLiteral("▼"));
  drukuj_sprzedaz = przycisk(tab_sprzedaz, "drukuj_sprzedaz", QStringLiteral("RAPORT"));
  wyjdz1 = przycisk(tab_sprzedaz, "wyjdz1", QStringLiteral("WYJDŹ"));
  // Stays hidden until doczytaj finds a receipt that is not fiscalised or is uncertain, and
  // doczytaj replaces its text.
  niezafiskalizowane = new QLabel(QStringLiteral("ISTNIEJĄ NIEZAFISKALIZOWANE PARAGONY!"), tab_sprzedaz);
  niezafiskalizowane->setObjectName(QStringLiteral("niezafiskalizowane"));
  niezafiskalizowane->setAlignment(Qt::AlignCenter);
  niezafiskalizowane->setWordWrap(true);
  niezafiskalizowane->setAutoFillBackground(true);
  {
    QPalette p = niezafiskalizowane->palette();
    p.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xE1));
    p.setColor(QPalette::WindowText, Qt::red);
    niezafiskalizowane->setPalette(p);
    QFont f = niezafiskalizowane->font();
    f.setPointSize(12);
    f.setBold(true);
    niezafiskalizowane->setFont(f);
  }
  niezafiskalizowane->hide();
  {
    auto* strona = new QVBoxLayout(tab_sprzedaz);
    strona->setContentsMargins(4, 4, 4, 4);
    strona->addWidget(sprzedaz_lista, 1);
    auto* dol = new QHBoxLayout;
    dol->addWidget(pg_up_sprz);
    dol->addWidget(pg_dw_sprz);
    dol->addWidget(niezafiskalizowane, 1);
    dol->addWidget(drukuj_sprzedaz);
    dol->addWidget(wyjdz1);
    strona->addLayout(dol);
  }

  statystyka_lista = siatka(tab_statystyka, "statystyka_lista", IBStatystyka);
  statystyka_lista->setColumnWidth(1, 190);
  statystyka_lista->setColumnWidth(2, 190);
  statystyka_lista->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  pg_up_stat = przycisk(tab_statystyka, "pg_up_stat", QStringLiteral("▲"));
  pg_dw_stat = przycisk(tab_statystyka, "pg_dw_stat", QStringLiteral("▼"));
  wyjdz2 = przycisk(tab_statystyka, "wyjdz2", QStringLiteral("WYJDŹ"));
  {
    auto* strona = new QVBoxLayout(tab_statystyka);
    strona->setContentsMargins(4, 4, 4, 4);
    strona->addWidget(statystyka_lista, 1);
    auto* dol = new QHBoxLayout;
    dol->addWidget(pg_up_stat);
    dol->addWidget(pg_dw_stat);
    dol->addStretch(1);
    dol->addWidget(wyjdz2);
    strona->addLayout(dol);
  }

  connect(pg_dw_sprz, &QToolButton::clicked, this, &This_lista::pg_dw_sprzClick);
  connect(pg_up_sprz, &QToolButton::clicked, this, &This_lista::pg_up_sprzClick);
  connect(pg_dw_stat, &QToolButton::clicked, this, &This_lista::pg_dw_statClick);
  connect(pg_up_stat, &QToolButton::clicked, this, &This_lista::pg_up_statClick);
  connect(wyjdz1, &QToolButton::clicked, this, &This_lista::wyjdz1Click);
  // Both exit buttons end the window the same way, with result 0.
  connect(wyjdz2, &QToolButton::clicked, this, &This_lista::wyjdz1Click);
  connect(drukuj_sprzedaz, &QToolButton::clicked, this, &This_lista::drukuj_sprzedazClick);
  // The row and column of a tap are passed on; a tap anywhere on an uncertain receipt starts
  // settling it.
  connect(sprzedaz_lista, &QTableView::clicked, this,
          [this](const QModelIndex& i) { sprzedaz_listaClickCell(i.row(), i.column()); });
  connect(pc_historia, &QTabWidget::currentChanged, this, &This_lista::pc_historiaChange);

  // Single-shot with interval 0, so the next portion is read only after the events already waiting
  // have been handled.
  doczytywanie_ = new QTimer(this);
  doczytywanie_->setSingleShot(true);
  doczytywanie_->setInterval(0);
  connect(doczytywanie_, &QTimer::timeout, this, &This_lista::doczytaj);
  miganie_ = new QTimer(this);
  miganie_->setInterval(500);
  // The warning blinks by swapping its text colour between red and the label's own pale background
  // colour.
  connect(miganie_, &QTimer::timeout, this, [this] {
    QPalette p = niezafiskalizowane->palette();
    const bool czerwony = p.color(QPalette::WindowText) == QColor(Qt::red);
    p.setColor(QPalette::WindowText, czerwony ? QColor(0xFF, 0xFF, 0xE1) : QColor(Qt::red));
    niezafiskalizowane->setPalette(p);
  });

  // Keystrokes (a scanner's too) never act on the grids or buttons.
  installEventFilter(this);
  // Only widgets that exist at this point are filtered; a child created later would receive keys
  // unfiltered.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

// zamknij_dane ends the read transaction even when the window is destroyed without done().
This_lista::~This_lista() { zamknij_dane(); }

void This_lista::showEvent(QShowEvent* event) {
  // The window fills the usable area every time it shows, including when it is shown again.
  setGeometry(platform::ui::ScreenMetrics::available());
  QDialog::showEvent(event);
  if (tran1_) return;  // shown again without closing (a window over it went)
  // Restores the tab saved by done(), clamped to 0 or 1 whatever the registry holds.
  pc_historia->setCurrentIndex(
      std::clamp(odczytaj_rej_integer(kKlucz, QStringLiteral("OstreliaPXD"), QStringLiteral("HistoriaZakladka"), 0), 0, 1));
  platform::db::Connection* baza = baza_glowna();
  if (!baza) throw platform::db::DbError::notConnected();
  // A read-only, read-committed, nowait transaction stays open for as long as the window is shown;
  // every list read runs in it, and zamknij_dane ends it.
  tran1_ = std::make_unique<Transaction>(*baza, platform::db::TransactionOptions().read().readCommitted().recVersion().nowait());
  tran1_->start();
  // Statistics come first, then receipts with nothing to reselect, so the first row ends up
  // selected. The environment hears of the showing only after both reads succeed.
  otworz_statystyke();
  otworz_sprzedaz(-1);
  if (IHistoria_otoczenie* ot = otoczenie_historii()) ot->pokazano();
}

void This_lista::otworz_statystyke() {
  parametry_ = parametry_historii();
  IBStatystyka->ustaw(czytaj_statystyke(*tran1_, parametry_));
}

void This_lista::otworz_sprzedaz(int id_zaznaczonego) {
  // The pending portion and the old cursor are dropped before the model is cleared, so no rows of
  // the previous query land in the new list.
  doczytywanie_->stop();
  kursor_.reset();
  niezafiskalizowane->hide();
  // The warning state starts again from nothing, so doczytaj shows and blinks the label again if
  // the new list still has such receipts.
  niefiskalne_ = niepewne_ = false;
  miganie_->stop();
  IBSprzedaz->wyczysc();
  // Parameters are taken afresh, so the day and the series are those of now.
  parametry_ = parametry_historii();
  zaznacz_id_ = id_zaznaczonego;
  kursor_ = std::make_unique<Statement>(*tran1_);
  kursor_->setSql(sql_sprzedazy_historii());
  ustaw_parametry_historii(*kursor_, parametry_);
  kursor_->execute();
  // The first portion is read synchronously, before this returns.
  doczytaj();
}

// One portion of the receipts; the next one is read once the window has had its turn.
void This_lista::doczytaj() {
  // A timer shot that arrives after the cursor was closed or dropped does nothing.
  if (!kursor_) return;
  // The first portion is bounded by rows (a screenful, whatever the time); later portions are
  // bounded by time.
  const bool pierwsza = IBSprzedaz->rowCount() == 0;
  QElapsedTimer czas;
  czas.start();
  std::vector<TParagonHistorii> porcja;
  for (int i = 0; !kursor_->eof(); ++i, kursor_->next()) {
    // The break comes before the row is read, so the cursor stays on that unread row and the next
    // call starts with it.
    if (pierwsza ? i >= kPierwszaPorcja : (i % 32 == 0 && czas.elapsed() >= kPorcjaMs)) break;
    porcja.push_back(paragon_z_wiersza(*kursor_));
  }
  // Once the end is reached, the cursor is closed and dropped, which also tells a later call that
  // nothing is left.
  const bool koniec = kursor_->eof();
  if (koniec) {
    kursor_->close();
    kursor_.reset();
  }
  // Records whether a warning was already showing before this portion, so the label is shown and
  // the blinking started only by the first portion that finds one.
  const bool bylo = niefiskalne_ || niepewne_;
  for (const TParagonHistorii& p : porcja) {
    // ? marks an uncertain receipt; any other value except T, blank included, counts as not
    // fiscalised.
    if (p.fiskalizacja == QStringLiteral("?"))
      niepewne_ = true;
    else if (p.fiskalizacja != QStringLiteral("T"))
      niefiskalne_ = true;
  }
  const int poczatek = IBSprzedaz->rowCount();
  IBSprzedaz->dopisz(std::move(porcja));
  if (niefiskalne_ || niepewne_) {
    QStringList ostrzezenia;
    if (niefiskalne_) ostrzezenia << QStringLiteral("ISTNIEJĄ NIEZAFISKALIZOWANE PARAGONY!");
    if (niepewne_) ostrzezenia << QStringLiteral("ISTNIEJĄ PARAGONY, KTÓRE MOGŁY ZOSTAĆ WYDRUKOWANE - SPRAWDŹ DRUKARKĘ FISKALNĄ!");
    // The text is rebuilt from both flags, so a later portion can add the second warning to the
    // first.
    niezafiskalizowane->setText(ostrzezenia.join(QLatin1Char('\n')));
  }
  if (!bylo && (niefiskalne_ || niepewne_)) {
    niezafiskalizowane->show();
    miganie_->start();
  }
  // w stays -1 until some portion brings the receipt in, since rows before poczatek were already
  // searched when their portion came. Once found, the row is selected, scrolled to and forgotten;
  // until then, no row is selected by default.
  if (zaznacz_id_ >= 0) {
    const int w = IBSprzedaz->wiersz_o_id(zaznacz_id_);
    if (w >= poczatek) {
      sprzedaz_lista->selectRow(w);
      sprzedaz_lista->scrollTo(IBSprzedaz->index(w, 0));
      zaznacz_id_ = -1;
    }
  } else if (poczatek == 0 && IBSprzedaz->rowCount() > 0) {
    // With no receipt to find, the first row is selected once, when the first portion arrives.
    sprzedaz_lista->selectRow(0);
  }
  // Only an unfinished cursor schedules another portion.
  if (!koniec) doczytywanie_->start();
}

void This_lista::zamknij_dane() {
  // The timers and the cursor go before the transaction they depend on.
  doczytywanie_->stop();
  miganie_->stop();
  kursor_.reset();
  if (tran1_) {
    try {
      // The read transaction is committed. If that throws, a rollback is tried, and std::exception
      // failures of either step are swallowed here.
      if (tran1_->isActive()) tran1_->commit();
    } catch (const std::exception&) {
      try {
        tran1_->rollback();
      } catch (const std::exception&) {
      }
    }
    // An empty tran1_ lets the next showEvent start over and makes a second call only clear the
    // models.
    tran1_.reset();
  }
  IBSprzedaz->wyczysc();
  IBStatystyka->ustaw({});
}

void This_lista::done(int wynik) {
  zamknij_dane();
  // The tab is saved after the data is closed, for showEvent to restore next time.
  zapisz_rej_integer(kKlucz, QStringLiteral("OstreliaPXD"), QStringLiteral("HistoriaZakladka"), pc_historia->currentIndex());
  QDialog::done(wynik);
}

void This_lista::wyjdz1Click() { done(0); }

void This_lista::stronuj(QTableView* siatka, int klawisz) {
  // Paging sends the grid a real PageDown or PageUp key event. The flag lets that event past this
  // window's filter, and because sendEvent delivers at once, the flag can be cleared right after.
  siatka->setFocus();
  QKeyEvent e(QEvent::KeyPress, klawisz, Qt::NoModifier);
  przepusc_klawisz_ = true;
  QCoreApplication::sendEvent(siatka, &e);
  przepusc_klawisz_ = false;
}

void This_lista::pg_dw_sprzClick() { stronuj(sprzedaz_lista, Qt::Key_PageDown); }
void This_lista::pg_up_sprzClick() { stronuj(sprzedaz_lista, Qt::Key_PageUp); }
void This_lista::pg_dw_statClick() { stronuj(statystyka_lista, Qt::Key_PageDown); }
void This_lista::pg_up_statClick() { stronuj(statystyka_lista, Qt::Key_PageUp); }

// Focus moves to the grid of the newly shown tab.
void This_lista::pc_historiaChange(int strona) { (strona == 0 ? sprzedaz_lista : statystyka_lista)->setFocus(); }

bool This_lista::eventFilter(QObject* obiekt, QEvent* zdarzenie) {
  // Every key press on the window or its children is eaten except Tab, Backtab, Return, Enter and
  // Space, unless stronuj is sending its own key.
  if (zdarzenie->type() == QEvent::KeyPress && !przepusc_klawisz_) {
    const int k = static_cast<QKeyEvent*>(zdarzenie)->key();
    if (k != Qt::Key_Tab && k != Qt::Key_Backtab && k != Qt::Key_Return && k != Qt::Key_Enter && k != Qt::Key_Space)
      return true;
  }
  return QDialog::eventFilter(obiekt, zdarzenie);
}

// Each press builds a fresh job, so the date, the series and the register name are current.
void This_lista::drukuj_sprzedazClick() { raport_dzienny_sprzedazy(zlecenie_raportu_dziennego()); }

void This_lista::sprzedaz_listaClickCell(int wiersz, int kolumna) {
  if (wiersz < 0 || wiersz >= IBSprzedaz->rowCount()) return;
  // A tap on an uncertain receipt in any column settles it. The row is copied first, because
  // settling reopens the list and clears the model that held it.
  if (IBSprzedaz->wiersz(wiersz).fiskalizacja == QStringLiteral("?")) {
    const TParagonHistorii p = IBSprzedaz->wiersz(wiersz);
    rozlicz_niepewny(p);
    return;
  }
  // Otherwise only the INFO column acts, and only through the tags that komorka_info hid in its
  // HTML.
  if (kolumna != 3) return;
  const QString html = IBSprzedaz->index(wiersz, 3).data().toString();
  // No payment kinds means there is no payment to change.
  if (zwroc_znacznik_string(html, QStringLiteral("[@PLATNOSCI:"), QString()).isEmpty()) return;
  const int id = zwroc_znacznik_int(html, QStringLiteral("[@ID_DET_NAG:"));
  const Currency gotowka = kwota_znacznika(html, QStringLiteral("[@PLATNOSC_GOTOWKA:"));
  const Currency karta = kwota_znacznika(html, QStringLiteral("[@PLATNOSC_KARTA:"));
  if (id < 0) return;
  // Both amounts above 0.001 mean a split payment, which is refused. Example: cash 10 with card 0
  // passes, but cash 5 with card 5 does not.
  if (gotowka > kProg && karta > kProg) {
    zadaj_pytanie(false, QStringLiteral("Istnieje więcej niż jedna forma płatności. Nie można zmienić!"), false);
    return;
  }
  // A missing tag counts as N and is refused.
  if (zwroc_znacznik_string(html, QStringLiteral("[@MOZNA_PL:"), QStringLiteral("N")) == QStringLiteral("N")) {
    zadaj_pytanie(false,
                  QStringLiteral("Nie można zmienić formy płatności gdy\r\nparagon jest rozksięgowany, anulowany lub wystawiono "
                                 "do niego fakturę!"),
                  false);
    return;
  }
  IHistoria_otoczenie* ot = otoczenie_historii();
  if (!ot) return;
  // Station blocking is switched off for the length of the change and then set back to its
  // configured state. This also happens when the change throws, and the exception is then passed
  // on.
  ot->blokowanie_stacji(false);
  int wynik = 0;
  try {
    wynik = ot->zmien_platnosc(id, karta, gotowka);
  } catch (...) {
    ot->blokowanie_stacji(ot->blokowanie_stacji_wlaczone());
    throw;
  }
  ot->blokowanie_stacji(ot->blokowanie_stacji_wlaczone());
  // Only a result of 1 reloads, and only while the read transaction is open: receipts first, with
  // the changed one selected, then totals.
  if (wynik == 1 && tran1_) {
    otworz_sprzedaz(id);
    otworz_statystyke();
  }
}

namespace {

// What the journal says of a settling.
QString wpis_rozliczenia(const QString& nr, const QString& odpowiedz) {
  return QStringLiteral("Paragon niepewny ") + nr + QStringLiteral(": ") + odpowiedz;
}

// Returns an empty string for any value outside the three listed.
QString opis_stanu(devices::TStanParagonu stan) {
  switch (stan) {
    case devices::TStanParagonu::Wydrukowany: return QStringLiteral("wydrukowany ponownie");
    case devices::TStanParagonu::Niewydrukowany: return QStringLiteral("nie wydrukował się ponownie");
    case devices::TStanParagonu::Niepewny: return QStringLiteral("ponowny wydruk niepewny");
  }
  return {};
}

}  // namespace

// Settles a receipt whose printing the printer did not confirm. The operator first says whether it
// printed; if it did not and reprinting is declined, nothing happens. Otherwise the row is locked
// and its state rechecked, the receipt is printed if needed, and the new state is written with a
// journal entry in one transaction.
void This_lista::rozlicz_niepewny(const TParagonHistorii& p) {
  const QString nr = p.nr_caly.trimmed();
  // Both questions default to no.
  const bool wydrukowany = zadaj_pytanie(
      true,
      QStringLiteral("Paragon fiskalny nr ") + nr +
          QStringLiteral(" mógł zostać wydrukowany, ale drukarka tego nie potwierdziła.\r\nSprawdź na drukarce "
                         "fiskalnej (ostatnie wydruki lub kopia elektroniczna), czy ten paragon jest wydrukowany.\r\n\r\n"
                         "Czy paragon nr ") +
          nr + QStringLiteral(" jest wydrukowany?"),
      false);
  if (!wydrukowany && !zadaj_pytanie(true,
                                     QStringLiteral("Paragon nr ") + nr +
                                         QStringLiteral(" nie jest wydrukowany: wydrukować go teraz na drukarce fiskalnej?"),
                                     false))
    return;

  platform::db::Connection* baza = baza_glowna();
  if (!baza) throw platform::db::DbError::notConnected();
  // The receipt's row is locked from before the printer is asked until its state is written,
  // so two workstations never settle, or print, one receipt at once; a crash on the way
  // leaves it uncertain.
  Transaction tr(*baza, platform::db::TransactionOptions().write().readCommitted().recVersion().nowait());
  tr.start();
  QString stan_bazy;
  try {
    Statement q(tr);
    // Under nowait, locking a row that another workstation holds fails at once with a lock
    // conflict instead of waiting.
    q.setSql(QStringLiteral("select FISKALIZACJA from DET_NAG where ID = :ID with lock"));
    q.setParam(QStringLiteral("ID"), p.id);
    q.execute();
    // A missing row leaves stan_bazy empty, which is treated below as already settled.
    if (!q.eof()) stan_bazy = q.field(0).toString().trimmed();
    q.close();
  } catch (const platform::db::DbError& e) {
    try {
      tr.rollback();
    } catch (const std::exception&) {
    }
    // Only a lock conflict is reported to the operator; any other database error goes to the
    // caller after the rollback.
    if (!e.isLockConflict()) throw;
    zadaj_pytanie(false,
                  QStringLiteral("Paragon nr ") + nr +
                      QStringLiteral(" jest właśnie drukowany lub rozliczany na innym stanowisku. Spróbuj ponownie za chwilę."),
                  false);
    return;
  }
  // Another workstation has settled it already, so nothing is written and the list is reopened to
  // show that state.
  if (stan_bazy != QStringLiteral("?")) {
    tr.rollback();
    zadaj_pytanie(false, QStringLiteral("Paragon nr ") + nr + QStringLiteral(" został już rozliczony."), false);
    if (tran1_) otworz_sprzedaz(p.id);
    return;
  }

  const QString oper = pxd_operator.nazwisko;
  devices::TStanParagonu stan = devices::TStanParagonu::Wydrukowany;
  QString odpowiedz = QStringLiteral("operator potwierdził wydruk");
  // A receipt the operator confirmed as printed is marked printed without the printer being asked.
  if (!wydrukowany) {
    IHistoria_otoczenie* ot = otoczenie_historii();
    try {
      // The environment prints when one is installed; without it, the receipt is fiscalised
      // directly as document kind P.
      stan = ot ? ot->drukuj_paragon(id_firmy, oper, p.id)
                : devices::FiskalizujDokument(id_firmy, QLatin1Char('P'), oper, p.id);
    } catch (const devices::TBladPoZamknieciu&) {
      // The closing was on the printer's line when it failed: the receipt may exist.
      stan = devices::TStanParagonu::Niepewny;
    } catch (const std::exception&) {
      // The receipt's data could not be read: nothing reached the printer.
      stan = devices::TStanParagonu::Niewydrukowany;
    }
    odpowiedz = QStringLiteral("operator: niewydrukowany; ") + opis_stanu(stan);
  }
  // Printed becomes T, not printed becomes N, and uncertain stays ?.
  const QString nowy = stan == devices::TStanParagonu::Wydrukowany     ? QStringLiteral("T")
                       : stan == devices::TStanParagonu::Niewydrukowany ? QStringLiteral("N")
                                                                         : QStringLiteral("?");
  bool zapisano = false;
  try {
    Statement u(tr);
    u.setSql(QStringLiteral("update DET_NAG set FISKALIZACJA = :S, FISKALIZOWAL = :F where ID = :ID"));
    u.setParam(QStringLiteral("S"), nowy);
    // FISKALIZOWAL names the operator, cut to 30 characters, unless the receipt ended up not
    // printed, in which case it is null.
    u.setParam(QStringLiteral("F"), nowy == QStringLiteral("N") ? Variant::null() : Variant(oper.left(30)));
    u.setParam(QStringLiteral("ID"), p.id);
    u.execute();
    u.close();
    Statement j(tr);
    // The journal entry is written in the same transaction, so the state change and its record
    // commit together or not at all.
    dopisz_do_dziennika(j, oper, wpis_rozliczenia(nr, odpowiedz), QStringLiteral("HISTORIA SPRZEDAŻY"));
    tr.commit();
    zapisano = true;
  } catch (const std::exception&) {
    try {
      tr.rollback();
    } catch (const std::exception&) {
    }
  }
  // A failed write leaves the row as it was, so the receipt stays uncertain; when the printer was
  // asked, the message names its outcome.
  if (!zapisano) {
    zadaj_pytanie(false,
                  QStringLiteral("Nie udało się zapisać rozliczenia paragonu nr ") + nr +
                      (wydrukowany ? QString() : QStringLiteral(" (") + opis_stanu(stan) + QStringLiteral(")")) +
                      QStringLiteral(". Paragon pozostaje niepewny."),
                  false);
  } else if (stan == devices::TStanParagonu::Niepewny) {
    zadaj_pytanie(false,
                  QStringLiteral("Paragon fiskalny nr ") + nr +
                      QStringLiteral(" mógł zostać wydrukowany: sprawdź na drukarce, zanim wydrukujesz go ponownie."),
                  false);
  } else if (stan == devices::TStanParagonu::Niewydrukowany) {
    zadaj_pytanie(false, QStringLiteral("Paragon fiskalny nr ") + nr + QStringLiteral(" nie został wydrukowany."), false);
  }
  // Every path that reaches here reloads both lists, a failed write included, with the receipt
  // selected.
  if (tran1_) {
    otworz_sprzedaz(p.id);
    otworz_statystyke();
  }
}
