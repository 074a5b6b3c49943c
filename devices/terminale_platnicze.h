#pragma once
// The payment-card terminal component: one payment, connection test or pairing per call,
// talked through synchronously on the main thread while the card dialog stays live. What
// the protocols share lives here: settings, amount rules, the dispatch to the protocol
// flows, the links, waiting with deadlines, the STX/ETX/LRC frame with its
// acknowledgements, the result document and the confirmation store.

#include "common/helpers/typy.h"
#include "devices/lacze_terminala.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace devices {

enum class TProtokol { NIEZNANY = 0, POLCARD = 1, PAYTEL = 2, PEP = 3 };

// What a flow may touch of the card dialog. Every control may be absent: a flow then
// simply does without it.
class TKontrolkiTerminala {
 public:
  enum Kontrolka { status, wprowadz, tak, nie, przeslij, przerwij };

  virtual ~TKontrolkiTerminala() = default;
  virtual bool jest(Kontrolka k) const = 0;
  virtual void pokaz(Kontrolka k, bool widoczna) = 0;
  virtual void ustaw_tekst_statusu(const QString& tekst) = 0;
  virtual QString tekst_wprowadz() const = 0;
  virtual void ustaw_tekst_wprowadz(const QString& tekst) = 0;
  // 0: no limit.
  virtual void ustaw_limit_wprowadz(int znakow) = 0;
  // The entry kind a prompt asked for (the field's Tag).
  virtual int rodzaj_wprowadz() const = 0;
  virtual void ustaw_rodzaj_wprowadz(int rodzaj) = 0;
  // Lets the window process what is pending (paints, timers, the operator's touches).
  virtual void przetworz_komunikaty() = 0;
  // The program is closing: waits end at once.
  virtual bool zamykanie() const = 0;
};

// A failure inside a flow (no connection, nothing acknowledged...); the flow shows it.
class TBladTerminala : public std::runtime_error {
 public:
  explicit TBladTerminala(const QString& tekst) : std::runtime_error(tekst.toStdString()), tekst_(tekst) {}
  const QString& tekst() const { return tekst_; }

 private:
  QString tekst_;
};

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char FS = 0x1C;
constexpr char US = 0x1F;

class Tterm_plat;
// One protocol's conversation (payment, test with -1000000, pairing with -1000001).
using TPrzebiegTerminala = std::function<bool(Tterm_plat& term, double& kwota)>;

class Tterm_plat {
 public:
  static constexpr double kKwotaTestu = -1000000;
  static constexpr double kKwotaParowania = -1000001;
  static constexpr int kProbWysylania = 3;
  static constexpr int kProbOdbioru = 3;
  // Protocol seconds a whole operation may take from the operator's request, whatever the
  // terminal reports meanwhile: well past any real payment (a PIN, a question, the host).
  static constexpr double kNajdluzszaOperacja = 300;
  // Characters of transaction data a result may carry; real ones hold a few hundred.
  static constexpr qsizetype kNajwiecejDanychWyniku = 16384;

  // Create: reads the four terminal settings of this user and applies them with ustaw.
  explicit Tterm_plat(TKontrolkiTerminala* kontrolki = nullptr);
  ~Tterm_plat();
  Tterm_plat(const Tterm_plat&) = delete;
  Tterm_plat& operator=(const Tterm_plat&) = delete;

  std::unique_ptr<TLaczeTcp> IdTCPClient;
  std::unique_ptr<TLaczeUdp> IdUDPClient;
  TProtokol protokol = TProtokol::NIEZNANY;
  QString dane;
  std::function<void()> takOnClick, nieOnClick, przeslijOnClick, przerwijOnClick;
  // The dialog's status line, entry field and buttons; may be null.
  TKontrolkiTerminala* kontrolki = nullptr;
  R_oper oper;
  QChar typ_plat = QLatin1Char('P');
  int id_plat = 0;
  // The last payment request reached the terminal but its result did not come back (or
  // could not be read): the card may have been charged. Set by the flows, cleared by the
  // next operation.
  bool mogla_obciazyc = false;
  // The terminal approved the last payment but its confirmation could not be recorded: only
  // the attempt remembers the charge. Set by the flows, cleared by the next operation.
  bool zatwierdzona_bez_zapisu = false;

