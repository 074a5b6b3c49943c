#include "sales/payment/rachunek_zapis.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_koszyk.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/kwoty_pozycji.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "devices/drukarki_fiskalne_procedury.h"
#include "devices/karta_proby.h"
#include "devices/platnosc_karta.h"
#include "platform/core/Clock.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Statement.h"
#include "sales/dialogs/czekaj_.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

using platform::Currency;
using platform::db::Statement;
using platform::db::Transaction;
using platform::db::Variant;

namespace {

const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

long double r2(long double x) { return zaokraglij_do(x, 0.01L); }

// The rate text as a number; fallback when it is not one.
int stawka(const Variant& opis, int domyslna) {
  bool ok = false;
  const int s = opis.toString().trimmed().toInt(&ok);
  return ok ? s : domyslna;
}

// A rate text that is not a number ("ZW") is 0; only a missing one falls back to 22.
int stawka_pozycji(const Variant& opis) { return opis.isEmpty() ? 22 : stawka(opis, 0); }

class TOtoczenie_programu final : public IZapis_otoczenie {
 public:
  void komunikat(const QString& tekst, int rozmiar) override { zadaj_pytanie(false, tekst, rozmiar, true); }
  int platnosc_karta(const R_oper& oper, int id, Currency& karta, Currency& gotowka) override {
    return pokaz_platnosc_karta(oper, QLatin1Char('P'), id, karta, gotowka);
  }
  int platnosc_karta(const R_oper& oper, int id, Currency& karta, Currency& gotowka, std::vector<int>& zaliczone) override {
    return pokaz_platnosc_karta(oper, QLatin1Char('P'), id, karta, gotowka, &zaliczone);
  }
  bool procedura(const QString& nazwa, int id, int mnoznik) override {
    return DM1 != nullptr && DM1->wykonaj_procedure(nazwa, id, mnoznik);
  }
  void otworz_kasetke(int firma, long double kwota) override { devices::OtworzKasetkeJesliWlaczone(firma, kwota); }
  bool drukuj_paragon(int firma, const QString& oper, int id) override {
    return fiskalizuj(firma, oper, id) == devices::TStanParagonu::Wydrukowany;
  }
  devices::TStanParagonu fiskalizuj(int firma, const QString& oper, int id) override {
    return devices::FiskalizujDokument(firma, QLatin1Char('P'), oper, id);
  }
};

struct TLinia {
  std::vector<std::pair<QString, Variant>> pola;
  Variant operator[](const QString& n) const {
    for (const auto& [k, v] : pola)
      if (k == n) return v;
    return Variant::null();
  }
};

// The save's statements run on every sale: each is prepared once per connection.
std::unique_ptr<Statement> wykonany(Transaction* tr, const QString& sql, const std::vector<std::pair<QString, Variant>>& par) {
  auto q = std::make_unique<Statement>(*tr);
  q->setReusePrepared(true);
  q->setSql(sql);
  for (const auto& [k, v] : par) q->setParam(k, v);
  q->execute();
  return q;
}

std::vector<TLinia> czytaj(Transaction* tr, const QString& sql, const std::vector<std::pair<QString, Variant>>& par) {
  const auto q = wykonany(tr, sql, par);
  std::vector<TLinia> wynik;
  for (; !q->eof(); q->next()) {
    TLinia l;
    for (int i = 0; i < q->fieldCount(); ++i) l.pola.emplace_back(q->column(i).name, q->field(i));
    wynik.push_back(std::move(l));
  }
  return wynik;
}

Variant jeden(Transaction* tr, const QString& sql, const std::vector<std::pair<QString, Variant>>& par) {
  const auto q = wykonany(tr, sql, par);
  return !q->eof() ? q->field(0) : Variant::null();
}

// The rows a statement touched, asked of the server only when someone reads them.
class TWiersze {
 public:
  explicit TWiersze(std::unique_ptr<Statement> q) : q_(std::move(q)) {}
  operator std::int64_t() const { return q_->rowsAffected(); }

