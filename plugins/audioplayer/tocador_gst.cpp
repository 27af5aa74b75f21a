#include "plugins/audioplayer/tocador_gst.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gst/app/gstappsrc.h>
#include <qcoro/qcorosignal.h>

#include "plugins/audioplayer/gst_pronto.h"

namespace plugins {

namespace detalhe {

// A load waiting for its preroll. Shared with the waiting coroutine, so it outlives the player.
class Espera : public QObject {
  Q_OBJECT
 public:
  void resolver(bool ok) {
    if (resolvida) return;
    resolvida = true;
    this->ok = ok;
    Q_EMIT feita();
  }
  bool resolvida = false;
  bool ok = false;
 Q_SIGNALS:
  void feita();
};

}  // namespace detalhe

namespace {

// playbin flags: audio only, volume applied to the samples (never to the sound server's stream
// volume, which the server would remember for the next sound).
constexpr guint kSoAudio = 0x02;
constexpr guint kVolumeSoftware = 0x10;

QString textoDoErro(GstMessage* m) {
  GError* e = nullptr;
  gchar* depuracao = nullptr;
  gst_message_parse_error(m, &e, &depuracao);
  QString t = e ? QString::fromUtf8(e->message) : QStringLiteral("erro de reproducao");
  if (e) g_error_free(e);
  g_free(depuracao);
  return t;
}

// The playbin URI for `fonte`, or empty with `erro` set.
QString uriDe(const FonteSom& fonte, QString* erro) {
  switch (fonte.tipo) {
    case FonteSom::Tipo::Bytes:
      if (fonte.bytes.isEmpty()) *erro = QStringLiteral("som vazio");
      return fonte.bytes.isEmpty() ? QString() : QStringLiteral("appsrc://");
    case FonteSom::Tipo::Url: {
      const QString esquema = fonte.url.scheme().toLower();
      if (!fonte.url.isValid() || fonte.url.host().isEmpty() || (esquema != u"http" && esquema != u"https")) {
        *erro = QStringLiteral("URL recusada (so http ou https)");
        return {};
      }
      return QString::fromUtf8(fonte.url.toEncoded());
    }
    case FonteSom::Tipo::Arquivo: {
      const QFileInfo info(fonte.caminho);
      if (fonte.caminho.isEmpty() || !info.isFile()) {
        *erro = QStringLiteral("arquivo nao encontrado");
        return {};
      }
      gchar* uri = gst_filename_to_uri(QFile::encodeName(info.absoluteFilePath()).constData(), nullptr);
      const QString r = QString::fromUtf8(uri);
      g_free(uri);
      return r;
    }
  }
  return {};
}

}  // namespace

TocadorGst::TocadorGst() : _ponte(std::make_shared<Ponte>()) { _ponte->alvo = this; }

TocadorGst::~TocadorGst() {
  {
    std::lock_guard l(_ponte->trava);
    _ponte->alvo = nullptr;
  }
  if (_espera) _espera->resolver(false);  // the waiting load resumes later and finds the player gone
  if (!_pipeline) return;
  gst_element_set_state(_pipeline, GST_STATE_NULL);
  GstBus* bus = gst_element_get_bus(_pipeline);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  gst_object_unref(_pipeline);
}

bool TocadorGst::_criarPipeline() {
  if (_pipeline) return true;
  _pipeline = gst_element_factory_make("playbin", nullptr);
  if (!_pipeline) return false;
  gst_object_ref_sink(_pipeline);
  g_object_set(_pipeline, "flags", kSoAudio | kVolumeSoftware, "volume", _volume, nullptr);
  g_signal_connect(_pipeline, "source-setup", G_CALLBACK(&TocadorGst::aoPrepararFonte), this);
  GstBus* bus = gst_element_get_bus(_pipeline);
  // The bridge is shared with the handler; the pipeline keeps its own reference until it goes.
  auto* ponte = new std::shared_ptr<Ponte>(_ponte);
  gst_bus_set_sync_handler(bus, &TocadorGst::aoMensagem, ponte,
                           [](gpointer d) { delete static_cast<std::shared_ptr<Ponte>*>(d); });
  gst_object_unref(bus);
  return true;
}

// Any thread. Answers GST_BUS_DROP (nothing reads this bus asynchronously), and a handler that
// drops a message owns it.
GstBusSyncReply TocadorGst::aoMensagem(GstBus*, GstMessage* m, gpointer dados) {
  struct Soltar {
    void operator()(GstMessage* x) const { gst_message_unref(x); }
  };
  const std::unique_ptr<GstMessage, Soltar> dono(m);
  Ponte& ponte = **static_cast<std::shared_ptr<Ponte>*>(dados);
  Evento e;
  QString texto;
  switch (GST_MESSAGE_TYPE(m)) {
    case GST_MESSAGE_ASYNC_DONE: e = Evento::Preparado; break;
    case GST_MESSAGE_EOS: e = Evento::Fim; break;
    case GST_MESSAGE_DURATION_CHANGED: e = Evento::Duracao; break;
    case GST_MESSAGE_ERROR:
      e = Evento::Falha;
      texto = textoDoErro(m);
      break;
    default: return GST_BUS_DROP;
  }
  if (e == Evento::Preparado || e == Evento::Fim) {
    // Only the pipeline's own preroll and end count, not those of the bins inside it.
    if (GstObject* pai = gst_object_get_parent(GST_MESSAGE_SRC(m))) {
      gst_object_unref(pai);
      return GST_BUS_DROP;
    }
  }
  std::lock_guard l(ponte.trava);
  if (e == Evento::Falha) ponte.ultimoErro = texto;
  if (!ponte.alvo) return GST_BUS_DROP;
  const quint64 geracao = ponte.geracao.load();
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [alvo = ponte.alvo, geracao, e, texto] {
        if (alvo) alvo->_receber(geracao, e, texto);
      },
      Qt::QueuedConnection);
  return GST_BUS_DROP;
}

