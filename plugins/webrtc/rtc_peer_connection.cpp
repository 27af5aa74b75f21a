#include "plugins/webrtc/rtc_peer_connection.h"

#include "plugins/webrtc/saida_audio.h"

#include <QRandomGenerator>
#include <QTimer>

#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include "plugins/webrtc/cadeia_envio.h"
#include "plugins/webrtc/trilha_local.h"
#include "plugins/webrtc/captura_audio.h"
#include "plugins/webrtc/conexao_gst.h"
#include "plugins/webrtc/erro_webrtc.h"
#include "plugins/webrtc/estatisticas.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/nucleo.h"
#include "plugins/webrtc/recepcao.h"

namespace webrtc {

using detalhe::ConexaoGst;
using detalhe::EstruturaPtr;

namespace {

constexpr int payloadOpus = 111;
constexpr int payloadVideo = 96;

GstWebRTCRTPTransceiverDirection direcaoGst(const QString& d) {
  if (d == QLatin1String("sendonly")) return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
  if (d == QLatin1String("recvonly")) return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
  if (d == QLatin1String("inactive")) return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
  return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
}

QString direcaoTexto(GstWebRTCRTPTransceiverDirection d) {
  switch (d) {
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY:
      return QStringLiteral("sendonly");
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY:
      return QStringLiteral("recvonly");
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE:
      return QStringLiteral("inactive");
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV:
      return QStringLiteral("sendrecv");
    default:
      return QString();
  }
}

bool envia(const QString& d) { return d == QLatin1String("sendrecv") || d == QLatin1String("sendonly"); }

RTCSessionDescriptionInit descricaoDaResposta(const EstruturaPtr& r, const char* campo) {
  GstWebRTCSessionDescription* d = nullptr;
  if (r) gst_structure_get(r.get(), campo, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &d, nullptr);
  if (!d) throw ErroWebrtc(erros::operacao, QStringLiteral("webrtcbin gave no %1").arg(QLatin1String(campo)));
  gchar* texto = gst_sdp_message_as_text(d->sdp);
  RTCSessionDescriptionInit desc{QString::fromUtf8(gst_webrtc_sdp_type_to_string(d->type)),
                                 QString::fromUtf8(texto)};
  g_free(texto);
  gst_webrtc_session_description_free(d);
  return desc;
}

GstWebRTCSessionDescription* paraGst(const RTCSessionDescriptionInit& d) {
  GstWebRTCSDPType tipo;
  if (d.type == QLatin1String("offer"))
    tipo = GST_WEBRTC_SDP_TYPE_OFFER;
  else if (d.type == QLatin1String("answer"))
    tipo = GST_WEBRTC_SDP_TYPE_ANSWER;
  else if (d.type == QLatin1String("pranswer"))
    tipo = GST_WEBRTC_SDP_TYPE_PRANSWER;
  else
    throw ErroWebrtc(erros::sintaxe, QStringLiteral("unknown description type \"%1\"").arg(d.type));
  GstSDPMessage* sdp = nullptr;
  gst_sdp_message_new_from_text(d.sdp.toUtf8().constData(), &sdp);
  if (!sdp || gst_sdp_message_medias_len(sdp) == 0) {
    if (sdp) gst_sdp_message_free(sdp);
    throw ErroWebrtc(erros::sintaxe, QStringLiteral("the description cannot be parsed"));
  }
  return gst_webrtc_session_description_new(tipo, sdp);
}

// Caps for a transceiver's codec-preferences from the engine's capabilities or the caller's.
GstCaps* capsDePreferencias(const QString& kind, const QList<RTCRtpCodecCapability>& prefs,
                            const detalhe::CadeiaEnvio* cadeia) {
  if (cadeia) return cadeia->capsRtp();
  GstCaps* caps = gst_caps_new_empty();
  const QList<RTCRtpCodecCapability> lista =
      prefs.isEmpty() ? RTCRtpSender::getCapabilities(kind).codecs : prefs;
  int pt = kind == QLatin1String("audio") ? payloadOpus : 96;
  for (const RTCRtpCodecCapability& c : lista) {
    const QString nome = c.mimeType.section(QLatin1Char('/'), 1).toUpper();
    GstStructure* s = gst_structure_new("application/x-rtp", "media", G_TYPE_STRING,
                                        kind.toUtf8().constData(), "encoding-name", G_TYPE_STRING,
                                        nome.toUtf8().constData(), "payload", G_TYPE_INT,
                                        nome == QLatin1String("OPUS") ? payloadOpus : pt++,
                                        "clock-rate", G_TYPE_INT, c.clockRate, nullptr);
    if (c.channels > 0) gst_structure_set(s, "encoding-params", G_TYPE_STRING,
                                          QByteArray::number(c.channels).constData(), nullptr);
    for (const QString& par : c.sdpFmtpLine.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString k = par.section(QLatin1Char('='), 0, 0).trimmed();
      const QString v = par.section(QLatin1Char('='), 1).trimmed();
      if (!k.isEmpty()) gst_structure_set(s, k.toUtf8().constData(), G_TYPE_STRING, v.toUtf8().constData(), nullptr);
    }
    gst_caps_append_structure(caps, s);
  }
  return caps;
}

// The receive side of an m-line as codec preferences: what the remote offered.
GstCaps* capsDaMidia(const sdp::Midia& m) {
  GstCaps* caps = gst_caps_new_empty();
  for (const sdp::Codec& c : m.codecs) {
    if (c.nome.isEmpty()) continue;
    const QString nome = c.nome.toUpper();
    if (nome == QLatin1String("RTX") || nome == QLatin1String("RED") || nome == QLatin1String("ULPFEC") ||
        nome == QLatin1String("TELEPHONE-EVENT") || nome == QLatin1String("CN"))
      continue;
    GstStructure* s = gst_structure_new("application/x-rtp", "media", G_TYPE_STRING,
                                        m.tipo.toUtf8().constData(), "encoding-name", G_TYPE_STRING,
                                        nome.toUtf8().constData(), "payload", G_TYPE_INT, c.payload,
                                        "clock-rate", G_TYPE_INT, c.clockRate, nullptr);
    if (c.canais > 0)
      gst_structure_set(s, "encoding-params", G_TYPE_STRING, QByteArray::number(c.canais).constData(), nullptr);
    for (const QString& par : c.fmtp.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString k = par.section(QLatin1Char('='), 0, 0).trimmed();
      const QString v = par.section(QLatin1Char('='), 1).trimmed();
      if (!k.isEmpty()) gst_structure_set(s, k.toUtf8().constData(), G_TYPE_STRING, v.toUtf8().constData(), nullptr);
    }
    gst_caps_append_structure(caps, s);
  }
  return caps;
}

}  // namespace

RTCPeerConnection::RTCPeerConnection(detalhe::Nucleo* nucleo, RTCConfiguration config, QObject* pai)
    : QObject(pai), _nucleo(nucleo), _config(std::move(config)) {
  _novaConexao();
}

RTCPeerConnection::~RTCPeerConnection() { close(); }

void RTCPeerConnection::_verificarAberta() const {
  if (_fechada) throw ErroWebrtc(erros::estadoInvalido, QStringLiteral("the peer connection is closed"));
}

void RTCPeerConnection::_novaConexao() {
  _conexao = new ConexaoGst(_nucleo, _config, this);
  // The connection is a child of this object: its callbacks never outlive it.
  _conexao->ouvintes = {[this] { _pedirNegociacao(); },
                        [this](int mline, const QString& t) { _aoCandidato(mline, t); },
                        [this](GstWebRTCRTPTransceiver* t) { _envolver(t); },
                        [this](GstWebRTCRTPTransceiver* t, detalhe::RamoRecepcao* r) { _aoTrilha(t, r); },
                        [this] { _aoEstado(); }};
}

void RTCPeerConnection::_substituir(const QString& motivo) {
  ++_geracao;
  for (RTCRtpTransceiver* t : _transceivers) {
    if (t->_sender->_cadeia) t->_sender->_cadeia->ligar(nullptr);
    if (t->_padEnvio) gst_object_unref(std::exchange(t->_padEnvio, nullptr));
    if (t->_gst) gst_object_unref(std::exchange(t->_gst, nullptr));
  }
  delete std::exchange(_conexao, nullptr);
  for (RTCRtpTransceiver* t : _transceivers) {
    _soltarFila(t);
    t->_receiver->_trilha->soltarRamo();
    t->_currentDirection.clear();
  }
  for (detalhe::RamoRecepcao* r : std::exchange(_orfaos, {})) detalhe::desmontarRamo(_nucleo, r);
  _remota.reset();
  _credenciaisIce = {};
  _papelDtls.clear();
  _setupRemoto.clear();
  _novaConexao();
  for (RTCRtpTransceiver* t : _transceivers)
    if (!t->_stopped) _anexar(t);
  _aoEstado();
  Q_EMIT conexaoSubstituida(motivo);
}

void RTCPeerConnection::_soltarFila(RTCRtpTransceiver* t) {
  if (!t->_filaEnvio) return;
  if (_nucleo) _nucleo->remover({t->_filaEnvio});
  t->_filaEnvio = nullptr;
}

void RTCPeerConnection::_garantirCadeia(RTCRtpTransceiver* t) {
  RTCRtpSender* s = t->_sender;
  if (s->_cadeia || !_nucleo) return;
  const quint32 ssrc = QRandomGenerator::global()->generate() | 1u;
  if (t->_kind == QLatin1String("audio")) {
    s->_cadeia = new detalhe::CadeiaEnvio(_nucleo, ssrc, payloadOpus, s);
  } else {
    const QString codec = detalhe::codecDeVideo(t->_preferencias);
    if (codec.isEmpty()) return;
    s->_cadeia = new detalhe::CadeiaEnvio(_nucleo, ssrc, payloadVideo, s, codec);
  }
  s->_aplicarParametros();
}

void RTCPeerConnection::_anexar(RTCRtpTransceiver* t) {
  if (!_conexao || !_conexao->valida()) return;
  GstElement* w = _conexao->webrtc();
  detalhe::CadeiaEnvio* cadeia = t->_sender->_cadeia;
  GstCaps* caps = nullptr;
  if (!t->_preferencias.isEmpty() || cadeia)
    caps = capsDePreferencias(t->_kind, t->_preferencias, cadeia);
  else if (_remota && !t->_mid.isEmpty() && _remota->indiceDoMid(t->_mid) >= 0)
    caps = capsDaMidia(_remota->midias[_remota->indiceDoMid(t->_mid)]);
  else
    caps = capsDePreferencias(t->_kind, {}, nullptr);

  GstWebRTCRTPTransceiver* gst = t->_gst;
  // webrtcbin gives the pad of an m-line only to a transceiver that sends with the pad's caps.
  if (gst) g_object_set(gst, "direction", direcaoGst(t->_direction), "codec-preferences", caps, nullptr);
  if (cadeia && !t->_padEnvio) {
    GstPadTemplate* modelo = gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(w), "sink_%u");
    QByteArray nome;
    guint mline = G_MAXUINT;
    if (gst) g_object_get(gst, "mlineindex", &mline, nullptr);
    if (gst && mline != G_MAXUINT) nome = "sink_" + QByteArray::number(mline);
    GstPad* pad = gst_element_request_pad(w, modelo, nome.isEmpty() ? nullptr : nome.constData(), caps);
    if (pad) {
      GstWebRTCRTPTransceiver* dono = nullptr;
      g_object_get(pad, "transceiver", &dono, nullptr);
      if (gst && dono != gst) g_warning("ondrel: webrtcbin chose another transceiver for a sender");
      if (dono) {
        if (t->_gst) gst_object_unref(t->_gst);
        t->_gst = dono;  // takes the reference
        gst = dono;
      }
      if (!t->_sender->_streams.isEmpty())
        g_object_set(pad, "msid", t->_sender->_streams.first().toUtf8().constData(), nullptr);
      t->_padEnvio = pad;
      _ligarFila(t);
    }
  } else if (cadeia && !t->_filaEnvio) {
    _ligarFila(t);

  } else if (!gst) {
    g_signal_emit_by_name(w, "add-transceiver", direcaoGst(t->_direction), caps, &gst);
    t->_gst = gst;
  }
  if (gst) {
    g_object_set(gst, "direction", direcaoGst(t->_direction), "codec-preferences", caps, nullptr);
  }
  gst_caps_unref(caps);
}