 private:
  std::unique_ptr<Statement> q_;
};

TWiersze wykonaj(Transaction* tr, const QString& sql, const std::vector<std::pair<QString, Variant>>& par) {
  return TWiersze(wykonany(tr, sql, par));
}

// A failed step: its number; the transaction is rolled back by the caller.
struct TBlad {
  int numer;
};
// Stopped on purpose with its own message already shown; nothing saved.
struct TStop {};

bool wycofaj(Transaction* tr) {
  try {
    tr->rollbackRetaining();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A lost connection must not turn the release into a throw out of the save.
void zwolnij(TUnikat& unikat) {
  try {
    unikat.Zwolnij();
  } catch (const std::exception&) {
  }
}

bool utracone(const std::exception& e) {
  const auto* db = dynamic_cast<const platform::db::DbError*>(&e);
  return db != nullptr && db->isConnectionLost();
}

struct TSumy {
  Currency brutto, vat, netto;
};

// In whole grosze, from the same line routine as the grid and the receipt.
TSumy policz_sumy(const std::vector<TLinia>& linie) {
  std::int64_t suma_brutto = 0, suma_vat = 0;
  for (const auto& l : linie) {
    bool ok = false;
    Currency P = l[QStringLiteral("CENA")].toCurrency(&ok);
    if (!ok) P = Currency();
    Currency D = l[QStringLiteral("RABAT")].toCurrency(&ok);
    if (!ok) D = Currency();
    Currency Q = l[QStringLiteral("ILOSC")].toCurrency(&ok);
    if (!ok || l[QStringLiteral("ILOSC")].isEmpty()) Q = Currency::fromInt(1);
    const std::int64_t S = stawka(l[QStringLiteral("VAT_SPRZ_OPIS")], 0);
    const std::int64_t brutto = policz_kwoty_pozycji(P, Q, D).wartosc;
    // brutto × S / (S + 100), half away from zero.
    const std::int64_t licznik = brutto * S, mianownik = S + 100;
    std::int64_t vat = 0;
    if (mianownik > 0) {
      const std::int64_t m = licznik < 0 ? -licznik : licznik;
      vat = (m + mianownik / 2) / mianownik;
      if ((licznik < 0) != (mianownik < 0)) vat = -vat;
    }
    suma_brutto += brutto;
    suma_vat += vat;
  }
  return {Currency::fromRaw(suma_brutto * 100), Currency::fromRaw(suma_vat * 100),
          Currency::fromRaw((suma_brutto - suma_vat) * 100)};
}

// The basket condition of the lines (none: the whole table) with its parameters.
std::pair<QString, std::vector<std::pair<QString, Variant>>> warunek_kosza(int stolik, const std::vector<int>& pozycje) {
  std::vector<std::pair<QString, Variant>> par{{QStringLiteral("BAR"), bar}, {QStringLiteral("STOLIK"), stolik}};
  QString warunek;
  // The ids go as parameters: the texts are the same for every bill of as many lines.
  if (!pozycje.empty()) {
    const TListaInParametrow lista = lista_in_parametrow(QStringLiteral("ID"), pozycje, QStringLiteral("POZ"));
    warunek = QStringLiteral("\r\nand ") + lista.warunek;
    for (const auto& [n, id] : lista.parametry) par.emplace_back(n, id);
  }
  return {warunek, par};
}

// The lines as the save takes them, a pass's discounts put in place of their own.
std::vector<TLinia> linie_kosza(Transaction* tr, int stolik, const std::vector<int>& pozycje,
                                const std::map<int, Currency>& rabaty) {
  const auto [warunek, par] = warunek_kosza(stolik, pozycje);
  std::vector<TLinia> linie =
      czytaj(tr, QStringLiteral("select * from PXD_KOSZYK where ID_SPRZEDAZY = :BAR and STOLIK = :STOLIK") + warunek, par);
  for (auto& l : linie) {
    const auto r = rabaty.find(l[QStringLiteral("ID")].toInt());
    if (r == rabaty.end()) continue;
    for (auto& [k, v] : l.pola)
      if (k == QLatin1String("RABAT")) v = Variant(r->second);
  }
  return linie;
}

// One save: its steps in order, each throwing TBlad or TStop; the caller rolls back.
class TZapis {
 public:
  TZapis(TZapis_sprzedazy d, IZapis_otoczenie& ot) : d_(std::move(d)), ot_(ot), tr_(d_.ibtran) {
    w_.id_naglowka = d_.id_naglowka;
    std::tie(warunek_, par_kosza_) = warunek_kosza(d_.stolik, d_.pozycje);
    operator_ = d_.oper.nazwisko;
    dzis_ = platform::clock::now().date();
    fiskalizuje_ = odczytaj_rej_bool(kKlucz, QStringLiteral("DrukarkaFiskalna"),
                                     QStringLiteral("FiskalizujParagonyNaTymKomputerze_") + QString::number(id_firmy), true);
  }

  TWynik_zapisu uruchom() {
    krok_ = 2;
    try {
      przygotuj();
      naglowek();
      karta();
      proby();
      platnosci();
      zapisz_watpliwosc();
      numer();
      nip();
      pozycje();
      kosz();
      kasa();
      karnet();
      zatwierdz();
    } catch (const TBlad& b) {
      przerwij(b.numer);
      return w_;
    } catch (const TStop&) {
      wycofaj(tr_);
      zwolnij(unikat_);
      zapomnij_watpliwosc();
      w_.zatrzymana = true;
      return w_;
    } catch (const std::exception& e) {
      w_.utracone_polaczenie = utracone(e);
      przerwij(krok_);
      return w_;
    } catch (...) {
      przerwij(krok_);
      return w_;
    }
    // A committed sale is saved whatever fails after it.
    try {
      po_zatwierdzeniu();
    } catch (const std::exception& e) {
      w_.utracone_polaczenie = w_.utracone_polaczenie || utracone(e);
    } catch (...) {
    }
    return w_;
  }

 private:
  void przerwij(int numer) {
    try {
      tr_->rollbackRetaining();
    } catch (const std::exception& e) {
      w_.utracone_polaczenie = w_.utracone_polaczenie || utracone(e);
    }
    zwolnij(unikat_);
    zapomnij_watpliwosc();
    w_.wynik = numer;
    powiedz_co_pobral_terminal();
  }

  void powiedz_co_pobral_terminal() {
    if (id_nag_ < 0) return;
    const Currency pobrano = zaplacono_karta(id_nag_);
    if (pobrano > Currency()) ot_.komunikat(komunikat_pobrano_karta(pobrano));
  }

  void przygotuj() {
    // Earlier edits on the screen survive whatever happens next.
    try {
      tr_->commitRetaining();
    } catch (const platform::db::DbError&) {
      wycofaj(tr_);
    }
    // The lines are read once: what is totalled is what is saved.
    // A pass's discounts exist only on the receipt the pass pays: the basket keeps its prices.
    linie_ = linie_kosza(tr_, d_.stolik, d_.pozycje, d_.id_karnetu >= 0 ? d_.rabat_karnetu : std::map<int, Currency>{});
    sumy_ = policz_sumy(linie_);

    seria_ = odczytaj_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QString()).trimmed();
    if (seria_.isEmpty()) {
      ot_.komunikat(QStringLiteral("Błąd wyboru rejestru sprzedaży stanowiska !"));
      throw TStop{};
    }
    if (QStringLiteral("|PR|PF|ZL|DF|").contains(QStringLiteral("|") + seria_ + QStringLiteral("|"))) {
      ot_.komunikat(QStringLiteral("Błąd wyboru rejestru sprzedaży [") + seria_ + QStringLiteral("]"));
      throw TStop{};
    }
    // The payments must cover exactly what is saved; anything else means the bill changed.
    const Currency zaplata = d_.gotowka + d_.karta + d_.karnet;
    const Currency roznica = zaplata > sumy_.brutto ? zaplata - sumy_.brutto : sumy_.brutto - zaplata;
    if (linie_.empty() || roznica >= Currency::fromRaw(50)) {
      ot_.komunikat(QStringLiteral("Rachunek zmienił się w trakcie płatności. Sprzedaż nie została zapisana."));
      throw TBlad{kBladSumy};
    }
  }

  void naglowek() {
    krok_ = 1;
    // The id is reserved from the generator so that a card payment taken for it is found again.
    id_nag_ = d_.id_naglowka;
    if (id_nag_ < 0) id_nag_ = jeden(tr_, QStringLiteral("select GEN_ID(DET_NAG_ID_GEN,1) from rdb$database"), {}).toInt();
    w_.id_naglowka = id_nag_;
    wykonaj(tr_,
                QStringLiteral("insert into DET_NAG (ID, FIRMA, NETTO, VAT, FISKALIZACJA, ZATWIERDZIL, MIESIAC, NR, ROK, "
                               "KOMPUTER, SERIA) values (:ID, :FIRMA, :NETTO, :VAT, :FISKALIZACJA, :ZATWIERDZIL, :MIESIAC, -1, "
                               ":ROK, :KOMPUTER, :SERIA)"),
                {{"ID", id_nag_}, {"FIRMA", id_firmy}, {"NETTO", sumy_.netto}, {"VAT", sumy_.vat},
                 {"FISKALIZACJA", fiskalizuje_ ? QStringLiteral("?") : QStringLiteral("N")},
                 {"ZATWIERDZIL", operator_.left(30)}, {"MIESIAC", dzis_.month()}, {"ROK", dzis_.year()},
                 {"KOMPUTER", id_stacji}, {"SERIA", seria_}});
  }

  // Written and committed on its own before the terminal is asked, so that money it takes
  // is found again even when this save, or the program, does not live to the commit. The
  // lines go with it: money taken for them never pays other lines. A reservation holding
  // no money yet is taken over for the lines of this bill.
  bool zarezerwuj(bool trzyma) {
    try {
      Transaction t(tr_->database(), platform::db::TransactionOptions().write().readCommitted().recVersion().nowait());
      auto wykonaj_w = [&t](const QString& sql, const std::vector<std::pair<QString, Variant>>& par) {
        Statement q(t);
        q.setSql(sql);
        for (const auto& [k, v] : par) q.setParam(k, v);
        q.execute();
        q.close();
      };
      if (id_nag_ != d_.id_naglowka)
        wykonaj_w(QStringLiteral("update or insert into PXD_KOSZYK_KARTA (ID_SPRZEDAZY, STOLIK, ID_NAG) values (:BAR, "
                                 ":STOLIK, :ID_NAG) matching (ID_SPRZEDAZY, STOLIK)"),
                  {{"BAR", bar}, {"STOLIK", d_.stolik}, {"ID_NAG", id_nag_}});
      if (!trzyma) wykonaj_w(QStringLiteral("delete from PXD_KOSZYK_KARTA_POZ where ID_NAG = :ID_NAG"), {{"ID_NAG", id_nag_}});
      for (const auto& l : linie_)
        wykonaj_w(QStringLiteral("update or insert into PXD_KOSZYK_KARTA_POZ (ID_NAG, ID_PXD_KOSZYK) values (:ID_NAG, "
                                 ":ID_PXD_KOSZYK) matching (ID_NAG, ID_PXD_KOSZYK)"),
                  {{"ID_NAG", id_nag_}, {"ID_PXD_KOSZYK", l["ID"]}});
      t.commit();
      return true;
    } catch (const std::exception& e) {
      w_.utracone_polaczenie = utracone(e);
      return false;
    }
  }

  void karta() {
    krok_ = kBladPlatnosci;
    karta_ = d_.karta;
    gotowka_ = d_.gotowka;
    const QString terminal =
        odczytaj_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QString());
    // What the terminal confirmed already counts; it is not asked for it again.
    const Currency pobrano = d_.id_naglowka >= 0 ? zaplacono_karta(d_.id_naglowka) : Currency();
    if (d_.karta > pobrano && !terminal.isEmpty() && terminal != QStringLiteral("0.0.0.0")) {
      const bool trzyma = d_.id_naglowka >= 0 && (pobrano > Currency() ||
                                                  !devices::niepewne_proby_karty(QLatin1Char('P'), d_.id_naglowka).empty());
      if (!zarezerwuj(trzyma)) {
        ot_.komunikat(QStringLiteral("Nie można zarezerwować numeru paragonu dla płatności kartą. Sprzedaż nie została "
                                     "zapisana."));
        throw TBlad{kBladRezerwacji};
      }
      Currency k = karta_, g = gotowka_;
      okno_karty_ = true;
      const int mr = ot_.platnosc_karta(d_.oper, id_nag_, k, g, zaliczone_);
      if (mr != 1) {
        wycofaj(tr_);
        powiedz_co_pobral_terminal();
        throw TStop{};
      }
      if (r2(k.toLongDouble()) != r2(karta_.toLongDouble()) || r2(g.toLongDouble()) != r2(gotowka_.toLongDouble())) {
        karta_ = k;
        gotowka_ = g;
        w_.zmieniona_platnosc = true;
      }
    }
    w_.karta = karta_;
    w_.gotowka = gotowka_;
  }

  // Every attempt still open for the header beyond what the card dialog booked may have
  // charged the card, whatever card money is confirmed: the sale goes on only on a person's
  // answer, which the sale's own commit journals.
  void proby() {
    if (d_.id_naglowka < 0 && !okno_karty_) return;
    devices::TProbyKarty proby = devices::niepewne_proby_karty(QLatin1Char('P'), id_nag_);
    std::erase_if(proby.proby, [this](const devices::TProbaKarty& p) {
      return std::find(zaliczone_.begin(), zaliczone_.end(), p.id) != zaliczone_.end();
    });
    if (proby.empty()) return;
    // A list unreadable for a lost connection ends the save as lost, not as a question.
    if (proby.nieczytelne) jeden(tr_, QStringLiteral("select 1 from rdb$database"), {});
    const QString pytanie =
        devices::komunikat_niepewnej_proby(proby) +
        (karta_ > Currency() ? QStringLiteral("\r\nCzy karta nie została obciążona tą próbą i zapisać sprzedaż z płatnością "
                                              "kartą ") +
                                   karta_.toString(2, formaty().DecimalSeparator) + QStringLiteral(" zł?")
                             : QStringLiteral("\r\nCzy karta nie została obciążona i zapisać sprzedaż bez płatności kartą?"));
    if (!ot_.pytanie(pytanie)) {
      wycofaj(tr_);
      powiedz_co_pobral_terminal();
      throw TStop{};
    }
    odpowiedziane_ = proby;
  }

  void platnosci() {
    krok_ = kBladPlatnosci;
    for (const auto& [rodzaj, kwota] : {std::pair{QStringLiteral("G"), gotowka_}, std::pair{QStringLiteral("K"), karta_},
                                        std::pair{QStringLiteral("R"), d_.karnet}}) {
      zapisz_platnosc_det(tr_, id_nag_, rodzaj, kwota);
      if (!ostatni_blad_sql().isEmpty()) throw TBlad{kBladPlatnosci};
    }
    wykonaj(tr_, QStringLiteral("delete from DET_NAG_PL\r\nwhere ID_NAG = :ID_NAG and\r\n      RODZAJ not in ('G', 'K', 'R')"),
                {{"ID_NAG", id_nag_}});
  }

  void numer() {
    krok_ = kBladPlatnosci;
    bool wziety = false;
    try {
      wziety = unikat_.Dodaj(QStringLiteral("PR_NR_") + seria_, 0, d_.oper.id, 10);
    } catch (const std::exception& e) {
      w_.utracone_polaczenie = utracone(e);
    }
    if (!wziety) {
      wycofaj(tr_);
      if (!w_.utracone_polaczenie) ot_.komunikat(unikat_.Komunikat(QStringLiteral("Numerowanie paragonu")));
      powiedz_co_pobral_terminal();
      throw TStop{};
    }
    if (!numeruj_paragon(seria_, dzis_.month(), dzis_.year(), id_firmy)) {
      wycofaj(tr_);
      zwolnij(unikat_);
      ot_.komunikat(QStringLiteral("Numerowanie paragonu nie powiodło się!"));
      powiedz_co_pobral_terminal();
      throw TStop{};
    }
  }

  // Receipt numbers restart at 1 each month, per company and series; the caller holds the lock.
  bool numeruj_paragon(const QString& seria, int miesiac, int rok, int firma) {
    try {
      const Variant m = jeden(tr_, QStringLiteral("select max(NR) as NUMER from DET_NAG where FIRMA = :FIRMA and SERIA = :SERIA "
                                                  "and ROK = :ROK and MIESIAC = :MIESIAC"),
                              {{"FIRMA", firma}, {"SERIA", seria}, {"ROK", rok}, {"MIESIAC", miesiac}});
      nr_ = (!m.isEmpty() && m.toInt() >= 1) ? m.toInt() + 1 : 1;
      wykonaj(tr_, QStringLiteral("update DET_NAG set NR = :NR where ID = :ID"), {{"NR", nr_}, {"ID", id_nag_}});
      return true;
    } catch (const std::exception& e) {
      w_.utracone_polaczenie = utracone(e);
      return false;
    }
  }

  void nip() {
    krok_ = kBladNip;
    QString nip = d_.nip;
    static const QRegularExpression nie_cyfra(QStringLiteral("[^0-9]"));
    nip.remove(nie_cyfra);
    if (nip.isEmpty()) return;
    wykonaj(tr_, QStringLiteral("update or insert into DET_NIP (ID_DET_NAG, NIP)\r\nvalues (:ID_DET_NAG, :NIP)\r\nmatching (ID_DET_NAG)"),
                {{"ID_DET_NAG", id_nag_}, {"NIP", nip.left(15)}});
  }

  // Every line is tried; the first failing kind decides the number.
  void pozycje() {
    krok_ = 2;
    int blad = 0;
    for (const auto& l : linie_) {
      int id_poz = -1;
      try {
        id_poz = jeden(tr_, QStringLiteral("select GEN_ID(DET_POZ_ID_GEN,1) as NUMER from rdb$database"), {}).toInt();
        wykonaj(tr_,
                    QStringLiteral("insert into DET_POZ(ID, ID_NAG, NAZWA, NUMER, CENA_SPRZ_NETTO, VAT_SPRZ_OPIS, VAT_SPRZ, RABAT, J_M, "
                                   "ILOSC, PKWIU, KONTO_KSIEGOWE, KONTO_VATU, ID_MAG, TYP, CENA_ZAK_WARZONA, MODYFIKACJA_CENY, ID_KUR, "
                                   "K_MAGAZYNOWE, K_ROZLICZENIA_ZAKUPU, TYP_OPLATY, ID_POWIAZANE, ID_GRUPOWANIA) values(:ID, :ID_NAG, "
                                   ":NAZWA, :NUMER, :CENA_SPRZ_NETTO, :VAT_SPRZ_OPIS, :VAT_SPRZ, :RABAT, :J_M, :ILOSC, :PKWIU, "
                                   ":KONTO_KSIEGOWE, :KONTO_VATU, :ID_MAG, :TYP, :CENA_ZAK_WARZONA, :MODYFIKACJA_CENY, :ID_KUR, "
                                   ":K_MAGAZYNOWE, :K_ROZLICZENIA_ZAKUPU, :TYP_OPLATY, :ID_POWIAZANE, :ID_GRUPOWANIA)"),
                    {{"ID", id_poz}, {"ID_NAG", id_nag_}, {"NAZWA", l["NAZWA"]}, {"NUMER", l["NUMER"]},
                     {"CENA_SPRZ_NETTO", l["CENA"]}, {"VAT_SPRZ_OPIS", l["VAT_SPRZ_OPIS"]},
                     {"VAT_SPRZ", stawka_pozycji(l["VAT_SPRZ_OPIS"])}, {"RABAT", l["RABAT"]}, {"J_M", l["J_M"]},
                     {"ILOSC", l["ILOSC"]}, {"PKWIU", l["PKWIU"]}, {"KONTO_KSIEGOWE", l["KONTO_KSIEGOWE"]},
                     {"KONTO_VATU", l["KONTO_VATU"]}, {"ID_MAG", l["ID_MAG"]}, {"TYP", l["TYP"]},
                     {"CENA_ZAK_WARZONA", l["CENA_ZAK_WARZONA"]}, {"MODYFIKACJA_CENY", "T"}, {"ID_KUR", -1},
                     {"K_MAGAZYNOWE", l["K_MAGAZYNOWE"]}, {"K_ROZLICZENIA_ZAKUPU", l["K_ROZLICZENIA_ZAKUPU"]},
                     {"TYP_OPLATY", l["TYP"]}, {"ID_POWIAZANE", -1}, {"ID_GRUPOWANIA", l["ID_GRUPOWANIA"]}});
        if (l["TYP"].toString() == QStringLiteral("M"))
          wykonaj(tr_, QStringLiteral("update MAGAZYN_IDENTF_DOK set TYP_DOK = :TYP_NEW, ID_DOK_POZ = :ID_NEW where ID_DOK_POZ = "
                                          ":ID_OLD and TYP_DOK = :TYP_OLD"),
                      {{"TYP_NEW", "D"}, {"ID_NEW", id_poz}, {"ID_OLD", l["ID"]}, {"TYP_OLD", "S"}});
      } catch (const std::exception& e) {
        if (utracone(e)) throw;
        blad = 2;
        continue;
      }
      try {
        powiazane(l, id_poz);
      } catch (const std::exception& e) {
        if (utracone(e)) throw;
        if (blad == 0) blad = 3;
      }
    }
    if (blad != 0) throw TBlad{blad};
  }

  void powiazane(const TLinia& l, int id_poz) {
    const auto pow = czytaj(tr_, QStringLiteral("select *  from PXD_KOSZYK_POW where ID_PXD_KOSZYK = :ID_PXD_KOSZYK"),
                            {{"ID_PXD_KOSZYK", l["ID"]}});
    for (const auto& p : pow) {
      const Variant id_pow = jeden(
          tr_,
          QStringLiteral("insert into DET_POZ_POW(ID_DET_POZ, ID_MAG, CENA_SPRZ_NETTO, VAT_SPRZ_OPIS, VAT_SPRZ, ILOSC, "
                         "CENA_ZAK_WARZONA, K_MAGAZYNOWE, K_ROZLICZENIA_ZAKUPU    ) values(:ID_DET_POZ, :ID_MAG, "
                         ":CENA_SPRZ_NETTO, :VAT_SPRZ_OPIS, :VAT_SPRZ, :ILOSC, :CENA_ZAK_WARZONA, :K_MAGAZYNOWE, "
                         ":K_ROZLICZENIA_ZAKUPU) returning ID"),
          {{"ID_DET_POZ", id_poz}, {"ID_MAG", p["ID_MAG"]}, {"CENA_SPRZ_NETTO", p["CENA_SPRZ_NETTO"]},
           {"VAT_SPRZ_OPIS", p["VAT_SPRZ_OPIS"]}, {"VAT_SPRZ", p["VAT_SPRZ"]}, {"ILOSC", p["ILOSC"]},
           {"CENA_ZAK_WARZONA", p["CENA_ZAK_WARZONA"]}, {"K_MAGAZYNOWE", p["K_MAGAZYNOWE"]},
           {"K_ROZLICZENIA_ZAKUPU", p["K_ROZLICZENIA_ZAKUPU"]}});
      wykonaj(tr_, QStringLiteral("update MAGAZYN_IDENTF_DOK set TYP_DOK = :TYP_NEW, ID_DOK_POZ = :ID_NEW where ID_DOK_POZ = "
                                      ":ID_OLD and TYP_DOK = :TYP_OLD"),
                  {{"TYP_NEW", "H"}, {"ID_NEW", id_pow}, {"ID_OLD", p["ID"]}, {"TYP_OLD", "T"}});
    }
  }

  void kosz() {
    krok_ = kBladKosza;
    wykonaj(tr_, QStringLiteral("delete from PXD_KOSZYK where ID_SPRZEDAZY = :BAR and STOLIK = :STOLIK") + warunek_, par_kosza_);
    // The reservation, its lines and its unsettled attempts end with the commit of its receipt.
    wykonaj(tr_, QStringLiteral("delete from PXD_KOSZYK_KARTA where ID_NAG = :ID_NAG"), {{"ID_NAG", id_nag_}});
    wykonaj(tr_, QStringLiteral("delete from PXD_KOSZYK_KARTA_POZ where ID_NAG = :ID_NAG"), {{"ID_NAG", id_nag_}});
    rozlicz_proby();
  }

  // The attempts go with the receipt only as answered or booked, each kind with its journal
  // row in this commit; any other attempt stays open for the next payment to ask about.
  void rozlicz_proby() {
    const auto usun = [this](const QString& warunek, const QString& wpis) {
      const std::int64_t usuniete = wykonaj(
          tr_, QStringLiteral("delete from KARTA_PROBY where RODZAJ = 'P' and ID_POW = :ID_NAG and ") + warunek,
          {{"ID_NAG", id_nag_}});
      if (usuniete == 0) return;
      Statement j(*tr_);
      dopisz_do_dziennika(j, operator_, wpis, QStringLiteral("Płatność kartą"));
    };
    const auto lista = [](const std::vector<int>& idy) {
      QStringList l;
      for (int id : idy) l << QString::number(id);
      return QStringLiteral("ID in (") + l.join(QLatin1Char(',')) + QLatin1Char(')');
    };
    const QString zl = QStringLiteral(" zł");
    if (!zaliczone_.empty())
      usun(lista(zaliczone_), QStringLiteral("Płatność kartą bez zapisanego potwierdzenia terminala zaksięgowana na paragonie "
                                             "(nagłówek %1)")
                                  .arg(id_nag_));
    std::vector<int> idy;
    for (const auto& p : odpowiedziane_.proby) idy.push_back(p.id);
    const QString wpis =
        QStringLiteral("Niepewna płatność kartą %1 uznana za nieobciążoną przy zapisie paragonu (nagłówek %2)")
            .arg(odpowiedziane_.nieczytelne ? QStringLiteral("(próby nieczytelne)")
                                            : devices::suma_prob(odpowiedziane_).toString(2, formaty().DecimalSeparator) + zl)
            .arg(id_nag_);
    // Attempts that could not be read were answered as a whole.
    if (odpowiedziane_.nieczytelne)
      usun(zaliczone_.empty() ? QStringLiteral("1 = 1") : QStringLiteral("not ") + lista(zaliczone_), wpis);
    else if (!idy.empty())
      usun(lista(idy), wpis);
  }

  void kasa() {
    krok_ = kBladKasy;
    if (gotowka_ <= Currency::fromRaw(10)) return;
    zapisz_kp(operator_);
  }

  // Cash-document numbers run per year, company, series and kind, taken under the receipt's lock.
  int numeruj_kp(int rok, int firma, const QString& typ, const QString& seria) {
    return nastepny_numer_kasy(*tr_, typ, seria, rok, firma);
  }

  void zapisz_kp(const QString& podpisal) {
    id_kasa_ = jeden(tr_, QStringLiteral("select GEN_ID(KASA_ID_GEN,1) from rdb$database"), {}).toInt();
    const int nr_kp = numeruj_kp(dzis_.year(), id_firmy, QStringLiteral("KP"), seria_);
    const QString opis = QStringLiteral("Paragon detaliczny nr ") + QString::number(nr_) + QStringLiteral("/") + seria_ +
                         QStringLiteral("/") + QString::number(dzis_.month()) + QStringLiteral("/") +
                         QString::number(dzis_.year());
    const QDateTime teraz = czas_serwera();
    wykonaj(tr_,
                QStringLiteral("insert into KASA (ID, DATA, NR, ROK, TYP, KWOTA, OPIS, ID_KLIENTA, TYP_KLIENTA, KOMPUTER, "
                               "ID_TRANZAKCJI, TYP_TRANZAKCJI, SERIA, FIRMA, PODPISAL) values (:ID, :DATA, :NR, :ROK, 'KP', "
                               ":KWOTA, :OPIS, -1, 'N', :KOMPUTER, :ID_TRANZAKCJI, 'PD', :SERIA, :FIRMA, :PODPISAL)"),
                {{"ID", id_kasa_}, {"DATA", teraz}, {"NR", nr_kp}, {"ROK", dzis_.year()}, {"KWOTA", gotowka_}, {"OPIS", opis},
                 {"KOMPUTER", id_stacji}, {"ID_TRANZAKCJI", id_nag_}, {"SERIA", seria_}, {"FIRMA", id_firmy},
                 {"PODPISAL", podpisal}});
  }

  void karnet() {
    krok_ = kBladKarnetu;
    if (d_.id_karnetu < 0) return;
    wykonaj(tr_, QStringLiteral("update or insert into KARNET_PLATNOSCI (ID_KARNETU, RODZAJ, ID_POWIAZANE)\r\nvalues (:ID_KARNETU, "
                                    ":RODZAJ, :ID_POWIAZANE)\r\nmatching (ID_POWIAZANE, RODZAJ)"),
                {{"ID_KARNETU", d_.id_karnetu}, {"RODZAJ", "P"}, {"ID_POWIAZANE", id_nag_}});
    // Only an active, valid pass whose balance covers the debit; the row's lock decides.
    std::int64_t obciazono = 0;
    try {
      obciazono = wykonaj(tr_, QStringLiteral("update KARNET_KWOTOWY\r\nset KWOTA_DO_WYKORZYSTANIA = KWOTA_DO_WYKORZYSTANIA - "
                                              ":KWOTA\r\nwhere ID = :ID and KWOTA_DO_WYKORZYSTANIA >= :KWOTA and AKTYWNY = 'T' "
                                              "and WAZNOSC_DO >= :DZIS"),
                          {{"ID", d_.id_karnetu}, {"KWOTA", d_.karnet}, {"DZIS", dzis_}});
    } catch (const platform::db::DbError& e) {
      if (!e.isLockConflict()) throw;
      // Another workstation is debiting the same pass right now; its sale decides the balance.
      ot_.komunikat(QStringLiteral("Karnet jest w tej chwili używany na innym stanowisku. Spróbuj ponownie za chwilę.\r\n"
                                   "Sprzedaż nie została zapisana."));
      w_.zatrzymana = true;
      throw TBlad{kBladKarnetu};
    }
    if (obciazono != 1) {
      QString powod = stan_karnetu(tr_, d_.id_karnetu, d_.karnet, dzis_);
      if (powod.isEmpty()) powod = QStringLiteral("Nie udało się obciążyć karnetu.");
      ot_.komunikat(powod + QStringLiteral("\r\nSprzedaż nie została zapisana."));
      w_.zatrzymana = true;
      throw TBlad{kBladKarnetu};
    }
  }

  // The doubt is on record, in a commit of its own, before the sale's commit goes out (and
  // before the receipt numbers are held): if that commit's answer is lost, any workstation's
  // next login finds the row and reads the sale's fate. The sale's transaction holds the
  // row, so nobody settles it while the save is under way.
  void zapisz_watpliwosc() {
    krok_ = 4;
    {
      Transaction t(tr_->database(), platform::db::TransactionOptions().write().readCommitted().recVersion().nowait());
      Statement q(t);
      q.setReusePrepared(true);
      q.setSql(QStringLiteral("update or insert into PXD_NIEPEWNE_ZAPISY (ID_NAG, STOLIK, BRUTTO, KOMPUTER) values (:ID_NAG, "
                              ":STOLIK, :BRUTTO, :KOMPUTER) matching (ID_NAG)"));
      q.setParam(QStringLiteral("ID_NAG"), id_nag_);
      q.setParam(QStringLiteral("STOLIK"), d_.stolik);
      q.setParam(QStringLiteral("BRUTTO"), sumy_.brutto);
      q.setParam(QStringLiteral("KOMPUTER"), id_stacji.left(30));
      q.execute();
      q.close();
      t.commit();
    }
    watpliwosc_ = true;
    jeden(tr_, QStringLiteral("select ID_NAG from PXD_NIEPEWNE_ZAPISY where ID_NAG = :ID_NAG with lock"), {{"ID_NAG", id_nag_}});
  }

  // The commit's answer came: the record of the doubt goes. Left behind, it is only told later.
  void zapomnij_watpliwosc() {
    if (!watpliwosc_) return;
    watpliwosc_ = false;
    bezpiecznie([&] {
      wykonaj(tr_, QStringLiteral("delete from PXD_NIEPEWNE_ZAPISY where ID_NAG = :ID_NAG"), {{"ID_NAG", id_nag_}});
      tr_->commitRetaining();
    });
  }

  void zatwierdz() {
    krok_ = 4;
    try {
      tr_->commitRetaining();
    } catch (const std::exception& e) {
      // Sent, and no answer: saved or not, only the server knows; the doubt's row stays.
      if (utracone(e)) {
        watpliwosc_ = false;
        w_.niepewny = true;
      }
      throw;
    }
    zwolnij(unikat_);
  }

  void po_zatwierdzeniu() {
    zapomnij_watpliwosc();
    bezpiecznie([&] { ot_.procedura(QStringLiteral("BUF_DET"), id_nag_, 1); });
    if (id_kasa_ >= 0) bezpiecznie([&] { ot_.procedura(QStringLiteral("BUF_KASA"), id_kasa_, 0); });
    if (!fiskalizuje_) return;
    bezpiecznie([&] { ot_.otworz_kasetke(id_firmy, (gotowka_ + karta_).toLongDouble()); });
    fiskalizuj(operator_);
  }

  // The fiscal print of the committed receipt. The sale was committed as uncertain ("?"),
  // so a crash or a lost connection while the printer works leaves it so; the printer's
  // answer settles it here.
  void fiskalizuj(const QString& oper) {
    devices::TStanParagonu stan = devices::TStanParagonu::Niewydrukowany;
    QString blad_bazy;
    // The receipt's row stays locked while the printer works, so nobody settles it meanwhile.
    bezpiecznie([&] { jeden(tr_, QStringLiteral("select ID from DET_NAG where ID = :ID with lock"), {{"ID", id_nag_}}); });
    {
      WaitWindowScope czekaj(13);
      try {
        stan = ot_.fiskalizuj(id_firmy, oper, id_nag_);
      } catch (const devices::TBladPoZamknieciu&) {
        // The closing was on the printer's line when it failed: the receipt may exist.
        stan = devices::TStanParagonu::Niepewny;
      } catch (const std::exception& e) {
        w_.utracone_polaczenie = w_.utracone_polaczenie || utracone(e);
        blad_bazy = QStringLiteral("Błąd bazy danych przy odczycie paragonu do wydruku.\r\n");
      }
    }
    if (stan == devices::TStanParagonu::Niepewny) {
      // Neither fiscalised nor plainly not: the history shows it so until someone checks the printer.
      w_.paragon_niepewny = true;
      oznacz(QStringLiteral("?"), oper);
      ot_.komunikat(QStringLiteral("Sprzedaż została zapisana. Paragon fiskalny mógł zostać wydrukowany: sprawdź na "
                                   "drukarce, zanim wydrukujesz go ponownie."));
      return;
    }
    if (stan != devices::TStanParagonu::Wydrukowany) {
      w_.bez_paragonu = true;
      if (oznacz(QStringLiteral("N"), QString()))
        ot_.komunikat(blad_bazy + QStringLiteral("Sprzedaż została zapisana bez paragonu fiskalnego."));
      else
        ot_.komunikat(blad_bazy + QStringLiteral("Sprzedaż została zapisana bez paragonu fiskalnego, ale nie udało się "
                                                 "tego zapisać przy paragonie: w historii sprzedaży jest on niepewny."));
      return;
    }
    if (!oznacz(QStringLiteral("T"), oper))
      ot_.komunikat(QStringLiteral("Paragon został wydrukowany, ale nie udało się go oznaczyć jako fiskalny."));
  }

  // The receipt's fiscal state ("T" printed, "?" uncertain, "N" not printed, with no one as
  // its fiscaliser); one more try when the first fails.
  bool oznacz(const QString& stan, const QString& oper) {
    for (int proba = 0; proba < 2; ++proba) {
      try {
        wykonaj(tr_, QStringLiteral("update DET_NAG set FISKALIZACJA = :S, FISKALIZOWAL = :F where ID = :ID"),
                    {{"S", stan}, {"F", oper.isEmpty() ? Variant::null() : Variant(oper.left(30))}, {"ID", id_nag_}});
        tr_->commitRetaining();
        return true;
      } catch (const std::exception& e) {
        w_.utracone_polaczenie = w_.utracone_polaczenie || utracone(e);
        wycofaj(tr_);
        if (w_.utracone_polaczenie) break;
      }
    }
    return false;
  }

  template <typename F>
  void bezpiecznie(F f) {
    try {
      f();
    } catch (const std::exception& e) {
      w_.utracone_polaczenie = w_.utracone_polaczenie || utracone(e);
    }
  }

  TZapis_sprzedazy d_;
  IZapis_otoczenie& ot_;
  Transaction* tr_;
  TWynik_zapisu w_;
  QString warunek_;
  std::vector<std::pair<QString, Variant>> par_kosza_;
  QString operator_;
  QDate dzis_;
  std::vector<TLinia> linie_;
  TSumy sumy_;
  QString seria_;
  TUnikat unikat_;
  int krok_ = 2;
  int id_nag_ = -1;
  int nr_ = 0;
  int id_kasa_ = -1;
  bool fiskalizuje_ = true;  // this workstation prints the company's receipts
  bool watpliwosc_ = false;  // the doubt's row is written and this save knows the commit's answer
  Currency karta_, gotowka_;
  bool okno_karty_ = false;          // the card dialog ran for this header
  std::vector<int> zaliczone_;       // attempts the dialog booked as paid, their approval not on record
  devices::TProbyKarty odpowiedziane_;  // attempts a person said did not charge the card
};

}  // namespace

