#include "plugins/webrtc/conexao_gst.h"

#include <QUrl>

#include "plugins/webrtc/erro_webrtc.h"
#include "plugins/webrtc/filtro_ssrc.h"
#include "plugins/webrtc/nucleo.h"
#include "plugins/webrtc/recepcao.h"
#include "plugins/webrtc/saida_audio.h"

namespace webrtc::detalhe {

namespace {

QString nomeDoEnum(GType tipo, int valor) {
  GEnumClass* c = static_cast<GEnumClass*>(g_type_class_ref(tipo));
  GEnumValue* v = g_enum_get_value(c, valor);
  QString r = v ? QString::fromUtf8(v->value_nick) : QString();
  g_type_class_unref(c);
  return r;
}

QString enumDe(GstElement* e, const char* prop) {
  if (!e) return QStringLiteral("closed");
  GParamSpec* ps = g_object_class_find_property(G_OBJECT_GET_CLASS(e), prop);
  gint v = 0;
  g_object_get(e, prop, &v, nullptr);
  return nomeDoEnum(ps->value_type, v);
}

QStringList enderecosRestritos(const RTCConfiguration& c) {
  if (!c.enderecosLocais.isEmpty()) return c.enderecosLocais;
  const QString env = qEnvironmentVariable("ONDREL_ICE_ENDERECOS");
  return env.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// The transport holds RTP (blocks the thread that brings it) until DTLS has given it the keys,
// which on a loaded machine is seconds after the first packet; the packet it held, and those
// the leaky queue before webrtcbin kept meanwhile, then went out stale, with a jump in
// sequence numbers after the first. The receiver counted that jump as loss and its jitter
// buffer, timed from the first packet, waited out the jump as a silence after the first sound.
// Dropped here instead, past the RTP session (so its statistics count every packet sent, and
// the receiver's first packet is a fresh one) and only while the transport would hold them.
void soltarRtpAntesDasChaves(GstElement* envio) {
  GstPad* entrada = gst_element_get_static_pad(envio, "rtp_sink");
  if (!entrada) return;
  if (GST_IS_GHOST_PAD(entrada)) {
    // The transport's block sits on the pad that feeds the encoder: the ghost's inner side.
    GstPad* interno = GST_PAD(gst_proxy_pad_get_internal(GST_PROXY_PAD(entrada)));
    if (interno) {
      gst_pad_add_probe(
          entrada, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
          [](GstPad*, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
            return gst_pad_is_blocked(GST_PAD(d)) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
          },
          interno, gst_object_unref);
    }
  }
  gst_object_unref(entrada);
}

// An RTP packet (not RTCP, DTLS or STUN) among what goes out: version 2, and a second byte
// outside RTCP's packet types 192-223 (RFC 5761).
bool ehRtp(GstBuffer* b) {
  guint8 cabeca[2];
  if (gst_buffer_extract(b, 0, cabeca, 2) != 2) return false;
  return (cabeca[0] & 0xc0) == 0x80 && (cabeca[1] < 192 || cabeca[1] > 223);
}
bool levaMidia(GstPadProbeInfo* info) {
  if (GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info)) return ehRtp(b);
  if (GstBufferList* l = GST_PAD_PROBE_INFO_BUFFER_LIST(info))
    for (guint i = 0; i < gst_buffer_list_length(l); ++i)
      if (ehRtp(gst_buffer_list_get(l, i))) return true;
  return false;
}

}  // namespace

QString uriDoServidor(const QString& url, const QString& usuario, const QString& senha) {
  const int doisPontos = url.indexOf(QLatin1Char(':'));
  if (doisPontos <= 0) return {};
  const QString esquema = url.left(doisPontos).toLower();
  QString resto = url.mid(doisPontos + 1);
  if (resto.startsWith(QLatin1String("//"))) resto = resto.mid(2);
  if (esquema == QLatin1String("stun")) return QStringLiteral("stun://") + resto;
  if (esquema != QLatin1String("turn") && esquema != QLatin1String("turns")) return {};
  // A time-limited user name carries ':'; webrtcbin unescapes both parts.
  const QString u = QString::fromUtf8(QUrl::toPercentEncoding(usuario));
  const QString s = QString::fromUtf8(QUrl::toPercentEncoding(senha));
  return esquema + QStringLiteral("://") + u + QLatin1Char(':') + s + QLatin1Char('@') + resto;
}

ConexaoGst::ConexaoGst(Nucleo* nucleo, const RTCConfiguration& config, QObject* pai)
    : QObject(pai), _nucleo(nucleo), _ponte(std::make_shared<Ponte>(this)), _filtroSsrc(std::make_shared<FiltroSsrc>()) {
  _webrtc = fazerElemento("webrtcbin", Nucleo::nomeUnico("ondrel-pc").toUtf8().constData());
  if (!_webrtc) return;
  g_object_set(_webrtc, "bundle-policy",
               config.bundlePolicy == QLatin1String("max-compat") ? GST_WEBRTC_BUNDLE_POLICY_MAX_COMPAT
               : config.bundlePolicy == QLatin1String("balanced") ? GST_WEBRTC_BUNDLE_POLICY_BALANCED
                                                                   : GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE,
               "latency", guint(nucleo->latenciaJitterMs()), "ice-transport-policy",
               config.iceTransportPolicy == QLatin1String("relay")
                   ? GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY
                   : GST_WEBRTC_ICE_TRANSPORT_POLICY_ALL,
               nullptr);
  // What the transport's elements need as webrtcbin makes them, in one handler: it and the
  // probes it adds hold the SSRC filter and the marks of what came in and went out.
  struct Transporte {
    std::shared_ptr<FiltroSsrc> filtro;
    MarcasPtr marcas;
  };
  g_signal_connect_data(_webrtc, "deep-element-added", G_CALLBACK(+[](GstBin*, GstBin* dono, GstElement* e, gpointer d) {
    const Transporte& t = dado<Transporte>(d);
    GstElementFactory* f = gst_element_get_factory(e);
    const char* fabrica = f ? GST_OBJECT_NAME(f) : "";
    // webrtcbin paces outgoing RTP with a clocksync that waits for the pipeline's latency; in
    // this pipeline that is the playback's (jitter buffer, mixer, sink), which would delay
    // every packet by it. Live capture is already paced: send as soon as encoded.
    if (g_str_equal(fabrica, "clocksync")) g_object_set(e, "sync", FALSE, nullptr);
    // RTCP reports come every second instead of every five: senders adapt to the loss they
    // report.
    if (g_str_equal(fabrica, "rtpsession")) {
      g_object_set(e, "rtcp-min-interval", guint64(GST_SECOND), nullptr);
      // The session's RTCP thread holds the lock that every RTP packet of the session takes,
      // both ways, while it builds a report: at normal priority it was preempted holding it.
      g_signal_connect(e, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer) {
        if (g_str_has_prefix(GST_PAD_NAME(pad), "send_rtcp_src")) SaidaAudio::elevarFiosDe(pad);
      }), nullptr);
    }
    if (g_str_equal(G_OBJECT_TYPE_NAME(e), "TransportSendBin")) soltarRtpAntesDasChaves(e);
    if (g_str_equal(G_OBJECT_TYPE_NAME(e), "TransportReceiveBin")) FiltroSsrc::instalar(t.filtro, e);
    // The transport's threads carry the voice both ways; their work per packet is small. The
    // receiving one starts each remote stream's jitter buffer, whose timer thread must inherit
    // the priority (decoding runs on queues of their own, from a pool, which do not).
    // Past nicesrc a queue in the receiving transport hands every packet on to decryption, the
    // RTP session and the jitter buffers, and starts those (so their timer threads inherit from
    // it): at normal priority a loaded machine held it for hundreds of ms, and the jitter
    // buffers then declared the voice lost.
    const bool nicesrc = g_str_equal(fabrica, "nicesrc");
    const bool recebe = nicesrc || (g_str_equal(fabrica, "queue") && dono &&
                                    g_str_equal(G_OBJECT_TYPE_NAME(dono), "TransportReceiveBin"));
    if (recebe || g_str_equal(fabrica, "dtlssrtpenc")) {
      if (GstPad* saida = gst_element_get_static_pad(e, "src")) {
        SaidaAudio::elevarFiosDe(saida, recebe);
        gst_object_unref(saida);
      }
    }
    // What came in last and when media last went out, for a caller that must tell a dead path
    // from a quiet one: webrtcbin keeps calling a connection "connected" after its peer dropped it.
    const bool nicesink = g_str_equal(fabrica, "nicesink");
    if (!nicesrc && !nicesink) return;
    GstPad* pad = gst_element_get_static_pad(e, nicesrc ? "src" : "sink");
    if (!pad) return;
    gst_pad_add_probe(
        pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        nicesrc ? GstPadProbeCallback(+[](GstPad*, GstPadProbeInfo*, gpointer m) -> GstPadProbeReturn {
          dado<Marcas>(m).recebido.store(g_get_monotonic_time() / 1000, std::memory_order_relaxed);
          return GST_PAD_PROBE_OK;
        })
                : GstPadProbeCallback(+[](GstPad*, GstPadProbeInfo* info, gpointer m) -> GstPadProbeReturn {
                    if (levaMidia(info)) dado<Marcas>(m).midiaEnviada.store(g_get_monotonic_time() / 1000, std::memory_order_relaxed);
                    return GST_PAD_PROBE_OK;
                  }),
        guardarDado(t.marcas), soltarDado<Marcas>);
    gst_object_unref(pad);
  }), guardarDado(std::make_shared<Transporte>(Transporte{_filtroSsrc, _marcas})), soltarDadoClosure<Transporte>,
                        GConnectFlags(0));
  GstWebRTCICE* ice = nullptr;
  g_object_get(_webrtc, "ice-agent", &ice, nullptr);
  if (ice) {
    // libnice asks UPnP routers for mappings by SSDP multicast unless told not to.
    GObject* agente = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
      g_object_get(ice, "agent", &agente, nullptr);
      if (agente) {
        g_object_set(agente, "upnp", FALSE, nullptr);
        // Every ICE agent of the process shares one lock with the transport threads that send
        // and receive the voice; the agent's own thread takes it for its timers (checks,
        // keep-alives). At normal priority on a loaded machine it was preempted while holding
        // it, and both directions of every call of the process stopped for 200-700 ms.
        GMainContext* contexto = nullptr;
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(agente), "main-context"))
          g_object_get(agente, "main-context", &contexto, nullptr);
        if (contexto) {
          g_main_context_invoke(contexto, [](gpointer) -> gboolean {
            SaidaAudio::elevarEsteFio();
            return G_SOURCE_REMOVE;
          }, nullptr);
        }
        g_object_unref(agente);
      }
    }
    for (const QString& endereco : enderecosRestritos(config)) {
      gboolean ok = FALSE;
      g_signal_emit_by_name(ice, "add-local-ip-address", endereco.toUtf8().constData(), &ok);
    }
    gst_object_unref(ice);
  }
  for (const RTCIceServer& s : config.iceServers) {
    for (const QString& url : s.urls) {
      if (url.startsWith(QLatin1String("stun"), Qt::CaseInsensitive)) {
        const QString uri = uriDoServidor(url, {}, {});
        if (!uri.isEmpty()) g_object_set(_webrtc, "stun-server", uri.toUtf8().constData(), nullptr);
      }
    }
  }
  adicionarTurn(config);

  auto conectar = [this](const char* sinal, GCallback cb) {
    g_signal_connect_data(_webrtc, sinal, cb, novoDestino(_ponte, this),
                          liberarDestinoClosure<ConexaoGst>, GConnectFlags(0));
  };
  conectar("on-negotiation-needed", G_CALLBACK(+[](GstElement*, gpointer d) {
             postarPara<ConexaoGst>(d, [](ConexaoGst* c) { if (c->ouvintes.negociacaoNecessaria) c->ouvintes.negociacaoNecessaria(); });
           }));
  conectar("on-ice-candidate", G_CALLBACK(+[](GstElement*, guint mline, gchar* texto, gpointer d) {
             const QString t = QString::fromUtf8(texto);
             postarPara<ConexaoGst>(d, [mline, t](ConexaoGst* c) { if (c->ouvintes.candidato) c->ouvintes.candidato(int(mline), t); });
           }));
  conectar("on-new-transceiver", G_CALLBACK(+[](GstElement*, GstWebRTCRTPTransceiver* t, gpointer d) {
             auto ref = std::shared_ptr<GstWebRTCRTPTransceiver>(
                 GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(t)), [](auto* x) { gst_object_unref(x); });
             postarPara<ConexaoGst>(d, [ref](ConexaoGst* c) { if (c->ouvintes.novoTransceiver) c->ouvintes.novoTransceiver(ref.get()); });
           }));
  conectar("pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer d) {
             if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
             auto* destino = static_cast<Destino<ConexaoGst>*>(d);
             Nucleo* n = destino->alvo->_nucleo;
             // Linked here, in the streaming thread, before the first buffer is pushed.
             RamoRecepcao* cru = montarRamo(n, pad, 1.0, true);
             struct Posse {
               Nucleo* n = nullptr;
               RamoRecepcao* r = nullptr;
               ~Posse() {
                 if (!r) return;
                 // Mixer input first, as in desmontarRamo.
                 if (r->entradaMixer) n->saida().liberarEntrada(r->entradaMixer);
                 n->descartar(r->elementos);
                 delete r;
               }
             };
             auto posse = std::make_shared<Posse>();
             posse->n = n;
             posse->r = cru;
             GstWebRTCRTPTransceiver* t = nullptr;
             g_object_get(pad, "transceiver", &t, nullptr);
             auto ref = std::shared_ptr<GstWebRTCRTPTransceiver>(t, [](auto* x) {
               if (x) gst_object_unref(x);
             });
             postarPara<ConexaoGst>(d, [ref, posse](ConexaoGst* c) {
               // Delivered: the receiving track owns the branch; dropped: Posse discards it.
               if (c->ouvintes.trilhaChegou) c->ouvintes.trilhaChegou(ref.get(), std::exchange(posse->r, nullptr));
             });
           }));
  for (const char* p : {"notify::signaling-state", "notify::connection-state",
                        "notify::ice-connection-state", "notify::ice-gathering-state"}) {
    conectar(p, G_CALLBACK(+[](GstElement*, GParamSpec*, gpointer d) {
               postarPara<ConexaoGst>(d, [](ConexaoGst* c) { if (c->ouvintes.estadoMudou) c->ouvintes.estadoMudou(); });
             }));
  }
  gst_bin_add(GST_BIN(nucleo->pipeline()), _webrtc);
  gst_element_sync_state_with_parent(_webrtc);
}