void RTCPeerConnection::_ligarFila(RTCRtpTransceiver* t) {
  detalhe::CadeiaEnvio* cadeia = t->_sender->_cadeia;
  GstElement* fila = detalhe::fazerFilaRtp(t->_kind == QLatin1String("video"), 100);
  if (!fila || !cadeia || !t->_padEnvio) {
    if (fila) gst_object_unref(fila);
    return;
  }
  gst_bin_add(GST_BIN(_nucleo->pipeline()), fila);
  GstPad* saida = gst_element_get_static_pad(fila, "src");
  if (t->_kind == QLatin1String("audio")) {
    // Its thread takes every voice packet into webrtcbin.
    detalhe::SaidaAudio::elevarFiosDe(saida);
  }
  gst_pad_link(saida, t->_padEnvio);
  gst_object_unref(saida);
  gst_element_sync_state_with_parent(fila);
  t->_filaEnvio = fila;
  GstPad* entrada = gst_element_get_static_pad(fila, "sink");
  cadeia->ligar(entrada);
  gst_object_unref(entrada);
}

bool RTCPeerConnection::_trocarCodecDoEnvio(RTCRtpTransceiver* t, const QString& codec) {
  RTCRtpSender* s = t->_sender;
  detalhe::CadeiaEnvio* velha = s->_cadeia;
  if (!velha || !_nucleo) return false;
  // A running encoder is never asked to become another: the sender gets a new chain (its own
  // encoding, payloader and RTP queue), fed only once webrtcbin prefers the new codec. The old
  // queue goes with the old chain: before the first negotiation its thread is blocked on the
  // pad (webrtcbin holds buffers until the pad is connected), with the old codec's caps
  // behind it, and would hold back the new chain's caps too. A flush of the pad, which is not
  // yet connected to anything inside, lets it go.
  auto* nova = new detalhe::CadeiaEnvio(_nucleo, velha->ssrc(), velha->payload(), s, codec);
  if (!nova->valida()) {
    delete nova;
    return false;
  }
  velha->alimentar(nullptr);
  velha->ligar(nullptr);
  GstPad* pad = t->_padEnvio;
  GstPad* alvo = pad ? gst_ghost_pad_get_target(GST_GHOST_PAD(pad)) : nullptr;
  const bool retida = pad && !alvo;
  if (alvo) gst_object_unref(alvo);
  if (retida) gst_pad_send_event(pad, gst_event_new_flush_start());
  _soltarFila(t);
  if (retida) gst_pad_send_event(pad, gst_event_new_flush_stop(FALSE));
  s->_cadeia = nova;
  delete velha;
  s->_aplicarParametros();
  _anexar(t);
  // webrtcbin checks an offer's codec against the caps its pad saw last, which are the old
  // codec's until the new chain's first frame gets there (a pad that saw none asks upstream).
  if (GstCaps* vistas = t->_padEnvio ? gst_pad_get_current_caps(t->_padEnvio) : nullptr) {
    gst_caps_unref(vistas);
    gst_pad_send_event(t->_padEnvio, gst_event_new_caps(detalhe::CapsPtr(nova->capsRtp()).get()));
  }
  nova->alimentar(qobject_cast<detalhe::TrilhaLocal*>(s->_track.data()));
  return true;
}

