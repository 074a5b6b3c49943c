/*
 * Shows the goods and services of one group on a touch screen and adds the chosen ones to a
 * basket. Tlista builds the grid, keypad and action buttons. TListaLogika loads the group in its
 * own read transaction and keeps the current row and the counts typed per row. TListaModel turns
 * rows into mini-HTML, which KomorkaHtml paints. pokaz_liste_grupy sets the group and a barcode
 * text and runs the dialog. FormShow opens the logic and looks the code up. An action button adds
 * the counted rows, or else the current one, to the station's receipt, a chosen table or a pool
 * account, and closes. While shown, an application-wide filter sends stray key presses to the
 * barcode box.
 */
#include "sales/basket/szczegolowa_lista.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ui/HtmlCells.h"
#include "platform/ui/ScreenMetrics.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/dialogs/czekaj_.h"
#include "sales/dialogs/pola_liczbowe.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextDocument>
#include <QScopedValueRollback>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <memory>

using namespace platform::db;
using platform::Currency;

// The dialog that pokaz_liste_grupy runs. It does nothing while this is null, and the destructor
// clears it when it points at itself.
Tlista* lista = nullptr;

namespace {

// Registry path read by FormShow for the pool button's setting.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

// Goods (CO 'T') come from the goods warehouse and services from the service warehouse. A service
// with related goods is 'P', otherwise 'U'. Its ILOSC is how many services the related goods'
// stock covers, e.g. stock 10 at 2 each and stock 3 at 1 each → min(5, 3) = 3. Amounts below
// 0.00009 divide as 0.0001. ILOSC_DOM_SPRZ is the quantity one chosen unit adds. Rows are sorted
// by name.
const QString kZapytanie = QStringLiteral(
    "select 'T' as CO, NAZWA, GRUPA, ID, CENA_SPRZEDAZY, ILOSC, JM, MAX_RABAT, KRESKOWY, M.ILOSC_DOM_SPRZ\n"
    "from MAGAZYN M\n"
    "where (M.GRUPA = :GRUPA and\n"
    "      M.MAGAZYN = :MID and\n"
    "      M.WYLACZONE = 'N')\n"
    "union all\n"
    "select iif((select UP.ID\n"
    "            from USLUGI_POWIAZANE UP\n"
    "            where UP.ID_USLUGI = U.ID rows 1) is null, 'U', 'P'), NAZWA, GRUPA, ID, CENA,\n"
    "\n"
    "       cast((select min(M.ILOSC / iif(P.ILOSC < 0.00009, 0.0001, P.ILOSC)) as ILE\n"
    "             from USLUGI_POWIAZANE P\n"
    "             join MAGAZYN M on M.ID = P.ID_MAGAZYNU\n"
    "             where P.ID_USLUGI = U.ID and\n"
    "                   P.WYLACZONA = 'N') as ILOSC_4_0), JM, MAX_RABAT, null, U.ILOSC\n"
    "from USLUGI U\n"
    "where (U.GRUPA = :GRUPA and\n"
    "      U.MAGAZYN = :SID)\n"
    "order by 2");

// A count must exceed this to count as chosen; smaller values show no count.
constexpr double kWybrana = 0.001;

// The small print under a price or a count: silver on white could not be read (1.8:1);
// this grey keeps it quiet and readable (5.7:1).
const QString kKolorDrobny = QStringLiteral("#666666");

Connection& baza_listy() {
  // The data module's connection comes first, then the main one. With neither it throws.
  if (DM1) return DM1->IBBaza;
  if (Connection* baza = baza_glowna()) return *baza;
  throw DbError::notConnected();
}

void informuj(const QString& tekst) { zadaj_pytanie(false, tekst, 12, true); }

// An empty Variant counts as 0, for example the ILOSC of a service without related goods.
double liczba(const Variant& v) { return v.isEmpty() ? 0.0 : v.toDouble(); }

QString font(const QString& tekst, const QString& kolor, int rozmiar) { return zwroc_font_html(tekst, kolor, rozmiar); }

}  // namespace

QString format_0_00(double liczba) {
  // Halves go away from zero, as the desktop toolkit's number formats round.
  double r = std::round(std::fabs(liczba) * 100.0) / 100.0;
  if (liczba < 0) r = -r;
  QString t = QString::number(r, 'f', 2);
  while (t.endsWith(QLatin1Char('0'))) t.chop(1);
  if (t.endsWith(QLatin1Char('.'))) t.chop(1);
  if (t == QLatin1String("-0")) t = QStringLiteral("0");
  return t.replace(QLatin1Char('.'), formaty().DecimalSeparator);
}

QString kolor_pozycji(QChar co, const Variant& ilosc) {
  const double q = liczba(ilosc);
  // A row below 0.00005 in stock is grey, and otworz skips grey rows when it picks the first row
  // to offer.
  if (co == QLatin1Char('T')) return q >= 0.00005 ? QStringLiteral("clBlack") : QStringLiteral("clGray");
  if (co == QLatin1Char('P')) return q >= 0.00005 ? QStringLiteral("clOlive") : QStringLiteral("clGray");
  if (co == QLatin1Char('U')) return QStringLiteral("clNavy");
  return QStringLiteral("clBlack");
}

