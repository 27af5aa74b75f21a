/*
 * Owns the pipeline and carries its bus messages from streaming threads to the UI thread. The sync
 * handler runs in the thread that posts, keeps only errors, warnings, latency changes and level
 * readings, and queues those through the Ponte to _aoMensagem, which looks for a handler
 * registered for the source or one of its parents. Branches enter through adicionarCorrente and
 * leave through remover or descartar. The free functions build the elements those branches are
 * made of.
 */
#include "plugins/webrtc/nucleo.h"

#include <atomic>

#include "plugins/webrtc/saida_audio.h"

namespace webrtc::detalhe {

GstElement* fazerElemento(const char* fabrica, const char* nome) {
  GstElement* e = gst_element_factory_make(fabrica, nome);
  if (!e) g_warning("ondrel: GStreamer element %s is missing", fabrica);
  return e;
}

bool temFabrica(const char* fabrica) {
  GstElementFactory* f = gst_element_factory_find(fabrica);
  if (f) gst_object_unref(f);
  return f != nullptr;
}

GstElement* fazerCapsfilter(const QString& caps) {
  GstElement* f = fazerElemento("capsfilter");
  GstCaps* c = gst_caps_from_string(caps.toUtf8().constData());
  g_object_set(f, "caps", c, nullptr);
  gst_caps_unref(c);
  return f;
}

// A limit of 0 switches that limit off, so time alone bounds audio and 1000 packets alone bound
// video. The casts matter: g_object_set reads its variable arguments by the property's exact
// width.
GstElement* fazerFilaRtp(bool video, int ms) {
  GstElement* f = fazerElemento("queue");
  if (f)
    g_object_set(f, "max-size-time", video ? guint64(0) : guint64(ms) * GST_MSECOND, "max-size-bytes", 0u,
                 "max-size-buffers", video ? 1000u : 0u, "leaky", 2 /* downstream */, nullptr);
  return f;
}

QString Nucleo::nomeUnico(const char* base) {
  static std::atomic<int> n{0};
  return QStringLiteral("%1-%2").arg(QLatin1String(base)).arg(++n);
}

Nucleo::Nucleo(int latenciaJitterMs, QObject* pai)
    : QObject(pai), _latenciaJitterMs(latenciaJitterMs), _ponte(std::make_shared<Ponte>(this)) {
  _pipeline = gst_pipeline_new(nomeUnico("ondrel-motor").toUtf8().constData());
  struct Dados {
    PontePtr ponte;
    Nucleo* nucleo;
  };
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(_pipeline));
  gst_bus_set_sync_handler(
      bus,
      [](GstBus*, GstMessage* m, gpointer d) -> GstBusSyncReply {
        const auto tipo = GST_MESSAGE_TYPE(m);
        // Posted by a streaming thread as its task ends, before it goes back to the pool.
        if (tipo == GST_MESSAGE_STREAM_STATUS) {
          GstStreamStatusType status;
          GstElement* dono = nullptr;
          gst_message_parse_stream_status(m, &status, &dono);
          if (status == GST_STREAM_STATUS_TYPE_LEAVE) SaidaAudio::voltarAoNormal();
        }
        const bool nivel = tipo == GST_MESSAGE_ELEMENT &&
                           gst_structure_has_name(gst_message_get_structure(m), "level");
        if (tipo == GST_MESSAGE_ERROR || tipo == GST_MESSAGE_WARNING || tipo == GST_MESSAGE_LATENCY ||
            nivel) {
          auto* dados = static_cast<Dados*>(d);
          // The queued call runs after this handler has dropped its own reference, so it carries
          // another.
          auto guarda = std::shared_ptr<GstMessage>(gst_message_ref(m), [](GstMessage* x) {
            gst_message_unref(x);
          });
          Nucleo* n = dados->nucleo;
          // The raw pointer stays usable in the queued call because the bridge posts nothing after
          // ~Nucleo calls desligar(), and Qt discards calls still queued for a destroyed object.
          dados->ponte->postar([n, guarda] { n->_aoMensagem(guarda.get()); });
        }
        // A sync handler that drops a message owns it; without this every message (levels many
        // times a second per track) and the element that posted it were leaked.
        gst_message_unref(m);
        return GST_BUS_DROP;
      },
      new Dados{_ponte, this}, [](gpointer d) { delete static_cast<Dados*>(d); });
  gst_object_unref(bus);
  // Set playing while still empty; adicionarCorrente later brings each new branch up to this
  // state.
  gst_element_set_state(_pipeline, GST_STATE_PLAYING);
  _saida = std::make_unique<SaidaAudio>(_pipeline, nomeUnico("ondrel-eco"));
}