RTCRtpTransceiver* RTCPeerConnection::_criarTransceiver(const QString& kind, const QString& direction) {
  auto* t = new RTCRtpTransceiver(this, kind, direction);
  t->_receiver->_trilha = new detalhe::TrilhaRemota(_nucleo, kind, t->_receiver);
  _transceivers << t;
  return t;
}

RTCRtpTransceiver* RTCPeerConnection::_envolver(GstWebRTCRTPTransceiver* gst) {
  for (RTCRtpTransceiver* t : _transceivers)
    if (t->_gst == gst) return t;
  GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
  g_object_get(gst, "kind", &kind, nullptr);
  GstWebRTCRTPTransceiverDirection d = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
  g_object_get(gst, "direction", &d, nullptr);
  QString k = kind == GST_WEBRTC_KIND_VIDEO ? QStringLiteral("video") : QStringLiteral("audio");
  if (kind == GST_WEBRTC_KIND_UNKNOWN) {
    gchar* mid = nullptr;
    g_object_get(gst, "mid", &mid, nullptr);
    if (_remota && mid) {
      const int i = _remota->indiceDoMid(QString::fromUtf8(mid));
      if (i >= 0) k = _remota->midias[i].tipo;
    }
    g_free(mid);
  }
  RTCRtpTransceiver* t = _criarTransceiver(k, direcaoTexto(d).isEmpty() ? QStringLiteral("recvonly") : direcaoTexto(d));
  t->_gst = GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(gst));
  return t;
}