ConexaoGst::~ConexaoGst() {
  _ponte->desligar();
  abandonar();
  if (!_webrtc) return;
  g_signal_handlers_disconnect_matched(_webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, nullptr, nullptr);
  gst_element_set_state(_webrtc, GST_STATE_NULL);
  gst_bin_remove(GST_BIN(_nucleo->pipeline()), _webrtc);
}

void ConexaoGst::filtrarSsrcs(bool aguardandoResposta, const QList<quint32>& remotos, const QList<quint32>& recusados) {
  _filtroSsrc->definir(aguardandoResposta, remotos, recusados);
}

void ConexaoGst::abandonar() {
  const auto pendentes = std::exchange(_pendentes, {});
  for (auto p : pendentes) p.rejeitar(ErroWebrtc(erros::estadoInvalido, QStringLiteral("the connection is closed")));
}

void ConexaoGst::adicionarTurn(const RTCConfiguration& config) {
  if (!_webrtc) return;
  for (const RTCIceServer& s : config.iceServers) {
    for (const QString& url : s.urls) {
      if (!url.startsWith(QLatin1String("turn"), Qt::CaseInsensitive)) continue;
      const QString uri = uriDoServidor(url, s.username, s.credential);
      gboolean ok = FALSE;
      if (!uri.isEmpty()) g_signal_emit_by_name(_webrtc, "add-turn-server", uri.toUtf8().constData(), &ok);
    }
  }
}

