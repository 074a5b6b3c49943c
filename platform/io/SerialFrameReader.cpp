#include "platform/io/SerialFrameReader.h"

#include "platform/core/Clock.h"
#include "platform/io/SerialLink.h"

#include <QSerialPort>

namespace platform::io {

SerialFrameReader::SerialFrameReader(QObject* parent) : QObject(parent), port_(new QSerialPort(this)) {
  gap_.setSingleShot(true);
  connect(&gap_, &QTimer::timeout, this, &SerialFrameReader::endFrame);
  connect(port_, &QSerialPort::readyRead, this, &SerialFrameReader::readSome);
}

SerialFrameReader::~SerialFrameReader() { close(); }

bool SerialFrameReader::open(const QString& portName, int baud) {
  close();
  port_->setPortName(SerialLink::devicePath(portName));
  port_->setBaudRate(baud);
  port_->setDataBits(QSerialPort::Data8);
  port_->setParity(QSerialPort::NoParity);
  port_->setStopBits(QSerialPort::OneStop);
  port_->setFlowControl(QSerialPort::NoFlowControl);
  return port_->open(QIODevice::ReadOnly);
}

bool SerialFrameReader::isOpen() const { return port_->isOpen(); }

void SerialFrameReader::close() {
  gap_.stop();
  pending_.clear();
  if (port_->isOpen()) port_->close();
}

void SerialFrameReader::readSome() {
  const QByteArray bytes = port_->readAll();
  for (char c : bytes) {
    pending_.append(c);
    if (c == kEtx) endFrame();
  }
  if (pending_.isEmpty())
    gap_.stop();
  else
    gap_.start(platform::clock::scaled(kGapMs));
}

void SerialFrameReader::endFrame() {
  gap_.stop();
  if (pending_.isEmpty()) return;
  const QByteArray frame = pending_;
  pending_.clear();
  emit frameReceived(frame);
}

}  // namespace platform::io