QString komunikat_niepewnego_zapisu() {
  return QStringLiteral("Połączenie z bazą danych zostało przerwane w chwili zatwierdzania sprzedaży: nie wiadomo, czy "
                        "sprzedaż została zapisana.\r\nPo ponownym połączeniu z bazą program sprawdzi to i powie, czy "
                        "ta sprzedaż jest zapisana. Do tego czasu nie przyjmuj za nią zapłaty ponownie.");
}

namespace {

// What is known of a sale whose commit lost its answer, now that the save is over. Only the
// receipt's state as found is told: a print attempt or a settling made meanwhile stands.
QString los_niepewnego_zapisu(const TLinia& z) {
  const QString poczatek =
      QStringLiteral("Sprzedaż na kwotę %1 zł ze stolika %2 (stanowisko %3), której zatwierdzenie przerwała utrata połączenia, ")
          .arg(z["BRUTTO"].toCurrency().toString(2), z["STOLIK"].toString(), z["KOMPUTER"].toString().trimmed());
  if (z["NR_CALY"].isEmpty())
    return poczatek + QStringLiteral("NIE ZOSTAŁA ZAPISANA.\r\nJej pozycje są nadal na rachunku stolika.");
  const QString nr = z["NR_CALY"].toString().trimmed();
  const QString stan = z["FISKALIZACJA"].toString().trimmed();
  const QString kto = z["FISKALIZOWAL"].toString().trimmed();
  QString paragon;
  if (stan == QStringLiteral("T"))
    paragon = QStringLiteral("Paragon fiskalny został już wydrukowany") +
              (kto.isEmpty() ? QString() : QStringLiteral(" (") + kto + QStringLiteral(")")) + QStringLiteral(".");
  else if (stan == QStringLiteral("?") && !kto.isEmpty())
    paragon = QStringLiteral("Paragon fiskalny mógł zostać wydrukowany (próba: ") + kto +
              QStringLiteral("): sprawdź na drukarce i rozlicz go w historii sprzedaży.");
  else if (stan == QStringLiteral("?"))
    paragon = QStringLiteral("Paragon fiskalny nie został rozliczony: w historii sprzedaży sprawdź na drukarce, czy jest "
                             "wydrukowany, a jeśli nie, wydrukuj go stamtąd.");
  else
    paragon = QStringLiteral("Paragon fiskalny nie został wydrukowany.");
  return poczatek + QStringLiteral("ZOSTAŁA ZAPISANA (paragon nr ") + nr + QStringLiteral(").\r\n") + paragon;
}

}  // namespace