QString format_ilosci(QChar co, const Variant& ilosc) {
  if (co == QLatin1Char('U')) return QString();
  const double q = liczba(ilosc);
  // Counts from 1000 up show only their whole part (1234.56 → "1234"); smaller ones go through
  // format_0_00 (12.5 → "12,5"). Plain services show no count.
  if (q < 1000) return format_0_00(q);
  return QString::number(static_cast<long long>(std::trunc(q)));
}

QString html_listy_na_qt(const QString& html) {
  static const std::pair<const char*, const char*> kolory[] = {{"clOLIVE", "#808000"}, {"clSILVER", "#c0c0c0"}};
  QString wynik = html;
  // Replaced without regard to case, so "clOlive" also becomes hex before html_na_qt gets the
  // text.
  for (const auto& [nazwa, hex] : kolory)
    wynik.replace(QStringLiteral("color=\"%1\"").arg(QLatin1String(nazwa)), QStringLiteral("color=\"%1\"").arg(QLatin1String(hex)),
                  Qt::CaseInsensitive);
  return html_na_qt(wynik);
}

// ---------------------------------------------------------------------------------------

TListaLogika::TListaLogika() = default;

TListaLogika::~TListaLogika() { zamknij(); }

TListaLogika::Klucz TListaLogika::klucz(int i) const {
  const TPozycjaListy& p = pozycje_.at(size_t(i));
  // Goods and services ids come from different tables and can coincide, so a row is keyed by its
  // type character and its id together.
  return {p.co.unicode(), p.id};
}

// Counts, the current row and the label are reset on every opening, so counts never carry over
// from an earlier showing.
void TListaLogika::otworz(QChar lista_id_grupa) {
  zamknij();
  grupa_ = lista_id_grupa;
  pozycje_.clear();
  ilosci.clear();
  label1_.clear();
  biezacy_ = -1;
  tran1_ = std::make_unique<Transaction>(baza_listy(), TransactionOptions().readCommitted().recVersion().nowait());
  tran1_->start();
  IBQuery1 = utworz_zapytanie_dla(tran1_.get());
  IBQuery1->setSql(kZapytanie);
  wczytaj();
  // The first row that can be sold: an item out of stock is not offered ready to add.
  int pierwszy = -1;
  for (int i = 0; i < int(pozycje_.size()) && pierwszy < 0; ++i)
    if (kolor_pozycji(pozycje_[size_t(i)].co, pozycje_[size_t(i)].ilosc) != QLatin1String("clGray")) pierwszy = i;
  ustaw_biezacy(pierwszy);
}

void TListaLogika::wczytaj() {
  IBQuery1->close();
  // Parameters are set again on each load, so the current group and warehouse ids are used.
  IBQuery1->setParam(QStringLiteral("GRUPA"), QString(grupa_));
  IBQuery1->setParam(QStringLiteral("MID"), magazyn_towarow);
  IBQuery1->setParam(QStringLiteral("SID"), magazyn_uslug);
  IBQuery1->open();
  pozycje_.clear();
  for (IBQuery1->first(); !IBQuery1->eof(); IBQuery1->next()) {
    TPozycjaListy p;
    const QString co = IBQuery1->fieldByName(QStringLiteral("CO")).toString();
    // A missing CO leaves a null character, and such a row matches none of the type letters.
    p.co = co.isEmpty() ? QChar() : co.at(0);
    p.nazwa = IBQuery1->fieldByName(QStringLiteral("NAZWA")).toString();
    p.id = IBQuery1->fieldByName(QStringLiteral("ID")).toInt();
    p.cena = IBQuery1->fieldByName(QStringLiteral("CENA_SPRZEDAZY")).toCurrency();
    p.ilosc = IBQuery1->fieldByName(QStringLiteral("ILOSC"));
    p.jm = IBQuery1->fieldByName(QStringLiteral("JM")).toString();
    p.max_rabat = IBQuery1->fieldByName(QStringLiteral("MAX_RABAT")).toCurrency();
    p.kreskowy = IBQuery1->fieldByName(QStringLiteral("KRESKOWY")).toString();
    p.ilosc_dom_sprz = IBQuery1->fieldByName(QStringLiteral("ILOSC_DOM_SPRZ"));
    pozycje_.push_back(std::move(p));
  }
}

// The current row is kept by its key when it is still listed. Otherwise its old position is
// clamped to the new rows: old 7 with 5 rows gives 4. With no row before and some rows now, the
// clamp gives row 0. With no rows it gives -1.
void TListaLogika::odswiez() {
  if (!IBQuery1) return;
  const bool byl = biezacy_ >= 0 && biezacy_ < int(pozycje_.size());
  const Klucz poprzedni = byl ? klucz(biezacy_) : Klucz{};
  const int pozycja = biezacy_;
  wczytaj();
  // Counts of items no longer listed go; the others stay with their items.
  std::map<Klucz, double> zostaja;
  for (int i = 0; i < int(pozycje_.size()); ++i) {
    const auto it = ilosci.find(klucz(i));
    if (it != ilosci.end()) zostaja.insert(*it);
  }
  ilosci = std::move(zostaja);
  int nowy = pozycje_.empty() ? -1 : std::clamp(pozycja, 0, int(pozycje_.size()) - 1);
  if (byl)
    for (int i = 0; i < int(pozycje_.size()); ++i)
      if (klucz(i) == poprzedni) nowy = i;
  ustaw_biezacy(nowy);
}