void RTCPeerConnection::_atualizarTransceivers() {
  if (!_conexao || !_conexao->valida()) return;
  GArray* lista = nullptr;
  g_signal_emit_by_name(_conexao->webrtc(), "get-transceivers", &lista);
  for (guint i = 0; lista && i < lista->len; ++i) _envolver(g_array_index(lista, GstWebRTCRTPTransceiver*, i));
  if (lista) g_array_unref(lista);
  // webrtcbin's own "current-direction" says "sendrecv" where the exchange settled on "sendonly";
  // the one it checks a change against is what the two current descriptions say.
  const sdp::Descricao local = sdp::ler(currentLocalDescription().sdp), remota = sdp::ler(currentRemoteDescription().sdp);
  for (RTCRtpTransceiver* t : _transceivers) {
    if (!t->_gst) continue;
    gchar* mid = nullptr;
    g_object_get(t->_gst, "mid", &mid, nullptr);
    if (mid) t->_mid = QString::fromUtf8(mid);
    g_free(mid);
    const int l = local.indiceDoMid(t->_mid), r = remota.indiceDoMid(t->_mid);
    t->_currentDirection = t->_mid.isEmpty() || l < 0 || r < 0
                               ? QString()
                               : sdp::direcaoFinal(local.midias[l].direcao, remota.midias[r].direcao);
  }
}

void RTCPeerConnection::_prepararOferta() {
  // webrtcbin cannot offer a receive-only transceiver without codec preferences.
  for (RTCRtpTransceiver* t : _transceivers) {
    if (!t->_gst || t->_sender->_cadeia || !t->_preferencias.isEmpty()) continue;
    GstCaps* atuais = nullptr;
    g_object_get(t->_gst, "codec-preferences", &atuais, nullptr);
    if (atuais && !gst_caps_is_empty(atuais)) {
      gst_caps_unref(atuais);
      continue;
    }
    if (atuais) gst_caps_unref(atuais);
    GstCaps* caps = nullptr;
    const int i = _remota ? _remota->indiceDoMid(t->_mid) : -1;
    caps = i >= 0 ? capsDaMidia(_remota->midias[i]) : capsDePreferencias(t->_kind, {}, nullptr);
    g_object_set(t->_gst, "codec-preferences", caps, nullptr);
    gst_caps_unref(caps);
  }
}

QCoro::Task<RTCSessionDescriptionInit> RTCPeerConnection::createOffer(QVariantMap) {
  _verificarAberta();
  if (_reiniciarIce) {
    _reiniciarIce = false;
    _substituir(QStringLiteral("restartIce"));
  }
  _prepararOferta();
  QPointer<RTCPeerConnection> eu(this);
  auto espera = _conexao->criarOferta();
  EstruturaPtr r = co_await espera;
  if (!eu || eu->_fechada) throw ErroWebrtc(erros::estadoInvalido, QStringLiteral("the peer connection is closed"));
  RTCSessionDescriptionInit oferta = _comCredenciaisDoTransporte(descricaoDaResposta(r, "offer"));
  // webrtcbin copies a re-offer's "a=setup" from the last description it generated itself, an
  // answer whose "active" createAnswer may have replaced to keep the settled role: a browser
  // refuses a re-offer that contradicts the role ("Offerer must use current negotiated role").
  // Left open, the answerer keeps the role.
  if (!_papelDtls.isEmpty()) oferta.sdp = sdp::comSetup(oferta.sdp, QStringLiteral("actpass"));
  co_return oferta;
}

// webrtcbin 1.22 takes a section's ICE credentials from the last description it wrote, and the
// bundle's from that description's first bundled section: after an answer that rejected the
// section in front (and so left it out of the bundle), the two differ, webrtcbin then refuses
// every offer of its own ("different ice-ufrag values in bundle") and the connection could
// never be renegotiated again. One connection keeps one ICE session: every description it
// writes carries the credentials its transport took first (a restart is a new connection).
RTCSessionDescriptionInit RTCPeerConnection::_comCredenciaisDoTransporte(RTCSessionDescriptionInit d) const {
  if (!_credenciaisIce.first.isEmpty()) d.sdp = sdp::comCredenciaisIce(d.sdp, _credenciaisIce.first, _credenciaisIce.second);
  return d;
}

QCoro::Task<RTCSessionDescriptionInit> RTCPeerConnection::createAnswer(QVariantMap) {
  _verificarAberta();
  if (signalingState() != QLatin1String("have-remote-offer"))
    throw ErroWebrtc(erros::estadoInvalido, QStringLiteral("no remote offer to answer"));
  QPointer<RTCPeerConnection> eu(this);
  auto espera = _conexao->criarResposta();
  EstruturaPtr r = co_await espera;
  if (!eu || eu->_fechada) throw ErroWebrtc(erros::estadoInvalido, QStringLiteral("the peer connection is closed"));
  RTCSessionDescriptionInit resposta = _comCredenciaisDoTransporte(descricaoDaResposta(r, "answer"));
  // webrtcbin answers "active" every time; once a role is settled the peer keeps it (a browser
  // refuses the flip: "Failed to set SSL role for the transport").
  if (!_papelDtls.isEmpty() && _setupRemoto == QLatin1String("actpass"))
    resposta.sdp = sdp::comSetup(resposta.sdp, _papelDtls);
  co_return resposta;
}

