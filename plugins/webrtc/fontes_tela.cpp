/*
 * Builds the list in two stages. The calling thread reads the screens from Qt, then a worker grabs
 * one thumbnail per screen, lists the X11 windows and grabs one for each of them. The worker fills
 * its own copy of the list and returns it, so the two threads share no data. With the portal, a
 * fixed entry is returned before GStreamer or X11 is touched.
 */
#include "plugins/webrtc/fontes_tela.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <qcoro/qcorofuture.h>

#include "plugins/webrtc/gst_inicio.h"
#include "plugins/webrtc/portal_tela.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace webrtc {

namespace {

struct Janela {
  unsigned long xid;
  QString nome;
  QSize tamanho;
};

// Prefers the UTF-8 title and falls back to the older WM_NAME, decoded with the local charset. The
// length 1024 counts 32-bit units, so at most 4096 bytes of title are read. The result is empty
// when the window has neither, and janelas() then leaves it out.
QString nomeDaJanela(Display* d, Window w) {
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom tipo = 0;
  int formato = 0;
  unsigned long n = 0, resto = 0;
  unsigned char* dados = nullptr;
  QString nome;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False, utf8, &tipo, &formato, &n,
                         &resto, &dados) == Success &&
      dados && tipo == utf8)
    nome = QString::fromUtf8(reinterpret_cast<const char*>(dados), int(n));
  if (dados) XFree(dados);
  if (nome.isEmpty()) {
    char* antigo = nullptr;
    if (XFetchName(d, w, &antigo) && antigo) nome = QString::fromLocal8Bit(antigo);
    if (antigo) XFree(antigo);
  }
  return nome;
}

// Xlib's default handler ends the process on an error such as BadWindow. With this one the failed
// call just reports failure and the loop moves on.
int ignorarErro(Display*, XErrorEvent*) { return 0; }

// The windows a user would pick, in the window manager's order.
QList<Janela> janelas() {
  QList<Janela> r;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return r;
  // A window may vanish between listing and asking about it.
  auto anterior = XSetErrorHandler(ignorarErro);
  const Window raiz = DefaultRootWindow(d);
  QList<Window> lista;
  Atom tipo = 0;
  int formato = 0;
  unsigned long n = 0, resto = 0;
  unsigned char* dados = nullptr;
  // Xlib returns 32-bit properties as an array of longs, which is why the data can be read
  // directly as Window values.
  if (XGetWindowProperty(d, raiz, XInternAtom(d, "_NET_CLIENT_LIST", False), 0, 4096, False, XA_WINDOW, &tipo,
                         &formato, &n, &resto, &dados) == Success &&
      dados && tipo == XA_WINDOW) {
    auto* w = reinterpret_cast<Window*>(dados);
    for (unsigned long i = 0; i < n; ++i) lista << w[i];
  } else {
    Window r0 = 0, pai = 0;
    Window* filhos = nullptr;
    unsigned int nf = 0;
    if (XQueryTree(d, raiz, &r0, &pai, &filhos, &nf))
      for (unsigned int i = 0; i < nf; ++i) lista << filhos[i];
    if (filhos) XFree(filhos);
  }
  if (dados) XFree(dados);
  for (Window w : lista) {
    XWindowAttributes a;
    // Drops windows that vanished, are unmapped or have an unmapped ancestor, and input-only ones,
    // which have no pixels to grab.
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.c_class != InputOutput) continue;
    const QString nome = nomeDaJanela(d, w);
    if (nome.isEmpty() || a.width < 2 || a.height < 2) continue;
    r << Janela{w, nome, QSize(a.width, a.height)};
  }
  // Waits until the server has answered everything, so that late errors still reach ignorarErro
  // and not the handler restored next.
  XSync(d, False);
  XSetErrorHandler(anterior);
  XCloseDisplay(d);
  return r;
}