Promessa<EstruturaPtr> ConexaoGst::_emitir(const char* acao, gpointer argumento) {
  Promessa<EstruturaPtr> p;
  if (!_webrtc) {
    p.rejeitar(ErroWebrtc(erros::estadoInvalido, QStringLiteral("the connection is closed")));
    return p;
  }
  const quint64 id = ++_proximo;
  _pendentes.insert(id, p);
  struct Dados {
    PontePtr ponte;
    ConexaoGst* alvo;
    quint64 id;
  };
  GstPromise* promessa = gst_promise_new_with_change_func(
      [](GstPromise* pr, gpointer d) {
        auto* dados = static_cast<Dados*>(d);
        const GstStructure* r = gst_promise_get_reply(pr);
        EstruturaPtr copia = copiaEstrutura(r);
        if (!copia && gst_promise_wait(pr) != GST_PROMISE_RESULT_REPLIED)
          copia = EstruturaPtr(gst_structure_new_empty("interrompida"), LiberaEstrutura{});
        ConexaoGst* alvo = dados->alvo;
        const quint64 id = dados->id;
        dados->ponte->postar([alvo, id, copia] { alvo->_responder(id, copia); });
      },
      new Dados{_ponte, this, id}, [](gpointer d) { delete static_cast<Dados*>(d); });
  if (argumento)
    g_signal_emit_by_name(_webrtc, acao, argumento, promessa);
  else
    g_signal_emit_by_name(_webrtc, acao, nullptr, promessa);
  gst_promise_unref(promessa);
  return p;
}

