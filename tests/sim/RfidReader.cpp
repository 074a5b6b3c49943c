/*
 * Opens a raw pseudo-terminal pair and writes card frames to its master side. present writes on
 * the calling thread after flush, while sendPieces hands its pieces to the single writer_ thread;
 * flush joins that thread, so writes never interleave and the destructor waits for pending pieces
 * before closing both descriptors.
 */
#include "tests/sim/RfidReader.h"

#include <chrono>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

RfidReader::RfidReader(Model model) : model_(model) {
  termios raw{};
  cfmakeraw(&raw);
  char name[128] = {};
  // On failure path_ stays empty and master_ stays -1, so ok() is false and write does nothing.
  if (openpty(&master_, &slave_, name, &raw, nullptr) == 0) path_ = QString::fromLocal8Bit(name);
}

RfidReader::~RfidReader() {
  flush();
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

QByteArray RfidReader::frameOf(const QString& code) const {
  switch (model_) {
    case Model::Framed:
      return QByteArray(1, '\x02') + code.toLatin1() + "\r\n" + QByteArray(1, '\x03');
    case Model::Bare:
      return code.toLatin1() + "\r\n";
    case Model::Binary:
      return QByteArray::fromHex(code.toLatin1());
  }
  return {};
}

void RfidReader::present(const QString& code) {
  flush();
  write(frameOf(code));
}

void RfidReader::sendPieces(const std::vector<QByteArray>& pieces, int gapMs) {
  flush();
  writer_ = std::thread([this, pieces, gapMs] {
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
      write(pieces[i]);
    }
  });
}

void RfidReader::flush() {
  if (writer_.joinable()) writer_.join();
}

void RfidReader::write(const QByteArray& bytes) {
  qsizetype done = 0;
  while (master_ >= 0 && done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
    // An error or zero-byte write drops the rest of the bytes without any report.
    if (n <= 0) return;
    done += n;
  }
}

}  // namespace sim
