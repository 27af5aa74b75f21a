#pragma once
// One player on a GStreamer playbin (audio only, software volume). The bus is read on whatever
// thread posts to it and its messages are handed to the UI thread, tagged with the load they
// belong to, so a late message of an earlier sound never touches the current one.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>
#include <mutex>

#include <gst/gst.h>

#include "plugins/audioplayer/tocador_audio.h"

namespace plugins {

namespace detalhe {
class Espera;
}

class TocadorGst : public QObject, public TocadorAudio {
  Q_OBJECT
 public:
  TocadorGst();
  ~TocadorGst() override;

  QCoro::Task<bool> carregar(FonteSom fonte) override;
  QCoro::Task<bool> tocar(FonteSom fonte) override;
  void parar() override;
  void definirVolume(double volume) override;
  double volume() const override { return _volume; }
  qint64 duracaoMs() const override { return _duracaoMs; }
  bool tocando() const override { return _tocando; }
  QString erro() const override { return _erro; }
  void aoTerminar(std::function<void(bool)> f) override { _aoTerminar = std::move(f); }

 private:
  struct Ponte {
    std::mutex trava;
    QPointer<TocadorGst> alvo;
    std::atomic<quint64> geracao{0};
    QString ultimoErro;
  };
  enum class Evento { Preparado, Fim, Falha, Duracao };

  static GstBusSyncReply aoMensagem(GstBus*, GstMessage* m, gpointer ponte);
  static void aoPrepararFonte(GstElement*, GstElement* fonte, gpointer eu);

  bool _criarPipeline();
  // Stops and forgets the current load: later messages of it are ignored, a pending load fails.
  void _desligar();
  void _receber(quint64 geracao, Evento e, const QString& texto);
  void _lerDuracao();
  QString _ultimoErro(const QString& senao);

  GstElement* _pipeline = nullptr;
  std::shared_ptr<Ponte> _ponte;
  std::shared_ptr<detalhe::Espera> _espera;
  std::mutex _travaBytes;
  QByteArray _bytes;  // the payload the next appsrc serves
  double _volume = 1.0;
  qint64 _duracaoMs = 0;
  bool _tocando = false;
  QString _erro;
  std::function<void(bool)> _aoTerminar;
};

}  // namespace plugins