QCoro::Task<> RTCPeerConnection::setLocalDescription(RTCSessionDescriptionInit d) {
  _verificarAberta();
  QPointer<RTCPeerConnection> eu(this);
  if (d.type == QLatin1String("rollback")) {
    const QString s = signalingState();
    if (s == QLatin1String("have-local-offer") || s == QLatin1String("have-remote-offer"))
      _substituir(QStringLiteral("rollback"));
    co_return;
  }
  if (d.vazia()) {
    d = signalingState() == QLatin1String("have-remote-offer") ? co_await createAnswer() : co_await createOffer();
    if (!eu || eu->_fechada) throw ErroWebrtc(erros::estadoInvalido, QStringLiteral("the peer connection is closed"));
  }
  GstWebRTCSessionDescription* g = paraGst(d);
  auto espera = _conexao->definirLocal(g);
  gst_webrtc_session_description_free(g);
  co_await espera;
  if (!eu || eu->_fechada) throw ErroWebrtc(erros::estadoInvalido, QStringLiteral("the peer connection is closed"));
  if (_credenciaisIce.first.isEmpty()) _credenciaisIce = sdp::credenciaisIce(d.sdp);
  if (d.type == QLatin1String("answer")) {
    const QString papel = sdp::setup(d.sdp);
    if (papel == QLatin1String("active") || papel == QLatin1String("passive")) _papelDtls = papel;
  }
  _atualizarTransceivers();
  _filtrarSsrcs();
  _aoEstado();
}

QCoro::Task<> RTCPeerConnection::setRemoteDescription(RTCSessionDescriptionInit d) {
  _verificarAberta();
  QPointer<RTCPeerConnection> eu(this);
  if (d.type == QLatin1String("rollback")) {
    co_await setLocalDescription(d);
    co_return;
  }
  const sdp::Descricao nova = sdp::ler(d.sdp);
  const bool credenciaisNovas = _remota && !nova.midias.isEmpty() && nova.ufrag(0) != _remota->ufrag(0);
  if (credenciaisNovas && d.type == QLatin1String("offer")) {
    // The peer restarted ICE (a fresh connection on its side): follow with a fresh one.
    _substituir(QStringLiteral("remoteRestart"));
  } else if (credenciaisNovas && d.type == QLatin1String("answer")) {
    // The peer answered from a fresh connection (its glare fall-back) an offer made on our old
    // one: our connection cannot follow. Start afresh too; the next offer restarts the peer.
    _substituir(QStringLiteral("remoteRestart"));
    _pedirNegociacao();
    throw ErroWebrtc(erros::estadoInvalido,
                     QStringLiteral("the remote side replaced its connection; restarting ICE"));
  }
  // The peer's parameter sets describe only what it sends; webrtcbin intersects them with those
  // of our own sender on a section both send on, and rejected the section (a camera against a
  // share, or two cameras scaled apart): the rejected first section then moved the bundle to
  // another transport, on which webrtcbin aborted at the next packet.
  GstWebRTCSessionDescription* g = paraGst({d.type, sdp::semParametrosH264(d.sdp)});
  auto espera = _conexao->definirRemota(g);
  gst_webrtc_session_description_free(g);
  co_await espera;
  if (!eu || eu->_fechada) throw ErroWebrtc(erros::estadoInvalido, QStringLiteral("the peer connection is closed"));
  _remota = nova;
  _setupRemoto = sdp::setup(d.sdp);
  if (d.type == QLatin1String("answer")) {
    if (_setupRemoto == QLatin1String("active")) _papelDtls = QStringLiteral("passive");
    else if (_setupRemoto == QLatin1String("passive")) _papelDtls = QStringLiteral("active");
  }
  _atualizarTransceivers();
  for (RTCRtpTransceiver* t : QList<RTCRtpTransceiver*>(_transceivers)) {
    _anunciarTrilha(t);
    if (!eu || eu->_fechada) co_return;
  }
  // Transceivers webrtcbin made for the offer's new m-lines have no codecs of their own: without
  // them the answer finds no compatible transceiver and their RTP never gets a pad.
  _prepararOferta();
  _filtrarSsrcs();
  _aoEstado();
}

void RTCPeerConnection::_filtrarSsrcs() {
  if (!_conexao) return;
  QList<quint32> remotos, recusados;
  const sdp::Descricao local = sdp::ler(localDescription().sdp);
  if (_remota)
    for (const sdp::Midia& m : _remota->midias) {
      const int l = local.indiceDoMid(m.mid);
      (m.recusada || (l >= 0 && local.midias[l].recusada) ? recusados : remotos) << m.ssrcs;
    }
  // webrtcbin files an unknown stream under the first section, which may be a rejected one.
  const bool primeiraRecusada = (!local.midias.isEmpty() && local.midias[0].recusada) ||
                                (_remota && !_remota->midias.isEmpty() && _remota->midias[0].recusada);
  _conexao->filtrarSsrcs(primeiraRecusada || _conexao->estadoSinalizacao() == QLatin1String("have-local-offer"), remotos, recusados);
}

