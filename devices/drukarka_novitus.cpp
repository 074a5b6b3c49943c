/*
 * Builds the text of Novitus commands and carries out the receipt, report, drawer and confirmation
 * conversations over the inherited transport tran. A receipt goes from DrukujParagon, which picks
 * the model from Wersja(), settles advances and VAT letters on a copy of the items and opens the
 * receipt, to WyslijParagon, which sends the NIP, the regular lines, the advance deductions, the
 * payments and finally the closing. Every command passes through Rozkaz, which reads the printer's
 * error code and shows a message on failure. Confirmations are first built as whole command lists
 * by the novitus::wydruk_* functions and then sent one by one by DrukujWydruk.
 */
#include "devices/drukarka_novitus.h"

#include <QMap>
#include <cmath>

#include "common/data/bazy_operacje.h"
#include "devices/lacze_thermal.h"
#include "devices/otoczenie.h"
#include "devices/paragon_dane.h"
#include "devices/protokol_thermal.h"

namespace devices {
namespace {

namespace pt = protokol_thermal;

// Ends each field inside a command.
const QString kCR = QStringLiteral("\r");
// Separates the failure message from the error description in what the operator sees.
const QString kCRLF = QStringLiteral("\r\n");

// Every text taken from the program passes through the device text cleaner before it goes into a
// command.
QString czysty(const QString& t) { return oczysc_tekst_urzadzenia(t); }

}  // namespace

namespace novitus {

// Any identification that contains one of the listed names, in any case, gets advance mode 0 and
// 34-character names. Every other identification gets mode 1, with 34 characters for "HD ONLINE/"
// and 54 otherwise. For example, "Novitus Deon E/1.0" yields {0, 34}.
Model model(const QString& wersja) {
  static const char* const starsze[] = {"HD E/", "HDE/",   "VIVO",  "VENTO",   "WIKING",
                                        "VEGA",  "QUARTO", "DELIO", "DEON E/", "DEONE/"};
  const QString w = wersja.toUpper();
  for (const char* s : starsze)
    if (w.contains(QLatin1String(s))) return Model{0, 34};
  return Model{1, w.contains(QLatin1String("HD ONLINE/")) ? 34 : 54};
}

QString OpisBledu(int kod) {
  // The map is built once, on the first call, from the table below. The static initialisation of a
  // local is thread-safe under the C++ standard.
  static const QMap<int, QString> opisy = [] {
    struct Opis {
      int kod;
      const char* tekst;
    };
    static const Opis tabela[] = {
        {1, "Nie zainicjowany zegar RTC"},
        {2, "Nieprawidłowy bajt kontrolny"},
        {3, "Nieprawidłowa ilość parametrów"},
        {4, "Nieprawidłowy parametr"},
        {5, "Błąd operacji z zegarem RTC"},
        {6, "Błąd operacji z modułem fiskalnym"},
        {7, "Nieprawidłowa data"},
        {8, "Błąd operacji – niezerowe totalizery"},
        {9, "Błąd operacji wejścia/wyjścia"},
        {11, "Nieprawidłowa ilość stawek PTU"},
        {12, "Nieprawidłowy nagłówek"},
        {13, "Nie można refiskalizować urządzenia"},
        {15, "Nieprawidłowe linie dodatkowe"},
        {16, "Nieprawidłowa nazwa towaru"},
        {17, "Nieprawidłowa ilość"},
        {18, "Nieprawidłowa stawka PTU towaru"},
        {19, "Nieprawidłowa cena towaru"},
        {20, "Nieprawidłowa wartość towaru"},
        {21, "Paragon nie został rozpoczęty"},
        {22, "Błąd operacji storno"},
        {23, "Nieprawidłowa ilość linii paragonu"},
        {25, "Nieprawidłowy tekst lub nazwa kasjera"},
        {26, "Nieprawidłowa wartość płatności"},
        {27, "Nieprawidłowa wartość całkowita"},
        {28, "Przepełnienie totalizera sprzedaży"},
        {30, "Nieprawidłowa wartość płatności 2"},
        {32, "Ujemny stan kasy został zastąpiony zerowym"},
        {34, "Nieprawidłowa wartość lub tekst"},
        {35, "Zerowe totalizery sprzedaży"},
        {38, "Nieprawidłowy nazwa"},
        {40, "Nie zaprogramowany nagłówek"},
        {51, "Nieprawidłowa kwota"},
        {52, "Niepusta tablica wycen"},
        {53, "Wartość niezgodna z wyceną"},
        {54, "Brak wyceny leku"},
        {56, "Błąd kwoty OPŁATA"},
        {57, "Przepełnienie tablicy wycen"},
        {58, "Paragon offline pełny"},
        {82, "Niedozwolony rozkaz"},
        {83, "Zła wartość kaucji"},
        {84, "Przekroczona liczba wysłanych napisów"},
        {99, "Niedozwolony rozkaz"},
        {500, "Zły typ paragonu"},
        {502, "Nieznana ulga"},
        {503, "Rabat zabroniony"},
        {1000, "Błąd inicjalizacji"},
        {1002, "Paragon jest już rozpoczęty"},
        {1003, "Brak identyfikatora stawki PTU"},
        {1004, "Nieprawidłowy rabat"},
        {1005, "Nieprawidłowe dane"},
        {1006, "Drukarka nie jest w trybie fiskalnym"},
        {1007, "Nie zaprogramowane stawki PTU"},
        {1008, "Pamięć fiskalna pełna"},
        {1009, "Nieprawidłowa suma kontrolna pamięci RAM"},
        {1010, "Nieprawidłowa suma kontrolna bazy danych"},
        {1011, "Nieprawidłowa suma kontrolna nagłówka"},
        {1012, "Nieprawidłowa suma kontrolna nazwy kasjera"},
        {1013, "Nieprawidłowa suma kontrolna numeru kasy"},
        {1014, "Nie powiodło się uaktualnienie danych"},
        {1015, "Nie zaprogramowany numer unikatowy"},
        {1016, "Brak pamięci fiskalnej"},
        {1017, "Brak mechanizmu drukującego"},
        {1018, "Brak wyświetlacza"},
        {1019, "Pamięć fiskalna została wymieniona"},
        {1021, "Urządzenie jest w trybie tylko do odczytu"},
        {1022, "Nierozpoznany rozkaz"},
        {1023, "Nieprawidłowy rozkaz"},
        {1024, "Nieprawidłowy zakres raportu"},
        {1025, "Brak danych raportu w podanym zakresie"},
        {1026, "Przepełnienie bufora transmisji"},
        {1027, "Niezakończony tryb fiskalny"},
        {1028, "Uszkodzenie pamięci fiskalnej"},
        {1029, "Przekroczony limit ograniczeń pamięci fiskalnej"},
        {1030, "Uszkodzona mapa pamięci fiskalnej"},
        {1031, "Rozkaz wysłany w niewłaściwym trybie"},
        {1032, "Nieprawidłowy wskaźnik ramki"},
        {1033, "Pamięć fiskalna jest zajęta"},
        {1034, "Drukarka fiskalna jest zajęta"},
        {1037, "Brak papieru"},
        {1046, "Brak danych"},
        {1054, "Brak dostępu"},
        {1070, "Błąd graficznego nagłówka wydruku"},
        {1073, "Błąd grafik wydruku"},
        {1075, "Nieprawidłowa grafika"},
        {1076, "Grafika już zaprogramowana"},
        {1078, "Błąd transakcji SQL"},
        {1079, "Pamięć na reklamy pełna"},
        {1083, "Reklama w użyciu"},
        {1085, "Niezgodność daty/czasu z ostatnim zapisem w PF"},
        {1086, "Błąd obsługi wydruku"},
        {1088, "Brak pamięci chronionej"},
        {1089, "Błąd pamięci chronionej"},
        {1090, "Brak miejsca w pliku wymiany"},
        {1091, "Błąd bazy spisu treści"},
        {1092, "Brak pozycji na paragonie"},
        {1093, "Błąd stanu statusu procesów"},
        {1094, "Błąd konfiguracji harmonogramów"},
        {1095, "Błąd fiskalizacji"},
        {1096, "Błąd połączenia z TPM"},
        {1097, "Błąd serwera DNS"},
        {1098, "Brak/błędny numer NIP nabywcy"},
        {1099, "Błąd zapisu pamięci chronionej"},
        {1100, "Blokada sprzedaży"},
        {1101, "Brak danych nabywcy"},
        {1102, "Błąd dostępu do pamięci chronionej"},
        {1103, "Brak certyfikatów w MK"},
        {1104, "Brak nazwy nabywcy"},
        {1105, "Błędna suma kontrolna programu/programu PF"},
        {1106, "Brak aktualizacji do pobrania"},
        {1107, "Brak aktualizacji do zainstalowania"},
        {1108, "Brak podłączonego zasilania"},
        {1109, "Błąd numeru faktury"},
        {1110, "Błąd zapisu certyfikatów"},
        {1111, "Osiągnięto limit zerowań RAM"},
        {1112, "Proces fiskalizacji zakończony"},
        {1113, "Proces fiskalizacji niezakończony"},
        {1114, "Błąd zapisu do pamięci fiskalnej"},
        {1115, "Narzut zabroniony"},
        {1116, "Wykonaj zaległy raport dobowy"},
        {1117, "Obniżka/narzut zabroniony"},
        {1118, "Osiągnięto maksymalną liczbę pozycji biletowych"},
        {1119, "Wydruk z pamięci chronionej jest otwarty"},
        {1120, "Wydruk z pamięci chronionej nie jest otwarty"},
        {9999, "Błąd krytyczny"},
    };
    QMap<int, QString> m;
    // The table's texts are UTF-8 literals with Polish letters, so they are decoded as UTF-8
    // rather than Latin-1.
    for (const Opis& o : tabela) m.insert(o.kod, QString::fromUtf8(o.tekst));
    return m;
  }();
  // An unknown code gives an empty QString, because QMap::value returns a default-constructed
  // value.
  return opisy.value(kod);
}

// Only the first '-' is dropped, and this happens after cleaning; "AB-12-3" becomes "AB12-3". The
// result is then cut to 23 characters.
QString numer_paragonu(const QString& nr) {
  QString n = czysty(nr);
  const qsizetype minus = n.indexOf(QLatin1Char('-'));
  if (minus >= 0) n.remove(minus, 1);
  return n.left(23);
}

QString rozkaz_nip(const QString& nip) { return QStringLiteral("100;1$z") + czysty(nip) + kCR; }

QString rozkaz_linii(int i, const TPozycjaParagonu& p, int dlugosc_nazwy) {
  // An item with no VAT letter is sent as "A"; otherwise only the first character of Vat is used.
  const QString litera = p.Vat.isEmpty() ? QStringLiteral("A") : czysty(p.Vat.left(1));
  // The number sent is i + 1, where i indexes the whole vector, advance items included. The name
  // is cut to the model's length, VatOpis to 4 characters inside brackets, and the quantity and
  // the rate letter with price and value follow as separate fields.
  return QString::number(i + 1) + QStringLiteral("$l") + czysty(p.nazwa).left(dlugosc_nazwy) + QLatin1Char('[') +
         czysty(p.VatOpis).left(4) + QLatin1Char(']') + kCR + pt::ilosc(p.ilosc) + kCR + litera + QLatin1Char('/') +
         pt::kwota(p.cena) + QLatin1Char('/') + pt::kwota(p.wartosc) + QLatin1Char('/');
}

// The full Vat text goes in here, unlike the regular line, which sends only one letter. The last
// field is the running total the caller passes after subtracting this advance.
QString rozkaz_zaliczki(const TPozycjaParagonu& p, int dlugosc_nazwy, qint64 suma) {
  return QStringLiteral("1;@z") + czysty(p.nazwa).left(dlugosc_nazwy) + QLatin1Char('[') + czysty(p.VatOpis).left(4) +
         QLatin1Char(']') + kCR + czysty(p.Vat) + kCR + pt::kwota(p.wartosc) + QLatin1Char('/') + pt::kwota(suma) +
         QLatin1Char('/');
}

QStringList rozkazy_platnosci(const TNaglowekParagonu& n) {
  struct Forma {
    qint32 kwota;
    const char* poczatek;
    const char* nazwa;
  };
  // The order of this array is the order the payments are sent in. Karnet and pl_inna use the same
  // prefix and differ only by the name after the slash.
  const Forma formy[] = {{n.gotowka, "1;0$b", "/"},
                         {n.karta, "1;1$b", "/"},
                         {n.karnet, "1;4$b", "/KARTA PRZEDPŁ."},
                         {n.pl_inna, "1;4$b", "/INNA"},
                         {n.przelew, "1;8$b", "/"}};
  QStringList rozkazy;
  // Amounts of 0 or less are skipped, so a header with no payments produces an empty list.
  for (const Forma& f : formy)
    if (f.kwota >= 1)
      rozkazy << QString::fromLatin1(f.poczatek) + pt::kwota(f.kwota) + QString::fromUtf8(f.nazwa) + kCR;
  return rozkazy;
}

QString rozkaz_zamkniecia(const TNaglowekParagonu& n, const QString& op) {
  // The operator is cut to 31 characters. The receipt number goes in with the "#brimal:" prefix,
  // and the receipt's total comes last.
  return QStringLiteral("1;0;1;0$e") + czysty(op).left(31) + kCR + QStringLiteral("#brimal:") + numer_paragonu(n.nr) +
         kCR + QStringLiteral("0/") + pt::kwota(n.total) + QLatin1Char('/');
}

namespace {
// The printout commands: open, close, and the fixed commands A and B.
const QString kOtwarcieWydruku = QStringLiteral("0;200;0;8$w");
// ZamknijWydrukBezOdpowiedzi sends this same text literally.
const QString kZamkniecieWydruku = QStringLiteral("1;200;0;0$w");
const QString kA = QStringLiteral("200;255;0;0;0;0;0$w");
const QString kB = QStringLiteral("200;254;0;0;0;0;0$w");
}  // namespace

// One printed text line; the caller must have cleaned and cut the text already.
QString linia_wydruku(const QString& tekst) { return QStringLiteral("200;0;0;0;0;0;0$w") + tekst + kCR; }

QString kod_kreskowy(const QString& kod) { return QStringLiteral("200;252;0;0;0;0;0$w") + kod + kCR; }

QString waluta(double kwota, const FormatyProgramu& f) {
  // Rounds to whole grosze half away from zero, so 0.005 becomes 1 grosz. The sign is then set
  // aside and added back in front.
  const qint64 grosze = std::llround(kwota * 100);
  const qint64 modul = grosze < 0 ? -grosze : grosze;
  QString calosc = QString::number(modul / 100);
  // Inserts the separator every three digits from the right, and never before the first digit. For
  // example, 1234567.8 becomes 123456780 grosze, the whole part "1234567" becomes "1 234 567" with
  // a space separator, and the result is "1 234 567,80 zł".
  for (qsizetype i = calosc.size() - 3; i > 0; i -= 3) calosc.insert(i, f.ThousandSeparator);
  return (grosze < 0 ? QStringLiteral("-") : QString()) + calosc + f.DecimalSeparator +
         QStringLiteral("%1").arg(modul % 100, 2, 10, QLatin1Char('0')) + QStringLiteral(" zł");
}

QString ilosc_tekst(double ilosc, const FormatyProgramu& f) {
  // pt::ilosc writes a dot; it is replaced by the program's decimal separator.
  return pt::ilosc(ilosc).replace(QLatin1Char('.'), f.DecimalSeparator);
}

QStringList wydruk_potwierdzenia(const QString& oper, const QString& kuracjusz, const QString& pokoj,
                                 const QString& bar, const QList<WierszPotwierdzenia>& wiersze,
                                 const FormatyProgramu& f) {
  // The client and the room are cleaned once, because both the header and the signature line use
  // them.
  const QString k = czysty(kuracjusz);
  const QString p = czysty(pokoj);
  QStringList r{kOtwarcieWydruku, kA};
  // With both the client and the room present, both are printed with labels. With only one
  // present, it follows "Opis" without a separator. With neither, no line is printed.
  if (!k.isEmpty() && !p.isEmpty())
    r << linia_wydruku(QStringLiteral("Klient ") + k + QStringLiteral("  Pokój: ") + p);
  else if (!k.isEmpty() || !p.isEmpty())
    r << linia_wydruku(QStringLiteral("Opis ") + k + p);
  if (!bar.isEmpty()) r << linia_wydruku(QStringLiteral("Z ") + czysty(bar));
  r << linia_wydruku(QStringLiteral("Operator ") + czysty(oper)) << kA;
  double razem = 0;
  // The total is the plain sum of the row values, which the caller already computed as price times
  // quantity.
  for (const WierszPotwierdzenia& w : wiersze) {
    razem += w.wartosc;
    r << linia_wydruku(QStringLiteral("Nazwa ") + czysty(w.nazwa).left(34))
      << linia_wydruku(QStringLiteral("Ilość ") + czysty(w.ilosc) + QLatin1Char(' ') + czysty(w.jm) +
                       QStringLiteral(" x ") + waluta(w.cena, f) + QStringLiteral(" = ") + waluta(w.wartosc, f))
      << kA;
  }
  r << linia_wydruku(QStringLiteral("Płatność ") + waluta(razem, f)) << kA;
  // Without a client name, the signature line asks for the recipient instead.
  r << linia_wydruku(k.isEmpty() ? QStringLiteral("Podpis ODBIORCY") : QStringLiteral("Podpis ") + k);
  r << kA << kA << kB << kZamkniecieWydruku;
  return r;
}

QStringList wydruk_posilku(const QString& oper, const QString& posilek, const QString& dieta, const QString& data,
                           const QString& godzina, const QString& bc) {
  QStringList r{kOtwarcieWydruku, kA};
  r << linia_wydruku(QStringLiteral("Nazwa ") + czysty(posilek).left(34));
  r << linia_wydruku(QStringLiteral("Typ diety ") + czysty(dieta).left(30));
  r << linia_wydruku(QStringLiteral("Data ") + czysty(data).left(16) + QStringLiteral(" Godzina ") +
                     czysty(godzina).left(10))
    << kA;
  r << linia_wydruku(QStringLiteral("Operator ") + czysty(oper).left(31)) << kA;
  // A barcode is printed only when one is given, cut to 15 characters after cleaning.
  if (!bc.isEmpty()) r << kod_kreskowy(czysty(bc).left(15));
  r << kZamkniecieWydruku;
  return r;
}

QStringList wydruk_wz(const QString& oper, const QString& nr_caly, const QString& opis, const QList<PozycjaWZ>& pozycje,
                      const FormatyProgramu& f) {
  QStringList r{kOtwarcieWydruku, kA};
  // The document number and the description are not cut; the names below are cut to 34 characters.
  r << linia_wydruku(QStringLiteral("Kod ") + czysty(nr_caly));
  if (!opis.isEmpty()) r << linia_wydruku(QStringLiteral("Opis ") + czysty(opis));
  r << linia_wydruku(QStringLiteral("Operator ") + czysty(oper)) << kA;
  for (const PozycjaWZ& p : pozycje) {
    r << linia_wydruku(QStringLiteral("Nazwa ") + czysty(p.nazwa).left(34))
      << linia_wydruku(QStringLiteral("Ilość ") + ilosc_tekst(p.ilosc, f) + QLatin1Char(' ') + czysty(p.jm)) << kA;
  }
  r << linia_wydruku(QStringLiteral("Podpis ODBIORCY")) << kA << kA << kB << kZamkniecieWydruku;
  return r;
}

QStringList wydruk_komercji(const QString& pacjent, const QString& zabieg, const QString& data,
                            const QString& godzina) {
  QStringList r{kOtwarcieWydruku, kA};
  r << linia_wydruku(QStringLiteral("Opis  wykonania zabiegu")) << kA;
  r << linia_wydruku(QStringLiteral("Typ : Zabieg komercyjny"));
  r << linia_wydruku(QStringLiteral("Nazwa : ") + czysty(zabieg).left(32));
  // The line break splits date and hour onto two printed lines on purpose.
  r << linia_wydruku(QStringLiteral("Z : ") + czysty(data).left(14) + QLatin1Char('\n') + QStringLiteral(": ") +
                     czysty(godzina).left(8))
    << kA;
  r << linia_wydruku(QStringLiteral("Klient : ") + czysty(pacjent).left(32)) << kA << kA << kB;
  r << linia_wydruku(QStringLiteral("Podpis klienta")) << kA << kZamkniecieWydruku;
  return r;
}

}  // namespace novitus

// --- the conversation ---

bool TDrukarkaFiskalnaNovitus::WykonajRozkaz(const QString& komunikat, const QString& rozkaz) {
  // Plain commands are sent with the bezCRC flag off, and are not treated as a receipt closing.
  return Rozkaz(komunikat, rozkaz, false, false);
}

bool TDrukarkaFiskalnaNovitus::Rozkaz(const QString& komunikat, const QString& rozkaz, bool bezCRC,
                                      bool zamkniecie) {
  // A missing transport fails like a send error. For a closing, a send that failed after
  // Przekazano() reports the data as handed over is settled with the printer instead of being
  // reported as not printed.
  if (!tran || !tran->wyslij(rozkaz, bezCRC)) {
    // A closing that reached the line and then stuck may still be carried out.
    if (zamkniecie && tran && tran->Przekazano()) return RozstrzygnijZamkniecie(komunikat, QStringLiteral(" (błąd wysyłania)"));
    pokaz_komunikat(komunikat + QStringLiteral(" (błąd wysyłania)"));
    return false;
  }
  QString odp;
  // If the reply to the closing is lost, the receipt may still have been printed, so
  // RozstrzygnijZamkniecie asks the printer instead of failing outright.
  if (!tran->odczytaj(odp)) {
    if (zamkniecie) return RozstrzygnijZamkniecie(komunikat);
    pokaz_komunikat(komunikat + QStringLiteral(" (brak odpowiedzi)"));
    return false;
  }
  // A negative code means the reply could not be read; 0 is success, and any other value is an
  // error number from the printer.
  const int kod = pt::kod_bledu(odp);
  if (kod < 0) {
    // An unreadable report of the closing says no more than a lost one.
    if (zamkniecie) return RozstrzygnijZamkniecie(komunikat, QStringLiteral(" (błędna odpowiedź)"));
    pokaz_komunikat(komunikat + QStringLiteral(" (błędna odpowiedź)"));
    return false;
  }
  if (kod == 0) return true;
  // The message joins the code with its table description. An unknown code passes an empty
  // description to opis_kodu.
  pokaz_komunikat(komunikat + QStringLiteral(" (kod błędu: ") + QString::number(kod) + QStringLiteral(")") + kCRLF +
                  protokol_thermal::opis_kodu(novitus::OpisBledu(kod)));
  return false;
}

bool TDrukarkaFiskalnaNovitus::DrukujParagon(const std::vector<TPozycjaParagonu>& pozycjeParagonu,
                                             const TNaglowekParagonu& nagParagonu) {
  // Records whether the printer holds an open receipt, so the catch path knows whether a cancel is
  // needed.
  bool otwarty = false;
  try {
    const novitus::Model m = novitus::model(Wersja());
    // RozliczZaliczkiParagonu and UstalLiteryVat change the items, so they work on a copy and
    // leave the caller's vector as it was.
    std::vector<TPozycjaParagonu> pozycje = pozycjeParagonu;
    RozliczZaliczkiParagonu(pozycje, m.tryb_zaliczek);
    if (!UstalLiteryVat(pozycje)) return false;
    if (!WykonajRozkaz(QStringLiteral("Błąd otwarcia paragonu:"), QStringLiteral("0$h"))) return false;
    // From here on, any failure must cancel the receipt, which is what the paths below do.
    otwarty = true;
    if (WyslijParagon(pozycje, nagParagonu, m)) return true;
    // Cleared before cancelling, so the cancel at the end of the function is not sent a second
    // time.
    otwarty = false;
    AnulujParagon();
    return false;
  } catch (...) {
    // Nothing may escape a receipt print; the operator still learns it did not print, or,
    // once its closing was on the line, that it may have.
    BladParagonu(QStringLiteral("Nieoczekiwany błąd drukowania paragonu fiskalnego."));
  }
  // Reached only through the catch. If the receipt was opened, it is cancelled, even when the
  // exception came during the closing.
  if (otwarty) AnulujParagon();
  return false;
}

void TDrukarkaFiskalnaNovitus::AnulujParagon() {
  try {
    // Any exception from the send is swallowed, and the reply is never read.
    if (tran) tran->wyslij(QStringLiteral("0$e"));
  } catch (...) {
  }
}

bool TDrukarkaFiskalnaNovitus::WyslijParagon(const std::vector<TPozycjaParagonu>& pozycje, const TNaglowekParagonu& n,
                                             const novitus::Model& m) {
  // The buyer's NIP is sent first, and only when one is given.
  if (!n.nip.isEmpty() && !WykonajRozkaz(QStringLiteral("Błąd ustawiania NIP nabywcy:"), novitus::rozkaz_nip(n.nip)))
    return false;
  qint64 suma = 0;
  // All regular lines go first, and advances are skipped in this pass. suma collects their values
  // for the advance pass below.
  for (std::size_t i = 0; i < pozycje.size(); ++i) {
    const TPozycjaParagonu& p = pozycje[i];
    if (p.Zaliczka) continue;
    suma += p.wartosc;
    if (!WykonajRozkaz(QStringLiteral("Błąd ") + QString::number(p.nr) + QStringLiteral(" linii paragonu:"),
                       novitus::rozkaz_linii(static_cast<int>(i), p, m.dlugosc_nazwy)))
      return false;
  }
  // The advances go in a second pass, after all regular lines. suma drops by each one before it is
  // sent. For example, lines of 1000 and 500 with advances of 300 and 200 send 1200 and then 1000.
  for (const TPozycjaParagonu& p : pozycje) {
    if (!p.Zaliczka) continue;
    suma -= p.wartosc;
    if (!WykonajRozkaz(QStringLiteral("Błąd ") + QString::number(p.nr) + QStringLiteral(" linii zaliczek:"),
                       novitus::rozkaz_zaliczki(p, m.dlugosc_nazwy, suma)))
      return false;
  }
  // The payment commands are sent only after every line and advance has been accepted.
  for (const QString& platnosc : novitus::rozkazy_platnosci(n))
    if (!WykonajRozkaz(QStringLiteral("Błąd dodawania formy płatności:"), platnosc)) return false;
  // A lost reply is settled by asking the printer whether the receipt ended.
  PrzedZamknieciem();
  // The closing is the only command sent with zamkniecie set.
  return Rozkaz(QStringLiteral("Błąd zamknięcia paragonu:"), novitus::rozkaz_zamkniecia(n, op), false, true);
}

bool TDrukarkaFiskalnaNovitus::SynchronizujCzas(const QDateTime& czas) {
  // The date and time text from pt::data_czas, followed by "$c".
  return WykonajRozkaz(QStringLiteral("Błąd ustawiania czasu drukarki:"), pt::data_czas(czas) + QStringLiteral("$c"));
}

bool TDrukarkaFiskalnaNovitus::RaportMiesieczny(const QDate& data, QChar tylko_podsumowanie) {
  // The same date is given as both ends of the range. A summary-only request ('T') sends '7'; any
  // other value sends '6'.
  return WykonajRozkazDlugi(QStringLiteral("Błąd drukowania raportu miesięcznego:"),
                            pt::data(data) + QLatin1Char(';') + pt::data(data) + QLatin1Char(';') +
                                (tylko_podsumowanie == QLatin1Char('T') ? QLatin1Char('7') : QLatin1Char('6')) +
                                QStringLiteral("#o"),
                            kLimitRaportow);
}

bool TDrukarkaFiskalnaNovitus::RaportZmianowy(QChar zerujacy, const QString& zmiana) {
  // The cashier is the cleaned, trimmed operator, with "KASJER" as the fallback when it is empty,
  // cut to 32 characters.
  QString kasjer = czysty(op).trimmed();
  if (kasjer.isEmpty()) kasjer = QStringLiteral("KASJER");
  // 'T' selects "0" and any other value selects "23". The shift name is cut to 8 characters.
  return WykonajRozkazDlugi(QStringLiteral("Błąd drukowania raportu zmianowego:"),
                            (zerujacy == QLatin1Char('T') ? QStringLiteral("0") : QStringLiteral("23")) +
                                QStringLiteral("#k") + czysty(zmiana).left(8) + kCR + kasjer.left(32) + kCR,
                            kLimitRaportow);
}

bool TDrukarkaFiskalnaNovitus::OtworzKasetke() {
  // The drawer command goes out with the bezCRC flag set.
  return Rozkaz(QStringLiteral("Błąd otwierania szuflady:"), QStringLiteral("1$d"), true, false);
}

// --- confirmations ---

void TDrukarkaFiskalnaNovitus::ZamknijWydrukBezOdpowiedzi() {
  // The printout is closed without reading a reply, so a printer left in printout mode is released
  // even when the conversation has failed.
  if (tran) tran->wyslij(QStringLiteral("1;200;0;0$w"));
}

bool TDrukarkaFiskalnaNovitus::DrukujWydruk(const QStringList& rozkazy) {
  // Stops at the first command that fails, so the rest of the printout is not sent.
  for (const QString& r : rozkazy) {
    if (!WykonajRozkaz(QStringLiteral("Błąd wydruku:"), r)) {
      ZamknijWydrukBezOdpowiedzi();
      return false;
    }
  }
  return true;
}

namespace {

double liczba(const QVariant& v) {
  if (v.typeId() == QMetaType::QString)
    return v.toString().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
  return v.toDouble();
}

QString tekst_pola(const QVariant& v, const FormatyProgramu& f) {
  // Floating-point quantities are formatted with the program's separators; every other type keeps
  // its own text.
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
      return novitus::ilosc_tekst(v.toDouble(), f);
    default:
      return v.toString();
  }
}

}  // namespace

