#include "plugins/webrtc/codificacao_opus.h"

#include "plugins/webrtc/nucleo.h"
#include "plugins/webrtc/saida_audio.h"

namespace webrtc::detalhe {

CodificacaoOpus* CodificacaoOpus::de(Nucleo* nucleo, TrilhaLocal* trilha, int bps) {
  if (!nucleo || !trilha || trilha->readyState() != QLatin1String("live")) return nullptr;
  for (CodificacaoOpus* c : trilha->findChildren<CodificacaoOpus*>(Qt::FindDirectChildrenOnly))
    if (c->_bps == bps && c->_tee) return c;
  auto* c = new CodificacaoOpus(nucleo, trilha, bps);
  if (!c->montar()) {
    delete c;
    return nullptr;
  }
  return c;
}

CodificacaoOpus::CodificacaoOpus(Nucleo* nucleo, TrilhaLocal* trilha, int bps)
    : CodificacaoPartilhada(QStringLiteral("audio"), QStringLiteral("opus"), nucleo, trilha), _fonte(trilha), _bps(bps) {}

CodificacaoOpus::~CodificacaoOpus() { desmontar(); }

bool CodificacaoOpus::montar() {
  GstElement* fila = fazerElemento("queue");
  if (fila)
    g_object_set(fila, "max-size-time", guint64(100 * GST_MSECOND), "max-size-bytes", 0u, "max-size-buffers", 0u,
                 "leaky", 2 /* downstream */, nullptr);
  GstElement* enc = fazerElemento("opusenc");
  if (enc)
    g_object_set(enc, "bitrate", _bps, "inband-fec", TRUE, "audio-type", 2048 /* voice */, "frame-size", 10,
                 "packet-loss-percentage", 5, nullptr);
  _tee = fazerElemento("tee");
  if (_tee) g_object_set(_tee, "allow-not-linked", TRUE, nullptr);
  _elementos = {fila, fazerElemento("audioconvert"), fazerElemento("audioresample"),
                fazerCapsfilter(QStringLiteral("audio/x-raw,rate=48000,channels=1")), enc, _tee};
  if (!_nucleo->adicionarCorrente(_elementos)) {
    _nucleo->descartar(_elementos);
    _elementos.clear();
    _tee = nullptr;
    return false;
  }
  GstPad* saidaFila = gst_element_get_static_pad(fila, "src");
  SaidaAudio::elevarFiosDe(saidaFila);  // the encoder's thread
  gst_object_unref(saidaFila);
  _padFonte = _fonte->novaSaida();
  GstPad* entrada = gst_element_get_static_pad(fila, "sink");
  if (_padFonte) gst_pad_link(_padFonte, entrada);
  gst_object_unref(entrada);
  // The track going away takes its encodings with it; their senders are told first.
  _fonte->aoDesmontar(this, [this] { desmontar(); });
  return true;
}

void CodificacaoOpus::desmontar() {
  if (_tee) soltarDaFonte(_fonte);
}

}  // namespace webrtc::detalhe