// Called while the pipeline goes to PAUSED: an appsrc gets the whole payload at once.
void TocadorGst::aoPrepararFonte(GstElement*, GstElement* fonte, gpointer dados) {
  if (!GST_IS_APP_SRC(fonte)) return;
  auto* eu = static_cast<TocadorGst*>(dados);
  QByteArray* bytes;
  {
    std::lock_guard l(eu->_travaBytes);
    bytes = new QByteArray(eu->_bytes);
  }
  GstAppSrc* src = GST_APP_SRC(fonte);
  gst_app_src_set_size(src, bytes->size());
  GstBuffer* b = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<char*>(bytes->constData()),
                                             gsize(bytes->size()), 0, gsize(bytes->size()), bytes,
                                             [](gpointer d) { delete static_cast<QByteArray*>(d); });
  gst_app_src_push_buffer(src, b);
  gst_app_src_end_of_stream(src);
}

// A synchronous state change failure posts its reason on the bus, where it would only arrive
// after the load has been given up.
QString TocadorGst::_ultimoErro(const QString& senao) {
  std::lock_guard l(_ponte->trava);
  return _ponte->ultimoErro.isEmpty() ? senao : _ponte->ultimoErro;
}

void TocadorGst::_desligar() {
  // NULL first: it joins the streaming threads, so whatever they still post carries the old tag.
  if (_pipeline) gst_element_set_state(_pipeline, GST_STATE_NULL);
  ++_ponte->geracao;
  _tocando = false;
  if (auto e = std::move(_espera)) e->resolver(false);
}

void TocadorGst::parar() { _desligar(); }

void TocadorGst::definirVolume(double volume) {
  _volume = qBound(0.0, volume, 1.0);
  if (_pipeline) g_object_set(_pipeline, "volume", _volume, nullptr);
}

void TocadorGst::_lerDuracao() {
  gint64 ns = 0;
  if (_pipeline && gst_element_query_duration(_pipeline, GST_FORMAT_TIME, &ns) && ns > 0) _duracaoMs = (ns + GST_MSECOND / 2) / GST_MSECOND;
}

QCoro::Task<bool> TocadorGst::carregar(FonteSom fonte) {
  _desligar();
  const quint64 minha = _ponte->geracao;
  _duracaoMs = 0;
  _erro.clear();
  QString erro;
  const QString uri = uriDe(fonte, &erro);
  if (uri.isEmpty()) {
    _erro = erro;
    co_return false;
  }
  QPointer<TocadorGst> eu(this);
  auto inicio = gst::pronto();
  const bool gstOk = co_await std::move(inicio);
  if (!eu || _ponte->geracao != minha) co_return false;
  if (!gstOk || !_criarPipeline()) {
    _erro = QStringLiteral("GStreamer indisponivel");
    co_return false;
  }
  {
    std::lock_guard l(_travaBytes);
    _bytes = fonte.tipo == FonteSom::Tipo::Bytes ? fonte.bytes : QByteArray();
  }
  {
    std::lock_guard l(_ponte->trava);
    _ponte->ultimoErro.clear();
  }
  g_object_set(_pipeline, "uri", uri.toUtf8().constData(), nullptr);
  auto espera = std::make_shared<detalhe::Espera>();
  _espera = espera;
  switch (gst_element_set_state(_pipeline, GST_STATE_PAUSED)) {
    case GST_STATE_CHANGE_FAILURE:
      _erro = _ultimoErro(QStringLiteral("o som nao abriu"));
      _desligar();
      co_return false;
    case GST_STATE_CHANGE_ASYNC: break;
    default: espera->resolver(true);
  }
  if (!espera->resolvida) {
    auto feita = qCoro(espera.get(), &detalhe::Espera::feita);
    co_await std::move(feita);
  }
  if (!espera->ok || !eu || _ponte->geracao != minha) co_return false;
  _lerDuracao();
  co_return true;
}

QCoro::Task<bool> TocadorGst::tocar(FonteSom fonte) {
  QPointer<TocadorGst> eu(this);
  auto carga = carregar(std::move(fonte));
  const bool carregou = co_await std::move(carga);
  if (!carregou || !eu) co_return false;
  if (gst_element_set_state(_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    _erro = _ultimoErro(QStringLiteral("o som nao tocou"));
    _desligar();
    co_return false;
  }
  _tocando = true;
  co_return true;
}

void TocadorGst::_receber(quint64 geracao, Evento e, const QString& texto) {
  if (geracao != _ponte->geracao) return;
  switch (e) {
    case Evento::Preparado:
      if (auto x = std::move(_espera)) x->resolver(true);
      return;
    case Evento::Duracao: _lerDuracao(); return;
    case Evento::Falha: _erro = texto; break;
    case Evento::Fim: break;
  }
  const bool tocava = _tocando;
  _desligar();
  // Last: the callback may destroy this player.
  if (tocava && _aoTerminar) {
    auto f = _aoTerminar;
    f(e == Evento::Fim);
  }
}

}  // namespace plugins

#include "tocador_gst.moc"