// The transaction is moved out first, so tran1_ is already empty if the rollback throws, and a
// second call returns at once.
void TListaLogika::zamknij() {
  if (!tran1_) return;
  IBQuery1 = nullptr;
  auto tr = std::move(tran1_);
  try {
    if (tr->isActive()) tr->rollback();
  } catch (const std::exception&) {
    // Only read here: nothing is lost when the end fails.
  }
}

void TListaLogika::ustaw_biezacy(int i) {
  // An index outside the rows means no current row. The label then shows that row's stored count,
  // or nothing when the count is at most 0.001, so typing on a row without a count starts from
  // empty.
  biezacy_ = (i >= 0 && i < int(pozycje_.size())) ? i : -1;
  const double n = biezacy_ < 0 ? 0.0 : ilosc_wybrana(biezacy_);
  label1_ = n > kWybrana ? format_0_00(n) : QString();
}

double TListaLogika::ilosc_wybrana(int i) const {
  if (i < 0 || i >= int(pozycje_.size())) return 0.0;
  const auto it = ilosci.find(klucz(i));
  return it == ilosci.end() ? 0.0 : it->second;
}

bool TListaLogika::pokaz_tow_pow() const {
  return biezacy_ >= 0 && pozycje_[size_t(biezacy_)].co == QLatin1Char('P');
}

// An unreadable or zero label removes the row's count, so erasing every character forgets the row.
void TListaLogika::ustaw_ilosc_biezacej() {
  if (biezacy_ < 0) return;
  double n = 0.0;
  if (!pola::czytaj_liczbe(label1_, n)) n = 0.0;
  if (n == 0.0)
    ilosci.erase(klucz(biezacy_));
  else
    ilosci[klucz(biezacy_)] = n;
}

void TListaLogika::dopisz_do_ilosci(QChar ch) {
  // The basket holds two decimals: a third is refused, not rounded away later. A count
  // belongs to a row: with none chosen nothing is typed.
  if (biezacy_ < 0 || !pola::miesci_miejsca(label1_ + ch, 2)) return;
  if (!pola::miesci_zakres(label1_ + ch)) {
    pola::odmow_za_duzej();
    return;
  }
  label1_ += ch;
  ustaw_ilosc_biezacej();
}

void TListaLogika::usun_ostatni_znak() {
  if (biezacy_ < 0) return;
  label1_.chop(1);
  ustaw_ilosc_biezacej();
}

bool TListaLogika::szukaj_kodu(const QString& kod) {
  const QString t = kod.trimmed();
  if (t.isEmpty()) return false;
  auto znajdz = [this](QChar co, int id) {
    for (int i = 0; i < int(pozycje_.size()); ++i)
      if (pozycje_[size_t(i)].co == co && pozycje_[size_t(i)].id == id) return i;
    return -1;
  };
  // "$U12" is looked for first as a plain service 12 and then as service 12 with related goods. If
  // the text after "$U" is not a number, or nothing matches, the search goes on as a barcode.
  if (t.startsWith(QLatin1String("$U"))) {
    bool ok = false;
    const int n = t.mid(2).toInt(&ok);
    if (ok) {
      int i = znajdz(QLatin1Char('U'), n);
      if (i < 0) i = znajdz(QLatin1Char('P'), n);
      if (i >= 0) {
        ustaw_biezacy(i);
        return true;
      }
    }
  }
  // The main window finds goods by the code's first 30 characters; the list must find the same item.
  const QString kreskowy = t.left(30);
  // Only goods are compared, and the barcode must match exactly.
  for (int i = 0; i < int(pozycje_.size()); ++i)
    if (pozycje_[size_t(i)].co == QLatin1Char('T') && pozycje_[size_t(i)].kreskowy == kreskowy) {
      ustaw_biezacy(i);
      return true;
    }
  return false;
}

std::vector<std::pair<int, Currency>> TListaLogika::do_dodania() const {
  std::vector<std::pair<int, Currency>> wynik;
  for (int i = 0; i < int(pozycje_.size()); ++i) {
    const double n = ilosc_wybrana(i);
    if (n > kWybrana) wynik.emplace_back(i, pozycje_[size_t(i)].ilosc_dom_sprz.toCurrency() * n);
  }
  if (wynik.empty() && biezacy_ >= 0) {
    double n = 1.0;
    if (!pola::czytaj_liczbe(label1_, n)) n = 1.0;
    if (n < 0.01) n = 1.0;
    wynik.emplace_back(biezacy_, pozycje_[size_t(biezacy_)].ilosc_dom_sprz.toCurrency() * n);
  }
  return wynik;
}

