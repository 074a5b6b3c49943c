/*
 * Tests the helpers of the receipt history list. komorka_info turns a TParagonHistorii into a grid
 * cell: its HTML holds pictures picked by index and, in a closing HTML comment, [@KEY:value]
 * markers. tytul_raportu_dziennego builds the daily report's title. seria_historii takes the
 * series from a registry setting, falling back to the operator's fk_prefix. TStatystykaModel shows
 * a grey total row only when more than one operator is listed.
 */
#include "reports/historia_lista.h"

#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QRegularExpression>

using platform::Currency;
using platform::db::Variant;

namespace {

// One case per receipt: the inputs, then the expected payment icon, the expected picture indexes
// in order, and a marker text that must appear.
struct Info {
  const char* nazwa;
  const char* rodzaj_pl;
  const char* gotowka;  // empty: no cash payment (null)
  const char* karta;
  bool anulowany, faktura;
  const char* zaksiegowany, *rozksiegowany;
  int ikona;
  const char* obrazki;  // the pictures in their places, 5 an empty place
  const char* znaczniki;
};
void PrintTo(const Info& i, std::ostream* os) { *os << i.nazwa; }

// An empty text gives a null Variant, as for a payment that was not made; otherwise the text is
// parsed as a Currency. For example, "12.5" in Cash gives the marker PLATNOSC_GOTOWKA:12,5.
Variant kwota(const char* t) { return *t ? Variant(*Currency::parse(QString::fromLatin1(t))) : Variant::null(); }

// As the cases read, the first picture place is the payment (0 cash, 1 card, 6 both), the second
// holds 2 for a cancelled receipt and the third 3 for an invoice. Places after the last filled one
// are left out, so Cash gives only "0" and InvoicedByCard gives "1,5,3". Any cancelled, invoiced
// or booked receipt carries MOZNA_PL:N.
const Info kInfo[] = {
    {"Cash", "G", "12.5", "", false, false, "N", "", 0, "0", "[@PLATNOSCI:G][@MOZNA_PL:T][@PLATNOSC_KARTA:0][@PLATNOSC_GOTOWKA:12,5][@ID_DET_NAG:7]"},
    {"Card", "K", "", "20", false, false, "N", "N", 1, "1", "[@PLATNOSCI:K][@MOZNA_PL:T][@PLATNOSC_KARTA:20][@PLATNOSC_GOTOWKA:0][@ID_DET_NAG:7]"},
    {"CashAndCard", "G,K", "10", "10", false, false, "N", "", 6, "6", "[@PLATNOSCI:G,K][@MOZNA_PL:T][@PLATNOSC_KARTA:10][@PLATNOSC_GOTOWKA:10][@ID_DET_NAG:7]"},
    {"PassOnly", "R", "", "", false, false, "N", "", -1, "", "[@PLATNOSCI:R][@MOZNA_PL:T][@PLATNOSC_KARTA:0][@PLATNOSC_GOTOWKA:0][@ID_DET_NAG:7]"},
    {"Cancelled", "G", "5", "", true, false, "N", "", 0, "0,2", "[@MOZNA_PL:N]"},
    {"InvoicedByCard", "K", "", "5", false, true, "N", "", 1, "1,5,3", "[@MOZNA_PL:N]"},
    {"CancelledWithoutPayments", "", "", "", true, false, "N", "", -1, "5,2", "[@PLATNOSCI:][@MOZNA_PL:N]"},
    {"Booked", "G", "5", "", false, false, "T", "", 0, "0", "[@MOZNA_PL:N]"},
    {"CashDocumentBooked", "G", "5", "", false, false, "N", "T", 0, "0", "[@MOZNA_PL:N]"},
};

class KomorkaInfo : public ::testing::TestWithParam<Info> {};

TEST_P(KomorkaInfo, PicturesInTheirPlacesAndMarkersTheTouchReads) {
  const Info& i = GetParam();
  TParagonHistorii p;
  // The id is the 7 that the ID_DET_NAG:7 markers expect.
  p.id = 7;
  p.rodzaj_pl = QString::fromLatin1(i.rodzaj_pl);
  p.platnosc_gotowka = kwota(i.gotowka);
  p.platnosc_karta = kwota(i.karta);
  p.anulowany = i.anulowany;
  p.faktura = i.faktura;
  p.zaksiegowany = QString::fromLatin1(i.zaksiegowany);
  p.rozksiegowany = QString::fromLatin1(i.rozksiegowany);
  const TKomorkaInfo k = komorka_info(p);
  EXPECT_EQ(k.ikona_platnosci, i.ikona);
  QStringList obrazki;
  // Only pictures 32 wide are counted, each by its idx number in document order, so the joined
  // list checks both the places and their order.
  static const QRegularExpression idx(QStringLiteral("idx:(\\d+)\" width=\"32\""));
  for (auto it = idx.globalMatch(k.html); it.hasNext();) obrazki << it.next().captured(1);
  EXPECT_EQ(obrazki.join(','), QString::fromLatin1(i.obrazki));
  // contains tests the markers as one unbroken text, so their order counts too.
  EXPECT_TRUE(k.html.contains(QString::fromLatin1(i.znaczniki))) << k.html.toStdString();
  // The markers ride in a comment the grid does not show.
  EXPECT_TRUE(k.html.contains("<!--[@PLATNOSCI:"));
  EXPECT_TRUE(k.html.endsWith("]--></P>"));
}

INSTANTIATE_TEST_SUITE_P(Komorki, KomorkaInfo, ::testing::ValuesIn(kInfo),
                         [](const auto& info) { return std::string(info.param.nazwa); });

TEST(TytulRaportuDziennego, NamesTheRegisterWhenItHasAName) {
  const QDate d(2026, 1, 5);
  // The register's name follows " - " only when it is not empty; the date is written as day,
  // Polish month name in the genitive, and year.
  EXPECT_EQ(tytul_raportu_dziennego("PA", "Paragony - bar", d), "Rejestr: PA - Paragony - bar. Z dnia 5 stycznia 2026.");
  EXPECT_EQ(tytul_raportu_dziennego("PB", "", d), "Rejestr: PB. Z dnia 5 stycznia 2026.");
}

TEST(SeriaHistorii, ForcedPrefixCutToTwoElseTheOperatorsOwn) {
  const QString klucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
  // The operator's prefix, which seria_historii uses when the setting is blank.
  pxd_operator.fk_prefix = QStringLiteral("FK");
  // "  ABCD " is trimmed and cut to "AB", while blanks only or an empty setting fall back to "FK".
  // Each round overwrites the same WymusPrefix value.
  for (auto [ustawienie, seria] : {std::pair{"  ABCD ", "AB"}, std::pair{"   ", "FK"}, std::pair{"", "FK"}}) {
    zapisz_rej_string(klucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QString::fromLatin1(ustawienie));
    EXPECT_EQ(seria_historii(), QString::fromLatin1(seria)) << ustawienie;
  }
}

TEST(StatystykaModel, WithOneOperatorNoTotalWithTwoTheTotalLastOnGrey) {
  TStatystykaModel m;
  // One operator row plus the "R" total row: the model drops the total, leaving one row with no
  // background.
  m.ustaw({{"P", "Kowalska Anna", Currency::fromInt(10), Currency()}, {"R", "RAZEM", Currency::fromInt(10), Currency()}});
  ASSERT_EQ(m.rowCount(), 1);
  EXPECT_FALSE(m.index(0, 0).data(Qt::BackgroundRole).isValid());
  m.ustaw({{"P", "Kowalska Anna", Currency::fromInt(10), Currency()},
           {"P", "Nowak Piotr", Currency(), Currency::fromInt(5)},
           {"R", "RAZEM", Currency::fromInt(10), Currency::fromInt(5)}});
  // With two operators all three rows are kept. The total comes last, on grey 215,215,215 and
  // right-aligned, and the operator rows are left-aligned.
  ASSERT_EQ(m.rowCount(), 3);
  EXPECT_EQ(m.index(2, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(215, 215, 215));
  EXPECT_TRUE(m.index(2, 0).data().toString().startsWith("<P align=\"right\">"));
  EXPECT_TRUE(m.index(1, 0).data().toString().startsWith("<P align=\"left\">"));
}

}  // namespace