QCoro::Task<> RTCPeerConnection::addIceCandidate(RTCIceCandidateInit c) {
  _verificarAberta();
  QString texto = c.candidate.trimmed();
  if (texto.startsWith(QLatin1String("a="))) texto = texto.mid(2);
  if (texto.isEmpty()) co_return;
  // webrtcbin may hold the remote description a moment before setRemoteDescription resumes.
  const sdp::Descricao remota = _remota ? *_remota : sdp::ler(remoteDescription().sdp);
  if (remota.midias.isEmpty()) throw ErroWebrtc(erros::estadoInvalido, QStringLiteral("no remote description"));
  int mline = c.sdpMLineIndex;
  if (mline < 0 && !c.sdpMid.isEmpty()) mline = remota.indiceDoMid(c.sdpMid);
  if (mline < 0 || mline >= remota.midias.size())
    throw ErroWebrtc(erros::operacao, QStringLiteral("the candidate names no m-line of the remote description"));
  // A candidate of a session this side no longer has (before a restart) is dropped.
  const int u = texto.indexOf(QLatin1String(" ufrag "));
  if (u >= 0 && texto.mid(u + 7).section(QLatin1Char(' '), 0, 0) != remota.ufrag(mline)) co_return;
  _conexao->adicionarCandidato(mline, texto);
}

bool RTCPeerConnection::reiniciaIce(const QString& sdpOferta) const {
  const sdp::Descricao nova = sdp::ler(sdpOferta);
  return _remota && !nova.midias.isEmpty() && nova.ufrag(0) != _remota->ufrag(0);
}

bool RTCPeerConnection::mudaDirecao(const QString& sdpOferta) const {
  const sdp::Descricao oferta = sdp::ler(sdpOferta);
  for (const RTCRtpTransceiver* t : _transceivers) {
    if (t->_stopped || t->_currentDirection.isEmpty() || t->_mid.isEmpty()) continue;
    const int i = oferta.indiceDoMid(t->_mid);
    if (i < 0) continue;
    const QString nova = sdp::direcaoFinal(t->_direction, oferta.midias[i].direcao);
    if (nova != QLatin1String("inactive") && nova != t->_currentDirection) return true;
  }
  return false;
}

void RTCPeerConnection::restartIce() {
  if (_fechada) return;
  _reiniciarIce = true;
  _pedirNegociacao();
}

void RTCPeerConnection::_pedirNegociacao() {
  if (_fechada || _negociacaoAgendada) return;
  _negociacaoAgendada = true;
  QTimer::singleShot(0, this, [this] {
    _negociacaoAgendada = false;
    if (_fechada) return;
    // The standard fires it only in the stable state; _aoEstado asks again when stable.
    if (signalingState() != QLatin1String("stable")) {
      _negociacaoAgendada = true;
      return;
    }
    if (precisaNegociar()) Q_EMIT negotiationneeded();
  });
}

// The standard's check: a section for every transceiver, each with the direction it now asks
// for. webrtcbin also asks after exchanges that left nothing to do, and a peer that reads every
// offer as a change sees such an offer collide with its own.
bool RTCPeerConnection::precisaNegociar() const {
  if (_reiniciarIce) return true;
  const RTCSessionDescriptionInit l = currentLocalDescription();
  const sdp::Descricao local = sdp::ler(l.sdp), remota = sdp::ler(currentRemoteDescription().sdp);
  const bool resposta = l.type == QLatin1String("answer");
  for (const RTCRtpTransceiver* t : _transceivers) {
    if (t->_stopped) continue;
    const int i = t->_mid.isEmpty() ? -1 : local.indiceDoMid(t->_mid), r = remota.indiceDoMid(t->_mid);
    if (i < 0 || (resposta && r < 0)) return true;
    const QString escrita = local.midias[i].direcao.isEmpty() ? QStringLiteral("sendrecv") : local.midias[i].direcao;
    if (escrita != (resposta ? sdp::direcaoFinal(t->_direction, remota.midias[r].direcao) : t->_direction)) return true;
  }
  return false;
}

void RTCPeerConnection::_aoEstado() {
  if (!_conexao) return;
  const QString s = _conexao->estadoSinalizacao();
  const QString c = _conexao->estadoConexao();
  const QString i = _conexao->estadoIce();
  const QString g = _conexao->estadoColeta();
  const bool mudouS = s != _sinalizacao;
  if (mudouS) {
    _sinalizacao = s;
    Q_EMIT signalingstatechange();
    if (s == QLatin1String("stable") && _negociacaoAgendada) {
      _negociacaoAgendada = false;
      _pedirNegociacao();
    }
  }
  if (i != _iceEstado) {
    _iceEstado = i;
    Q_EMIT iceconnectionstatechange();
  }
  if (c != _conexaoEstado) {
    _conexaoEstado = c;
    Q_EMIT connectionstatechange();
  }
  if (g != _coleta) {
    _coleta = g;
    Q_EMIT icegatheringstatechange();
  }
}

void RTCPeerConnection::_aoCandidato(int mline, const QString& texto) {
  if (texto.isEmpty()) return;
  RTCIceCandidateInit c;
  c.candidate = texto;
  c.sdpMLineIndex = mline;
  const sdp::Descricao local = sdp::ler(localDescription().sdp);
  if (mline >= 0 && mline < local.midias.size()) c.sdpMid = local.midias[mline].mid;
  Q_EMIT icecandidate(c);
}

void RTCPeerConnection::_aoTrilha(GstWebRTCRTPTransceiver* gst, detalhe::RamoRecepcao* ramo) {
  RTCRtpTransceiver* t = gst ? _envolver(gst) : nullptr;
  if (!t) {
    // Still linked to webrtcbin: drop into it until the connection goes.
    detalhe::descartarEntrada(ramo);
    _orfaos << ramo;
    return;
  }
  _atualizarTransceivers();
  t->_receiver->_trilha->ligar(ramo);
  _anunciarTrilha(t);
}