// Each line is added on its own, so one failure does not stop the rest. The return value is how
// many lines went in. 'T' rows go in as "M" and both 'U' and 'P' rows as "U". A price of -1 takes
// the item's own price, and a positive id_basenu sends the line to that pool account instead.
int TListaLogika::dodaj_wybrane(int stolik, int id_basenu) {
  int dodane = 0;
  for (const auto& [i, ilosc] : do_dodania()) {
    // The current row follows each line as it is added.
    ustaw_biezacy(i);
    const TPozycjaListy& p = pozycje_[size_t(i)];
    const QString typ = p.co == QLatin1Char('T') ? QStringLiteral("M") : QStringLiteral("U");
    const bool dodany = id_basenu > 0 ? dodaj_na_basen(id_basenu, p.id, typ, ilosc)
                                      : dodaj_do_rachunku(stolik, p.id, typ, ilosc, Currency::fromInt(-1), false, QString());
    if (dodany) ++dodane;
  }
  return dodane;
}

QString TListaLogika::nazwa1(int i, bool szeroki_ekran) const {
  const TPozycjaListy& p = pozycje_.at(size_t(i));
  return QStringLiteral("<p align=\"left\">") +
         font(p.nazwa.toHtmlEscaped(), kolor_pozycji(p.co, p.ilosc), szeroki_ekran ? 24 : 16) + QStringLiteral("</p>");
}

QString TListaLogika::cena1(int i) const {
  const TPozycjaListy& p = pozycje_.at(size_t(i));
  return QStringLiteral("<p align=\"right\">") +
         font(p.cena.toString(2, formaty().DecimalSeparator), kolor_pozycji(p.co, p.ilosc), 18) + QStringLiteral("<br>") +
         font(QStringLiteral("max rabat: ") + format_0_00(p.max_rabat.toDouble()) + QLatin1Char('%'), kKolorDrobny, 10) +
         QStringLiteral("</p>");
}

QString TListaLogika::ilosc1(int i) const {
  const TPozycjaListy& p = pozycje_.at(size_t(i));
  QString t = QStringLiteral("<p align=\"right\">") + font(format_ilosci(p.co, p.ilosc), kolor_pozycji(p.co, p.ilosc), 18);
  const double n = ilosc_wybrana(i);
  if (n > kWybrana)
    t += QStringLiteral("<br>") + font(QStringLiteral("wybrano: ") + format_0_00(n), kKolorDrobny, 10);
  return t + QStringLiteral("</p>");
}

// The lock "PXDsp_"+bar on the table and operator keeps other additions to the same table out.
// When someone else holds it, the message begins with poczatek_komunikatu. The result is true once
// the lock was taken, however many lines went in.
bool TListaLogika::dodaj_pod_blokada(int stolik, const QString& poczatek_komunikatu, bool otworz_rachunek) {
  std::unique_ptr<TUnikat> blokada;
  bool wziety = false;
  try {
    blokada = std::make_unique<TUnikat>();
    wziety = blokada->Dodaj(QStringLiteral("PXDsp_") + bar, stolik, pxd_operator.id, 0);
  } catch (const std::exception& e) {
    pokaz_blad(e);
    return false;
  }
  if (!wziety) {
    informuj(blokada->Komunikat(poczatek_komunikatu));
    return false;
  }
  dodaj_wybrane(stolik);
  if (otworz_rachunek) {
    // With otworz_rachunek set, the bill screen for the same table is opened while the lock is
    // still held, then the wait window is cleared.
    if (IRachunekListy* rachunek = RachunekListySeam::current())
      rachunek->pokaz_rachunek(QStringLiteral("BIEŻĄCY PARAGON"), stolik);
    Tczekaj::czekaj_0();
  }
  blokada->Zwolnij();
  return true;
}

bool TListaLogika::do_paragonu() {
  if (do_dodania().empty()) return false;
  if (!dodaj_pod_blokada(stolik_stanowiska, QStringLiteral("Sprzedaż na paragon"), false)) return false;
  // The main window's receipt indicator is reread so it shows the new line.
  if (IOknoGlowne* okno = OknoGlowneSeam::current()) okno->odswiez_paragon();
  return true;
}

bool TListaLogika::wystaw() {
  if (do_dodania().empty()) return false;
  // Same as do_paragonu, but it opens the bill screen. Tlista then closes with Confirmed instead
  // of Cancelled.
  return dodaj_pod_blokada(stolik_stanowiska, QStringLiteral("Sprzedaż na paragon"), true);
}

int TListaLogika::wybierz_stolik_rachunku(int& wybr_stolik) {
  WaitWindowScope czekaj(17);
  IWyborStolikaListy* wybor = WyborStolikaListySeam::current();
  // Gives 1 only when a chooser is installed and a table was picked.
  return wybor && wybor->wybierz_stolik(wybr_stolik) ? 1 : 0;
}

bool TListaLogika::dodaj_rachunek() {
  if (do_dodania().empty()) return false;
  int stolik = 0;
  if (wybierz_stolik_rachunku(stolik) != 1) return false;
  // The table's bill may be opened elsewhere after the pick: its lock keeps that bill and
  // these additions apart.
  return dodaj_pod_blokada(stolik, QStringLiteral("Sprzedaż na stolik"), false);
}

bool TListaLogika::basen() {
  if (do_dodania().empty()) return false;
  int id_basenu = 0;
  IWyborBasenuListy* wybor = WyborBasenuListySeam::current();
  // Nothing is added without an installed chooser and a picked account. No table lock is taken on
  // this path.
  if (!wybor || !wybor->wybierz_basen(id_basenu)) return false;
  // The pool account's own basket, as the bill screen's pool move fills it; its id is no table.
  dodaj_wybrane(0, id_basenu);
  return true;
}

