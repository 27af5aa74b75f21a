/*
 * Plays a WAV tone by checking its header, fitting a QAudioSink to its format and letting the sink
 * pull samples from a buffer. The sink is reused while the format stays the same, and a new tone
 * cuts off the previous one.
 */
#include "app/foundation/saida_audio_qt.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QtEndian>

namespace {

// The format and PCM of a canonical 44-byte-header WAV; an invalid format otherwise.
QAudioFormat formatoDe(const QByteArray& wav) {
  QAudioFormat f;
  // The size test comes first, so the fixed-offset reads stay inside the data.
  if (wav.size() < 44 || !wav.startsWith("RIFF") || wav.mid(8, 8) != "WAVEfmt " || wav.mid(36, 4) != "data") return f;
  const auto* d = reinterpret_cast<const uchar*>(wav.constData());
  if (qFromLittleEndian<quint16>(d + 20) != 1 || qFromLittleEndian<quint16>(d + 34) != 16) return f;
  f.setSampleRate(int(qFromLittleEndian<quint32>(d + 24)));
  f.setChannelCount(qFromLittleEndian<quint16>(d + 22));
  f.setSampleFormat(QAudioFormat::Int16);
  return f;
}

}  // namespace

SaidaAudioQt::SaidaAudioQt() = default;
// `_pcm` is destroyed before `_saida`, so the sink must stop reading it first.
SaidaAudioQt::~SaidaAudioQt() { parar(); }

void SaidaAudioQt::parar() {
  if (_saida) _saida->stop();
  _pcm.close();
}

void SaidaAudioQt::definirVolume(double volume) {
  _volume = volume;
  if (_saida) _saida->setVolume(volume);
}

void SaidaAudioQt::tocar(const QByteArray& wav) {
  const QAudioFormat formato = formatoDe(wav);
  if (!formato.isValid()) return;
  const QAudioDevice dispositivo = QMediaDevices::defaultAudioOutput();
  if (dispositivo.isNull() || !dispositivo.isFormatSupported(formato)) return;
  if (!_saida || _saida->format() != formato) _saida = std::make_unique<QAudioSink>(dispositivo, formato);
  // QBuffer refuses setData() while open, so the old tone is closed first.
  parar();
  _pcm.setData(wav.mid(44));
  _pcm.open(QIODevice::ReadOnly);
  _saida->setVolume(_volume);
  _saida->start(&_pcm);
}