// One frame of a window (xid) or a screen area, scaled into `caixa`. Worker thread.
QImage miniaturaDe(unsigned long xid, QRect area, QSize caixa) {
  const QSize origem = area.size();
  if (origem.isEmpty()) return {};
  // Fits the source into the box with its aspect kept, and at least 2 pixels each way. For a
  // 320x180 box, 800x600 becomes 240x180, while 3000x10 would become 320x1 and is raised to 320x2.
  const QSize alvo = origem.scaled(caixa, Qt::KeepAspectRatio).expandedTo(QSize(2, 2));
  GstElement* pipe = gst_pipeline_new(nullptr);
  GstElement* src = gst_element_factory_make("ximagesrc", nullptr);
  GstElement* conv = gst_element_factory_make("videoconvert", nullptr);
  GstElement* escala = gst_element_factory_make("videoscale", nullptr);
  GstElement* filtro = gst_element_factory_make("capsfilter", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  // Until they are added to the bin, the elements belong to this function, so each one that was
  // made must be released here. After gst_bin_add_many the pipeline owns them.
  if (!src || !conv || !escala || !filtro || !sink) {
    for (GstElement* e : {src, conv, escala, filtro, sink})
      if (e) gst_object_unref(e);
    gst_object_unref(pipe);
    return {};
  }
  g_object_set(src, "num-buffers", 1, "use-damage", FALSE, "show-pointer", FALSE, nullptr);
  // An xid of 0 means a screen area. QRect's right() and bottom() are the last pixels inside, as
  // ximagesrc expects: 1920 pixels from x 0 give endx 1919.
  if (xid)
    g_object_set(src, "xid", guint64(xid), nullptr);
  else
    g_object_set(src, "startx", guint(area.left()), "starty", guint(area.top()), "endx", guint(area.right()), "endy",
                 guint(area.bottom()), nullptr);
  // Square pixels are forced so that videoscale delivers exactly the computed size without
  // expressing part of the scaling as a pixel aspect ratio.
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, alvo.width(),
                                      "height", G_TYPE_INT, alvo.height(), "pixel-aspect-ratio", GST_TYPE_FRACTION, 1,
                                      1, nullptr);
  g_object_set(filtro, "caps", caps, nullptr);
  gst_caps_unref(caps);
  g_object_set(sink, "sync", FALSE, nullptr);
  gst_bin_add_many(GST_BIN(pipe), src, conv, escala, filtro, sink, nullptr);
  QImage r;
  if (gst_element_link_many(src, conv, escala, filtro, sink, nullptr) &&
      gst_element_set_state(pipe, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
    // Waits at most two seconds. A timeout or a stream that ends without a frame gives null, and
    // the thumbnail stays null.
    if (GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 2 * GST_SECOND)) {
      GstMapInfo m;
      GstBuffer* b = gst_sample_get_buffer(s);
      if (b && gst_buffer_map(b, &m, GST_MAP_READ)) {
        // BGRx takes 4 bytes per pixel with no row padding: 320x180 needs rows of 1280 bytes and
        // 230400 in all. A smaller buffer is refused, and copy() is needed because the memory is
        // unmapped right after.
        const int passo = alvo.width() * 4;
        if (m.size >= gsize(passo) * alvo.height())
          r = QImage(m.data, alvo.width(), alvo.height(), passo, QImage::Format_RGB32).copy();
        gst_buffer_unmap(b, &m);
      }
      gst_sample_unref(s);
    }
  }
  // An element must be back in the NULL state before its last reference goes, also when linking or
  // starting failed.
  gst_element_set_state(pipe, GST_STATE_NULL);
  gst_object_unref(pipe);
  return r;
}

}  // namespace

QCoro::Task<QList<FonteDeTela>> listarFontesDeTela(QSize miniatura) {
  if (detalhe::capturaPeloPortal()) {
    const QList<FonteDeTela> sistema{
        FonteDeTela{QStringLiteral("portal"), QStringLiteral("tela"), QStringLiteral("Tela ou janela"), {}, {}}};
    co_return sistema;
  }
  co_await gst::pronto();
  QList<FonteDeTela> fontes;
  QList<QRect> areas;
  const QList<QScreen*> telas = QGuiApplication::screens();
  for (int i = 0; i < telas.size(); ++i) {
    const qreal f = telas[i]->devicePixelRatio();
    const QRect g = telas[i]->geometry();
    // Qt gives logical sizes while ximagesrc counts device pixels: a 1280x720 screen with ratio
    // 1.5 is 1920x1080 here.
    const QRect px(QPoint(int(g.x() * f), int(g.y() * f)), QSize(int(g.width() * f), int(g.height() * f)));
    fontes << FonteDeTela{QStringLiteral("tela:%1").arg(i), QStringLiteral("tela"), telas[i]->name(), px.size(), {}};
    areas << px;
  }
  const QSize caixa = miniatura;
  // QScreen objects stay on the calling thread; the worker gets only plain copies. It is mutable
  // because it fills in its own copy of the list.
  auto trabalho = QtConcurrent::run([fontes, areas, caixa]() mutable {
    for (int i = 0; i < areas.size(); ++i) fontes[i].miniatura = miniaturaDe(0, areas[i], caixa);
    for (const Janela& j : janelas()) {
      FonteDeTela f{QStringLiteral("janela:%1").arg(j.xid), QStringLiteral("janela"), j.nome, j.tamanho, {}};
      f.miniatura = miniaturaDe(j.xid, QRect(QPoint(), j.tamanho), caixa);
      fontes << f;
    }
    return fontes;
  });
  QList<FonteDeTela> r = co_await trabalho;
  co_return r;
}

}  // namespace webrtc