  void ustaw(const QString& prot, const QString& ip, int port, const QString& dane_);
  // true when the operation succeeded; for a payment kwota then holds the amount to book.
  bool realizuj_platnosc(double& kwota);
  bool test();
  bool paruj();

  // The dialog's buttons. While a flow waits, the answer is queued and the flow's receive
  // runs it, so no message is ever sent from inside another exchange.
  void takClick();
  void nieClick();
  void przeslijClick();
  void przerwijClick();

  void pokaz_komunikat(const QString& tekst);
  void ustaw_status(const QString& tekst);
  void wyczysc_kontrolki(bool z_statusem);
  // Raises TBladTerminala("Błąd połączenia.") when the terminal cannot be reached.
  void polacz_terminal();
  void rozlacz_terminal();
  // The protocol's send: POLCARD length-prefixed, PAYTEL and PeP framed and acknowledged.
  void wyslij_komunikat(const QString& tekst);
  // One message text, or empty when nothing arrived within sekundy (protocol seconds).
  QString odbierz_odpowiedz(double sekundy);
  // True when bytes are there (already buffered ones count unless tylko_nowe), false at
  // the deadline, when the link broke, the program is closing or a button answer waits.
  // What reached the line by the deadline still counts, once per deadline.
  bool czekaj_na_dane(std::chrono::steady_clock::time_point termin, bool tylko_nowe);
  // A receive's deadline sekundy from now, never past the operation's own bound.
  std::chrono::steady_clock::time_point termin_odbioru(double sekundy) const;
  // The operation's bound has passed (or the program is closing): no new exchange starts.
  bool po_czasie() const;
  // From now the operation ends within sekundy (a PeP abort's last moment).
  void ostatnia_chwila(double sekundy);
  // XOR of bytes od..do_ (inclusive, cut at the last byte); 0 for an empty range.
  static quint8 oblicz_lrc(const QByteArray& bajty, qsizetype od, qsizetype do_);
  // Inserts a KARTA_POTW_ZAPL row in a transaction of its own and commits it; raises on
  // failure (the flows swallow that: the payment's result does not depend on it).
  void zapisz_potwierdzenie(bool sukces, const pugi::xml_document* dokument, double kwota);
  // The flows' row, written before anything is shown: a payment taken whose row cannot be
  // written is told to the operator.
  void zapisz_potwierdzenie_przebiegu(bool sukces, const pugi::xml_document* dokument, double kwota);

  // ---- shared by the protocol flows

  // Told when the terminal's line carried bytes that were no answer (or more than any
  // message holds) and the exchange then failed.
  static const QString kObceDane;
  // tekst, or kObceDane when such bytes came during this operation.
  QString bez_odpowiedzi(const QString& tekst) const;
  bool obce_dane() const { return obce_dane_; }
  // The terminal has sent anything at all during this operation.
  bool odezwal_sie() const { return odezwal_sie_; }

  // Whether dochodzi more characters of a result's data still fit after zebrane; when not,
  // what is dropped is logged.
  static bool dane_wyniku_mieszcza(qsizetype zebrane, qsizetype dochodzi);
  // Told when the terminal sent a second, different result for a request: the first one
  // (sukces, kwota) is what counts.
  static QString drugi_wynik(bool sukces, double kwota);
  // The warning added to a failure after which the card may have been charged; marks it.
  QString niepewny_wynik(const QString& tekst);
  // A result accepted for an amount of zero or less is no payment: success becomes a
  // failure (stored as refused, the amount as given) and komunikat says why.
  static void odrzuc_kwote_niedodatnia(bool& sukces, double kwota, QString& komunikat);