bool TListaLogika::tow_pow() {
  // Only 'P' rows have related goods to edit. After the editor confirms, the rows are reloaded
  // because such a service's ILOSC comes from its related goods.
  if (!pokaz_tow_pow()) return false;
  IUslugiPowiazaneListy* edytor = UslugiPowiazaneListySeam::current();
  if (!edytor) return false;
  const TPozycjaListy p = pozycje_[size_t(biezacy_)];
  if (!edytor->edytuj_powiazane(p.id, p.nazwa, p.cena.toString(2, formaty().DecimalSeparator) + QStringLiteral(" zł")))
    return false;
  odswiez();
  return true;
}

// ---------------------------------------------------------------------------------------

TListaModel::TListaModel(TListaLogika& logika, QObject* parent) : QAbstractTableModel(parent), logika_(logika) {}

int TListaModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows.
  return parent.isValid() ? 0 : int(logika_.pozycje().size());
}

int TListaModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant TListaModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 0:
      // The same width threshold as the bill grid chooses the larger name font.
      return logika_.nazwa1(index.row(), platform::ui::ScreenMetrics::width() > 1365);
    case 1:
      return logika_.cena1(index.row());
    default:
      return logika_.ilosc1(index.row());
  }
}

QVariant TListaModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const naglowki[] = {"NAZWA", "CENA", "ILOŚĆ"};
  return section >= 0 && section < 3 ? QString::fromUtf8(naglowki[section]) : QVariant();
}

// logika_ has already replaced its rows, so a reset with nothing in between makes views reread the
// count and every cell.
void TListaModel::przeladuj() {
  beginResetModel();
  endResetModel();
}

// A count change alters cell texts but not the number of rows, so one dataChanged over every cell
// is enough.
void TListaModel::odswiez_wiersze() {
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, 2));
}

namespace {

// Paints a cell's mini-HTML as the touch grids do: a line too wide for its column is made
// smaller, then broken between words.
class KomorkaHtml : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The style draws the background and selection with the text removed, and the HTML is painted
  // over it 2 pixels inside each edge.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    o.text.clear();
    o.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, painter, o.widget);
    platform::ui::paintHtml(painter, option.rect.adjusted(2, 0, -2, 0), index.data().toString(), {}, o.font, true);
  }
};

// "x0" keeps the design x, which resizeEvent shifts by the width change. NoFocus stops a tap from
// taking the focus from the grid or the barcode box.
QPushButton* przycisk(QWidget* rodzic, const char* nazwa, const QString& napis, const QRect& miejsce) {
  auto* b = new QPushButton(napis, rodzic);
  b->setObjectName(QString::fromLatin1(nazwa));
  b->setFocusPolicy(Qt::NoFocus);
  b->setGeometry(miejsce);
  b->setProperty("x0", miejsce.x());
  return b;
}

}  // namespace