bool rozstrzygnij_niepewny_zapis(IZapis_otoczenie& ot) {
  QStringList teksty;
  try {
    std::vector<TLinia> watpliwosci;
    {
      auto tr = utworz_transakcje(0);
      watpliwosci = czytaj(tr.get(), QStringLiteral("select N.ID_NAG, N.STOLIK, N.BRUTTO, coalesce((select K.OPIS from KOMPUTERY_OPIS K "
                                                    "where K.MAC = N.KOMPUTER), N.KOMPUTER) as KOMPUTER from "
                                                    "PXD_NIEPEWNE_ZAPISY N order by N.ID_NAG"),
                           {});
      tr->commit();
    }
    for (TLinia& w : watpliwosci) {
      auto tr = utworz_transakcje(0);
      const int id = w["ID_NAG"].toInt();
      try {
        // Taking the row away waits for no one: a save still under way holds it. Whoever
        // takes it tells the sale's fate, once.
        if (wykonaj(tr.get(), QStringLiteral("delete from PXD_NIEPEWNE_ZAPISY where ID_NAG = :ID_NAG"), {{"ID_NAG", id}}) != 1) {
          tr->rollback();
          continue;
        }
      } catch (const platform::db::DbError& e) {
        if (!e.isLockConflict()) throw;
        tr->rollback();
        continue;
      }
      const std::vector<TLinia> naglowek =
          czytaj(tr.get(), QStringLiteral("select NR_CALY, FISKALIZACJA, FISKALIZOWAL from DET_NAG where ID = :ID"), {{"ID", id}});
      if (!naglowek.empty()) w.pola.insert(w.pola.end(), naglowek.front().pola.begin(), naglowek.front().pola.end());
      tr->commit();
      teksty << los_niepewnego_zapisu(w);
    }
  } catch (const std::exception&) {
    // The database does not answer yet: the doubts left stay for the next connection.
  }
  if (teksty.isEmpty()) return false;
  ot.komunikat(teksty.join(QStringLiteral("\r\n\r\n")));
  return true;
}

