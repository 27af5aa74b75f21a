#pragma once
// Short sounds: what the application asks of the "audioplayer" service. Each player plays one
// sound at a time; several players sound at once.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace plugins {

// Where a sound comes from. The format is recognised from the content (WAV, MP3, OGG, WEBM...).
struct FonteSom {
  enum class Tipo { Bytes, Url, Arquivo };
  Tipo tipo = Tipo::Bytes;
  QByteArray bytes;
  QUrl url;         // http or https only
  QString caminho;  // a local file

  static FonteSom deBytes(QByteArray b) { return {Tipo::Bytes, std::move(b), {}, {}}; }
  static FonteSom deUrl(QUrl u) { return {Tipo::Url, {}, std::move(u), {}}; }
  static FonteSom deArquivo(QString c) { return {Tipo::Arquivo, {}, {}, std::move(c)}; }
};

class TocadorAudio {
 public:
  virtual ~TocadorAudio() = default;  // stops the sound

  // Opens `fonte` without playing it: true once it decodes, and `duracaoMs()` is known when the
  // format tells it. Whatever the player held before stops. False on a refused source, a payload
  // that does not decode, or when another load or `parar()` overtook this one.
  virtual QCoro::Task<bool> carregar(FonteSom fonte) = 0;
  // As `carregar`, then plays; true once the sound is playing.
  virtual QCoro::Task<bool> tocar(FonteSom fonte) = 0;
  // Stops at once; the callback of `aoTerminar` is not called for a stopped sound.
  virtual void parar() = 0;

  // 0..1 (clamped); applies to the sound playing and to the next ones. Starts at 1.
  virtual void definirVolume(double volume) = 0;
  virtual double volume() const = 0;

  // Duration of the loaded sound in milliseconds; 0 while unknown.
  virtual qint64 duracaoMs() const = 0;
  virtual bool tocando() const = 0;
  // Why the last load or playback failed (for logs); empty otherwise.
  virtual QString erro() const = 0;

  // Runs on the UI thread when a playing sound ends by itself: true at its end, false when the
  // playback failed midway.
  virtual void aoTerminar(std::function<void(bool concluido)> f) = 0;
};

class TocadoresAudio {
 public:
  virtual ~TocadoresAudio() = default;
  // A new, idle player; the caller owns it.
  virtual std::unique_ptr<TocadorAudio> novoTocador() = 0;
};

}  // namespace plugins

Q_DECLARE_INTERFACE(plugins::TocadoresAudio, "ondrel.plugins.TocadoresAudio/1")