  // Whole grosze for the terminal: nearest, halves to even.
  static qint64 grosze(double kwota);
  // A wait in protocol seconds as real time (the program's time scale applied).
  static std::chrono::milliseconds czas(double sekundy);
  // STX text ETX LRC.
  static QByteArray ramka(const QByteArray& tekst);
  // The XOR after STX through the LRC byte is 0.
  static bool ramka_poprawna(const QByteArray& ramka);
  // A new result document: root "platnosc" with Protokol and Status.
  static std::unique_ptr<pugi::xml_document> dokument_wyniku(TProtokol p, const QString& status);
  // The document as stored: UTF-8, no indentation.
  static QString tekst_dokumentu(const pugi::xml_document& dokument);
  static QString nazwa_protokolu(TProtokol p);

  QByteArray koduj(const QString& tekst) const;
  QString dekoduj(const QByteArray& bajty) const;
  // The link of the protocol in use (null for NIEZNANY).
  TLaczeTerminala* lacze() const;
  // Framed send, up to 3 attempts of ackSekund each. A message the terminal sends instead
  // of the acknowledgement is acknowledged and kept for the next receive.
  void wyslij_ramke(const QByteArray& tekst, double ackSekund);
  // A framed message (acknowledged, a damaged one refused with NAK up to 3 times), or
  // nothing within sekundy.
  std::optional<QByteArray> odbierz_ramke(double sekundy);
  // Whether a good frame gets ACK (PeP leaves some unacknowledged); all do by default.
  std::function<bool(const QByteArray& tekst)> potwierdzaj_ramke;
  int ackSekund() const;

  // The conversation of each protocol; tests and later protocol units may replace one.
  // Without a replacement a protocol runs its own conversation, when it has one.
  static void ustaw_przebieg(TProtokol p, TPrzebiegTerminala przebieg);

  // POLCARD: a payment, or the connection test with kKwotaTestu.
  bool realizuj_platnosc_polcard(double kwota);
  // PAYTEL: a payment, the connection test or the pairing; an accepted payment may
  // replace kwota by the amount the terminal authorised.
  bool realizuj_platnosc_paytel(double& kwota);
  // PeP: a payment or the connection test; kwota may become the amount authorised.
  bool realizuj_platnosc_pep(double& kwota);

 private:
  friend class TPrzebiegPolcard;
  friend class TPrzebiegPaytel;
  friend class TPrzebiegPep;

  bool realizuj_protokol(double& kwota);
  // PeP's discovery of its terminal and its good-bye.
  void odkryj_pep();
  void pozegnaj_pep();
  void domyslne_przerwij();
  bool przycisk(std::function<void()>& reakcja, void (Tterm_plat::*domyslna)(), TProtokol dla);
  void domyslne_tak();
  void domyslne_nie();
  void domyslne_przeslij();
  // Runs the button answers queued during a wait; true when any ran.
  bool wykonaj_oczekujace();
  // What is at the front of the buffer after junk before STX/ACK/NAK is dropped.
  enum class Przod { nic, ack, nak, ramka, zla_ramka };
  Przod przod_bufora(QByteArray& ramka_tekst);
  QString odbierz_polcard(double sekundy);
  // A pause of the POLCARD conversation: the window stays live and answers still go out.
  void przerwa_polcard(double sekundy);

  // The largest message each protocol allows, the bound of the link's buffer.
  void ustaw_granice_lacza();
  std::chrono::steady_clock::time_point przetworzone_{};
  std::chrono::steady_clock::time_point granica_ = std::chrono::steady_clock::time_point::max();
  std::chrono::steady_clock::time_point ostatnie_spojrzenie_{};
  bool obce_dane_ = false;
  bool odezwal_sie_ = false;
  std::deque<QByteArray> przychodzace_;
  std::deque<std::function<void()>> oczekujace_;
  int zajety_ = 0;  // inside a flow's wait
  int wstrzymane_akcje_ = 0;  // inside a send or a message's rest: button answers wait
};

}  // namespace devices