// A stream's first packet may come before the description under which the peer sends it has
// been applied here (webrtcbin applies it, and RTP flows, before its reply reaches this thread):
// announced then, the track had none of its streams and the room never showed it. It is
// announced once the remote description has the peer sending on its section.
void RTCPeerConnection::_anunciarTrilha(RTCRtpTransceiver* t) {
  detalhe::TrilhaRemota* trilha = t->_receiver->_trilha;
  if (t->_trilhaAnunciada || t->_stopped || trilha->codec().isEmpty()) return;
  const int i = _remota ? _remota->indiceDoMid(t->_mid) : -1;
  if (i < 0 || !(_remota->midias[i].direcao.isEmpty() || envia(_remota->midias[i].direcao))) return;
  t->_trilhaAnunciada = true;
  RTCTrackEvent e;
  e.receiver = t->_receiver;
  e.track = trilha;
  e.transceiver = t;
  for (const QString& id : _remota->midias[i].streams) {
    MediaStream*& s = _streamsRemotos[id];
    if (!s) s = new MediaStream(id, this);
    s->addTrack(trilha);
    e.streams << s;
  }
  Q_EMIT track(e);
}

QCoro::Task<RTCStatsReport> RTCPeerConnection::getStats(RTCRtpSender* sender) { return _stats(sender, nullptr); }
QCoro::Task<RTCStatsReport> RTCPeerConnection::getStats(RTCRtpReceiver* receiver) { return _stats(nullptr, receiver); }

QCoro::Task<RTCStatsReport> RTCPeerConnection::_stats(RTCRtpSender* sender, RTCRtpReceiver* receiver) {
  _verificarAberta();
  QPointer<RTCPeerConnection> eu(this);
  QPointer<RTCRtpSender> s(sender);
  QPointer<RTCRtpReceiver> r(receiver);
  auto espera = _conexao->estatisticas(nullptr);
  EstruturaPtr bruto = co_await espera;
  if (!eu || eu->_fechada) throw ErroWebrtc(erros::estadoInvalido, QStringLiteral("the peer connection is closed"));
  RTCStatsReport todos = detalhe::converterEstatisticas(bruto.get());
  // What the adapter measures itself: the sources' levels and the encoders.
  QList<detalhe::FonteEstatistica> fontes;
  for (RTCRtpTransceiver* t : _transceivers) {
    detalhe::FonteEstatistica f;
    f.kind = t->_kind;
    f.mid = t->_mid;
    if (detalhe::CadeiaEnvio* c = t->_sender->_cadeia) {
      f.ssrcEnvio = c->ssrc();
      f.codificador = c->nomeDoCodificador();
      f.bitrateAlvo = c->bitrate();
      if (c->video()) {
        f.mimeEnvio = QStringLiteral("video/") + c->codec();
        f.larguraEnvio = c->tamanhoCodificado().width();
        f.alturaEnvio = c->tamanhoCodificado().height();
        f.medidaEnvio = c->medidaCodificador();
        f.limitacao = c->adaptacao().limitacao();
        f.duracoesLimitacao = c->adaptacao().duracoes();
      }
    }
    if (t->_kind == QLatin1String("video") && !t->_receiver->_trilha->codec().isEmpty())
      f.mimeRecepcao = QStringLiteral("video/") + t->_receiver->_trilha->codec();
    f.medidaRecepcao = t->_receiver->_trilha->medidaVideo();
    f.idSender = t->_sender->_id;
    if (_remota && _remota->indiceDoMid(t->_mid) >= 0)
      f.ssrcsRecepcao = _remota->midias[_remota->indiceDoMid(t->_mid)].ssrcs;
    f.trilhaEnviada = t->_sender->_track;
    f.trilhaRecebida = t->_receiver->_trilha;
    f.ehDoSender = s && t->_sender == s;
    f.ehDoReceiver = r && t->_receiver == r;
    fontes << f;
  }
  co_return detalhe::completarEstatisticas(std::move(todos), fontes, s != nullptr, r != nullptr);
}

void RTCPeerConnection::close() {
  if (_fechada) return;
  _fechada = true;
  for (RTCRtpTransceiver* t : _transceivers) {
    if (t->_sender->_cadeia) {
      t->_sender->_cadeia->alimentar(nullptr);
      t->_sender->_cadeia->ligar(nullptr);
    }
    if (t->_padEnvio) gst_object_unref(std::exchange(t->_padEnvio, nullptr));
    if (t->_gst) gst_object_unref(std::exchange(t->_gst, nullptr));
  }
  delete std::exchange(_conexao, nullptr);
  for (RTCRtpTransceiver* t : _transceivers) {
    _soltarFila(t);
    t->_receiver->_trilha->stop();
    t->_receiver->_trilha->soltarRamo();
    t->_stopped = true;
  }
  for (detalhe::RamoRecepcao* r : std::exchange(_orfaos, {})) detalhe::desmontarRamo(_nucleo, r);
  _sinalizacao = QStringLiteral("closed");
  _conexaoEstado = QStringLiteral("closed");
  _iceEstado = QStringLiteral("closed");
}

RTCRtpSender* RTCPeerConnection::addTrack(MediaStreamTrack* track, const QList<MediaStream*>& streams) {
  _verificarAberta();
  if (!track) throw ErroWebrtc(erros::acessoInvalido, QStringLiteral("no track"));
  for (RTCRtpTransceiver* t : _transceivers)
    if (t->_sender->_track == track && !t->_stopped)
      throw ErroWebrtc(erros::acessoInvalido, QStringLiteral("the track already has a sender"));
  // An m-line already negotiated is never reused: webrtcbin 1.22 cannot change its direction
  // (the standard would reuse a section that only received; a new section does the same job).
  RTCRtpTransceiver* escolhido = nullptr;
  for (RTCRtpTransceiver* t : _transceivers) {
    if (t->_kind == track->kind() && !t->_stopped && !t->_sender->_track && !t->_sender->_usado &&
        t->_currentDirection.isEmpty()) {
      escolhido = t;
      break;
    }
  }
  if (!escolhido) {
    escolhido = _criarTransceiver(track->kind(), QStringLiteral("sendrecv"));
  } else if (!envia(escolhido->_direction)) {
    escolhido->_direction = escolhido->_direction == QLatin1String("recvonly") ? QStringLiteral("sendrecv")
                                                                             : QStringLiteral("sendonly");
  }
  RTCRtpSender* s = escolhido->_sender;
  for (MediaStream* m : streams)
    if (m) s->_streams << m->id();
  s->_track = track;
  s->_usado = true;
  _garantirCadeia(escolhido);
  _anexar(escolhido);
  if (s->_cadeia) s->_cadeia->alimentar(qobject_cast<detalhe::TrilhaLocal*>(track));
  _pedirNegociacao();
  return s;
}