bool TDrukarkaFiskalnaNovitus::Potwierdzenie(RowCursor& w, const QString& oper, const QString& kuracjusz,
                                             const QString& pokoj, const QString& bar, const QString& nazwa,
                                             const QString& cena, const QString& ilosc, const QString& jm,
                                             const QString& zaznaczony) {
  QList<novitus::WierszPotwierdzenia> wiersze;
  try {
    // Walks the whole dataset from its first row.
    for (w.first(); !w.eof(); w.next()) {
      // When a selection field is named, only rows where it holds "T" are printed.
      if (!zaznaczony.isEmpty() && w.field(zaznaczony).toString() != QStringLiteral("T")) continue;
      novitus::WierszPotwierdzenia r;
      r.nazwa = w.field(nazwa).toString();
      r.ilosc = tekst_pola(w.field(ilosc), FormatSett);
      r.jm = w.field(jm).toString();
      r.cena = liczba(w.field(cena));
      // The value is price times quantity, both read through liczba, so a quantity given as text
      // with a comma still counts.
      r.wartosc = r.cena * liczba(w.field(ilosc));
      wiersze << r;
    }
  } catch (...) {
    ZamknijWydrukBezOdpowiedzi();
    throw;
  }
  return DrukujWydruk(novitus::wydruk_potwierdzenia(oper, kuracjusz, pokoj, bar, wiersze, FormatSett));
}

