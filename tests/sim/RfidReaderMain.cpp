// The RFID reader simulator as a program: it opens a pseudo-terminal, prints the device path
// to give the point of sale (Program\PortSzeregowyCzytnikaRFID), and sends every card code
// typed on its input as the chosen reader model does.
//
//   sim_rfid_reader [framed|bare|binary]

#include "tests/sim/RfidReader.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  sim::RfidReader::Model model = sim::RfidReader::Model::Framed;
  const std::string name = argc > 1 ? argv[1] : "framed";
  if (name == "bare")
    model = sim::RfidReader::Model::Bare;
  else if (name == "binary")
    model = sim::RfidReader::Model::Binary;
  else if (name != "framed") {
    std::fprintf(stderr, "usage: %s [framed|bare|binary]\n", argv[0]);
    return 2;
  }
  sim::RfidReader reader(model);
  if (!reader.ok()) {
    std::fprintf(stderr, "no pseudo-terminal could be opened\n");
    return 1;
  }
  std::printf("%s\n", reader.path().toLocal8Bit().constData());
  std::printf("type a card code and Enter to hold the card to the reader; end of input stops\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty()) reader.present(QString::fromStdString(line));
  }
  return 0;
}
