#include "plugins/webrtc/codificacao_opus.h"

#include "plugins/webrtc/nucleo.h"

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
  // No queue before the encoder: it runs on the capture thread, as a plain voice sender does.
  // Encoding 10 ms of mono voice takes a fraction of a millisecond, and nothing after it can
  // block (the connection's leaky RTP queue takes the packets); a queue here cost a
  // real-time thread woken for every block.
  GstElement* enc = fazerElemento("opusenc");
  if (enc)
    g_object_set(enc, "bitrate", _bps, "inband-fec", TRUE, "audio-type", 2048 /* voice */, "frame-size", 10,
                 "packet-loss-percentage", 5, nullptr);
  _tee = fazerElemento("tee");
  if (_tee) g_object_set(_tee, "allow-not-linked", TRUE, nullptr);
  _elementos = {fazerElemento("audioconvert"), fazerElemento("audioresample"),
                fazerCapsfilter(QStringLiteral("audio/x-raw,rate=48000,channels=1")), enc, _tee};
  if (!_nucleo->adicionarCorrente(_elementos)) {
    _nucleo->descartar(_elementos);
    _elementos.clear();
    _tee = nullptr;
    return false;
  }
  _padFonte = _fonte->novaSaida();
  GstPad* entrada = gst_element_get_static_pad(_elementos.first(), "sink");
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