int pokaz_platnosc_karta(const R_oper& oper, QChar typ, int id, Currency& karta, Currency& gotowka,
                         std::vector<int>* zaliczone) {
  Tplat_karta okno;
  okno.oper = oper;
  okno.typ_platnosci = typ;
  okno.id_platnosci = id;
  okno.platnosc_karta = karta.toGrosze();
  okno.platnosc_gotowka = gotowka.toGrosze();
  const int wynik = okno.exec();
  if (zaliczone) *zaliczone = okno.zaliczone_proby();
  if (wynik == 1) {
    karta = Currency::fromRaw(okno.platnosc_karta * 100);
    gotowka = Currency::fromRaw(okno.platnosc_gotowka * 100);
  }
  return wynik;
}

namespace {
// The last timestamp read from the server and the monotonic clock when it was read.
QDateTime czas_serwera_odczytany;
qint64 czas_serwera_zegar = 0;
}  // namespace

QDateTime czas_serwera() {
  const qint64 zegar = platform::clock::monotonicMs();
  const bool jest = czas_serwera_odczytany.isValid();
  QDateTime wynik = jest ? czas_serwera_odczytany.addMSecs(zegar - czas_serwera_zegar) : platform::clock::now();
  if (jest && zegar >= czas_serwera_zegar && zegar - czas_serwera_zegar <= 60000) return wynik;
  try {
    auto q = utworz_sql(4);
    q->setReusePrepared(true);
    q->setSql(QStringLiteral("select current_timestamp as DATA from RDB$DATABASE rows 1"));
    q->execute();
    if (!q->eof()) {
      const QDateTime data = q->field(0).toDateTime();
      if (data.isValid()) {
        czas_serwera_zegar = zegar;
        czas_serwera_odczytany = data;
        wynik = data;
      }
    }
    q->close();
    q->transaction().commit();
  } catch (const std::exception&) {
    // Without the server the estimate stands.
  }
  return wynik;
}