void ConexaoGst::_responder(quint64 id, EstruturaPtr resposta) {
  auto it = _pendentes.find(id);
  if (it == _pendentes.end()) return;
  Promessa<EstruturaPtr> p = it.value();
  _pendentes.erase(it);
  GError* erro = nullptr;
  if (resposta && gst_structure_has_field(resposta.get(), "error"))
    gst_structure_get(resposta.get(), "error", G_TYPE_ERROR, &erro, nullptr);
  if (erro) {
    const QString texto = QString::fromUtf8(erro->message);
    g_error_free(erro);
    p.rejeitar(ErroWebrtc(erros::operacao, texto));
    return;
  }
  if (resposta && gst_structure_has_name(resposta.get(), "interrompida")) {
    p.rejeitar(ErroWebrtc(erros::operacao, QStringLiteral("webrtcbin did not answer")));
    return;
  }
  p.resolver(resposta);
}

Promessa<EstruturaPtr> ConexaoGst::criarOferta() { return _emitir("create-offer", nullptr); }
Promessa<EstruturaPtr> ConexaoGst::criarResposta() { return _emitir("create-answer", nullptr); }
Promessa<EstruturaPtr> ConexaoGst::definirLocal(GstWebRTCSessionDescription* d) {
  return _emitir("set-local-description", d);
}
Promessa<EstruturaPtr> ConexaoGst::definirRemota(GstWebRTCSessionDescription* d) {
  return _emitir("set-remote-description", d);
}
Promessa<EstruturaPtr> ConexaoGst::estatisticas(GstPad* pad) { return _emitir("get-stats", pad); }

