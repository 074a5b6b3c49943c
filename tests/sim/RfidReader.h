#pragma once
// An RFID card reader on a pseudo-terminal pair: holding a card to it sends the card's
// frame the way the reader model does, at the line's pace, from a thread of its own so the
// program's event loop runs meanwhile. The slave side stays open here; the program opens
// and closes path() as often as it likes.

#include <QByteArray>
#include <QString>

#include <thread>
#include <vector>

namespace sim {

class RfidReader {
 public:
  // How the reader model sends a card.
  enum class Model {
    Framed,  // STX, the code in ASCII, CR LF, ETX
    Bare,    // the code in ASCII, CR LF, then nothing
    Binary,  // the card number as raw bytes (the code given as hex digits)
  };

  explicit RfidReader(Model model = Model::Framed);
  ~RfidReader();
  RfidReader(const RfidReader&) = delete;
  RfidReader& operator=(const RfidReader&) = delete;

  QString path() const { return path_; }
  bool ok() const { return master_ >= 0; }

  // The bytes this model sends for a card code.
  QByteArray frameOf(const QString& code) const;
  // Holds a card to the reader: its frame is written at once.
  void present(const QString& code);
  // Writes bytes as the given pieces, gapMs apart (real time), without waiting.
  void sendPieces(const std::vector<QByteArray>& pieces, int gapMs);
  // Waits until everything handed to sendPieces is written.
  void flush();

 private:
  void write(const QByteArray& bytes);

  Model model_;
  int master_ = -1;
  int slave_ = -1;
  QString path_;
  std::thread writer_;
};

}  // namespace sim