void zapomnij_czas_serwera() {
  czas_serwera_odczytany = QDateTime();
  czas_serwera_zegar = 0;
}

IZapis_otoczenie& zapis_otoczenie_domyslne() {
  static TOtoczenie_programu ot;
  return ot;
}

namespace {

// A read on a transaction of its own, as zwroc_sql_lub_domyslna, for reads every sale makes:
// prepared once per connection.
Variant odczyt_kazdej_sprzedazy(const QString& sql, const QString& nazwy, const platform::db::Variants& wartosci,
                                const Variant& domyslna) {
  try {
    auto tr = utworz_transakcje(4);
    Variant wynik;
    const bool jest = wykonaj_sql(tr.get(), sql, nazwy, wartosci, wynik);
    tr->commit();
    return jest ? wynik : domyslna;
  } catch (const std::exception&) {
    return domyslna;
  }
}

}  // namespace

Currency zaplacono_karta(int id_naglowka) {
  if (id_naglowka < 0) return {};
  return odczyt_kazdej_sprzedazy(QStringLiteral("select coalesce(sum(KWOTA), 0) from KARTA_POTW_ZAPL where RODZAJ = 'P' "
                                               "and ID_POW = :ID_POW and STATUS = 'T'"),
                                QStringLiteral("ID_POW"), {id_naglowka}, 0)
      .toCurrency();
}