// Widgets are laid out for a 1024×765 design, which resizeEvent adapts to the real size.
Tlista::Tlista(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("Tlista"));
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  resize(1024, 765);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xA6, 0xCA, 0xF0));
  setPalette(pal);

  model_ = new TListaModel(logika_, this);
  produkty = new QTableView(this);
  produkty->setObjectName(QStringLiteral("produkty"));
  produkty->setModel(model_);
  produkty->setItemDelegate(new KomorkaHtml(produkty));
  // A light selected row, on which every row colour (olive, grey, navy, black) still reads;
  // the style's dark blue hid the olive and grey names.
  QPalette siatka = produkty->palette();
  siatka.setColor(QPalette::Highlight, QColor(0xD6, 0xE9, 0xFF));
  siatka.setColor(QPalette::HighlightedText, Qt::black);
  produkty->setPalette(siatka);
  produkty->setSelectionBehavior(QAbstractItemView::SelectRows);
  produkty->setSelectionMode(QAbstractItemView::SingleSelection);
  produkty->setEditTriggers(QAbstractItemView::NoEditTriggers);
  produkty->verticalHeader()->hide();
  produkty->verticalHeader()->setDefaultSectionSize(55);
  produkty->horizontalHeader()->setFixedHeight(30);
  produkty->setColumnWidth(0, 528);
  produkty->setColumnWidth(1, 115);
  produkty->setColumnWidth(2, 115);
  // The figures keep their 115 pixels; the name takes what the grid has left, so no
  // column ever lies beyond a narrower screen.
  produkty->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  produkty->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  produkty->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  produkty->verticalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 50px; }"));
  produkty->setGeometry(8, 8, 779, 690);
  connect(produkty->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& biezacy) {
            // pokaz_wybrana_ilosc also sets the grid's current row. The comparison stops that
            // change from coming back through this handler.
            if (biezacy.isValid() && biezacy.row() != logika_.biezacy()) {
              logika_.ustaw_biezacy(biezacy.row());
              pokaz_wybrana_ilosc();
            }
          });

  QPushButton* cyfry[10] = {};
  const int lewe[3] = {793, 868, 943};
  const int gory[3] = {12, 78, 144};
  for (int n = 1; n <= 9; ++n) {
    const QByteArray nazwa = "JvTransparentButton" + QByteArray::number(n);
    // Keys 1–9 fill a 3×3 pad: key 5 sits in column (5-1)%3 = 1 and row (5-1)/3 = 1, at (868, 78).
    cyfry[n] = przycisk(this, nazwa.constData(), QString::number(n),
                        QRect(lewe[(n - 1) % 3], gory[(n - 1) / 3], 60, 60));
  }
  JvTransparentButton1 = cyfry[1];
  JvTransparentButton2 = cyfry[2];
  JvTransparentButton3 = cyfry[3];
  JvTransparentButton4 = cyfry[4];
  JvTransparentButton5 = cyfry[5];
  JvTransparentButton6 = cyfry[6];
  JvTransparentButton7 = cyfry[7];
  JvTransparentButton8 = cyfry[8];
  JvTransparentButton9 = cyfry[9];
  JvTransparentButton13 = przycisk(this, "JvTransparentButton13", QStringLiteral("⌫"), QRect(793, 210, 60, 60));
  JvTransparentButton10 = przycisk(this, "JvTransparentButton10", QStringLiteral("0"), QRect(868, 210, 60, 60));
  JvTransparentButton11 =
      przycisk(this, "JvTransparentButton11", QString(formaty().DecimalSeparator), QRect(943, 210, 60, 60));
  // Key 0 is put into the array so the loop below connects it with the other digits.
  cyfry[0] = JvTransparentButton10;
  for (int n = 0; n <= 9; ++n)
    connect(cyfry[n], &QPushButton::clicked, this, [this, n] {
      logika_.dopisz_do_ilosci(QChar(u'0' + n));
      po_zmianie_ilosci();
    });
  connect(JvTransparentButton11, &QPushButton::clicked, this, [this] {
    logika_.dopisz_do_ilosci(formaty().DecimalSeparator);
    po_zmianie_ilosci();
  });
  connect(JvTransparentButton13, &QPushButton::clicked, this, [this] {
    logika_.usun_ostatni_znak();
    po_zmianie_ilosci();
  });

  QFont duzy(QStringLiteral("Arial"));
  duzy.setBold(true);
  duzy.setPointSize(16);
  do_paragonu = przycisk(this, "do_paragonu", QStringLiteral("DO PARAGONU"), QRect(793, 278, 209, 95));
  wystaw = przycisk(this, "wystaw", QStringLiteral("WYSTAW"), QRect(793, 379, 210, 95));
  dodaj_rachunek = przycisk(this, "dodaj_rachunek", QStringLiteral("NA STOLIK"), QRect(793, 481, 210, 95));
  basen = przycisk(this, "basen", QStringLiteral("NA BASEN"), QRect(793, 584, 210, 95));
  // FormShow shows it when the registry setting allows.
  basen->hide();
  for (QPushButton* b : {do_paragonu, wystaw, dodaj_rachunek, basen}) b->setFont(duzy);
  connect(do_paragonu, &QPushButton::clicked, this, &Tlista::do_paragonuClick);
  connect(wystaw, &QPushButton::clicked, this, &Tlista::wystawClick);
  connect(dodaj_rachunek, &QPushButton::clicked, this, &Tlista::dodaj_rachunekClick);
  connect(basen, &QPushButton::clicked, this, &Tlista::basenClick);

  QFont czerwony(QStringLiteral("Arial"));
  czerwony.setBold(true);
  czerwony.setPixelSize(67);
  Label2 = new QLabel(QStringLiteral("ILOŚĆ: "), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  for (QLabel* l : {Label2, Label1}) {
    l->setFont(czerwony);
    l->setStyleSheet(QStringLiteral("color: red;"));
    l->setAlignment(Qt::AlignCenter);
  }
  Label2->setGeometry(300, 696, 250, 66);
  Label1->setGeometry(537, 696, 250, 66);

  pg_dw = przycisk(this, "pg_dw", QStringLiteral("▼"), QRect(12, 700, 60, 60));
  pg_up = przycisk(this, "pg_up", QStringLiteral("▲"), QRect(90, 700, 60, 60));
  tow_pow = przycisk(this, "tow_pow", QStringLiteral("SKŁAD"), QRect(210, 700, 60, 60));
  Image1 = przycisk(this, "Image1", QStringLiteral("✖"), QRect(928, 685, 75, 75));
  connect(pg_dw, &QPushButton::clicked, this, &Tlista::pg_dwclick);
  connect(pg_up, &QPushButton::clicked, this, &Tlista::pg_upClick);
  connect(tow_pow, &QPushButton::clicked, this, &Tlista::tow_powClick);
  connect(Image1, &QPushButton::clicked, this, &Tlista::Image1Click);

  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(8, 0, 121, 21);
  // Out of sight but not hidden: a hidden edit cannot take the scanner's keys.
  Edit1->move(Edit1->x(), -2 * Edit1->height());
  Edit1->setProperty("poza_widokiem", true);
  Edit1->installEventFilter(this);
}

Tlista::~Tlista() {
  // Removed here too in case the dialog is destroyed while shown.
  qApp->removeEventFilter(this);
  if (lista == this) lista = nullptr;
}