bool TDrukarkaFiskalnaNovitus::PotwierdzeniePosilki(const QString& oper, const QString& posilek, const QString& dieta,
                                                    const QString& data, const QString& godzina, const QString& bc) {
  return DrukujWydruk(novitus::wydruk_posilku(oper, posilek, dieta, data, godzina, bc));
}

bool TDrukarkaFiskalnaNovitus::PotwierdzenieWZ(const QString& oper, int id_wz) {
  QString nr_caly;
  QString opis;
  QList<novitus::PozycjaWZ> pozycje;
  try {
    auto q = utworz_zapytanie(0);
    q->setSql(QStringLiteral("select NR_CALY, OPIS from WZ_NAG where ID = :ID"));
    q->setParam(QStringLiteral("ID"), id_wz);
    q->open();
    // With no header row, the number and the description stay empty, but the items are still read.
    if (!q->isEmpty()) {
      q->first();
      nr_caly = q->fieldByName(QStringLiteral("NR_CALY")).toString();
      const platform::db::Variant o = q->fieldByName(QStringLiteral("OPIS"));
      // An empty OPIS gives an empty description, so wydruk_wz prints no description line.
      opis = o.isEmpty() ? QString() : o.toString();
    }
    q->close();
    q->setSql(QStringLiteral("select NAZWA, ILOSC, J_M\r\nfrom WZ_POZ\r\nwhere ID_NAG = :ID"));
    q->setParam(QStringLiteral("ID"), id_wz);
    q->open();
    for (q->first(); !q->eof(); q->next()) {
      const platform::db::Variant il = q->fieldByName(QStringLiteral("ILOSC"));
      novitus::PozycjaWZ p;
      p.nazwa = q->fieldByName(QStringLiteral("NAZWA")).toString();
      // Currency-typed quantities are converted through their currency value; others are read as
      // double.
      p.ilosc = il.type() == platform::db::Variant::Type::Currency ? il.toCurrency().toDouble() : il.toDouble();
      p.jm = q->fieldByName(QStringLiteral("J_M")).toString();
      pozycje << p;
    }
    q->close();
  } catch (...) {
    ZamknijWydrukBezOdpowiedzi();
    throw;
  }
  // A document with no items prints nothing and reports failure.
  if (pozycje.isEmpty()) return false;
  return DrukujWydruk(novitus::wydruk_wz(oper, nr_caly, opis, pozycje, FormatSett));
}

bool TDrukarkaFiskalnaNovitus::PotwierdzenieKomercja(const QString&, const QString& pacjent, const QString& zabieg,
                                                     const QString& data, const QString& godzina) {
  // The operator is not used on this printout.
  return DrukujWydruk(novitus::wydruk_komercji(pacjent, zabieg, data, godzina));
}

}  // namespace devices
