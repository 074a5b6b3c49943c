/*
 * Builds the THERMAL command texts for receipt lines and closings, reads the error code from a
 * printer's report and sends the commands of receipts, reports, clock and drawer. Rozkaz sends one
 * command through tran and sorts the result into an outcome. It shows a message itself only for a
 * refused send or a nonzero code. WykonajRozkaz shows the other failures, while ZamknijParagon
 * passes them to RozstrzygnijZamkniecie, since a lost closing report may hide a printed receipt.
 * ZamknijParagon calls PrzedZamknieciem before it sends, so that a later ZamkniecieNaLaczu can
 * tell whether closing bytes reached the link.
 */
#include "devices/drukarka_posnet_thermal.h"

#include "devices/lacze_thermal.h"
#include "devices/otoczenie.h"
#include "devices/paragon_dane.h"

#include "platform/core/Clock.h"

#include <QMap>

namespace devices {
namespace {

const QString kCR = QStringLiteral("\r");
const QString kCRLF = QStringLiteral("\r\n");

// A zero or negative amount becomes a bare "0" rather than going through thermal::kwota; for
// example 0 gives "0" and -100 gives "0".
QString kwota_platnosci(qint64 grosze) { return grosze > 0 ? thermal::kwota(grosze) : QStringLiteral("0"); }

// The slot flag is "1" only for a positive amount, so it always agrees with whether
// kwota_platnosci prints a real amount.
QString flaga(qint64 grosze) { return grosze > 0 ? QStringLiteral("1") : QStringLiteral("0"); }

}  // namespace

namespace thermal {

// Only the first "#Z" is used; it must stand at index 2 or later, otherwise the reply is taken as
// unreadable.
int kod_bledu(const QString& odp) {
  const qsizetype z = odp.indexOf(QStringLiteral("#Z"));
  if (z < 2) return -1;
  // The report starts at its frame start, wherever stray bytes before it put it.
  const QString start = QString::fromLatin1(protokol_thermal::kStart);
  // The search runs backwards from just before "#Z", so a frame start after "#Z" is ignored and
  // the nearest one before it wins.
  const qsizetype poczatek = odp.lastIndexOf(start, z - 1);
  if (poczatek < 0) return -1;
  const QString kod = odp.mid(poczatek + start.size(), z - poczatek - start.size());
  if (kod.isEmpty()) return -1;
  // Only plain digits are accepted, so a sign, a blank or any other character gives -1. A code of
  // digits that toInt cannot hold also ends as -1.
  for (QChar c : kod)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
  bool ok = false;
  const int n = kod.toInt(&ok);
  return ok ? n : -1;
}

QString OpisBledu(int kod) {
  // The map is built once, on the first call, by the static local's initialiser; later calls only
  // look up.
  static const QMap<int, QString> opisy = [] {
    struct Opis {
      int kod;
      const char* tekst;
    };
    static const Opis tabela[] = {
      {1, "Nie zainicjalizowany zegar RTC"},
      {2, "Błąd bajtu kontrolnego"},
      {3, "Zła ilość parametrów"},
      {4, "Błąd danych"},
      {5, "Błąd wykonania (zapisu) do zegara RTC lub błąd odczytu zegara RTC"},
      {6, "Błąd odczytu totalizerów, Błąd operacji z pamięcią fiskalną, Przekroczona liczba zmian stawek (30), Przekroczona liczba zmian waluty ewidencyjnej (400)."},
      {7, "Data wcześniejsza od daty ostatniego zapisu w pamięci fiskalnej (wykonanie raportu dobowego lub programowanie stawek PTU niemożliwe !)"},
      {8, "Błąd operacji - niezerowe totalizery !"},
      {9, "Błąd operacji I/O (np. nie usunięta zwora serwisowa, nie przesłana baza towarowa z aplikacji)"},
      {11, "Błąd programowania stawek PTU (zła liczba stawek, lub niepoprawne wartości stawek)."},
      {12, "Błędny nagłówek, zbyt długi lub pusty (zawiera np. same spacje)."},
      {13, "Próba fiskalizacji urządzenia w trybie fiskalnym"},
      {16, "Błędna nazwa (pusta lub za długa)"},
      {17, "Błędne oznaczenie ilości (puste lub za długie)"},
      {18, "Błędne oznaczenie stawki PTU (lub brak), próba sprzedaży w stawce nieaktywnej lub próba sprzedaży towaru zablokowanego"},
      {19, "Błąd wartości CENA (syntaktyka, zakres, brak lub zakończenie transakcji z rabatem/ narzutem przekraczającym sprzedaż minimalną/ maksymalną)"},
      {20, "Błąd wartości BRUTTO lub RABAT (syntaktyka, zakres lub brak), Błąd niespełnienia warunku ilość x cena = brutto, Przy rabacie kwotowym uwzględnienie rabatu nie może prowadzić do ujemnego wyniku, niespełnienie powyższego daje błąd #20"},
      {21, "Sekwencja odebrana przez drukarkę przy wyłączonym trybie transakcji lub przy obrocie opakowaniami,"},
      {22, "Błąd operacji STORNO (w wyniku wykonania tej operacji suma w danej grupie podatkowej wychodzi ujemna) lub błąd operacji z rabatem np. wartość towaru po uwzględnieniu rabatu wychodzi ujemna. Występuje również przy storno opakowania"},
      {23, "zakończenie transakcji bez sprzedaży"},
      {25, "Błędny kod terminala/ kasjera (zła długość lub format) lub błędna treść dodatkowych linii"},
      {26, "Błąd kwoty 'WPŁATA' (syntaktyka; jeżeli różnica WPŁATA-TOTAL <0 to napisy 'gotówka', 'reszta' nie będą drukowane !), 'PRZYJĘCIE' przesłana w LBTRXEND nie jest zgodna z sumą wartości otrzymanych w sekwencjach LBDSPDEP, Błąd pola kwota_PLN w obsłudze form płatności"},
      {27, "Błędna suma całkowita TOTAL lub błędna kwota RABAT"},
      {28, "Przepełnienie totalizera (max. 99 999 999,99 dla jednej grupy podatkowej)"},
      {29, "Żądanie zakończenia (pozytywnego !) trybu transakcji, w momencie kiedy nie został on jeszcze włączony"},
      {30, "Błąd kwoty WPŁATA lub WYPŁATA (syntaktyka)"},
      {33, "Błąd napisu <zmiana> lub <kasjer> lub <numer> lub <kaucja> (np. za długi lub zawierający błędne znaki)"},
      {34, "Błąd jednej z kwot lub pozostałych napisów"},
      {35, "Zerowy stan totalizerów"},
      {36, "Już istnieje zapis o tej dacie"},
      {37, "Operacja przerwana z klawiatury (przed rozpoczęciem drukowania)"},
      {38, "Błąd nazwy"},
      {39, "Błąd oznaczenia PTU"},
      {40, "Brak nagłówka w pamięci RAM, Ten błąd pojawia się także w przypadku wystąpienia błędu blokującego tryb fiskalny"},
      {41, "Błąd napisu <numer_kasy> (za długi lub zawierający błędne znaki)"},
      {42, "Błąd napisu <numer_kasjera>"},
      {43, "Błąd napisu <numer_par>"},
      {44, "Błąd napisu <kontrahent>"},
      {45, "Błąd napisu <terminal>"},
      {46, "Błąd napisu <nazwa_karty>"},
      {47, "Błąd napisu <numer_karty>"},
      {48, "Błąd napisu <data_m>"},
      {49, "Błąd napisu <data_r>"},
      {51, "Błąd wartości <kwota>"},
      {83, "Zła wartość kaucji przesłanej w $z"},
      {84, "Przekroczona liczba wysłanych napisów na wyświetlacz, Przekroczony limit wystawionych faktur VAT"},
      {85, "Nie zaprogramowano stawek VAT"},
      {90, "Operacja tylko z kaucjami - nie można wysłać towarów"},
      {91, "Była wysłana forma płatności - nie można wysłać towarów, Błąd w zakończeniu transakcji związany z formami płatności"},
      {92, "Przepełnienie bazy towarowej"},
      {93, "Błąd anulowania formy płatności"},
      {94, "Przekroczenie maksymalnej kwoty sprzedaży"},
      {95, "Próba ponownego rozpoczęcia transakcji (drukarka w trybie transakcji)"},
      {96, "Przekroczony limit czasu na wydruk paragonu (20 minut)"},
      {97, "Blokada sprzedaży z powodu słabego akumulatora"},
      {98, "Blokada sprzedaży z powodu założonej zwory serwisowej"},
      {99, "Niedozwolony rozkaz w trakcie wystawiania faktury lub rozkaz związany z, fakturą w trybie paragonu."},
      {110, "Brak miejsca w pamięci podręcznej kopii elektronicznej"},
      {111, "Dane z pamięci podręcznej kopii nieprzeniesione na nośnik"},
      {112, "Drukarka nie jest gotowa, spróbuj ponownie"},
      {113, "Waluta ewidencyjna była już zmieniona po ostatnim raporcie dobowym, Blokada sprzedaży z powodu nieudanej próby automatycznej zmiany waluty,"},
      {150, "Usługa o podanym identyfikatorze nie jest uruchomiona,"},
      {255, "Nierozpoznana komenda"},
    };
    QMap<int, QString> m;
    // The texts are UTF-8 literals, hence fromUtf8.
    for (const Opis& o : tabela) m.insert(o.kod, QString::fromUtf8(o.tekst));
    return m;
  }();
  // A code missing from the table gives an empty QString, which callers receive as the "empty for
  // unknown code" case.
  return opisy.value(kod);
}

// The line number is i + 1, so index 0 gives "1$l". The cleaned name is cut to 34 characters and
// the rate description to 4 inside brackets. Quantity, then letter/price/value/, follow on
// CR-separated parts. An empty Vat falls back to "A", although DrukujParagon has already forced
// every Vat to one letter A–G.
QString rozkaz_linii(int i, const TPozycjaParagonu& p) {
  const QString litera = p.Vat.isEmpty() ? QStringLiteral("A") : p.Vat.left(1);
  return QString::number(i + 1) + QStringLiteral("$l") + oczysc_tekst_urzadzenia(p.nazwa).left(34) +
         QStringLiteral("[") + oczysc_tekst_urzadzenia(p.VatOpis).left(4) + QStringLiteral("]") + kCR +
         ilosc(p.ilosc) + kCR + oczysc_tekst_urzadzenia(litera) + QStringLiteral("/") + kwota(p.cena) +
         QStringLiteral("/") + kwota(p.wartosc) + QStringLiteral("/");
}

// Only the first minus is removed before the cut to 23 characters: "PA-12-3" becomes "PA12-3".
QString rozkaz_zamkniecia(const TNaglowekParagonu& n) {
  QString numer = oczysc_tekst_urzadzenia(n.nr);
  const qsizetype minus = numer.indexOf(QLatin1Char('-'));
  if (minus >= 0) numer.remove(minus, 1);
  numer = numer.left(23);

  // The "FV" test is made on the raw number, not on the cleaned one. Such a closing carries only
  // the total and no payment slots.
  if (n.nr.startsWith(QStringLiteral("FV"))) {
    return QStringLiteral("1;0;1;0$e001") + kCR + QStringLiteral("#brimal:") + numer + kCR + QStringLiteral("0/") +
           kwota(n.total) + QStringLiteral("/");
  }
  // A transfer has no slot of its own: it goes with the other payments, so that the
  // payments still add up to the total.
  const qint64 inna = qint64(n.pl_inna) + n.przelew;
  // Four payment flags in the order cash, card, karnet, other; "other" already includes the
  // transfer.
  QString r = QStringLiteral("1;0;0;0;") + flaga(n.gotowka) + QStringLiteral(";") + flaga(n.karta) +
              QStringLiteral(";") + flaga(n.karnet) + QStringLiteral(";") + flaga(inna) +
              QStringLiteral(";0;0;0$x001") + kCR;
  r += QStringLiteral("#brimal:") + numer + kCR.repeated(6);
  // A missing label still gets its CR, so the number of text lines stays the same whether or not
  // karnet or other payments are present.
  r += n.karnet > 0 ? QStringLiteral("/ KARTA PRZEDPŁ.") + kCR : kCR;
  r += inna > 0 ? QStringLiteral("/ INNA") + kCR : kCR;
  // Amounts follow the same order as the flags. Example: total 850 paid by gotowka 850 gives flags
  // "1;0;0;0" and amounts kwota(850)/kwota(850)/0/0/0.
  r += kwota(n.total) + QStringLiteral("/0/") + kwota_platnosci(n.gotowka) + QStringLiteral("/") +
       kwota_platnosci(n.karta) + QStringLiteral("/") + kwota_platnosci(n.karnet) + QStringLiteral("/") +
       kwota_platnosci(inna) + QStringLiteral("/0/0/0/");
  return r;
}

}  // namespace thermal

// The three outcomes BrakOdpowiedzi, BlednaOdpowiedz and NiedoslanyPrzekazany return without a
// message, leaving the wording to the caller. Odrzucony has always been shown already.
TDrukarkaFiskalnaPosnetT::TWynikRozkazu TDrukarkaFiskalnaPosnetT::Rozkaz(const QString& komunikat,
                                                                       const QString& rozkaz) {
  if (!tran || !tran->wyslij(rozkaz)) {
    // When the send fails after part of the command passed to the link, the printer may have taken
    // it, so this is not reported as a plain refusal.
    if (tran && tran->Przekazano()) return TWynikRozkazu::NiedoslanyPrzekazany;
    pokaz_komunikat(komunikat + QStringLiteral(" (błąd wysyłania)"));
    return TWynikRozkazu::Odrzucony;
  }
  QString odp;
  // A failed read is returned unshown.
  if (!tran->odczytaj(odp)) return TWynikRozkazu::BrakOdpowiedzi;
  const int kod = thermal::kod_bledu(odp);
  if (kod < 0) return TWynikRozkazu::BlednaOdpowiedz;
  if (kod == 0) return TWynikRozkazu::Wykonany;
  // A nonzero code is shown with its number and, through protokol_thermal::opis_kodu, the table
  // text, which is empty for an unknown code.
  pokaz_komunikat(komunikat + QStringLiteral(" (kod błędu: ") + QString::number(kod) + QStringLiteral(")") + kCRLF +
                  protokol_thermal::opis_kodu(thermal::OpisBledu(kod)));
  return TWynikRozkazu::Odrzucony;
}

// Each failure ends with exactly one message: Rozkaz has shown Odrzucony itself, and the other
// failing outcomes are shown here.
bool TDrukarkaFiskalnaPosnetT::WykonajRozkaz(const QString& komunikat, const QString& rozkaz) {
  const TWynikRozkazu wynik = Rozkaz(komunikat, rozkaz);
  if (wynik == TWynikRozkazu::BrakOdpowiedzi) pokaz_komunikat(komunikat + QStringLiteral(" (brak odpowiedzi)"));
  if (wynik == TWynikRozkazu::BlednaOdpowiedz) pokaz_komunikat(komunikat + QStringLiteral(" (błędna odpowiedź)"));
  if (wynik == TWynikRozkazu::NiedoslanyPrzekazany) pokaz_komunikat(komunikat + QStringLiteral(" (błąd wysyłania)"));
  return wynik == TWynikRozkazu::Wykonany;
}

bool TDrukarkaFiskalnaPosnetT::ZamknijParagon(const TNaglowekParagonu& nagParagonu) {
  const QString komunikat = QStringLiteral("Błąd zamknięcia paragonu:");
  // This records how many bytes have passed before the closing is sent, for ZamkniecieNaLaczu to
  // compare against.
  PrzedZamknieciem();
  const TWynikRozkazu wynik = Rozkaz(komunikat, thermal::rozkaz_zamkniecia(nagParagonu));
  // A lost or unreadable report, or a closing that reached the line and then stuck, leaves
  // the receipt's fate to the printer's own answer.
  if (wynik == TWynikRozkazu::BrakOdpowiedzi) return RozstrzygnijZamkniecie(komunikat);
  if (wynik == TWynikRozkazu::BlednaOdpowiedz) return RozstrzygnijZamkniecie(komunikat, QStringLiteral(" (błędna odpowiedź)"));
  if (wynik == TWynikRozkazu::NiedoslanyPrzekazany)
    return RozstrzygnijZamkniecie(komunikat, QStringLiteral(" (błąd wysyłania)"));
  // An Odrzucony closing has already been shown by Rozkaz, so false needs no further message.
  return wynik == TWynikRozkazu::Wykonany;
}

bool TDrukarkaFiskalnaPosnetT::DrukujParagon(const std::vector<TPozycjaParagonu>& pozycjeParagonu,
                                             const TNaglowekParagonu& nagParagonu) {
  // The lines are copied so that settling advances and rewriting VAT letters leave the caller's
  // vector untouched.
  std::vector<TPozycjaParagonu> pozycje = pozycjeParagonu;
  RozliczZaliczkiParagonu(pozycje, 0);

  // The receipt is not started for a line the printer has no rate for.
  if (!UstalLiteryVat(pozycje)) return false;

  // A failed opening returns at once, before anything was started on the printer, so no cleanup
  // command is sent.
  if (!WykonajRozkaz(QStringLiteral("Błąd otwarcia paragonu:"), QStringLiteral("0$h"))) return false;

  bool wynik = false;
  try {
    wynik = true;
    // The loop stops at the first failed line. The message names the line's own nr, while the
    // command numbers lines by their position.
    for (std::size_t i = 0; wynik && i < pozycje.size(); ++i) {
      wynik = WykonajRozkaz(QStringLiteral("Błąd ") + QString::number(pozycje[i].nr) + QStringLiteral(" linii paragonu:"),
                            thermal::rozkaz_linii(static_cast<int>(i), pozycje[i]));
    }
    // The buyer's NIP is sent only when present, and only after all lines went through.
    if (wynik && !nagParagonu.nip.isEmpty()) {
      wynik = WykonajRozkaz(QStringLiteral("Błąd ustawiania NIP nabywcy:"),
                            QStringLiteral("1$N") + oczysc_tekst_urzadzenia(nagParagonu.nip) + kCR);
    }
    if (wynik) wynik = ZamknijParagon(nagParagonu);
  } catch (...) {
    wynik = false;
    if (ZamkniecieNaLaczu()) ZamkniecieNiepewne(QStringLiteral("Błąd zamknięcia paragonu:"));
  }
  // After any failure "0$e" is sent without reading a reply, and its own errors are swallowed, so
  // the caller always gets false here.
  if (!wynik) {
    try {
      if (tran) tran->wyslij(QStringLiteral("0$e"));
    } catch (...) {
    }
  }
  return wynik;
}

bool TDrukarkaFiskalnaPosnetT::SynchronizujCzas(const QDateTime& czas) {
  // The date and time come from thermal::data_czas.
  return WykonajRozkaz(QStringLiteral("Błąd ustawiania czasu drukarki:"),
                       thermal::data_czas(czas) + QStringLiteral("$c001") + kCR);
}

bool TDrukarkaFiskalnaPosnetT::RaportMiesieczny(const QDate& data, QChar tylko_podsumowanie) {
  // 'T' selects "7" and any other value "6". The same date is sent as both ends of the range.
  const QString rodzaj = tylko_podsumowanie == QLatin1Char('T') ? QStringLiteral("7") : QStringLiteral("6");
  // The report goes through WykonajRozkazDlugi with kLimitRaportow as its limit, unlike the short
  // commands.
  return WykonajRozkazDlugi(QStringLiteral("Błąd drukowania raportu miesięcznego:"),
                            thermal::data(data) + QStringLiteral(";") + thermal::data(data) + QStringLiteral(";") +
                                rodzaj + QStringLiteral("#o001") + kCR,
                            kLimitRaportow);
}

bool TDrukarkaFiskalnaPosnetT::RaportZmianowy(QChar zerujacy, const QString& zmiana) {
  // The cashier is op, the initials set by Init. A blank one becomes "KASJER", and any cashier is
  // cut to 19 characters.
  QString kasjer = oczysc_tekst_urzadzenia(op).trimmed();
  if (kasjer.isEmpty()) kasjer = QStringLiteral("KASJER");
  kasjer = kasjer.left(19);
  // 'T' selects "0", anything else "23"; the shift text is cut to 8 characters.
  const QString rodzaj = zerujacy == QLatin1Char('T') ? QStringLiteral("0") : QStringLiteral("23");
  return WykonajRozkazDlugi(QStringLiteral("Błąd drukowania raportu zmianowego:"),
                            rodzaj + QStringLiteral("#k") + oczysc_tekst_urzadzenia(zmiana).left(8) + kCR + kasjer + kCR,
                            kLimitRaportow);
}

bool TDrukarkaFiskalnaPosnetT::OtworzKasetke() {
  return WykonajRozkaz(QStringLiteral("Błąd otwierania szuflady:"), QStringLiteral("1$d"));
}

}  // namespace devices