int zarezerwowany_naglowek(int stolik) {
  const Variant v = odczyt_kazdej_sprzedazy(
      QStringLiteral("select ID_NAG from PXD_KOSZYK_KARTA where ID_SPRZEDAZY = :BAR and STOLIK = :STOLIK"),
      QStringLiteral("BAR;STOLIK"), {bar, stolik}, -1);
  return v.isEmpty() ? -1 : v.toInt();
}

QString stan_karnetu(Transaction* tr, int id_karnetu, Currency kwota, const QDate& dzien, Currency* saldo_) {
  const auto w = czytaj(tr, QStringLiteral("select NUMER, AKTYWNY, WAZNOSC_DO, KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY "
                                           "where ID = :ID"),
                        {{QStringLiteral("ID"), id_karnetu}});
  if (w.empty()) return QStringLiteral("Karnet nie istnieje.");
  const TLinia& k = w.front();
  const QString nr = QStringLiteral("Karnet nr ") + k[QStringLiteral("NUMER")].toString();
  if (k[QStringLiteral("AKTYWNY")].toString().trimmed() != QStringLiteral("T")) return nr + QStringLiteral(" jest nieaktywny.");
  const QDate waznosc = k[QStringLiteral("WAZNOSC_DO")].toDate();
  if (waznosc < dzien) return nr + QStringLiteral(" był ważny do ") + waznosc.toString(QStringLiteral("dd.MM.yyyy")) + '.';
  const Currency saldo = k[QStringLiteral("KWOTA_DO_WYKORZYSTANIA")].toCurrency();
  if (saldo_) *saldo_ = saldo;
  if (saldo <= Currency()) return nr + QStringLiteral(" jest wykorzystany: pozostało 0,00 zł.");
  if (saldo < kwota)
    return nr + QStringLiteral(": pozostało ") + saldo.toString(2) + QStringLiteral(" zł, a potrzeba ") + kwota.toString(2) +
           QStringLiteral(" zł. Karnet został w międzyczasie wykorzystany (np. na innym stanowisku).");
  return {};
}

