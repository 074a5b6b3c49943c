/*
 * Bytes from the port's readyRead go through feed into pending_, and a frame is emitted from
 * endFrame, either at once (the ETX of an STX frame, or kMaxFrame bytes) or when the single-shot
 * gap_ timer runs out after the line falls silent. open sets gapMs_ from the speed before any byte
 * can arrive.
 */
#include "platform/io/SerialFrameReader.h"

#include "platform/core/Clock.h"
#include "platform/io/SerialLink.h"

#include <QSerialPort>

#include <algorithm>

namespace platform::io {

SerialFrameReader::SerialFrameReader(QObject* parent) : QObject(parent), port_(new QSerialPort(this)) {
  gap_.setSingleShot(true);
  connect(&gap_, &QTimer::timeout, this, &SerialFrameReader::endFrame);
  connect(port_, &QSerialPort::readyRead, this, &SerialFrameReader::readSome);
}

SerialFrameReader::~SerialFrameReader() { close(); }

int SerialFrameReader::gapFor(int baud) {
  // Ten bits a byte on an 8N1 line.
  const int twentyBytes = baud > 0 ? (20 * 10 * 1000 + baud - 1) / baud : kGapMs;
  return std::max(kGapMs, twentyBytes);
}

bool SerialFrameReader::open(const QString& portName, int baud) {
  close();
  port_->setPortName(SerialLink::devicePath(portName));
  port_->setBaudRate(baud);
  port_->setDataBits(QSerialPort::Data8);
  port_->setParity(QSerialPort::NoParity);
  port_->setStopBits(QSerialPort::OneStop);
  port_->setFlowControl(QSerialPort::NoFlowControl);
  gapMs_ = gapFor(baud);
  if (!port_->open(QIODevice::ReadOnly)) return false;
  // What came in while no screen listened belongs to nobody.
  port_->clear(QSerialPort::Input);
  return true;
}

bool SerialFrameReader::isOpen() const { return port_->isOpen(); }

void SerialFrameReader::close() {
  gap_.stop();
  pending_.clear();
  if (port_->isOpen()) port_->close();
}

void SerialFrameReader::readSome() { feed(port_->readAll()); }

void SerialFrameReader::feed(const QByteArray& bytes) {
  for (char c : bytes) {
    pending_.append(c);
    const bool framed = pending_.front() == kStx;
    if ((framed && c == kEtx && pending_.size() > 1) || pending_.size() >= kMaxFrame) endFrame();
  }
  // The timer restarts after each chunk read, so the silence is counted from the last byte; an STX
  // frame waits at least kFramedGapMs for its ETX.
  if (pending_.isEmpty())
    gap_.stop();
  else
    gap_.start(platform::clock::scaled(pending_.front() == kStx ? std::max(gapMs_, kFramedGapMs) : gapMs_));
}

void SerialFrameReader::endFrame() {
  gap_.stop();
  if (pending_.isEmpty()) return;
  // pending_ is copied and cleared before the signal, so a slot that calls feed or close starts on
  // an empty buffer.
  const QByteArray frame = pending_;
  pending_.clear();
  emit frameReceived(frame);
}

}  // namespace platform::io
