#include "plugins/webrtc/cadeia_envio.h"

#include <condition_variable>
#include <mutex>

#include <gst/video/video.h>

#include "plugins/webrtc/captura_audio.h"
#include "plugins/webrtc/captura_video.h"
#include "plugins/webrtc/codificacao_opus.h"
#include "plugins/webrtc/gst_ptr.h"
#include "plugins/webrtc/nucleo.h"
#include "plugins/webrtc/quando_ocioso.h"

namespace webrtc::detalhe {

namespace {

constexpr int bitratePadrao = 32000;
// The camera's ceiling; the room lowers it through maxBitrate.
constexpr int bitrateVideoPadrao = 600000;

QString capsTexto(const QString& codec, quint32 ssrc, int payload) {
  if (codec == QLatin1String("OPUS"))
    // "encoding-params" makes the offer say opus/48000/2, which peers look for.
    return QStringLiteral(
               "application/x-rtp,media=audio,encoding-name=OPUS,payload=%1,clock-rate=48000,"
               "encoding-params=(string)2,ssrc=(uint)%2")
        .arg(payload)
        .arg(ssrc);
  QString extra;
  if (codec == QLatin1String("H264"))
    extra = QStringLiteral(",packetization-mode=(string)1,profile-level-id=(string)42e01f,"
                           "level-asymmetry-allowed=(string)1");
  return QStringLiteral("application/x-rtp,media=video,encoding-name=%1,payload=%2,clock-rate=90000,ssrc=(uint)%3%4")
      .arg(codec)
      .arg(payload)
      .arg(ssrc)
      .arg(extra);
}

// The payloader part of a video chain: pay [► level] ► rtp caps.
QList<GstElement*> empacotador(const QString& codec, quint32 ssrc, int payload) {
  QList<GstElement*> r;
  if (codec == QLatin1String("VP8") || codec == QLatin1String("VP9")) {
    r << fazerElemento(codec == QLatin1String("VP8") ? "rtpvp8pay" : "rtpvp9pay");
  } else if (codec == QLatin1String("H264")) {
    GstElement* pay = fazerElemento("rtph264pay");
    if (pay) {
      g_object_set(pay, "config-interval", -1, nullptr);
      gst_util_set_object_arg(G_OBJECT(pay), "aggregate-mode", "zero-latency");
    }
    // The payloader states the stream's own profile-level-id (level by size); the offer states
    // constrained baseline 3.1 with level-asymmetry-allowed, so the caps say so too.
    GstElement* nivel = fazerElemento("capssetter");
    if (nivel) {
      GstCaps* c = gst_caps_from_string("application/x-rtp,profile-level-id=(string)42e01f");
      g_object_set(nivel, "caps", c, "join", TRUE, "replace", FALSE, nullptr);
      gst_caps_unref(c);
    }
    r << pay << nivel;
  } else {
    return {};
  }
  if (r.first()) g_object_set(r.first(), "pt", guint(payload), "ssrc", guint(ssrc), nullptr);
  r << fazerCapsfilter(capsTexto(codec, ssrc, payload));
  return r;
}

MedidaCodec somar(MedidaCodec a, const MedidaCodec& b) {
  a.quadros += b.quadros;
  a.chave += b.chave;
  a.perdidos += b.perdidos;
  a.tempoTotal += b.tempoTotal;
  return a;
}

MedidaCodec subtrair(MedidaCodec a, const MedidaCodec& b) {
  a.quadros -= qMin(a.quadros, b.quadros);
  a.chave -= qMin(a.chave, b.chave);
  a.perdidos -= qMin(a.perdidos, b.perdidos);
  a.tempoTotal = qMax(0.0, a.tempoTotal - b.tempoTotal);
  return a;
}

}  // namespace

QString codecDeVideo(const QList<RTCRtpCodecCapability>& preferencias) {
  for (const RTCRtpCodecCapability& c : preferencias) {
    const QString nome = c.mimeType.section(QLatin1Char('/'), 1).toUpper();
    if (CadeiaEnvio::codificaVideo(nome)) return nome;
  }
  for (const char* nome : {"VP8", "H264", "VP9"})
    if (CadeiaEnvio::codificaVideo(QLatin1String(nome))) return QLatin1String(nome);
  return {};
}

bool CadeiaEnvio::codificaVideo(const QString& codec) {
  if (!CodificacaoVideo::codifica(codec)) return false;
  if (codec == QLatin1String("VP8")) return temFabrica("rtpvp8pay");
  if (codec == QLatin1String("VP9")) return temFabrica("rtpvp9pay");
  return temFabrica("rtph264pay");
}

CadeiaEnvio::CadeiaEnvio(Nucleo* nucleo, quint32 ssrc, int payload, QObject* pai, QString codec)
    : QObject(pai), _nucleo(nucleo), _ssrc(ssrc), _payload(payload), _codec(std::move(codec)),
      _solta(std::make_shared<std::atomic<bool>>(true)) {
  if (video()) {
    // No queue of its own: the payloader runs in the encoding's thread (a few microseconds a
    // frame) and the RTP queue after it takes the packets to webrtcbin's thread.
    _elementos = codificaVideo(_codec) ? empacotador(_codec, ssrc, payload) : QList<GstElement*>{};
    if (_elementos.isEmpty() || !nucleo->adicionarCorrente(_elementos)) {
      nucleo->descartar(_elementos);
      _elementos.clear();
      return;
    }
  } else {
    // No queue of its own either: the payloader runs in the encoder's thread, and the
    // connection's RTP queue after it takes the packets to webrtcbin's. One thread less per
    // packet on the voice path.
    _valvula = fazerElemento("valve");
    GstElement* pay = fazerElemento("rtpopuspay");
    if (pay) g_object_set(pay, "pt", guint(payload), "ssrc", guint(ssrc), nullptr);
    _elementos = {_valvula, pay, fazerCapsfilter(capsTexto(_codec, ssrc, payload))};
    if (!nucleo->adicionarCorrente(_elementos)) {
      nucleo->descartar(_elementos);
      _elementos.clear();
      return;
    }
  }
  _entrada = gst_element_get_static_pad(_elementos.first(), "sink");
  _saida = gst_element_get_static_pad(_elementos.last(), "src");
  // While no webrtcbin takes the output, buffers are dropped here instead of meeting an
  // unlinked pad (which would stop the queue's thread with an error).
  gst_pad_add_probe(
      _saida, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      [](GstPad*, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
        return dado<std::atomic<bool>>(d).load() ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
      },
      guardarDado(_solta), soltarDado<std::atomic<bool>>);
}

CadeiaEnvio::~CadeiaEnvio() {
  alimentar(nullptr);
  ligar(nullptr);
  if (_entrada) gst_object_unref(_entrada);
  if (_saida) gst_object_unref(_saida);
  if (_nucleo) _nucleo->remover(_elementos);
}

GstCaps* CadeiaEnvio::capsRtp() const {
  return gst_caps_from_string(capsTexto(_codec, _ssrc, _payload).toUtf8().constData());
}

QString CadeiaEnvio::nomeDoCodificador() const {
  if (!video()) return QStringLiteral("opusenc");
  if (CodificacaoVideo* c = _codificacao()) return c->nomeDoCodificador();
  return CodificacaoVideo::fabrica(_codec);
}

CodificacaoVideo* CadeiaEnvio::_codificacao() const {
  return video() && _padTee ? qobject_cast<CodificacaoVideo*>(_fonte.data()) : nullptr;
}

void CadeiaEnvio::alimentar(TrilhaLocal* trilha) {
  if (!_entrada) return;
  if (trilha != _trilha) {
    if (auto* v = qobject_cast<TrilhaVideoLocal*>(_trilha.data())) disconnect(v, nullptr, this, nullptr);
    _trilha = trilha;
  }
  if (video()) {
    _reescolherVideo();
    return;
  }
  // Audio is fed encoded, from the track's one encoding at this sender's bit rate.
  _religar(trilha ? CodificacaoOpus::de(_nucleo, trilha, bitrate()) : nullptr);
}

void CadeiaEnvio::_religar(TrilhaLocal* fonte) {
  if (fonte == _fonte && (_padTee || !fonte)) return;
  if (_codificacao()) _medidaAnterior = medidaCodificador();
  GstPad* velho = std::exchange(_padTee, nullptr);
  QPointer<TrilhaLocal> fonteVelha = _fonte;
  _fonte = fonte;
  GstPad* novo = fonte && fonte->readyState() == QLatin1String("live") ? fonte->novaSaida() : nullptr;
  GstPad* entrada = _entrada;
  if (velho) {
    quandoOcioso(velho, [velho, novo, entrada] {
      gst_pad_unlink(velho, entrada);
      if (novo) gst_pad_link(novo, entrada);
    });
    if (fonteVelha) {
      fonteVelha->esquecerConsumidor(this);
      fonteVelha->liberarSaida(velho);
    } else {
      gst_object_unref(velho);
    }
  } else if (novo) {
    gst_pad_link(novo, entrada);
  }
  _padTee = novo;
  if (!novo) return;
  if (auto* c = qobject_cast<CodificacaoVideo*>(fonte)) {
    _medidaAoEntrar = c->medida();
    _entradaVista = c->entrada();
    // Joining an encoding that already runs: its next frame may not be a key frame, which the
    // peer needs to start decoding.
    gst_pad_send_event(novo, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
  }
  // The track going away (stop, device lost) leaves the chain unfed but keeps the sender's track.
  fonte->aoDesmontar(this, [this] {
    if (!_padTee) return;
    if (_codificacao()) _medidaAnterior = medidaCodificador();
    GstPad* p = std::exchange(_padTee, nullptr);
    gst_pad_unlink(p, _entrada);
    if (_fonte)
      _fonte->liberarSaida(p);
    else
      gst_object_unref(p);
  });
}

ParametrosVideo CadeiaEnvio::_parametrosVideo() const {
  ParametrosVideo p;
  p.codec = _codec;
  const double b = (_bps ? std::clamp(*_bps, 30000, 20000000) : bitrateVideoPadrao) * _ajuste.fracaoBitrate;
  p.bps = qMax(30000, int(b));
  p.escala = _fatorEscala * _ajuste.escala;
  double fps = _quadrosMaximos;
  if (auto* t = qobject_cast<TrilhaVideoLocal*>(_trilha.data()); t && _ajuste.fracaoQuadros < 1.0) {
    const double adaptado = qMax(1.0, t->quadros() * _ajuste.fracaoQuadros);
    fps = fps > 0 ? qMin(fps, adaptado) : adaptado;
  }
  p.quadrosMaximos = fps >= 1.0 ? int(fps) : 0;
  return p;
}

void CadeiaEnvio::_reescolherVideo() {
  auto* t = qobject_cast<TrilhaVideoLocal*>(_trilha.data());
  CodificacaoVideo* alvo = nullptr;
  if (t && _ativo && t->readyState() == QLatin1String("live")) {
    const ParametrosVideo p = _parametrosVideo();
    alvo = CodificacaoVideo::existente(t, p);
    // Alone on its encoding, a sender retunes it rather than start another encoder.
    CodificacaoVideo* atual = _codificacao();
    if (!alvo && atual && atual->parent() == t && atual->saidas() == 1) {
      atual->retocar(p);
      alvo = atual;
    }
    if (!alvo) alvo = CodificacaoVideo::de(_nucleo, t, p);
  }
  _religar(alvo);
}

void CadeiaEnvio::ligar(GstPad* sink) {
  if (!_saida || sink == _sinkAtual) return;
  _solta->store(true);
  if (_sinkAtual) {
    gst_pad_unlink(_saida, _sinkAtual);
    gst_object_unref(_sinkAtual);
    _sinkAtual = nullptr;
  }
  // Without a caps check: it would reach webrtcbin's pad, which answers with the codec of the
  // preferences or description it had before this chain (another codec's chain, before the
  // transceiver's preferences change or the next description).
  if (sink && gst_pad_link_full(_saida, sink, GST_PAD_LINK_CHECK_HIERARCHY) == GST_PAD_LINK_OK) {
    _sinkAtual = GST_PAD(gst_object_ref(sink));
    _solta->store(false);
  }
}

void CadeiaEnvio::definirAtivo(bool ativo) {
  if (_valvula) g_object_set(_valvula, "drop", gboolean(!ativo), nullptr);
  if (!video() || ativo == _ativo) return;
  _ativo = ativo;
  _reescolherVideo();
}

void CadeiaEnvio::definirBitrateMaximo(std::optional<int> bps) {
  if (bps == _bps) return;
  _bps = bps;
  // Another rate is another shared encoding.
  if (_trilha) alimentar(_trilha);
}

int CadeiaEnvio::bitrate() const {
  if (!video()) return _bps ? std::clamp(*_bps, 6000, 510000) : bitratePadrao;
  if (CodificacaoVideo* c = _codificacao()) return c->bitrate();
  return _parametrosVideo().bps;
}

void CadeiaEnvio::definirEscala(double escala) {
  const double f = qMax(1.0, escala);
  if (f == _fatorEscala) return;
  _fatorEscala = f;
  if (video()) _reescolherVideo();
}

void CadeiaEnvio::definirQuadrosMaximos(double fps) {
  const double q = fps >= 1.0 ? fps : 0;
  if (q == _quadrosMaximos) return;
  _quadrosMaximos = q;
  if (video()) _reescolherVideo();
}

void CadeiaEnvio::definirAjuste(const AjusteEnvio& a) {
  if (!video() || a == _ajuste) return;
  _ajuste = a;
  _reescolherVideo();
}

std::pair<int, int> CadeiaEnvio::colherEntrada() {
  CodificacaoVideo* c = _codificacao();
  if (!c) return {0, 0};
  const auto agora = c->entrada();
  const auto visto = std::exchange(_entradaVista, agora);
  return {int(agora.first - visto.first), int(agora.second - visto.second)};
}

MedidaCodec CadeiaEnvio::medidaCodificador() const {
  CodificacaoVideo* c = _codificacao();
  if (!c) {
    MedidaCodec r = _medidaAnterior;
    r.ultimoSegundo = 0;
    return r;
  }
  const MedidaCodec agora = c->medida();
  MedidaCodec r = somar(subtrair(agora, _medidaAoEntrar), _medidaAnterior);
  r.implementacao = agora.implementacao;
  r.ultimoSegundo = agora.ultimoSegundo;
  r.tamanho = agora.tamanho;
  return r;
}

QSize CadeiaEnvio::tamanhoCodificado() const {
  CodificacaoVideo* c = _codificacao();
  return c ? c->tamanho() : QSize();
}

}  // namespace webrtc::detalhe