Nucleo::~Nucleo() {
  // Cut the bridge first, as the streaming threads run until the pipeline reaches NULL and can
  // still post messages.
  _ponte->desligar();
  _saida.reset();
  gst_element_set_state(_pipeline, GST_STATE_NULL);
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(_pipeline));
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  gst_object_unref(_pipeline);
}


void Nucleo::reiniciarSaida() {
  Q_EMIT saidaVaiReiniciar();
  _saida->reiniciar();
  Q_EMIT saidaReiniciada();
}

void Nucleo::registrar(GstElement* e, Tratador f) { _tratadores.insert(e, std::move(f)); }
void Nucleo::esquecer(GstElement* e) { _tratadores.remove(e); }

bool Nucleo::adicionarCorrente(const QList<GstElement*>& elementos) {
  // Checked before anything is added, so a missing element leaves the pipeline untouched. A failed
  // link instead returns false with the elements already inside, and the caller has to take them
  // out.
  for (GstElement* e : elementos)
    if (!e) return false;
  for (GstElement* e : elementos) gst_bin_add(GST_BIN(_pipeline), e);
  bool ok = true;
  for (qsizetype i = 1; i < elementos.size() && ok; ++i) ok = gst_element_link(elementos[i - 1], elementos[i]);
  // Downstream first, so no element pushes into one that is not running yet.
  for (qsizetype i = elementos.size(); i-- > 0;) gst_element_sync_state_with_parent(elementos[i]);
  return ok;
}

// Everything is stopped before anything is taken out, so no element still pushes into a neighbour
// that has left.
void Nucleo::remover(const QList<GstElement*>& elementos) {
  for (GstElement* e : elementos) {
    if (!e) continue;
    esquecer(e);
    gst_element_set_state(e, GST_STATE_NULL);
  }
  for (GstElement* e : elementos)
    if (e && GST_OBJECT_PARENT(e) == GST_OBJECT(_pipeline)) gst_bin_remove(GST_BIN(_pipeline), e);
}

void Nucleo::descartar(const QList<GstElement*>& elementos) {
  for (GstElement* e : elementos) {
    if (!e) continue;
    gst_element_set_state(e, GST_STATE_NULL);
    // Three cases: in this pipeline it is removed, with no parent its reference is dropped, and
    // inside another bin it is left to that bin.
    if (GST_OBJECT_PARENT(e) == GST_OBJECT(_pipeline))
      gst_bin_remove(GST_BIN(_pipeline), e);
    else if (!GST_OBJECT_PARENT(e))
      gst_object_unref(e);
  }
}

void Nucleo::_aoMensagem(GstMessage* m) {
  if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_LATENCY) {
    gst_bin_recalculate_latency(GST_BIN(_pipeline));
    return;
  }
  // Climbs from the source outwards, so the innermost registered element wins and a handler on a
  // bin gets its children's messages.
  for (GstObject* o = GST_MESSAGE_SRC(m); o; o = GST_OBJECT_PARENT(o)) {
    auto it = _tratadores.constFind(reinterpret_cast<GstElement*>(o));
    if (it != _tratadores.constEnd()) {
      Tratador f = it.value();  // a handler may unregister itself
      f(m);
      return;
    }
  }
  // Unclaimed warnings and level readings end here without notice; only errors go on to the
  // signal.
  if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
    GError* e = nullptr;
    gchar* dbg = nullptr;
    gst_message_parse_error(m, &e, &dbg);
    const QString texto = QString::fromUtf8(e ? e->message : "erro");
    g_warning("ondrel: %s (%s)", e ? e->message : "?", dbg ? dbg : "");
    g_clear_error(&e);
    g_free(dbg);
    Q_EMIT erro(texto);
  }
}

}  // namespace webrtc::detalhe