QString komunikat_pobrano_karta(Currency pobrano) {
  return QStringLiteral("Terminal pobrał z karty ") + pobrano.toString(2) + QStringLiteral(" zł. Sprzedaż nie została zapisana.");
}

TWynik_zapisu zapisz_sprzedaz(TZapis_sprzedazy d, IZapis_otoczenie& ot) {
  TZapis zapis(std::move(d), ot);
  return zapis.uruchom();
}

bool IZapis_otoczenie::pytanie(const QString& tekst) { return zadaj_pytanie(true, tekst, 14, false); }

bool TKartaStolika::dotyczy(const std::vector<int>& linie) const {
  if (pozycje.empty()) return true;
  for (int l : linie)
    if (std::find(pozycje.begin(), pozycje.end(), l) != pozycje.end()) return true;
  return false;
}

TKartaStolika karta_stolika(int stolik) {
  TKartaStolika k;
  k.id_naglowka = zarezerwowany_naglowek(stolik);
  if (k.id_naglowka < 0) return k;
  k.pobrano = zaplacono_karta(k.id_naglowka);
  const devices::TProbyKarty proby = devices::niepewne_proby_karty(QLatin1Char('P'), k.id_naglowka);
  k.niepewne = devices::suma_prob(proby);
  k.proby_nieczytelne = proby.nieczytelne;
  try {
    auto q = utworz_sql(4);
    q->setReusePrepared(true);
    q->setSql(QStringLiteral("select ID_PXD_KOSZYK from PXD_KOSZYK_KARTA_POZ where ID_NAG = :ID_NAG order by 1"));
    q->setParam(QStringLiteral("ID_NAG"), k.id_naglowka);
    q->execute();
    for (; !q->eof(); q->next()) k.pozycje.push_back(q->field(0).toInt());
    q->close();
    q->transaction().commit();
  } catch (const std::exception&) {
  }
  return k;
}

QString opis_karty_stolika(const TKartaStolika& k) {
  if (k.proby_nieczytelne)
    return (k.pobrano > Currency() ? QStringLiteral("Terminal pobrał już z karty ") + k.pobrano.toString(2) +
                                         QStringLiteral(" zł i mógł pobrać więcej")
                                   : QStringLiteral("Terminal mógł pobrać pieniądze z karty")) +
           QStringLiteral(" (nie udało się odczytać prób płatności)");
  if (k.niepewne <= Currency())
    return QStringLiteral("Terminal pobrał już z karty ") + k.pobrano.toString(2) + QStringLiteral(" zł");
  if (k.pobrano <= Currency())
    return QStringLiteral("Terminal mógł pobrać z karty ") + k.niepewne.toString(2) +
           QStringLiteral(" zł (wynik płatności nie dotarł)");
  return QStringLiteral("Terminal pobrał już z karty ") + k.pobrano.toString(2) + QStringLiteral(" zł i mógł pobrać jeszcze ") +
         k.niepewne.toString(2) + QStringLiteral(" zł (wynik płatności nie dotarł)");
}

QString odmowa_karty(const TKartaStolika& k, const std::vector<int>& linie) {
  if (!k.jest() || !k.dotyczy(linie)) return {};
  return opis_karty_stolika(k) +
         QStringLiteral(" za pozycje tego rachunku. Nie można ich przenieść ani usunąć, zanim nie zostaną zapłacone.");
}

bool zwolnij_karte_stolika(int stolik, const TKartaStolika& k, const QString& operator_, const QString& powod,
                           IZapis_otoczenie& ot) {
  if (!k.jest()) return true;
  const QString kwota = (k.pobrano + k.niepewne).toString(2) + QStringLiteral(" zł");
  if (!ot.pytanie(powod + QStringLiteral("\r\nJeżeli kwota ") + kwota +
                  QStringLiteral(" została zwrócona klientowi na terminalu (albo karta nie została obciążona), można ją "
                                 "zwolnić z tego rachunku. Czy zwrot ") +
                  kwota + QStringLiteral(" został wykonany?")))
    return false;
  // The journal row goes in the same commit: a release is never on record without it, nor
  // it without the release.
  bool ok = false;
  try {
    auto tr = utworz_transakcje(0);
    Variant w;
    ok = wykonaj_sql(tr.get(), QStringLiteral("delete from PXD_KOSZYK_KARTA where ID_NAG = :ID_NAG"),
                     QStringLiteral("ID_NAG"), {k.id_naglowka}, w) &&
         wykonaj_sql(tr.get(), QStringLiteral("delete from PXD_KOSZYK_KARTA_POZ where ID_NAG = :ID_NAG"),
                     QStringLiteral("ID_NAG"), {k.id_naglowka}, w) &&
         wykonaj_sql(tr.get(), QStringLiteral("delete from KARTA_PROBY where RODZAJ = 'P' and ID_POW = :ID_NAG"),
                     QStringLiteral("ID_NAG"), {k.id_naglowka}, w);
    if (ok) {
      Statement j(*tr);
      dopisz_do_dziennika(j,
                          operator_,
                          QStringLiteral("Zwolniono %1 z karty po zwrocie na terminalu (stolik %2, nagłówek %3)")
                              .arg(kwota)
                              .arg(stolik)
                              .arg(k.id_naglowka),
                          QStringLiteral("Płatność kartą"));
      tr->commit();
    } else {
      tr->rollback();
    }
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    ot.komunikat(QStringLiteral("Nie udało się zwolnić kwoty ") + kwota + QStringLiteral(". Spróbuj ponownie."));
    return false;
  }
  return true;
}

std::map<int, Currency> rabaty_karnetu(Transaction* tr, int stolik, const std::vector<int>& pozycje) {
  std::map<int, Currency> rabaty;
  for (const TLinia& l : linie_kosza(tr, stolik, pozycje, {})) {
    const auto w = czytaj(tr,
                          l[QStringLiteral("TYP")].toString() == QStringLiteral("U")
                              ? QStringLiteral("select RABAT_KARNET from USLUGI where ID = :ID")
                              : QStringLiteral("select RABAT_KARNET from MAGAZYN where ID = :ID"),
                          {{QStringLiteral("ID"), l[QStringLiteral("ID_MAG")]}});
    // An item without a pass discount leaves the line's own discount as it is.
    if (w.size() != 1 || w.front()[QStringLiteral("RABAT_KARNET")].isNull()) continue;
    rabaty[l[QStringLiteral("ID")].toInt()] = w.front()[QStringLiteral("RABAT_KARNET")].toCurrency();
  }
  return rabaty;
}

Currency suma_pozycji(Transaction* tr, int stolik, const std::vector<int>& pozycje, const std::map<int, Currency>& rabaty) {
  return policz_sumy(linie_kosza(tr, stolik, pozycje, rabaty)).brutto;
}
