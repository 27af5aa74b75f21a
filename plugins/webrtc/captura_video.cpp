#include "plugins/webrtc/captura_video.h"

#include <QGuiApplication>
#include <QScreen>

#include "plugins/webrtc/aparelhos_falsos.h"
#include "plugins/webrtc/captura_audio.h"
#include "plugins/webrtc/erro_webrtc.h"
#include "plugins/webrtc/gst_ptr.h"
#include "plugins/webrtc/janela_x11.h"
#include "plugins/webrtc/modo_camera.h"
#include "plugins/webrtc/nucleo.h"
#include "plugins/webrtc/portal_tela.h"
#include "plugins/webrtc/quadros_pretos.h"

namespace webrtc::detalhe {

namespace {

// A number constraint: n, or {exact|ideal|max|min: n}.
int numero(const QVariantMap& m, const char* chave, int padrao) {
  const QVariant v = m.value(QLatin1String(chave));
  if (v.typeId() == QMetaType::QVariantMap) {
    const QVariantMap d = v.toMap();
    for (const char* k : {"exact", "ideal", "max", "min"})
      if (d.contains(QLatin1String(k))) return d.value(QLatin1String(k)).toInt();
    return padrao;
  }
  return v.isValid() && v.toInt() > 0 ? v.toInt() : padrao;
}

int par(int n) { return qMax(2, n & ~1); }

}  // namespace

RestricoesVideo RestricoesVideo::deMapa(const QVariant& video) {
  RestricoesVideo r;
  if (video.typeId() != QMetaType::QVariantMap) return r;
  const QVariantMap m = video.toMap();
  const QVariant id = m.value(QStringLiteral("deviceId"));
  if (id.typeId() == QMetaType::QVariantMap) {
    const QVariantMap d = id.toMap();
    r.exato = d.contains(QStringLiteral("exact"));
    r.aparelho = d.value(r.exato ? QStringLiteral("exact") : QStringLiteral("ideal")).toString();
  } else if (id.isValid()) {
    r.aparelho = id.toString();
  }
  if (r.aparelho.isEmpty())
    for (const QVariant& o : m.value(QStringLiteral("optional")).toList())
      if (const QString s = o.toMap().value(QStringLiteral("sourceId")).toString(); !s.isEmpty()) r.aparelho = s;
  r.largura = par(std::clamp(numero(m, "width", r.largura), 2, 7680));
  r.altura = par(std::clamp(numero(m, "height", r.altura), 2, 4320));
  r.quadros = std::clamp(numero(m, "frameRate", r.quadros), 1, 120);
  return r;
}

RestricoesVideo RestricoesVideo::deTela(const QVariant& video) {
  RestricoesVideo r;
  r.tela = true;
  r.exato = true;
  r.quadros = 15;
  const QVariantMap m = video.toMap();
  const QVariant id = m.value(QStringLiteral("deviceId"));
  r.aparelho = id.typeId() == QMetaType::QVariantMap ? id.toMap().value(QStringLiteral("exact")).toString() : id.toString();
  if (r.aparelho.isEmpty()) r.aparelho = QStringLiteral("tela:0");
  const QVariantMap obrigatorio = m.value(QStringLiteral("mandatory")).toMap();
  r.quadros = std::clamp(numero(obrigatorio, "frameRate", numero(m, "frameRate", r.quadros)), 1, 60);
  return r;
}

// The pointer is left out: ximagesrc draws it through XFixes from its streaming thread under
// libX11's global lock, and a second ximagesrc opening its display on the UI thread meanwhile
// (changing the shared source) was seen to deadlock with it.
GstElement* fonteDeTela(const QString& id) {
  if (id.startsWith(QLatin1String("pipewire:"))) return fonteDoPortal(id);
  const QString tipo = id.section(QLatin1Char(':'), 0, 0);
  bool ok = false;
  const qulonglong n = id.section(QLatin1Char(':'), 1).toULongLong(&ok);
  if (!ok) return nullptr;
  if (tipo == QLatin1String("tela")) {
    const QList<QScreen*> telas = QGuiApplication::screens();
    if (n >= qulonglong(telas.size())) return nullptr;
    // Device pixels: ximagesrc's coordinates are the X server's.
    const QRect g = telas[int(n)]->geometry();
    const qreal f = telas[int(n)]->devicePixelRatio();
    GstElement* src = fazerElemento("ximagesrc");
    if (src)
      g_object_set(src, "use-damage", FALSE, "show-pointer", FALSE, "startx", guint(g.x() * f), "starty",
                   guint(g.y() * f), "endx", guint((g.x() + g.width()) * f - 1), "endy",
                   guint((g.y() + g.height()) * f - 1), nullptr);
    return src;
  }
  if (tipo == QLatin1String("janela") && n > 0) {
    GstElement* src = fazerElemento("ximagesrc");
    if (src) g_object_set(src, "use-damage", FALSE, "show-pointer", FALSE, "xid", guint64(n), nullptr);
    return src;
  }
  return nullptr;
}

namespace {

// A camera that offers only MJPEG (as many USB cameras do for their larger modes): SMPTE bars
// encoded by jpegenc, behind one ghost pad.
GstElement* cameraMjpeg() {
  GstElement* src = fazerElemento("videotestsrc");
  GstElement* enc = fazerElemento("jpegenc");
  if (!src || !enc) {
    if (src) gst_object_unref(src);
    if (enc) gst_object_unref(enc);
    return nullptr;
  }
  g_object_set(src, "is-live", TRUE, "pattern", 0, nullptr);
  GstElement* bin = gst_bin_new(nullptr);
  gst_bin_add_many(GST_BIN(bin), src, enc, nullptr);
  gst_element_link(src, enc);
  GstPad* saida = gst_element_get_static_pad(enc, "src");
  gst_element_add_pad(bin, gst_ghost_pad_new("src", saida));
  gst_object_unref(saida);
  return bin;
}

}  // namespace

GstCaps* modosDaFonte(GstElement* fonte) {
  if (gst_element_set_state(fonte, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
    gst_element_set_state(fonte, GST_STATE_NULL);
    return nullptr;
  }
  GstPad* pad = gst_element_get_static_pad(fonte, "src");
  GstCaps* c = pad ? gst_pad_query_caps(pad, nullptr) : nullptr;
  if (pad) gst_object_unref(pad);
  return c;
}

GstElement* fonteDeCamera(const QString& aparelho) {
  if (falsos::ehFalso(aparelho)) {
    const QString nome = aparelho.mid(falsos::prefixo.size());
    if (!nome.startsWith(QLatin1String("camera."))) return nullptr;
    const QString padrao = nome.mid(7);
    // Distinct patterns let a test tell two fake cameras apart by their pixels.
    int p = -1;
    if (padrao == QLatin1String("teste")) p = 0;        // SMPTE bars
    else if (padrao == QLatin1String("bola")) p = 18;   // moving ball
    else if (padrao == QLatin1String("branca")) p = 3;  // white
    else if (padrao == QLatin1String("ruido")) p = 1;   // snow: fills any bit rate
    else if (padrao == QLatin1String("mjpeg")) return cameraMjpeg();
    if (p < 0) return nullptr;
    GstElement* src = fazerElemento("videotestsrc");
    g_object_set(src, "is-live", TRUE, "pattern", p, nullptr);
    return src;
  }
  GstElement* src = fazerElemento("v4l2src");
  if (src && !aparelho.isEmpty()) g_object_set(src, "device", aparelho.toUtf8().constData(), nullptr);
  return src;
}

TrilhaVideoLocal::TrilhaVideoLocal(Nucleo* nucleo, RestricoesVideo r, QString label, QObject* pai)
    : TrilhaLocal(QStringLiteral("video"), std::move(label), false, pai),
      _nucleo(nucleo),
      _r(std::move(r)),
      _ponte(std::make_shared<Ponte>(this)) {
  armarPrazo(QStringLiteral("the camera did not start"));
}

TrilhaVideoLocal::~TrilhaVideoLocal() {
  _ponte->desligar();
  _aberta.rejeitar(ErroWebrtc(erros::abortado, QStringLiteral("capture closed")));
  desmontar();
}

QCoro::Task<> TrilhaVideoLocal::abrir() {
  Promessa<> aberta = _aberta;
  _fonte = _r.tela ? fonteDeTela(_r.aparelho) : fonteDeCamera(_r.aparelho);
  if (!_fonte) throw ErroWebrtc(erros::naoEncontrado, QStringLiteral("no video source \"%1\"").arg(_r.aparelho));
  if (!_nucleo) {
    gst_object_unref(_fonte);
    throw ErroWebrtc(erros::abortado, QStringLiteral("engine closed"));
  }
  Nucleo* n = _nucleo;
  _elementos << _fonte;
  if (!_r.tela) {
    // The device opens here, once: the pipeline takes the source on from READY.
    CapsPtr modos(modosDaFonte(_fonte));
    const ModoDeCamera modo = escolherModo(modos.get(), _r.largura, _r.altura, _r.quadros);
    if (modo.valido()) {
      _elementos << fazerCapsfilter(modo.caps());
      if (modo.jpeg) _elementos << fazerElemento("jpegdec");
      // The branch drops frames down to the asked rate but cannot make more than the mode gives.
      if (modo.quadros() > 0 && modo.quadros() < _r.quadros) _r.quadros = qMax(1, int(modo.quadros()));
    }
  }
  GstElement* taxa = fazerElemento("videorate");
  g_object_set(taxa, "drop-only", TRUE, nullptr);
  _tee = fazerElemento("tee");
  g_object_set(_tee, "allow-not-linked", TRUE, nullptr);
  // A display keeps its own size (senders scale it to an even one) and has no scaler: a scaler
  // here fixates to what downstream prefers, the senders' fixed sizes, so it would keep the first
  // size when ximagesrc renegotiates, and a sender's scaleResolutionDownBy would come back as
  // the track's size and shrink it again. The pixel aspect ratio is X's guess from the monitor's
  // millimetres; the senders make the pixels square.
  _elementos << fazerElemento("videoconvert");
  if (_r.tela)
    _elementos << taxa << fazerCapsfilter(QStringLiteral("video/x-raw,format=I420,framerate=%1/1").arg(_r.quadros));
  else
    _elementos << fazerElemento("videoscale") << taxa
               << fazerCapsfilter(QStringLiteral("video/x-raw,format=I420,framerate=%1/1,pixel-aspect-ratio=1/1,"
                                                 "width=%2,height=%3")
                                      .arg(_r.quadros)
                                      .arg(_r.largura)
                                      .arg(_r.altura));
  _elementos << _tee;
  for (GstElement* e : _elementos) {
    n->registrar(e, [this](GstMessage* m) {
      if (GST_MESSAGE_TYPE(m) != GST_MESSAGE_ERROR) return;
      falharPorMensagem(m);
    });
  }
  GstPad* entradaTee = gst_element_get_static_pad(_tee, "sink");
  // Every caps event is a size the frames may have taken (a display's is known only here, and
  // ximagesrc renegotiates when its window is resized); posted ahead of the first frame's.
  gst_pad_add_probe(
      entradaTee, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
      [](GstPad*, GstPadProbeInfo* info, gpointer d) -> GstPadProbeReturn {
        GstEvent* ev = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(ev) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
        GstCaps* c = nullptr;
        gst_event_parse_caps(ev, &c);
        int w = 0, h = 0;
        if (c && gst_caps_get_size(c) > 0) {
          gst_structure_get_int(gst_caps_get_structure(c, 0), "width", &w);
          gst_structure_get_int(gst_caps_get_structure(c, 0), "height", &h);
        }
        if (w > 0 && h > 0) postarPara<TrilhaVideoLocal>(d, [w, h](TrilhaVideoLocal* t) { t->_aoTamanho(w, h); });
        return GST_PAD_PROBE_OK;
      },
      novoDestino(_ponte, this), liberarDestino<TrilhaVideoLocal>);
  gst_pad_add_probe(
      entradaTee, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
        postarPara<TrilhaVideoLocal>(d, [](TrilhaVideoLocal* t) {
          t->_prazo.stop();
          t->_aberta.resolver();
        });
        return GST_PAD_PROBE_REMOVE;
      },
      novoDestino(_ponte, this), liberarDestino<TrilhaVideoLocal>);
  _pretos = std::make_unique<QuadrosPretos>(entradaTee);
  _pretos->ligar(!enabled());
  gst_object_unref(entradaTee);
  if (!n->adicionarCorrente(_elementos)) {
    desmontar();
    throw ErroWebrtc(erros::ilegivel, QStringLiteral("the camera branch could not be linked"));
  }
  _prazo.start(5000);
  if (const quint64 xid = _r.aparelho.startsWith(QLatin1String("janela:")) ? _r.aparelho.mid(7).toULongLong() : 0) {
    _vigiaJanela.setInterval(1000);
    connect(&_vigiaJanela, &QTimer::timeout, this, [this, xid] {
      if (!janelaExiste(xid)) falhar(erros::ilegivel, QStringLiteral("the shared window was closed"));
    });
    _vigiaJanela.start();
  }
  co_await aberta;
}

QVariantMap TrilhaVideoLocal::getSettings() const {
  return {{QStringLiteral("deviceId"), _r.aparelho},
          {QStringLiteral("width"), _r.largura},
          {QStringLiteral("height"), _r.altura},
          {QStringLiteral("frameRate"), _r.quadros}};
}

FonteVideo* TrilhaVideoLocal::fonteVideo() const {
  if (!_previa) _previa = new FonteVideo(const_cast<TrilhaVideoLocal*>(this));
  if (_ramoPrevia.isEmpty() && _tee && _nucleo) {
    auto caixa = std::make_shared<CaixaQuadros>();
    GstElement* fila = fazerElemento("queue");
    g_object_set(fila, "max-size-buffers", 1u, "max-size-bytes", 0u, "max-size-time", guint64(0), "leaky",
                 2 /* downstream */, nullptr);
    QList<GstElement*> ramo{fila, fazerElemento("videoconvert"), fazerSinkDeQuadros(caixa)};
    if (!_nucleo->adicionarCorrente(ramo)) {
      _nucleo->descartar(ramo);
      return _previa;
    }
    _ramoPrevia = ramo;
    _padPrevia = gst_element_request_pad_simple(_tee, "src_%u");
    GstPad* entrada = gst_element_get_static_pad(fila, "sink");
    gst_pad_link(_padPrevia, entrada);
    gst_object_unref(entrada);
    _previa->ligar(caixa);
  }
  return _previa;
}

void TrilhaVideoLocal::aoParar() { desmontar(); }

void TrilhaVideoLocal::aoHabilitar(bool on) {
  if (_pretos) _pretos->ligar(!on);
}

void TrilhaVideoLocal::_aoTamanho(int largura, int altura) {
  const QSize novo(par(largura), par(altura));
  if (novo == QSize(_r.largura, _r.altura)) return;
  _r.largura = novo.width();
  _r.altura = novo.height();
  Q_EMIT tamanhoMudou(novo);
  Q_EMIT mudou();
}

void TrilhaVideoLocal::desmontar() {
  _prazo.stop();
  _vigiaJanela.stop();
  avisarConsumidores();
  _pretos.reset();
  if (_previa) _previa->ligar(nullptr);
  if (_padPrevia) {
    if (GstPad* par = gst_pad_get_peer(_padPrevia)) {
      gst_pad_unlink(_padPrevia, par);
      gst_object_unref(par);
    }
    liberarSaida(std::exchange(_padPrevia, nullptr));
  }
  if (_nucleo && !_ramoPrevia.isEmpty()) _nucleo->remover(_ramoPrevia);
  _ramoPrevia.clear();
  if (_nucleo && !_elementos.isEmpty()) _nucleo->remover(_elementos);
  _elementos.clear();
  _tee = nullptr;
  _fonte = nullptr;
}

}  // namespace webrtc::detalhe
