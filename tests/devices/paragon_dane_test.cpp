// Receipt data rebuilt from saved documents: rate kinds, letters, the rounding chain,
// payments and tax id, and the merge of advance lines.
#include "devices/paragon_dane.h"
#include "tests/devices/Dokumenty.h"
#include "tests/devices/TestNames.h"
#include "tests/sim/FakeDocumentLock.h"

#include <gtest/gtest.h>

namespace devices {
// Prints every field of a line, so a failed comparison of line vectors shows which field differs.
void PrintTo(const TPozycjaParagonu& p, std::ostream* os) {
  *os << "{" << p.nr << ", " << p.nazwa.toStdString() << ", cena " << p.cena << ", wartosc " << p.wartosc
      << ", ilosc " << static_cast<double>(p.ilosc) << ", " << p.jm.toStdString() << ", " << p.Vat.toStdString()
      << ", " << p.VatOpis.toStdString() << (p.Zaliczka ? ", zaliczka" : "") << "}";
}
}  // namespace devices

namespace {

using namespace devices;
using dokumenty::Linia;
using dokumenty::Platnosc;

// --- rate kinds ---

struct KindCase {
  // The rate description as a document line holds it.
  QString opis;
  // The number RodzajStawkiVat is expected to return for it.
  int kind;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << safeName(c.opis); }

class RateKind : public ::testing::TestWithParam<KindCase> {};

// The cases show that only the leading characters count and case is ignored. "23 %" and "23" give
// 10, "8%" gives 8, and "vm" gives 1. "25" and "9" give 0, like an unknown, empty or blank
// description. A leading space before "zw" is skipped.
TEST_P(RateKind, FollowsTheFirstCharacters) { EXPECT_EQ(RodzajStawkiVat(GetParam().opis), GetParam().kind); }

// Names carry the case index, so cases whose descriptions print alike stay distinct.
INSTANTIATE_TEST_SUITE_P(
    Cases, RateKind,
    ::testing::Values(KindCase{"23 %", 10}, KindCase{"23", 10}, KindCase{"22", 9}, KindCase{"2", 0}, KindCase{"25", 0},
                      KindCase{" zw", 3}, KindCase{"ZW", 3}, KindCase{"np", 2}, KindCase{"NP", 2}, KindCase{"", 0},
                      KindCase{"   ", 0}, KindCase{"V", 1}, KindCase{"vm", 1}, KindCase{"0", 4}, KindCase{"3", 5},
                      KindCase{"5", 6}, KindCase{"7", 7}, KindCase{"8", 8}, KindCase{"8%", 8}, KindCase{"9", 0},
                      KindCase{"x", 0}),
    [](const auto& info) { return "case" + std::to_string(info.index) + "_" + safeName(info.param.opis); });

// --- the merge of advance lines ---

TPozycjaParagonu L(int nr, const QString& nazwa, qint32 wartosc, const QString& vat, bool zaliczka = false,
                   qint32 cena = -1, long double ilosc = 1, const QString& jm = "kg") {
  // Builds a line in grosze whose price defaults to its value, for one unit. Rate A gets
  // description 23 and any other letter gets 8.
  return TPozycjaParagonu{nr, nazwa, cena < 0 ? wartosc : cena, wartosc, ilosc, jm, vat, vat == "A" ? "23" : "8", zaliczka};
}

// The shape a line takes once an advance is settled into it: price equals value, quantity 1, unit
// szt., not an advance.
TPozycjaParagonu settled(int nr, const QString& nazwa, qint32 d, const QString& vat) {
  return TPozycjaParagonu{nr, nazwa, d, d, 1, "szt.", vat, vat == "A" ? "23" : "8", false};
}

// The name the merge gives a settlement line when a rate holds more than one item.
const QString kRozliczenie = "ROZLICZENIE ZALICZKI W STAWCE VAT";

struct MergeCase {
  const char* name;
  // Second argument of RozliczZaliczkiParagonu.
  int mode;
  std::vector<TPozycjaParagonu> in;
  std::vector<TPozycjaParagonu> out;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class Merge : public ::testing::TestWithParam<MergeCase> {};

// Merges in place and compares the whole vector, order included.
TEST_P(Merge, FoldsAdvancesIntoTheirRate) {
  auto lines = GetParam().in;
  RozliczZaliczkiParagonu(lines, GetParam().mode);
  EXPECT_EQ(lines, GetParam().out);
}

// In OneItemLessItsAdvance, an item of 12300 (3 x 4100) with an advance of 5000 at rate A becomes
// one settled line of 12300 - 5000 = 7300 under the item's number. In
// ManyItemsBecomeOneSettlementPerRate, the A items 3000 + 4000 less 5000 leave 2000 under the
// settlement name at the first A number, and B's 1000 also becomes a settlement. With mode 1, an
// advance of 8000 against 7000 of A items removes that rate, and an advance kept beside its item
// takes the item's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Merge,
    ::testing::Values(
        MergeCase{"ModeTwoChangesNothing", 2,
                  {L(1, "Pobyt", 12300, "A"), L(2, "Zaliczka", 5000, "A", true)},
                  {L(1, "Pobyt", 12300, "A"), L(2, "Zaliczka", 5000, "A", true)}},
        MergeCase{"NoAdvanceChangesNothing", 0,
                  {L(1, "Kawa", 850, "A", false, 425, 2), L(2, "Woda", 300, "B")},
                  {L(1, "Kawa", 850, "A", false, 425, 2), L(2, "Woda", 300, "B")}},
        MergeCase{"OneItemLessItsAdvance", 0,
                  {L(1, "Pobyt", 12300, "A", false, 4100, 3), L(2, "Zaliczka", 5000, "A", true)},
                  {settled(1, "Pobyt", 7300, "A")}},
        MergeCase{"TwoAdvancesOfOneItem", 0,
                  {L(1, "Zaliczka I", 2000, "A", true), L(2, "Pobyt", 12300, "A"), L(3, "Zaliczka II", 3000, "A", true)},
                  {settled(2, "Pobyt", 7300, "A")}},
        MergeCase{"AdvanceAsLargeAsItsItemRemovesBoth", 0,
                  {L(1, "Pobyt", 12300, "A"), L(2, "Zaliczka", 12300, "A", true)},
                  {}},
        MergeCase{"AdvanceWithoutAnItemOfItsRateIsKept", 0,
                  {L(1, "Masaż", 1000, "B"), L(2, "Zaliczka", 500, "A", true)},
                  {L(1, "Masaż", 1000, "B"), L(2, "Zaliczka", 500, "A", true)}},
        MergeCase{"ModeOneNamesTheAdvanceAfterItsItem", 1,
                  {L(1, "Pobyt", 12300, "A"), L(2, "Zaliczka", 5000, "A", true), L(3, "Zaliczka", 700, "B", true)},
                  {L(1, "Pobyt", 12300, "A"), L(2, "Pobyt", 5000, "A", true), L(3, "Zaliczka", 700, "B", true)}},
        MergeCase{"ManyItemsBecomeOneSettlementPerRate", 0,
                  {L(1, "Pobyt", 3000, "A"), L(2, "Wyżywienie", 4000, "A"), L(3, "Masaż", 1000, "B"),
                   L(4, "Zaliczka", 5000, "A", true)},
                  {settled(1, kRozliczenie, 2000, "A"), settled(3, kRozliczenie, 1000, "B")}},
        MergeCase{"ManyWithAnAdvanceCoveringItsRate", 1,
                  {L(1, "Zaliczka", 8000, "A", true), L(2, "Pobyt", 3000, "A"), L(3, "Wyżywienie", 4000, "A"),
                   L(4, "Masaż", 1500, "B")},
                  {settled(4, kRozliczenie, 1500, "B")}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- reading documents from the database ---

TPozycjaParagonu P(int nr, const QString& nazwa, qint32 cena, qint32 wartosc, long double ilosc, const QString& vat,
                   const QString& opis, bool zaliczka = false, const QString& jm = "szt.") {
  // An expected read line. Unlike L, the description is given, so a trimmed or mixed-case
  // description can be checked against its letter.
  return TPozycjaParagonu{nr, nazwa, cena, wartosc, ilosc, jm, vat, opis, zaliczka};
}

struct ReadCase {
  const char* name;
  // 'F' reads an invoice; anything else reads a receipt.
  QChar kind;
  std::vector<Linia> lines;
  std::vector<Linia> advances;  // lines of an advance invoice the invoice settles
  std::vector<TPozycjaParagonu> expected;  // after the merge a THERMAL printer does
  // Expected total in grosze, as read before the merge.
  qint32 total;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class Read : public dokumenty::Baza, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(Read, GivesTheLinesAndTotalOfTheDocument) {
  const ReadCase& c = GetParam();
  int id = 0;
  // The invoice gets number 7 and type FV. Its advances go into a separate ZL invoice, which
  // rozlicza links to it as settled.
  if (c.kind == 'F') {
    id = dokumenty::faktura(7, "FV", c.lines, {});
    if (!c.advances.empty()) dokumenty::rozlicza(id, dokumenty::faktura(3, "ZL", c.advances, {}));
  } else {
    id = dokumenty::paragon(12, c.lines, {});
  }
  TNaglowekParagonu n;
  n.nr = c.kind == 'F' ? "FV" : "DT";
  // A stale line goes in first. The expected vectors lack it, so reading must replace the vector,
  // not append to it.
  std::vector<TPozycjaParagonu> lines{P(9, "stale", 1, 1, 1, "A", "23")};
  sim::CapturedMessages messages;
  // Line and header tables differ by kind: FK_ for invoices, DET_ for receipts.
  ASSERT_TRUE(PobierzDaneParagonu(1, c.kind, id, c.kind == 'F' ? "FK_POZ" : "DET_POZ",
                                  c.kind == 'F' ? "FK_NAG" : "DET_NAG", n, lines));
  EXPECT_TRUE(messages.all().isEmpty());
  // The merge runs in mode 0, as a THERMAL printer does, so the expected lines are merged ones.
  RozliczZaliczkiParagonu(lines, 0);
  EXPECT_EQ(lines, c.expected);
  EXPECT_EQ(n.total, c.total);
}

// Prices in złoty become grosze. 10,00 less 10 % is 900 a unit, times 3 gives 2700. 0,99 less
// 33,33 % gives 66. 2,00 x 1,2345 kg = 2,469 gives 247. 0,05 x 0,5 = 0,025 rounds half up to 3. A
// return keeps its sign, so the total is 1000 - 500 = 500. " 8" reads as B with its description
// trimmed, and ZW gives E like zw. Invoice totals count the advance: 123,00 - 50,00 = 73,00, and
// 30 + 40 + 10 - 50 = 30,00.
INSTANTIATE_TEST_SUITE_P(
    Cases, Read,
    ::testing::Values(
        ReadCase{"DiscountOfTenPercent", 'P', {{"Kawa", 10.00, "23", 3, 10}}, {},
                 {P(1, "Kawa", 900, 2700, 3, "A", "23")}, 2700},
        ReadCase{"DiscountRoundedToTheGrosz", 'P', {{"Guma", 0.99, "23", 1, 33.33}}, {},
                 {P(1, "Guma", 66, 66, 1, "A", "23")}, 66},
        ReadCase{"QuantityWithFourDecimals", 'P', {{"Ser", 2.00, "8", 1.2345, 0, "kg"}}, {},
                 {P(1, "Ser", 200, 247, 1.2345L, "B", "8", false, "kg")}, 247},
        ReadCase{"HalfAGroszRoundsUp", 'P', {{"Cukierek", 0.05, "5", 0.5}}, {},
                 {P(1, "Cukierek", 5, 3, 0.5L, "C", "5")}, 3},
        ReadCase{"ReturnLineIsNegative", 'P', {{"Kawa", 10.00, "23"}, {"Zwrot", -2.50, "23", 2}}, {},
                 {P(1, "Kawa", 1000, 1000, 1, "A", "23"), P(2, "Zwrot", -250, -500, 2, "A", "23")}, 500},
        ReadCase{"DescriptionsGiveTheirLetters", 'P',
                 {{"a", 1.00, "23 %"}, {"b", 1.00, " 8"}, {"c", 1.00, "5"}, {"d", 1.00, "0"}, {"e", 1.00, "zw"},
                  {"f", 1.00, "np"}, {"g", 1.00, "ZW"}},
                 {},
                 {P(1, "a", 100, 100, 1, "A", "23 %"), P(2, "b", 100, 100, 1, "B", "8"), P(3, "c", 100, 100, 1, "C", "5"),
                  P(4, "d", 100, 100, 1, "D", "0"), P(5, "e", 100, 100, 1, "E", "zw"), P(6, "f", 100, 100, 1, "F", "np"),
                  P(7, "g", 100, 100, 1, "E", "ZW")},
                 700},
        ReadCase{"InvoiceAdvanceFoldsIntoItsItem", 'F', {{"Pobyt", 123.00, "23"}}, {{"Zaliczka", 50.00, "23"}},
                 {P(1, "Pobyt", 7300, 7300, 1, "A", "23")}, 7300},
        ReadCase{"InvoiceAdvanceAsLargeAsItsItemLeavesNothing", 'F', {{"Pobyt", 123.00, "23"}},
                 {{"Zaliczka", 123.00, "23"}}, {}, 0},
        ReadCase{"InvoiceAdvanceWithoutItsRateIsKept", 'F', {{"Masaż", 10.00, "8"}}, {{"Zaliczka", 5.00, "23"}},
                 {P(1, "Masaż", 1000, 1000, 1, "B", "8"), P(2, "Zaliczka", 500, 500, 1, "A", "23", true)}, 500},
        ReadCase{"InvoiceWithManyItemsOfTheAdvanceRate", 'F',
                 {{"Pobyt", 30.00, "23"}, {"Wyżywienie", 40.00, "23"}, {"Masaż", 10.00, "8"}},
                 {{"Zaliczka", 50.00, "23"}},
                 {P(1, kRozliczenie, 2000, 2000, 1, "A", "23"), P(3, kRozliczenie, 1000, 1000, 1, "B", "8")}, 3000}),
    [](const auto& info) { return std::string(info.param.name); });

class Header : public dokumenty::Baza {
 protected:
  // Resets the header and reads the document into n and lines. The header starts with the bare
  // prefix FV or DT, which stays when no document is found.
  bool read(QChar kind, int id) {
    n = TNaglowekParagonu{};
    n.nr = kind == 'F' ? "FV" : "DT";
    return PobierzDaneParagonu(1, kind, id, kind == 'F' ? "FK_POZ" : "DET_POZ", kind == 'F' ? "FK_NAG" : "DET_NAG", n,
                               lines);
  }

  sim::CapturedMessages messages;
  TNaglowekParagonu n;
  std::vector<TPozycjaParagonu> lines;
};

// Payments are summed by kind. G gives cash 1000, K card 250, R the third amount 100, and P the
// transfer 50; X and Y together give the fifth, 20 + 5 = 25. The total is the line sum, 1425.
TEST_F(Header, ReceiptNumberPaymentsByKindAndTaxId) {
  const int id = dokumenty::paragon(12, {{"Kawa", 14.25, "23"}},
                                    {{"G", 10.00}, {"K", 2.50}, {"R", 1.00}, {"P", 0.50}, {"X", 0.20}, {"Y", 0.05}},
                                    "5260250995");
  ASSERT_TRUE(read('P', id));
  TNaglowekParagonu expected{"DT-12/KP/2/2024", "5260250995", 1000, 250, 100, 50, 25, 1425};
  EXPECT_EQ(n, expected);
}

TEST_F(Header, TaxIdOfAKnownClientIsTheClientsFormattedOne) {
  dokumenty::wstaw("insert into KLIENCI (NAZWA, NIP, NIP_CYFRY) values ('Uzdrowisko', '526-025-09-95', '5260250995') "
                   "returning ID",
                   "", {});
  // The first receipt's tax id matches the client row's digits. The second matches no client, and
  // the third has none.
  const int known = dokumenty::paragon(1, {{"Kawa", 1.00, "23"}}, {{"G", 1.00}}, "5260250995");
  const int unknown = dokumenty::paragon(2, {{"Kawa", 1.00, "23"}}, {{"G", 1.00}}, "1111111111");
  const int none = dokumenty::paragon(3, {{"Kawa", 1.00, "23"}}, {{"G", 1.00}});
  ASSERT_TRUE(read('P', known));
  EXPECT_EQ(n.nip, "526-025-09-95");
  ASSERT_TRUE(read('P', unknown));
  EXPECT_EQ(n.nip, "1111111111");
  ASSERT_TRUE(read('P', none));
  EXPECT_EQ(n.nip, "");
}

// A receipt with no payment rows reads zero amounts and the line total. An id with no document
// still returns true, but leaves the header at its prefix and the lines empty.
TEST_F(Header, MissingPaymentsAndAMissingDocumentCountAsNothing) {
  const int id = dokumenty::paragon(4, {{"Kawa", 1.00, "23"}}, {});
  ASSERT_TRUE(read('P', id));
  EXPECT_EQ(n, (TNaglowekParagonu{"DT-4/KP/2/2024", "", 0, 0, 0, 0, 0, 100}));
  ASSERT_TRUE(read('P', 999999));
  EXPECT_EQ(n, (TNaglowekParagonu{"DT", "", 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(lines.empty());
}

// Another program of the suite may write two rows of one kind: they are one payment.
TEST_F(Header, TwoPaymentRowsOfOneKindAreSummed) {
  platform::db::Variant wynik;
  // Dropping the primary key lets two G rows be stored for one receipt: 10,00 + 2,00 gives 1200
  // cash.
  ASSERT_TRUE(wykonaj_sql(nullptr, "alter table DET_NAG_PL drop constraint PK_DET_NAG_PL", "", {}, wynik))
      << ostatni_blad_sql().toStdString();
  const int id = dokumenty::paragon(5, {{"Kawa", 15.00, "23"}}, {{"G", 10.00}, {"G", 2.00}, {"K", 3.00}});
  ASSERT_TRUE(read('P', id));
  EXPECT_EQ(n.gotowka, 1200);
  EXPECT_EQ(n.karta, 300);
  EXPECT_EQ(n.total, 1500);
}

// A tax-id table with a key of its own must not make the header's key ambiguous.
TEST_F(Header, TaxIdTableWithItsOwnIdStillReads) {
  platform::db::Variant wynik;
  // The extra ID column is added before the receipt is written, so the read has to cope with it
  // from the start.
  ASSERT_TRUE(wykonaj_sql(nullptr, "alter table DET_NIP add ID integer", "", {}, wynik)) << ostatni_blad_sql().toStdString();
  const int id = dokumenty::paragon(6, {{"Kawa", 1.00, "23"}}, {{"G", 1.00}}, "5260250995");
  ASSERT_TRUE(read('P', id));
  EXPECT_EQ(n.nr, "DT-6/KP/2/2024");
  EXPECT_EQ(n.nip, "5260250995");
}

TEST_F(Header, InvoiceNumberTaxIdAndPayments) {
  // The invoice's transfer of 150,50 and cash of 5,00 fill their amounts. Its tax id is given
  // already formatted and comes back as is.
  const int id = dokumenty::faktura(7, "FV", {{"Pobyt", 155.50, "8"}}, {{"P", 150.50}, {"G", 5.00}}, "526-025-09-95");
  ASSERT_TRUE(read('F', id));
  EXPECT_EQ(n, (TNaglowekParagonu{"FV-7/FV/2/2024", "526-025-09-95", 500, 0, 0, 15050, 0, 15550}));
}

struct MissingLetterCase {
  const char* name;
  QString opis;
  // The single message reading must leave.
  QString message;
};

void PrintTo(const MissingLetterCase& c, std::ostream* os) { *os << c.name; }

class MissingLetter : public Header, public ::testing::WithParamInterface<MissingLetterCase> {};

TEST_P(MissingLetter, StopsTheReadingWithItsMessage) {
  // Blanking the letters for 23 % and for exempt makes those descriptions unprintable. The bad
  // line sits between two 8 % lines.
  dokumenty::ustaw("Stawka23_", "");
  dokumenty::ustaw("StawkaZwolniona_", "");
  const int id = dokumenty::paragon(8, {{"Kawa", 1.00, "8"}, {"Ciastko", 2.00, GetParam().opis}, {"Woda", 1.00, "8"}},
                                    {{"G", 4.00}});
  EXPECT_FALSE(read('P', id));
  // Exactly one message, the one naming the rate.
  EXPECT_EQ(messages.all(), QStringList{GetParam().message});
  ASSERT_EQ(lines.size(), 1u);  // nothing after the line is read
  // The header is left unread: no cash, and the number is still the bare prefix.
  EXPECT_EQ(n.gotowka, 0);
  EXPECT_EQ(n.nr, "DT");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissingLetter,
    ::testing::Values(MissingLetterCase{"Rate23", "23", "Nie zdefinowano stawki VAT 23% w konfiguracji drukarki."},
                      MissingLetterCase{"Exempt", " zw ", "Nie zdefinowano stawki VAT zw w konfiguracji drukarki."},
                      MissingLetterCase{"MarginScheme", "V", "Nie zdefinowano stawki VAT V w konfiguracji drukarki."},
                      MissingLetterCase{"Unknown", "", "Nie zdefinowano stawki VAT  w konfiguracji drukarki."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Header, UnknownDescriptionTakesTheLetterForUnknownRates) {
  // With a letter set for unknown rates, an unrecognised description x prints under G and keeps x
  // as its description.
  dokumenty::ustaw("StawkaNieZnana_", "G");
  const int id = dokumenty::paragon(9, {{"Bilet", 1.00, "x"}}, {{"G", 1.00}});
  ASSERT_TRUE(read('P', id));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Vat, "G");
  EXPECT_EQ(lines[0].VatOpis, "x");
}

TEST_F(Header, InvoiceAdvanceLinesReduceTheTotal) {
  // Read without the merge, the advance invoice's line comes back, marked as an advance, after the
  // item. The total and the transfer are both 123,00 - 50,00 = 73,00.
  const int id = dokumenty::faktura(7, "FV", {{"Pobyt", 123.00, "23"}}, {{"P", 73.00}});
  dokumenty::rozlicza(id, dokumenty::faktura(3, "ZL", {{"Zaliczka", 50.00, "23"}}, {}));
  ASSERT_TRUE(read('F', id));
  EXPECT_EQ(lines, (std::vector<TPozycjaParagonu>{P(1, "Pobyt", 12300, 12300, 1, "A", "23"),
                                                  P(2, "Zaliczka", 5000, 5000, 1, "A", "23", true)}));
  EXPECT_EQ(n.total, 7300);
  EXPECT_EQ(n.przelew, 7300);
}

TEST(ReceiptTables, OnlyPlainTableNamesAreAccepted) {
  TNaglowekParagonu n;
  std::vector<TPozycjaParagonu> lines;
  // A table name carrying more than a plain name is refused by throwing std::invalid_argument.
  EXPECT_THROW(PobierzDaneParagonu(1, 'P', 1, "DET_POZ; drop table X", "DET_NAG", n, lines), std::invalid_argument);
}

}  // namespace
