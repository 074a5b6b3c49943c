/*
 * Encodes receipts, the daily report and status queries as the byte commands of the Elzab escape
 * protocol, and drives them over tran. The elzab_esc functions only build bytes. The class methods
 * send them through Rozkaz, which waits for nothing, any byte or ACK, as asked. A receipt goes in
 * a fixed order: its VAT letters are checked before anything is sent, then come the clear, the
 * status check, the opening, and each line with its own status check. ZakonczParagon then sends
 * the total, the buyer's NIP, an information line, the payments and the ending. Only the ending
 * can mark the receipt uncertain.
 */
#include "devices/drukarka_elzab_esc.h"

#include <algorithm>

#include "common/helpers/funkcje.h"
#include "devices/otoczenie.h"
#include "devices/paragon_dane.h"

namespace devices {
namespace elzab_esc {
namespace {

// One byte holding the low eight bits of b, used for command codes and fixed bytes.
QByteArray bajt(int b) { return QByteArray(1, static_cast<char>(b)); }

// The name and the rate description share a field of 28 characters.
constexpr int kPoleNazwy = 26;

// A payment's code and the label that rozkaz_platnosci sends with it.
struct FormaESC {
  quint8 kod;
  const char* nazwa;
};

// Pass and other share code 3 and differ only in their label; the return after the switch covers a
// value outside the enum.
FormaESC forma_esc(elzab::FormaPlatnosci forma) {
  switch (forma) {
    case elzab::FormaPlatnosci::Gotowka: return {1, "GOTÓWKA"};
    case elzab::FormaPlatnosci::Karta: return {2, "KARTA"};
    case elzab::FormaPlatnosci::Karnet: return {3, "K. PRZEDPŁ."};
    case elzab::FormaPlatnosci::Inna: return {3, "INNA"};
    case elzab::FormaPlatnosci::Przelew: return {4, "PRZELEW"};
  }
  return {3, "INNA"};
}

}  // namespace

// The cast to quint32 keeps the two's-complement bits, so shifting by 0, 8, 16 and 24 yields the
// bytes low first: 1234 (0x04D2) gives D2 04 00 00, and -1 gives FF FF FF FF.
QByteArray KwotaBajty(qint32 kwota) {
  const quint32 u = static_cast<quint32>(kwota);
  QByteArray b;
  for (int i = 0; i < 4; ++i) b.append(static_cast<char>((u >> (8 * i)) & 0xFF));
  return b;
}

quint8 KodStawkiVat(const QString& litera) {
  // Letters are compared as strings, so empty text or anything outside A to G returns 0x00; a
  // longer text such as AB passes the comparison, and only its first character is used.
  const QString l = litera == QStringLiteral("Z") ? QStringLiteral("G") : litera;
  if (l.isEmpty() || l < QStringLiteral("A") || l > QStringLiteral("G")) return 0x00;
  static const quint8 kody[] = {0x01, 0x02, 0x03, 0x04, 0x06, 0x07, 0x05};
  // The letter's offset from A indexes the table: A reads the first entry and G the seventh.
  return kody[l.at(0).unicode() - 'A'];
}

QByteArray ilosc(long double ilosc) {
  // Scaled to ten-thousandths and passed through zaokraglij_do before the cast, so 1.2345 becomes
  // 12345 with 4 decimals.
  qint64 q = static_cast<qint64>(zaokraglij_do(ilosc * 10000.0L, 1.0L));
  quint8 d = 4;
  // Each trailing zero removed lowers the decimal count: 1.0 goes 10000, 1000, 100, 10, 1 and ends
  // with 0 decimals, and 0 also ends as 0 with 0 decimals.
  while (d > 0 && q % 10 == 0) {
    q /= 10;
    --d;
  }
  return KwotaBajty(static_cast<qint32>(q)) + bajt(d);
}

// Counted in the bytes sent: a character outside the code page may take two UTF-16 units
// (an emoji) and still go as one "?".
QByteArray pole(const QString& tekst, int n) {
  // The text is cleaned by oczysc_tekst_urzadzenia and encoded before it is measured.
  QByteArray b = TEncoding::Ansi().GetBytes(oczysc_tekst_urzadzenia(tekst));
  // A negative width counts as zero. Shorter text is padded with spaces and longer text is cut at
  // n bytes, so an empty text gives n spaces.
  n = std::max(n, 0);
  if (b.size() < n) return b + QByteArray(n - b.size(), ' ');
  b.truncate(n);
  return b;
}

// Single-byte commands; of these, only rozkaz_statusu uses a byte outside printable ASCII.
QByteArray rozkaz_czyszczenia() { return QByteArray("#"); }
QByteArray rozkaz_otwarcia() { return QByteArray("!"); }
QByteArray rozkaz_statusu_linii() { return QByteArray("P"); }
QByteArray rozkaz_zakonczenia() { return QByteArray("$"); }
QByteArray rozkaz_raportu_dobowego() { return QByteArray("%"); }
QByteArray rozkaz_statusu() { return bajt(0x95); }

QByteArray rozkaz_linii(const TPozycjaParagonu& p) {
  // A description longer than the field would push every later byte out of place.
  const QByteArray opis = TEncoding::Ansi().GetBytes(oczysc_tekst_urzadzenia(p.VatOpis)).left(kPoleNazwy);
  // The fields follow in a fixed order and width after the two leading bytes, so every earlier
  // field's length shifts the later ones.
  QByteArray b = bajt(0x06) + bajt(0x20);
  // The name takes what the description leaves of 26 bytes: a 3-byte description such as 23%
  // leaves 23 bytes of name, and with the two brackets the field is 28 bytes.
  b += pole(p.nazwa, kPoleNazwy - static_cast<int>(opis.size()));
  b += '[' + opis + ']';
  b += bajt(0x30);
  b += ilosc(p.ilosc);
  b += pole(p.jm, 4);
  b += KwotaBajty(p.cena);
  // The rate code follows an ESC byte; DrukujParagon has already refused any letter that maps to
  // 0x00.
  b += bajt(0x1B) + bajt(KodStawkiVat(p.Vat));
  b += KwotaBajty(p.wartosc);
  return b;
}

// The total in grosze after its command byte; ZakonczParagon sends it without waiting for a reply.
QByteArray rozkaz_podsumowania(qint32 total) { return bajt(0x07) + KwotaBajty(total); }

// The buyer's NIP as text after O, with no fixed width or terminator.
QByteArray rozkaz_nip(const QString& nip) {
  return QByteArray("O") + TEncoding::Ansi().GetBytes(oczysc_tekst_urzadzenia(nip));
}

// The receipt number goes out as an information line after a fixed label, closed by a line feed
// byte.
QByteArray rozkaz_informacji(const QString& nr) {
  return bajt(0x09) + TEncoding::Ansi().GetBytes(QStringLiteral("<brimal.erp: ") + oczysc_tekst_urzadzenia(nr)) +
         bajt(0x0A);
}

// Every payment command is 19 bytes: the command byte, the form code, a 13-byte label and a 4-byte
// amount.
QByteArray rozkaz_platnosci(elzab::FormaPlatnosci forma, qint32 kwota) {
  const FormaESC f = forma_esc(forma);
  return bajt(0x81) + bajt(f.kod) + pole(QString::fromUtf8(f.nazwa), 13) + KwotaBajty(kwota);
}

// Bits are tested in a fixed priority and the first one set wins, so 0x03 reports only busy. A
// byte with none of 0x01, 0x02, 0x04 or 0x80 set, such as 0x00 or 0x08, counts as ready.
QString opis_statusu(quint8 status) {
  const QString poczatek = QStringLiteral("Sprawdzenie statusu: ");
  const QString wartosc = QString::number(status);
  if (status & 0x01) return poczatek + QStringLiteral("drukarka fiskalna zajęta, status ") + wartosc;
  if (status & 0x02)
    return poczatek + QStringLiteral("brak papieru \r\nlub podniesiona głowica drukarki fiskalnej, status ") + wartosc;
  if (status & 0x04) return poczatek + QStringLiteral("awaria drukarki fiskalnej, status ") + wartosc;
  if (status & 0x80)
    return poczatek + QStringLiteral("brak komunikacji z kontrolerem drukarki fiskalnej, status ") + wartosc;
  return QString();
}

}  // namespace elzab_esc

using namespace elzab_esc;

// With koniec, PrzedZamknieciem runs before the ending is sent. A send failure ends a receipt
// through BladParagonu, while for any other command it only shows a message.
bool TDrukarkaFiskalnaElzabESC::Rozkaz(const QString& blad, const QByteArray& bajty, Tryb tryb, bool koniec) {
  if (koniec) PrzedZamknieciem();
  if (!tran || !tran->wyslij(bajty)) {
    // An ending that reached the line may still be carried out, and the printer cannot be asked.
    const QString tekst = blad + QStringLiteral(": błąd wysyłania rozkazu!");
    if (koniec)
      BladParagonu(tekst);
    else
      pokaz_komunikat(tekst);
    return false;
  }
  if (tryb == BezOdpowiedzi) return true;
  quint8 zn = 0;
  if (tran->_odczytaj(zn) != 1) {
    // The printer has no way to be asked afterwards: the receipt's state stays uncertain.
    if (koniec) ParagonNiepewny = true;
    pokaz_komunikat(blad + QStringLiteral(": brak odpowiedzi na rozkaz!") +
                    (koniec ? QStringLiteral("\r\n") + paragon_mogl_zostac_wydrukowany() : QString()));
    return false;
  }
  // DowolnyBajt accepts whatever byte came; only TylkoACK checks it.
  if (tryb == TylkoACK && zn != kACK) {
    // Only NAK refuses: any other byte after the ending is noise that may hide a receipt
    // the printer did print.
    const bool niepewny = koniec && zn != kNAK;
    if (niepewny) ParagonNiepewny = true;
    pokaz_komunikat(blad + QStringLiteral(": błąd wykonania rozkazu!") +
                    (niepewny ? QStringLiteral("\r\n") + paragon_mogl_zostac_wydrukowany() : QString()));
    return false;
  }
  return true;
}

// The framing is set only after the base connect succeeds: frames start with ESC and have no stop
// string and no checksum function.
bool TDrukarkaFiskalnaElzabESC::Polacz() {
  parity = 2;
  flowCtrl = 16388;
  if (!TDrukarkaFiskalna::Polacz()) return false;
  tran->TimeOutZnak(2000);
  tran->StartStr(QString(QChar(0x1B)));
  tran->StopStr(QString());
  tran->FuncCRC(nullptr);
  return true;
}

// Sends the status query, reads one byte and lets opis_statusu judge it. A transport failure or a
// flagged bit shows a message and returns false.
bool TDrukarkaFiskalnaElzabESC::SprawdzStatus() {
  if (!tran || !tran->wyslij(rozkaz_statusu())) {
    pokaz_komunikat(QStringLiteral("Sprawdzenie statusu: błąd wysyłania rozkazu do drukarki fiskalnej!"));
    return false;
  }
  quint8 status = 0;
  if (tran->_odczytaj(status) != 1) {
    pokaz_komunikat(QStringLiteral("Sprawdzenie statusu: brak odpowiedzi drukarki fiskalnej na rozkaz!"));
    return false;
  }
  const QString opis = opis_statusu(status);
  if (opis.isEmpty()) return true;
  pokaz_komunikat(opis);
  return false;
}

// After each line the printer is asked for the line's status with P and must answer two bytes, ACK
// and then 0x00. n is only the 1-based number shown in the messages.
bool TDrukarkaFiskalnaElzabESC::DrukujLinie(const TPozycjaParagonu& p, int n) {
  const QString nr = QString::number(n);
  if (!tran || !tran->wyslij(rozkaz_linii(p))) {
    pokaz_komunikat(QStringLiteral("Błąd wysyłania rozkazu ") + nr + QStringLiteral(" linii paragonu!"));
    return false;
  }
  if (!tran->wyslij(rozkaz_statusu_linii())) {
    pokaz_komunikat(QStringLiteral("Błąd wysłania rozkazu sprawdzenia statusu po ") + nr +
                    QStringLiteral(" linii paragonu!"));
    return false;
  }
  quint8 zn = 0;
  if (tran->_odczytaj(zn) != 1) {
    pokaz_komunikat(QStringLiteral("Brak odpowiedzi na sprawdzenie statusu po ") + nr + QStringLiteral(" linii paragonu!"));
    return false;
  }
  if (zn != kACK) {
    pokaz_komunikat(QStringLiteral("Błąd sprawdzenia statusu po ") + nr + QStringLiteral(" linii paragonu!"));
    return false;
  }
  if (tran->_odczytaj(zn) != 1) {
    pokaz_komunikat(QStringLiteral("Brak odebrania statusu po ") + nr + QStringLiteral(" linii paragonu!"));
    return false;
  }
  if (zn != 0x00) {
    pokaz_komunikat(QStringLiteral("Błędny status paragonu po ") + nr + QStringLiteral(" linii paragonu!"));
    return false;
  }
  return true;
}

// The ending is the only step run with koniec. Payments follow elzab::platnosci order and are
// skipped entirely when the number starts with FV.
bool TDrukarkaFiskalnaElzabESC::ZakonczParagon(const TNaglowekParagonu& n) {
  if (!Rozkaz(QStringLiteral("Podsumowanie paragonu"), rozkaz_podsumowania(n.total), BezOdpowiedzi)) return false;
  if (!n.nip.isEmpty() && !Rozkaz(QStringLiteral("NIP nabywcy"), rozkaz_nip(n.nip), DowolnyBajt)) return false;
  if (!Rozkaz(QStringLiteral("Linie informacyjne paragonu"), rozkaz_informacji(n.nr), BezOdpowiedzi)) return false;
  if (!n.nr.startsWith(QStringLiteral("FV"))) {
    for (const elzab::Platnosc& p : elzab::platnosci(n))
      if (!Rozkaz(QStringLiteral("Kwoty płatności paragonu"), rozkaz_platnosci(p.forma, p.kwota), BezOdpowiedzi))
        return false;
  }
  return Rozkaz(QStringLiteral("Zakończenie paragonu"), rozkaz_zakonczenia(), TylkoACK, true);
}

bool TDrukarkaFiskalnaElzabESC::DrukujParagon(const std::vector<TPozycjaParagonu>& pozycjeParagonu,
                                              const TNaglowekParagonu& nagParagonu) {
  // The lines are copied and the copy is handed to RozliczZaliczkiParagonu, so the caller's vector
  // stays as given.
  std::vector<TPozycjaParagonu> pozycje = pozycjeParagonu;
  RozliczZaliczkiParagonu(pozycje, 0);
  // A letter outside the printer's table would go as code 0: the receipt is not started.
  for (const TPozycjaParagonu& p : pozycje)
    if (KodStawkiVat(p.Vat) == 0x00) {
      // The first line with an unknown letter is reported through NieznanaStawka, and no byte
      // reaches the printer.
      NieznanaStawka(p);
      return false;
    }
  // An earlier receipt left unfinished is cleared by the first command.
  if (!Rozkaz(QStringLiteral("Czyszczenie kolejki wydruku"), rozkaz_czyszczenia(), DowolnyBajt)) return false;
  // Status is checked after the clear and before the opening, so a flagged printer, out of paper
  // for example, stops the receipt before it is opened.
  if (!SprawdzStatus()) return false;
  if (!Rozkaz(QStringLiteral("Rozpoczęcie paragonu"), rozkaz_otwarcia(), TylkoACK)) return false;
  int n = 0;
  // Lines are numbered from 1 for the messages; the first failing line stops the receipt, and no
  // further command is sent.
  for (const TPozycjaParagonu& p : pozycje)
    if (!DrukujLinie(p, ++n)) return false;
  return ZakonczParagon(nagParagonu);
}

// The date is not sent; the command has no parameters.
bool TDrukarkaFiskalnaElzabESC::RaportDobowy(const QDate&) {
  return Rozkaz(QStringLiteral("Drukowanie raportu dobowego"), rozkaz_raportu_dobowego(), TylkoACK);
}

// Not offered by the protocol: the printer is left alone.
bool TDrukarkaFiskalnaElzabESC::SynchronizujCzas(const QDateTime&) { return false; }
// Each of these returns false without sending anything.
bool TDrukarkaFiskalnaElzabESC::RaportOkresowy(const QDate&, const QDate&, QChar) { return false; }
bool TDrukarkaFiskalnaElzabESC::RaportMiesieczny(const QDate&, QChar) { return false; }
bool TDrukarkaFiskalnaElzabESC::RaportZmianowy(QChar, const QString&) { return false; }
bool TDrukarkaFiskalnaElzabESC::OtworzKasetke() { return false; }

}  // namespace devices