void ConexaoGst::adicionarCandidato(int mline, const QString& candidato) {
  if (_webrtc) g_signal_emit_by_name(_webrtc, "add-ice-candidate", guint(mline), candidato.toUtf8().constData());
}

QString ConexaoGst::estadoSinalizacao() const {
  return enumDe(_webrtc, "signaling-state");
}
QString ConexaoGst::estadoConexao() const { return enumDe(_webrtc, "connection-state"); }
namespace {
qint64 desde(const std::atomic<qint64>& marca) {
  const qint64 t = marca.load(std::memory_order_relaxed);
  return t < 0 ? -1 : g_get_monotonic_time() / 1000 - t;
}
}  // namespace
qint64 ConexaoGst::msSemReceber() const { return desde(_marcas->recebido); }
qint64 ConexaoGst::msSemEnviarMidia() const { return desde(_marcas->midiaEnviada); }
QString ConexaoGst::estadoIce() const { return enumDe(_webrtc, "ice-connection-state"); }
QString ConexaoGst::estadoColeta() const { return enumDe(_webrtc, "ice-gathering-state"); }

RTCSessionDescriptionInit ConexaoGst::descricao(const char* propriedade) const {
  if (!_webrtc) return {};
  GstWebRTCSessionDescription* d = nullptr;
  g_object_get(_webrtc, propriedade, &d, nullptr);
  if (!d) return {};
  gchar* texto = gst_sdp_message_as_text(d->sdp);
  RTCSessionDescriptionInit r{QString::fromUtf8(gst_webrtc_sdp_type_to_string(d->type)), QString::fromUtf8(texto)};
  g_free(texto);
  gst_webrtc_session_description_free(d);
  return r;
}

}  // namespace webrtc::detalhe
