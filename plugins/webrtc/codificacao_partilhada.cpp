#include "plugins/webrtc/codificacao_partilhada.h"

#include <QTimer>

#include <utility>

#include "plugins/webrtc/nucleo.h"
#include "plugins/webrtc/quando_ocioso.h"

namespace webrtc::detalhe {

CodificacaoPartilhada::CodificacaoPartilhada(const QString& tipo, const QString& rotulo, Nucleo* nucleo, TrilhaLocal* fonte)
    : TrilhaLocal(tipo, rotulo, false, fonte), _nucleo(nucleo) {}

GstPad* CodificacaoPartilhada::novaSaida() {
  GstPad* p = TrilhaLocal::novaSaida();
  if (p) ++_saidas;
  return p;
}

void CodificacaoPartilhada::liberarSaida(GstPad* pad) {
  if (!pad) return;
  TrilhaLocal::liberarSaida(pad);
  if (--_saidas > 0) return;
  // A sender moving between two encodings takes its new output before giving the old one back,
  // so none is torn down under a sender that is about to use it. Torn down at once once unused,
  // so no sender is handed one that is about to go.
  QTimer::singleShot(0, this, [this] {
    if (_saidas > 0) return;
    desmontar();
    deleteLater();
  });
}

void CodificacaoPartilhada::soltarDaFonte(TrilhaLocal* fonte) {
  avisarConsumidores();
  if (GstPad* p = std::exchange(_padFonte, nullptr)) {
    GstElement* primeiro = _elementos.value(0);
    GstPad* entrada = primeiro ? gst_element_get_static_pad(primeiro, "sink") : nullptr;
    if (entrada) {
      quandoOcioso(p, [p, entrada] { gst_pad_unlink(p, entrada); });
      gst_object_unref(entrada);
    }
    if (fonte) {
      fonte->esquecerConsumidor(this);
      fonte->liberarSaida(p);
    } else {
      gst_object_unref(p);
    }
  }
  if (_nucleo) _nucleo->remover(_elementos);
  _elementos.clear();
  _tee = nullptr;
}

}  // namespace webrtc::detalhe
