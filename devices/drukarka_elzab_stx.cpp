/*
 * Speaks the Elzab STX protocol. Each command is the text "number FS command", whose number comes
 * from _commandID. Replies are frames of STX, the number, FS, the fields, four hex checksum
 * characters and ETX. The elzab_stx functions build command texts and parse replies. The class
 * sends each command through Rozkaz, which reads the reply with OdczytajOdpowiedz and takes the
 * error number with numer_bledu; for an error above zero it asks for the error's text through
 * TekstBledu. Each send by Rozkaz, SprawdzStatus and TekstBledu takes a new number, and a reply is
 * matched by number and checksum. A failed receipt or daily report is followed by a cancel whose
 * reply is not read.
 */
#include "devices/drukarka_elzab_stx.h"

#include "devices/otoczenie.h"
#include "devices/paragon_dane.h"
#include "devices/sumy_kontrolne.h"

#include <exception>

namespace devices {
namespace elzab_stx {
namespace {

const char STX = 0x02;
const char ETX = 0x03;
const QString kFS(QChar(0x1C));
const QString kGS(QChar(0x1D));
const QString kRS(QChar(0x1E));

// Checksum digits and ETX close every frame.
constexpr int kKoniecRamki = 5;

bool cyfra(char c) { return c >= '0' && c <= '9'; }

bool szesnastkowa(char c) { return cyfra(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The reply to command numer without its STX, checksum and ETX; empty when no whole reply
// of that command with a matching checksum is there. The number must stand alone: the
// reply to command 12 is no answer to command 1.
std::optional<QByteArray> tresc(const QByteArray& odp, int numer) {
  // A reply that does not end in ETX is not whole yet. Among the matches of STX and the number,
  // the first one not followed by another digit decides.
  if (!odp.endsWith(ETX)) return std::nullopt;
  const QByteArray poczatek = STX + QByteArray::number(numer);
  for (qsizetype p = odp.indexOf(poczatek); p >= 0; p = odp.indexOf(poczatek, p + 1)) {
    const qsizetype za = p + poczatek.size();
    if (za < odp.size() && cyfra(odp.at(za))) continue;
    // The content runs from after STX up to the four checksum characters before ETX. For error 0
    // from command 7, STX 7 FS 0 CCCC ETX has size 9, so the length is 9-5-1=3 and the content is
    // 7 FS 0.
    const qsizetype dlugosc = odp.size() - kKoniecRamki - (p + 1);
    // The content must hold at least the number and one more byte.
    if (dlugosc < poczatek.size()) return std::nullopt;
    const QByteArray t = odp.mid(p + 1, dlugosc);
    const QByteArray suma = odp.mid(odp.size() - kKoniecRamki, 4);
    // A wrong checksum rejects the reply outright instead of trying a later match.
    if (suma != hex4(crc16_arc(t))) return std::nullopt;
    // Content without FS is rejected, so numer_bledu can rely on finding it.
    if (t.indexOf(FS) < 0) return std::nullopt;
    return t;
  }
  return std::nullopt;
}

// A status word: eight hexadecimal digits after its marker, inside the reply.
struct SlowoStatusu {
  bool jest = false;        // the marker with eight characters after it
  bool poprawne = false;    // and they are hexadecimal digits
  quint32 wartosc = 0;
};

// jest stays false when the marker is missing or fewer than eight characters follow it. With
// marker SA2 RS B followed by 00000004, the value is 4.
SlowoStatusu slowo_statusu(const QByteArray& t, const QByteArray& znacznik) {
  SlowoStatusu s;
  const qsizetype p = t.indexOf(znacznik);
  if (p < 0 || t.size() - p < znacznik.size() + 8) return s;
  s.jest = true;
  const QByteArray cyfry = t.mid(p + znacznik.size(), 8);
  for (char c : cyfry)
    if (!szesnastkowa(c)) return s;
  s.poprawne = true;
  s.wartosc = cyfry.toUInt(nullptr, 16);
  return s;
}

// Only 'T' selects 3; any other character selects 1.
QString s_raportu(QChar tylko_podsumowanie) {
  return tylko_podsumowanie == QLatin1Char('T') ? QStringLiteral("3") : QStringLiteral("1");
}

// Labels for the LBP payment command; the return after the switch covers a value outside the enum.
QString nazwa_formy(elzab::FormaPlatnosci forma) {
  switch (forma) {
    case elzab::FormaPlatnosci::Gotowka: return QStringLiteral("Gotówka");
    case elzab::FormaPlatnosci::Karta: return QStringLiteral("Karta");
    case elzab::FormaPlatnosci::Karnet: return QStringLiteral("K.Przedpł.");
    case elzab::FormaPlatnosci::Inna: return QStringLiteral("Inna.");
    case elzab::FormaPlatnosci::Przelew: return QStringLiteral("Przelew");
  }
  return QStringLiteral("Inna.");
}

}  // namespace

// Appends hex4 of crc16_arc over dane; Polacz installs it as the transport's checksum function.
QByteArray DodajCRC(const QByteArray& dane) { return dane + hex4(crc16_arc(dane)); }

// A whole frame: STX, then the number, FS and the command in the device code page, then its
// checksum and ETX.
QByteArray ramka(int numer, const QString& komenda) {
  return STX + DodajCRC(TEncoding::Ansi().GetBytes(QString::number(numer) + kFS + komenda)) + ETX;
}

// Widened to qint64 so that negating the lowest qint32 cannot overflow: -1205 gives -12,05, and 5
// gives 0,05.
QString kwota(qint32 grosze) {
  const qint64 w = grosze;
  const qint64 bez_znaku = w < 0 ? -w : w;
  const QString t = QString::number(bez_znaku / 100) + QLatin1Char(',') +
                    QString::number(bez_znaku % 100).rightJustified(2, QLatin1Char('0'));
  return w < 0 ? QStringLiteral("-") + t : t;
}

// Four decimals, with trailing zeros and a bare point dropped and a comma as separator: 2.5 gives
// 2,5, 3 gives 3, and a tiny negative that prints as -0 gives 0.
QString ilosc(long double ilosc) {
  QString t = QString::number(static_cast<double>(ilosc), 'f', 4);
  while (t.endsWith(QLatin1Char('0'))) t.chop(1);
  if (t.endsWith(QLatin1Char('.'))) t.chop(1);
  if (t == QStringLiteral("-0")) t = QStringLiteral("0");
  return t.replace(QLatin1Char('.'), QLatin1Char(','));
}

QString rozkaz_otwarcia() { return QStringLiteral("LOR"); }

QString rozkaz_nip(const QString& nip) { return QStringLiteral("LNP") + kGS + QStringLiteral("OA") + oczysc_tekst_urzadzenia(nip); }

QString rozkaz_stopki(const QString& nr) {
  return QStringLiteral("LAL") + kGS + QStringLiteral("QAANumer brimal.erp: ") + oczysc_tekst_urzadzenia(nr);
}

// Fields are separated by RS and each starts with its tag letter. The name is cut to 36
// characters, and the rate description, in brackets after it, to 4.
QString rozkaz_linii(const TPozycjaParagonu& p) {
  return QStringLiteral("LIT") + kGS + QStringLiteral("GA") + oczysc_tekst_urzadzenia(p.nazwa).left(36) +
         QStringLiteral("[") + oczysc_tekst_urzadzenia(p.VatOpis).left(4) + QStringLiteral("]") + kRS +
         QStringLiteral("B") + oczysc_tekst_urzadzenia(p.Vat) + kRS + QStringLiteral("C") + ilosc(p.ilosc) + kRS +
         QStringLiteral("D") + kwota(p.cena) + kRS + QStringLiteral("E") + kwota(p.wartosc);
}

// k is the payment's 1-based position as WyslijParagon counts it.
QString rozkaz_platnosci(int k, elzab::FormaPlatnosci forma, qint32 grosze) {
  return QStringLiteral("LBP") + kGS + QStringLiteral("KA") + QString::number(k) + kRS + QStringLiteral("B") +
         nazwa_formy(forma) + kRS + QStringLiteral("C") + kwota(grosze);
}

// Closes the receipt with the total; rozkaz_anulowania uses the same LCL command with another
// field.
QString rozkaz_zakonczenia(qint32 total) { return QStringLiteral("LCL") + kGS + QStringLiteral("RA") + kwota(total); }

QString rozkaz_anulowania() { return QStringLiteral("LCL") + kGS + QStringLiteral("RB"); }

QString rozkaz_raportu_dobowego() { return QStringLiteral("RRP") + kGS + QStringLiteral("I1") + kGS + QStringLiteral("J1"); }

// The month goes as yyMM, while the period variant below sends two dates as yyMMdd.
QString rozkaz_raportu_miesiecznego(const QDate& data, QChar tylko_podsumowanie) {
  return QStringLiteral("RPP") + kGS + QStringLiteral("E") + s_raportu(tylko_podsumowanie) + kGS +
         QStringLiteral("FB") + data.toString(QStringLiteral("yyMM"));
}

QString rozkaz_raportu_okresowego(const QDate& dt1, const QDate& dt2, QChar tylko_podsumowanie) {
  return QStringLiteral("RPP") + kGS + QStringLiteral("E") + s_raportu(tylko_podsumowanie) + kGS +
         QStringLiteral("FE") + dt1.toString(QStringLiteral("yyMMdd")) + kRS + QStringLiteral("F") +
         dt2.toString(QStringLiteral("yyMMdd"));
}

QString rozkaz_statusu() { return QStringLiteral("YSR"); }

// Asks for the text of error numer; tekst_bledu reads the reply.
QString rozkaz_tekstu_bledu(int numer) { return QStringLiteral("YER") + kGS + QStringLiteral("T") + QString::number(numer); }

// The error number is the field between the first FS and the next GS, or the end. Content 5 FS 12
// GS ... gives 12, and 5 FS 0 gives 0, which Rozkaz takes as success. Nine digits at most keeps
// toInt within int.
std::optional<int> numer_bledu(const QByteArray& odp, int numer) {
  const auto t = tresc(odp, numer);
  if (!t) return std::nullopt;
  const qsizetype fs = t->indexOf(FS);
  const qsizetype gs = t->indexOf(GS, fs + 1);
  const QByteArray pole = t->mid(fs + 1, gs < 0 ? -1 : gs - fs - 1);
  // Anything but a number is no answer: it must never pass for success.
  if (pole.isEmpty() || pole.size() > 9) return std::nullopt;
  for (char c : pole)
    if (!cyfra(c)) return std::nullopt;
  return pole.toInt();
}

// The number runs from after the chunk's last STX for as long as digits follow. Waiting for 8, a
// whole, correctly checksummed reply to 7 gives true, while one to 8 or 9 gives false.
bool odpowiedz_wczesniejsza(const QByteArray& odp, int numer) {
  const qsizetype p = odp.lastIndexOf(STX);
  if (p < 0) return false;
  qsizetype k = p + 1;
  while (k < odp.size() && cyfra(odp.at(k))) ++k;
  bool ok = false;
  const int inny = odp.mid(p + 1, k - p - 1).toInt(&ok);
  return ok && inny < numer && tresc(odp.mid(p), inny).has_value();
}

std::optional<QString> tekst_bledu(const QByteArray& odp, int numer, int blad) {
  const auto t = tresc(odp, numer);
  if (!t) return std::nullopt;
  // The reply must begin with the number, FS, GS, T and the error number, followed by GS or
  // nothing, so for error 12 a T123 is rejected. The text is everything after the first GS U, in
  // the device code page.
  const QByteArray wzor = QByteArray::number(numer) + FS + GS + 'T' + QByteArray::number(blad);
  if (!t->startsWith(wzor)) return std::nullopt;
  const qsizetype za = wzor.size();
  if (za < t->size() && t->at(za) != GS) return std::nullopt;
  const qsizetype u = t->indexOf(QByteArray(1, GS) + 'U', za);
  if (u < 0) return std::nullopt;
  return TEncoding::Ansi().GetString(t->mid(u + 2));
}

// A missing or broken part gives one of the two fixed messages, never an empty string, so a bad or
// absent reply never reads as ready. Bits are checked in order: 0x02, 0x04 and 0x08 of SA2, then
// 0x02 of SA4, and the first one set is reported.
QString opis_statusu(const QByteArray& odp, int numer) {
  const QString bledna = QStringLiteral("YSR: Błędna odpowiedź drukarki fiskalnej!");
  const QString bledny = QStringLiteral("YSR: Błędny status drukarki fiskalnej!");
  const auto t = tresc(odp, numer);
  if (!t) return bledna;
  const SlowoStatusu drukarka = slowo_statusu(*t, QByteArray("SA2") + RS + 'B');
  if (!drukarka.jest) return bledna;
  if (!drukarka.poprawne) return bledny;
  if (drukarka.wartosc & 0x02) return QStringLiteral("Brak papieru drukarki fiskalnej!");
  if (drukarka.wartosc & 0x04) return QStringLiteral("Awaria drukarki fiskalnej!");
  if (drukarka.wartosc & 0x08) return QStringLiteral("Podniesiona głowica drukarki fiskalnej!");
  const SlowoStatusu tryb = slowo_statusu(*t, QByteArray("SA4") + RS + 'B');
  if (!tryb.jest) return bledna;
  if (!tryb.poprawne) return bledny;
  if (tryb.wartosc & 0x02) return QStringLiteral("Drukarka fiksalna w menu!");
  return QString();
}

}  // namespace elzab_stx

using namespace elzab_stx;

// Post-increment returns the current number and then advances, so after Polacz numbering starts at
// 1.
QString TDrukarkaFiskalnaElzabSTX::NastepnyID() { return QString::number(_commandID++); }

// The number is taken before anything else, so even a failed send uses one up. Without czekaj the
// reply stays unread, and the next OdczytajOdpowiedz has to skip it.
bool TDrukarkaFiskalnaElzabSTX::Rozkaz(const QString& blad, const QString& komenda, bool czekaj, bool koniec) {
  const QString n = NastepnyID();
  if (koniec) PrzedZamknieciem();
  if (!tran || !tran->wyslij(n + QChar(FS) + komenda)) {
    // An ending that reached the line may still be carried out, and the printer cannot be asked.
    const QString tekst = blad + QStringLiteral(": Błąd wysyłania rozkazu!");
    if (koniec)
      BladParagonu(tekst);
    else
      pokaz_komunikat(tekst);
    return false;
  }
  if (!czekaj) return true;
  QByteArray odp;
  if (!OdczytajOdpowiedz(n.toInt(), odp)) {
    // The printer has no way to be asked afterwards: the receipt's state stays uncertain.
    if (koniec) ParagonNiepewny = true;
    pokaz_komunikat(blad + QStringLiteral(": Brak odpowiedzi!") +
                    (koniec ? QStringLiteral("\r\n") + paragon_mogl_zostac_wydrukowany() : QString()));
    return false;
  }
  const auto numer = numer_bledu(odp, n.toInt());
  if (!numer) {
    // Garbled or another command's: the ending may have been carried out all the same.
    if (koniec) ParagonNiepewny = true;
    pokaz_komunikat(blad + QStringLiteral(": Błędna odpowiedź!") +
                    (koniec ? QStringLiteral("\r\n") + paragon_mogl_zostac_wydrukowany() : QString()));
    return false;
  }
  // Zero or below is success; a positive number is an error, and its text is fetched with a
  // command of its own.
  if (*numer <= 0) return true;
  pokaz_komunikat(blad + QStringLiteral(": Błąd nr ") + QString::number(*numer) + QStringLiteral(", \r\n") +
                  TekstBledu(*numer, odp));
  return false;
}

// When the text query fails or does not parse, the last reply received is shown raw in the device
// code page.
QString TDrukarkaFiskalnaElzabSTX::TekstBledu(int numer, const QByteArray& odpowiedz) {
  const QString m = NastepnyID();
  QByteArray ostatnia = odpowiedz;
  if (tran->wyslij(m + QChar(FS) + rozkaz_tekstu_bledu(numer))) {
    QByteArray odp;
    OdczytajOdpowiedz(m.toInt(), odp);
    if (const auto tekst = tekst_bledu(odp, m.toInt(), numer)) return oczysc_tekst_urzadzenia(*tekst);
    if (!odp.isEmpty()) ostatnia = odp;
  }
  return oczysc_tekst_urzadzenia(TEncoding::Ansi().GetString(ostatnia));
}

// Each chunk read is appended to odp, and reading goes on only while the chunk is a whole reply to
// an earlier command. A failed read returns false at once, as do four late replies in a row.
bool TDrukarkaFiskalnaElzabSTX::OdczytajOdpowiedz(int n, QByteArray& odp) {
  odp.clear();
  // Only the cancel goes unread, so one late reply at most is expected; a few are allowed.
  for (int proba = 0; proba < 4; ++proba) {
    QByteArray czesc;
    const bool wynik = tran->odczytaj(czesc);
    odp += czesc;
    if (!wynik || !odpowiedz_wczesniejsza(czesc, n)) return wynik;
  }
  return false;
}

// Sent without waiting for a reply and with any exception swallowed, since it runs on paths that
// have already failed.
void TDrukarkaFiskalnaElzabSTX::Anuluj() {
  try {
    Rozkaz(QStringLiteral("Czyszczenie kolejki wydruku"), rozkaz_anulowania(), false);
  } catch (...) {
  }
}

// Each connection resets _commandID to 1 and the decimal separator to a comma, and it counts as
// made only when the status check after it passes.
bool TDrukarkaFiskalnaElzabSTX::Polacz() {
  parity = 0;
  flowCtrl = 0;
  if (!TDrukarkaFiskalna::Polacz()) {
    pokaz_komunikat(QStringLiteral("Błąd połączenia!"));
    return false;
  }
  tran->TimeOutZnak(2000);
  tran->StartStr(QString(QChar(0x02)));
  tran->StopStr(QString(QChar(0x03)));
  tran->FuncCRC(&elzab_stx::DodajCRC);
  _commandID = 1;
  FormatSett.DecimalSeparator = QLatin1Char(',');
  return SprawdzStatus();
}

bool TDrukarkaFiskalnaElzabSTX::SprawdzStatus() {
  const QString n = NastepnyID();
  QByteArray odp;
  // When sending fails odp stays empty, so opis_statusu returns its invalid-reply message and the
  // check fails.
  if (tran && tran->wyslij(n + QChar(FS) + rozkaz_statusu())) OdczytajOdpowiedz(n.toInt(), odp);
  const QString opis = opis_statusu(odp, n.toInt());
  if (opis.isEmpty()) return true;
  pokaz_komunikat(opis);
  return false;
}

bool TDrukarkaFiskalnaElzabSTX::WyslijParagon(const std::vector<TPozycjaParagonu>& pozycje,
                                              const TNaglowekParagonu& n) {
  // Every step waits for its reply. The line labels count from 0 while the payments count from 1,
  // and only the ending runs with koniec.
  if (!Rozkaz(QStringLiteral("Rozpoczęcie paragonu"), rozkaz_otwarcia(), true)) return false;
  if (!n.nip.isEmpty() && !Rozkaz(QStringLiteral("NIP nabywcy"), rozkaz_nip(n.nip), true)) return false;
  if (!Rozkaz(QStringLiteral("Dodatkowe linie paragonu"), rozkaz_stopki(n.nr), true)) return false;
  for (std::size_t i = 0; i < pozycje.size(); ++i) {
    if (!Rozkaz(QStringLiteral("Linia ") + QString::number(i) + QStringLiteral(" paragonu"), rozkaz_linii(pozycje[i]),
                true))
      return false;
  }
  int k = 0;
  for (const elzab::Platnosc& p : elzab::platnosci(n))
    if (!Rozkaz(QStringLiteral("Formy płatności"), rozkaz_platnosci(++k, p.forma, p.kwota), true)) return false;
  return Rozkaz(QStringLiteral("Zakończenie paragonu"), rozkaz_zakonczenia(n.total), true, true);
}

bool TDrukarkaFiskalnaElzabSTX::DrukujParagon(const std::vector<TPozycjaParagonu>& pozycjeParagonu,
                                              const TNaglowekParagonu& nagParagonu) {
  std::vector<TPozycjaParagonu> pozycje = pozycjeParagonu;
  // The caller's lines stay as given. UstalLiteryVat can refuse the receipt before anything is
  // sent, and in that case no cancel follows.
  RozliczZaliczkiParagonu(pozycje, 0);
  if (!UstalLiteryVat(pozycje)) return false;
  bool wynik = false;
  try {
    wynik = WyslijParagon(pozycje, nagParagonu);
  } catch (const std::exception& e) {
    BladParagonu(QStringLiteral("Błąd drukowania paragonu: ") + QString::fromLocal8Bit(e.what()));
  } catch (...) {
    BladParagonu(QStringLiteral("Błąd drukowania paragonu!"));
  }
  // Any failure, whether reported or thrown, is followed by a cancel of the unfinished receipt.
  if (!wynik) Anuluj();
  return wynik;
}

// The date is not sent. Of the reports, only the daily one is followed by a cancel when it fails.
bool TDrukarkaFiskalnaElzabSTX::RaportDobowy(const QDate&) {
  if (Rozkaz(QStringLiteral("Raport dobowy"), rozkaz_raportu_dobowego(), true)) return true;
  Anuluj();
  return false;
}

bool TDrukarkaFiskalnaElzabSTX::RaportOkresowy(const QDate& dt1, const QDate& dt2, QChar tylko_podsumowanie) {
  return Rozkaz(QStringLiteral("Raport okresowy"), rozkaz_raportu_okresowego(dt1, dt2, tylko_podsumowanie), true);
}

bool TDrukarkaFiskalnaElzabSTX::RaportMiesieczny(const QDate& data, QChar tylko_podsumowanie) {
  return Rozkaz(QStringLiteral("Raport okresowy"), rozkaz_raportu_miesiecznego(data, tylko_podsumowanie), true);
}

// Not offered by the protocol: the printer is left alone.
bool TDrukarkaFiskalnaElzabSTX::SynchronizujCzas(const QDateTime&) { return false; }
// These return false without sending anything.
bool TDrukarkaFiskalnaElzabSTX::RaportZmianowy(QChar, const QString&) { return false; }
bool TDrukarkaFiskalnaElzabSTX::OtworzKasetke() { return false; }

}  // namespace devices