void RTCPeerConnection::removeTrack(RTCRtpSender* sender) {
  _verificarAberta();
  if (!sender || sender->_transceiver->_pc != this) return;
  RTCRtpTransceiver* t = sender->_transceiver;
  sender->_track = nullptr;
  if (sender->_cadeia) sender->_cadeia->alimentar(nullptr);
  if (t->_direction == QLatin1String("sendrecv"))
    t->_direction = QStringLiteral("recvonly");
  else if (t->_direction == QLatin1String("sendonly"))
    t->_direction = QStringLiteral("inactive");
  if (t->_gst) g_object_set(t->_gst, "direction", direcaoGst(t->_direction), nullptr);
  _pedirNegociacao();
}

RTCRtpTransceiver* RTCPeerConnection::addTransceiver(const QString& kind, const RTCRtpTransceiverInit& init) {
  _verificarAberta();
  if (kind != QLatin1String("audio") && kind != QLatin1String("video"))
    throw ErroWebrtc(erros::acessoInvalido, QStringLiteral("unknown kind \"%1\"").arg(kind));
  RTCRtpTransceiver* t = _criarTransceiver(kind, init.direction);
  for (MediaStream* m : init.streams)
    if (m) t->_sender->_streams << m->id();
  if (envia(init.direction)) _garantirCadeia(t);
  _anexar(t);
  _pedirNegociacao();
  return t;
}

RTCRtpTransceiver* RTCPeerConnection::addTransceiver(MediaStreamTrack* track, const RTCRtpTransceiverInit& init) {
  if (!track) throw ErroWebrtc(erros::acessoInvalido, QStringLiteral("no track"));
  RTCRtpTransceiver* t = addTransceiver(track->kind(), init);
  t->_sender->_track = track;
  t->_sender->_usado = true;
  if (t->_sender->_cadeia) t->_sender->_cadeia->alimentar(qobject_cast<detalhe::TrilhaLocal*>(track));
  return t;
}

QList<RTCRtpTransceiver*> RTCPeerConnection::getTransceivers() const { return _transceivers; }

QList<RTCRtpSender*> RTCPeerConnection::getSenders() const {
  QList<RTCRtpSender*> r;
  for (RTCRtpTransceiver* t : _transceivers)
    if (!t->_stopped) r << t->_sender;
  return r;
}

QList<RTCRtpReceiver*> RTCPeerConnection::getReceivers() const {
  QList<RTCRtpReceiver*> r;
  for (RTCRtpTransceiver* t : _transceivers)
    if (!t->_stopped) r << t->_receiver;
  return r;
}

RTCSessionDescriptionInit RTCPeerConnection::localDescription() const {
  return _conexao ? _conexao->descricao("local-description") : RTCSessionDescriptionInit{};
}
RTCSessionDescriptionInit RTCPeerConnection::remoteDescription() const {
  return _conexao ? _conexao->descricao("remote-description") : RTCSessionDescriptionInit{};
}
RTCSessionDescriptionInit RTCPeerConnection::currentLocalDescription() const {
  return _conexao ? _conexao->descricao("current-local-description") : RTCSessionDescriptionInit{};
}
RTCSessionDescriptionInit RTCPeerConnection::currentRemoteDescription() const {
  return _conexao ? _conexao->descricao("current-remote-description") : RTCSessionDescriptionInit{};
}
RTCSessionDescriptionInit RTCPeerConnection::pendingLocalDescription() const {
  return _conexao ? _conexao->descricao("pending-local-description") : RTCSessionDescriptionInit{};
}
RTCSessionDescriptionInit RTCPeerConnection::pendingRemoteDescription() const {
  return _conexao ? _conexao->descricao("pending-remote-description") : RTCSessionDescriptionInit{};
}

QString RTCPeerConnection::signalingState() const {
  return _fechada ? QStringLiteral("closed") : _conexao->estadoSinalizacao();
}
QString RTCPeerConnection::connectionState() const {
  return _fechada ? QStringLiteral("closed") : _conexao->estadoConexao();
}
QString RTCPeerConnection::iceConnectionState() const {
  return _fechada ? QStringLiteral("closed") : _conexao->estadoIce();
}
qint64 RTCPeerConnection::msSemReceber() const { return _fechada || !_conexao ? -1 : _conexao->msSemReceber(); }
qint64 RTCPeerConnection::msSemEnviarMidia() const { return _fechada || !_conexao ? -1 : _conexao->msSemEnviarMidia(); }
QString RTCPeerConnection::iceGatheringState() const {
  return _fechada ? QStringLiteral("complete") : _conexao->estadoColeta();
}

void RTCPeerConnection::setConfiguration(const RTCConfiguration& config) {
  _verificarAberta();
  _config = config;
  _conexao->adicionarTurn(config);
}

}  // namespace webrtc