void Tlista::showEvent(QShowEvent* event) {
  TouchDialog::showEvent(event);
  // The application filter is installed only while the dialog is visible, so other windows' keys
  // are never taken.
  qApp->installEventFilter(this);
  FormShow();
}

void Tlista::hideEvent(QHideEvent* event) {
  qApp->removeEventFilter(this);
  FormClose();
  TouchDialog::hideEvent(event);
}

void Tlista::resizeEvent(QResizeEvent* event) {
  TouchDialog::resizeEvent(event);
  // The grid follows the window; the keys and buttons keep to its right edge.
  const int dx = width() - 1024, dy = height() - 765;
  produkty->setGeometry(8, 8, 779 + dx, 690 + dy);
  for (QPushButton* w : findChildren<QPushButton*>()) {
    const QString n = w->objectName();
    if (n == QLatin1String("pg_dw") || n == QLatin1String("pg_up") || n == QLatin1String("tow_pow"))
      w->move(w->x(), 700 + dy);
    else if (n == QLatin1String("Image1"))
      w->move(928 + dx, 685 + dy);
    else if (w->property("x0").isValid())
      w->move(w->property("x0").toInt() + dx, w->y());
  }
  const int gory[] = {278, 379, 481, 584};
  int i = 0;
  // The action buttons get back their design tops and height on every resize before uklad_niski,
  // when it runs, overrides them.
  for (QPushButton* b : {do_paragonu, wystaw, dodaj_rachunek, basen}) b->setGeometry(b->x(), gory[i++], b->width(), 95);
  QFont f = Label2->font();
  f.setPixelSize(67);
  Label2->setFont(f);
  Label1->setFont(f);
  Label2->setGeometry(300, 696 + dy, 250, 66);
  Label1->setGeometry(537, 696 + dy, 250, 66);
  if (dy < 0) uklad_niski();
}

// A screen lower than the design: the four action buttons share the room between the
// keys and the close button, and the count moves under the grid in a smaller font.
void Tlista::uklad_niski() {
  // The buttons share the height between the keypad and the close button, with 6-pixel gaps.
  // Window height 700 and a 75-pixel close button: its top is 617, and each button is
  // (617-6-278-18)/4 = 78 high.
  const int x = do_paragonu->x(), gora = 278, odstep = 6;
  Image1->move(x + 210 - Image1->width(), height() - 8 - Image1->height());
  const int wysokosc = (Image1->y() - odstep - gora - 3 * odstep) / 4;
  int y = gora;
  for (QPushButton* b : {do_paragonu, wystaw, dodaj_rachunek, basen}) {
    b->setGeometry(x, y, 210, wysokosc);
    y += wysokosc + odstep;
  }
  QFont f = Label2->font();
  f.setPixelSize(40);
  const int dol = produkty->geometry().bottom() + 4;
  const int lewo = tow_pow->geometry().right() + 8, prawo = produkty->geometry().right();
  // The "ILOŚĆ: " caption is measured at the new font size. The count takes the rest of the width
  // up to the grid's right edge, never below 0.
  const int szer_napisu = QFontMetrics(f).horizontalAdvance(Label2->text()) + 4;
  Label2->setFont(f);
  Label1->setFont(f);
  Label2->setGeometry(lewo, dol, szer_napisu, height() - dol);
  Label1->setGeometry(lewo + szer_napisu, dol, std::max(0, prawo - lewo - szer_napisu), height() - dol);
}

void Tlista::FormShow() {
  Label1->clear();
  // Filling the available screen triggers resizeEvent, which adapts the layout.
  setGeometry(platform::ui::ScreenMetrics::available());
  std::exception_ptr blad;
  try {
    // An opening error is held until the wait window is cleared, so it is not shown under it.
    logika_.otworz(lista_id_grupa);
  } catch (const std::exception&) {
    // The list stays empty: nothing can be added, only closed.
    logika_.zamknij();
    blad = std::current_exception();
  }
  model_->przeladuj();
  pokaz_wybrana_ilosc();
  // A barcode set by pokaz_liste_grupy is looked up now that rows are loaded.
  if (!Edit1->text().trimmed().isEmpty()) Edit1KeyDown(Qt::Key_Return);
  const bool sa = logika_.ma_pozycje();
  // With no rows every action button is disabled.
  for (QPushButton* b : {wystaw, dodaj_rachunek, do_paragonu, basen}) b->setEnabled(sa);
  basen->setVisible(odczytaj_rej_bool(kKlucz, QStringLiteral("OstreliaPXD"), QStringLiteral("PrzenoszenieNaBasen"), false));
  Tczekaj::czekaj_0();
  if (blad) pokaz_blad(blad);
}

void Tlista::FormClose() { logika_.zamknij(); }

void Tlista::pokaz_wybrana_ilosc() {
  const int i = logika_.biezacy();
  // The grid is moved only when it differs, so the currentRowChanged handler sees no change.
  if (i >= 0 && produkty->currentIndex().row() != i) {
    produkty->setCurrentIndex(model_->index(i, 0));
    produkty->scrollTo(model_->index(i, 0));
  }
  // No row to offer: the grid must not take its first one when it gets the focus.
  if (i < 0) produkty->setCurrentIndex(QModelIndex());
  tow_pow->setVisible(logika_.pokaz_tow_pow());
  Label1->setText(logika_.tekst_ilosci());
}

