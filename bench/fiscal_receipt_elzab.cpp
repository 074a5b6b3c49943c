// Building every command of a 20-line receipt for the two Elzab printer kinds, and reading
// the printer's replies: time per byte sent, against the time one byte takes on a
// 9600-baud line (the target is under 5 % of it, so the line is always the slower part).
#include "devices/drukarka_elzab_esc.h"
#include "devices/drukarka_elzab_stx.h"
#include "devices/sumy_kontrolne.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace devices;

namespace {

// Ten bits a byte (start, eight data, stop) at 9600 baud.
constexpr double kNsPerByteAt9600 = 1e9 * 10.0 / 9600.0;

// Twenty receipt lines that differ only in their number, each name carrying non-ASCII letters so
// the commands' text encoding is part of the work.
std::vector<TPozycjaParagonu> pozycje() {
  std::vector<TPozycjaParagonu> p;
  for (int i = 1; i <= 20; ++i)
    p.push_back(TPozycjaParagonu{i, QStringLiteral("Pozycja źródlana %1").arg(i), 1250, 2500, 2, "szt.", "A", "23", false});
  return p;
}

// Payments are split so that gotowka plus karta gives total: 30000 + 20000 = 50000.
TNaglowekParagonu naglowek() {
  TNaglowekParagonu n;
  n.nr = QStringLiteral("DT-12/KP/2024");
  n.nip = QStringLiteral("5260250995");
  n.gotowka = 30000;
  n.karta = 20000;
  n.total = 50000;
  return n;
}

// Both rate counters take the per-receipt value times the iteration count, divide by elapsed time,
// then invert. For percent_of_9600_byte_time the value is the receipt's line time over 100, so 500
// bytes (0.52 s on the line) at 10 µs a receipt reads 100 × 10 µs / 0.52 s ≈ 0.002.
void report(benchmark::State& state, qsizetype bytesPerReceipt) {
  state.counters["bytes_per_receipt"] = static_cast<double>(bytesPerReceipt);
  state.counters["ns_per_byte"] = benchmark::Counter(static_cast<double>(bytesPerReceipt),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.counters["percent_of_9600_byte_time"] = benchmark::Counter(
      static_cast<double>(bytesPerReceipt) * kNsPerByteAt9600 / 1e9 / 100.0,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Rebuilds the whole ESC command set each iteration: reset, status and opening; for each line a
// line command followed by a line-status query; then summary, NIP, information, one command per
// payment and the closing command.
void BM_ElzabEscReceipt(benchmark::State& state) {
  const auto p = pozycje();
  const auto n = naglowek();
  qsizetype bytes = 0;
  for (auto _ : state) {
    std::vector<QByteArray> commands{elzab_esc::rozkaz_czyszczenia(), elzab_esc::rozkaz_statusu(),
                                     elzab_esc::rozkaz_otwarcia()};
    for (const auto& l : p) {
      commands.push_back(elzab_esc::rozkaz_linii(l));
      commands.push_back(elzab_esc::rozkaz_statusu_linii());
    }
    commands.push_back(elzab_esc::rozkaz_podsumowania(n.total));
    commands.push_back(elzab_esc::rozkaz_nip(n.nip));
    commands.push_back(elzab_esc::rozkaz_informacji(n.nr));
    for (const auto& pl : elzab::platnosci(n)) commands.push_back(elzab_esc::rozkaz_platnosci(pl.forma, pl.kwota));
    commands.push_back(elzab_esc::rozkaz_zakonczenia());
    // One status byte is decoded per receipt so that reply handling stays in the timing.
    benchmark::DoNotOptimize(elzab_esc::opis_statusu(0x08));
    // Reset here so that after the loop bytes holds one receipt's count, not a sum over
    // iterations.
    bytes = 0;
    // Each command counts as its size plus one byte.
    for (const QByteArray& c : commands) bytes += c.size() + 1;
    benchmark::DoNotOptimize(commands.data());
  }
  report(state, bytes);
}
BENCHMARK(BM_ElzabEscReceipt);

void BM_ElzabStxReceipt(benchmark::State& state) {
  const auto p = pozycje();
  const auto n = naglowek();
  qsizetype bytes = 0;
  for (auto _ : state) {
    std::vector<QString> commands{elzab_stx::rozkaz_otwarcia(), elzab_stx::rozkaz_nip(n.nip),
                                  elzab_stx::rozkaz_stopki(n.nr)};
    for (const auto& l : p) commands.push_back(elzab_stx::rozkaz_linii(l));
    int k = 0;
    for (const auto& pl : elzab::platnosci(n)) commands.push_back(elzab_stx::rozkaz_platnosci(++k, pl.forma, pl.kwota));
    commands.push_back(elzab_stx::rozkaz_zakonczenia(n.total));
    bytes = 0;
    // Frame numbers start at 2 and rise by one per command; the same number builds the reply and
    // is passed to numer_bledu along with it.
    int numer = 2;
    for (const QString& c : commands) {
      const QByteArray frame = elzab_stx::ramka(numer, c);
      bytes += frame.size();
      // The printer's answer to it, read back.
      const QByteArray body = QByteArray::number(numer) + '\x1c' + '0';
      // The reply body is framed by 0x02 and 0x03, with hex4 of its crc16_arc placed between the
      // body and 0x03.
      const QByteArray reply = '\x02' + body + hex4(crc16_arc(body)) + '\x03';
      benchmark::DoNotOptimize(elzab_stx::numer_bledu(reply, numer));
      ++numer;
    }
  }
  report(state, bytes);
}
BENCHMARK(BM_ElzabStxReceipt);

}  // namespace

BENCHMARK_MAIN();
