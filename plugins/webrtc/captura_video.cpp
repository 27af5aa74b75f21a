#include "plugins/webrtc/captura_video.h"

#include "plugins/webrtc/aparelhos_falsos.h"
#include "plugins/webrtc/captura_audio.h"
#include "plugins/webrtc/erro_webrtc.h"
#include "plugins/webrtc/nucleo.h"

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
  _prazo.setSingleShot(true);
  connect(&_prazo, &QTimer::timeout, this, [this] {
    _falhar(erros::ilegivel, QStringLiteral("the camera did not start"));
  });
}

TrilhaVideoLocal::~TrilhaVideoLocal() {
  _ponte->desligar();
  _aberta.rejeitar(ErroWebrtc(erros::abortado, QStringLiteral("capture closed")));
  _desmontar();
}

QCoro::Task<> TrilhaVideoLocal::abrir() {
  Promessa<> aberta = _aberta;
  _fonte = fonteDeCamera(_r.aparelho);
  if (!_fonte) throw ErroWebrtc(erros::naoEncontrado, QStringLiteral("no camera \"%1\"").arg(_r.aparelho));
  if (!_nucleo) {
    gst_object_unref(_fonte);
    throw ErroWebrtc(erros::abortado, QStringLiteral("engine closed"));
  }
  Nucleo* n = _nucleo;
  _elementos << _fonte;
  GstElement* taxa = fazerElemento("videorate");
  g_object_set(taxa, "drop-only", TRUE, nullptr);
  _tee = fazerElemento("tee");
  g_object_set(_tee, "allow-not-linked", TRUE, nullptr);
  _elementos << fazerElemento("videoconvert") << fazerElemento("videoscale") << taxa
             << fazerCapsfilter(QStringLiteral("video/x-raw,format=I420,width=%1,height=%2,framerate=%3/1,"
                                               "pixel-aspect-ratio=1/1")
                                    .arg(_r.largura)
                                    .arg(_r.altura)
                                    .arg(_r.quadros))
             << _tee;
  for (GstElement* e : _elementos) {
    n->registrar(e, [this](GstMessage* m) {
      if (GST_MESSAGE_TYPE(m) != GST_MESSAGE_ERROR) return;
      GError* e = nullptr;
      gst_message_parse_error(m, &e, nullptr);
      const QString nome = nomeDoErroDeFonte(e);
      const QString texto = QString::fromUtf8(e ? e->message : "capture failed");
      g_clear_error(&e);
      _falhar(nome, texto);
    });
  }
  GstPad* entradaTee = gst_element_get_static_pad(_tee, "sink");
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
  gst_object_unref(entradaTee);
  if (!n->adicionarCorrente(_elementos)) {
    _desmontar();
    throw ErroWebrtc(erros::ilegivel, QStringLiteral("the camera branch could not be linked"));
  }
  _prazo.start(5000);
  co_await aberta;
}

QVariantMap TrilhaVideoLocal::getSettings() const {
  return {{QStringLiteral("deviceId"), _r.aparelho},
          {QStringLiteral("width"), _r.largura},
          {QStringLiteral("height"), _r.altura},
          {QStringLiteral("frameRate"), _r.quadros}};
}

void TrilhaVideoLocal::aoParar() { _desmontar(); }

// A disabled camera keeps sending its frames for now (black frames are still to come).
void TrilhaVideoLocal::aoHabilitar(bool) {}

void TrilhaVideoLocal::_desmontar() {
  _prazo.stop();
  avisarConsumidores();
  if (_nucleo && !_elementos.isEmpty()) _nucleo->remover(_elementos);
  _elementos.clear();
  _tee = nullptr;
  _fonte = nullptr;
}

void TrilhaVideoLocal::_falhar(const QString& nome, const QString& mensagem) {
  if (!_aberta.feita()) {
    _aberta.rejeitar(ErroWebrtc(nome, mensagem));
    _desmontar();
    return;
  }
  terminar();
}

}  // namespace webrtc::detalhe