void Tlista::po_zmianie_ilosci() {
  Label1->setText(logika_.tekst_ilosci());
  model_->odswiez_wiersze();
}

void Tlista::zamknij_z(int wynik) { done(wynik); }

void Tlista::do_paragonuClick() {
  // Each action closes the dialog only when it succeeded. WYSTAW closes with Confirmed and the
  // others with Cancelled.
  if (logika_.do_paragonu()) zamknij_z(Cancelled);
}

void Tlista::wystawClick() {
  if (logika_.wystaw()) zamknij_z(Confirmed);
}

void Tlista::dodaj_rachunekClick() {
  if (logika_.dodaj_rachunek()) zamknij_z(Cancelled);
}

void Tlista::basenClick() {
  if (logika_.basen()) zamknij_z(Cancelled);
}

void Tlista::tow_powClick() {
  try {
    if (logika_.tow_pow()) {
      model_->przeladuj();
      pokaz_wybrana_ilosc();
    }
  } catch (const std::exception& e) {
    pokaz_blad(e);
  }
}

void Tlista::przewin(int klawisz) {
  // The flag keeps the event filter from sending this synthetic PageUp or PageDown to Edit1.
  przewijanie_ = true;
  QKeyEvent nacisniety(QEvent::KeyPress, klawisz, Qt::NoModifier);
  QApplication::sendEvent(produkty, &nacisniety);
  przewijanie_ = false;
}

void Tlista::pg_dwclick() { przewin(Qt::Key_PageDown); }
void Tlista::pg_upClick() { przewin(Qt::Key_PageUp); }
void Tlista::Image1Click() { zamknij_z(Cancelled); }

void Tlista::Edit1Enter() { Edit1->clear(); }

bool Tlista::Edit1KeyDown(int klawisz) {
  // Enter is always consumed, even with an empty box. A non-empty text is cleared whether or not
  // it was found.
  if (klawisz != Qt::Key_Return && klawisz != Qt::Key_Enter) return false;
  const QString t = Edit1->text().trimmed();
  if (!t.isEmpty()) {
    if (logika_.szukaj_kodu(t)) pokaz_wybrana_ilosc();
    Edit1->clear();
  }
  return true;
}

bool Tlista::eventFilter(QObject* obiekt, QEvent* zdarzenie) {
  if (obiekt == Edit1) {
    if (zdarzenie->type() == QEvent::FocusIn) Edit1Enter();
    // Enter handled by Edit1KeyDown is swallowed. Other keys reach the box as usual.
    if (zdarzenie->type() == QEvent::KeyPress && Edit1KeyDown(static_cast<QKeyEvent*>(zdarzenie)->key())) return true;
    return TouchDialog::eventFilter(obiekt, zdarzenie);
  }
  // The scanner types into whatever has the focus: its keys go to Edit1.
  if (zdarzenie->type() == QEvent::KeyPress && !przewijanie_ && isVisible()) {
    auto* w = qobject_cast<QWidget*>(obiekt);
    const int k = static_cast<QKeyEvent*>(zdarzenie)->key();
    if (w && w != Edit1 && w->window() == this && k != Qt::Key_Tab && k != Qt::Key_Return &&
        k != Qt::Key_Enter && k != Qt::Key_Space) {
      // A key the box had and left unused comes back through its parents: it ends here,
      // else it would be handed to the box again without end.
      if (przekazuje_ || (w == this && Edit1->hasFocus())) return true;
      // Only the first key of a code moves the focus, and with it empties the box.
      if (!Edit1->hasFocus()) {
        Edit1->setFocus(Qt::OtherFocusReason);
        // When the focus did not move, no FocusIn arrives to empty the box, so it is emptied here.
        if (!Edit1->hasFocus()) Edit1Enter();
      }
      std::unique_ptr<QKeyEvent> kopia(static_cast<QKeyEvent*>(zdarzenie)->clone());
      // The flag is restored after the send, even if the send throws.
      QScopedValueRollback<bool> przekazuje(przekazuje_, true);
      QApplication::sendEvent(Edit1, kopia.get());
      return true;
    }
  }
  return TouchDialog::eventFilter(obiekt, zdarzenie);
}

void pokaz_liste_grupy(QChar grupa, const QString& kod, bool paragony) {
  if (!lista) return;
  // The wait window stays up until FormShow clears it, and is cleared again here after the dialog
  // ends.
  Tczekaj::czekaj_1(17);
  lista->lista_id_grupa = grupa;
  // The receipt buttons show only when the caller allows receipts.
  lista->do_paragonu->setVisible(paragony);
  lista->wystaw->setVisible(paragony);
  lista->Edit1->setText(kod);
  lista->exec();
  Tczekaj::czekaj_0();
}

void pokaz_liste_grupy(QChar grupa, const QString& kod) {
  const IOknoGlowne* okno = OknoGlowneSeam::current();
  const QWidget* paragon = okno ? okno->przycisk_paragonu() : nullptr;
  // Receipts are allowed only when the main window has a receipt button that is not hidden.
  const bool paragony = paragon && !paragon->isHidden();
  pokaz_liste_grupy(grupa, kod, paragony);
}
