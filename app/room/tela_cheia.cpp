/*
 * Covers the application window with one view at a time and puts the window itself in full screen,
 * then undoes both. TelaCheia::abrir closes an earlier layer, builds a new one over the root
 * overlay and records it in a single static Estado, from which fechar takes it out. The two
 * content views follow the room's signal and, once their subject is gone, ask for a close through
 * fecharDepois, since this can happen while they are still being built. geracao ties such a
 * request to the layer it was made for.
 */
#include "app/room/tela_cheia.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include "app/foundation/moldura_janela.h"
#include "app/room/ganchos_palco.h"
#include "app/room/pecas_tile.h"
#include "app/room/plano_tile.h"
#include "app/room/tela_grande.h"
#include "app/room/video_de.h"
#include "app/ui/camadas.h"
#include "app/ui/paleta.h"

namespace room {

namespace {

const QString kSelf = QStringLiteral("self");

// The layer: a cover on the darkest colour holding the view, with "Sair da tela cheia" 12 px
// from the top right; it takes the keyboard when shown.
class CamadaTelaCheia : public QWidget {
 public:
  CamadaTelaCheia(QWidget* overlay, const TelaCheia::Construtor& construtor) : QWidget(overlay) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Tela cheia"));
    // Built before the button, which as a later sibling stacks above it. An empty constructor
    // leaves a layer with the button alone.
    _conteudo = construtor ? construtor(this) : nullptr;
    _sair = new BotaoVeu(QStringLiteral("sairTelaCheia"), QStringLiteral("Sair da tela cheia"), this);
    _sair->definirVisivel(true);
    _sair->definirOnTap([] { TelaCheia::fechar(); });
    setGeometry(overlay->rect());
    overlay->installEventFilter(this);
  }
  QWidget* conteudo() const { return _conteudo; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == parent() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // The overlay is only watched, so it still handles its own resize.
    return false;
  }
  void resizeEvent(QResizeEvent*) override {
    if (_conteudo) _conteudo->setGeometry(rect());
    _sair->move(width() - 12 - _sair->width(), 12);
    _sair->raise();
  }
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    p.fillRect(e->rect(), T::noite());
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {
      TelaCheia::fechar();
      return;
    }
    QWidget::keyPressEvent(e);
  }

 private:
  QWidget* _conteudo = nullptr;
  BotaoVeu* _sair;
};

// Escape anywhere in the application while a layer is open.
class FiltroEsc : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    // The type is tested first because the cast is valid only for a key event. Returning true
    // further down swallows the key, so the focused widget does not act on the same Escape.
    if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_Escape) return false;
    if (!TelaCheia::camada()) return false;
    TelaCheia::fechar();
    return true;
  }
};

struct Estado {
  QPointer<QWidget> camada;
  QPointer<QWidget> janela;
  Qt::WindowStates antes;
  FiltroEsc* filtro = nullptr;
  quint64 geracao = 0;
  std::function<void(bool)> definirJanela;
};
Estado& estado() {
  static Estado e;
  return e;
}

// A maximized window becomes maximized plus full screen and returns to maximized, because the
// state from before is kept in antes. A function set through definirJanela replaces all of this,
// and antes is then left untouched.
void janelaEmTelaCheia(QWidget* janela, bool cheia) {
  Estado& s = estado();
  if (s.definirJanela) {
    s.definirJanela(cheia);
    return;
  }
  if (!janela) return;
  if (cheia) {
    s.antes = janela->windowState();
    janela->setWindowState(s.antes | Qt::WindowFullScreen);
  } else {
    janela->setWindowState(s.antes & ~Qt::WindowFullScreen);
  }
}

}  // namespace

Observavel<std::optional<QString>>& TelaCheia::aberta() {
  static Observavel<std::optional<QString>> o(std::nullopt);
  return o;
}

QWidget* TelaCheia::camada() { return estado().camada; }

void TelaCheia::definirJanela(std::function<void(bool)> f) { estado().definirJanela = std::move(f); }

void TelaCheia::abrir(const QString& chave, Construtor construtor) {
  // Closing first also restores the window, so the state saved below is not that of the previous
  // layer.
  fechar();
  QWidget* overlay = camadas::overlayRaiz();
  if (!overlay) return;
  Estado& s = estado();
  // Raised before the layer is built: a content constructor that calls fecharDepois must capture
  // this layer's number, or its close would be dropped as stale.
  ++s.geracao;
  aberta().definir(chave);
  auto* c = new CamadaTelaCheia(overlay, construtor);
  s.camada = c;
  s.janela = overlay->window();
  camadas::mostrar(c);
  c->setFocus(Qt::OtherFocusReason);
  // Created once and kept; fechar only uninstalls it from the application.
  if (!s.filtro) s.filtro = new FiltroEsc;
  qApp->installEventFilter(s.filtro);
  moldura::janelaEmTelaCheia().definir(true);
  janelaEmTelaCheia(s.janela, true);
}

void TelaCheia::fechar() {
  Estado& s = estado();
  // Forgotten first: a close started meanwhile (by what this one triggers) finds nothing.
  QPointer<QWidget> c = std::exchange(s.camada, nullptr);
  if (!c) return;
  // Makes closes still queued for this layer stale, so they cannot hit the next one.
  ++s.geracao;
  aberta().definir(std::nullopt);
  if (s.filtro) qApp->removeEventFilter(s.filtro);
  c->hide();
  // Deferred because the close may come from the layer's own button or key handler, which is still
  // running.
  c->deleteLater();
  if (auto* o = qobject_cast<OverlayRaiz*>(camadas::overlayRaiz())) o->remascarar();
  moldura::janelaEmTelaCheia().definir(false);
  janelaEmTelaCheia(s.janela, false);
}

// Closes from the event loop, when abrir has already recorded the layer; a direct fechar from a
// content constructor would find none. If several updates queue a close, the first raises geracao
// and the rest do nothing.
void TelaCheia::fecharDepois() {
  const quint64 g = estado().geracao;
  QTimer::singleShot(0, qApp, [g] {
    if (estado().geracao == g) fechar();
  });
}

// ---- CameraEmTelaCheia

CameraEmTelaCheia::CameraEmTelaCheia(SalaVista* sala, QString id, QWidget* pai) : QWidget(pai), _sala(sala), _id(std::move(id)) {
  _video = new VideoDe(nullptr, false, false, T::noite(), this);
  _etiqueta = new EtiquetaDoTile(this);
  if (_sala) connect(_sala, &SalaVista::mudou, this, &CameraEmTelaCheia::atualizar);
  atualizar();
}

void CameraEmTelaCheia::atualizar() {
  // A destroyed room, one already left and a participant who is gone all end here the same way,
  // without asking the room for a tile.
  const bool ok = _sala && !_sala->saiu() && _sala->idsNaSala().contains(_id);
  const InfoTile t = ok ? _sala->tile(_id) : InfoTile{};
  if (!ok || !t.cameraOn || !t.streamDaCamera) {
    _video->hide();
    _etiqueta->hide();
    TelaCheia::fecharDepois();
    return;
  }
  _video->definir(t.streamDaCamera, _id == kSelf, false, T::noite());
  _video->show();
  // The limit leaves 8 px on each side, so a width of 1920 allows 1904.
  _etiqueta->definir(t.nome, iconeDaEtiqueta(t), std::max(0, width() - 16));
  _etiqueta->show();
  dispor();
}

// Goes through atualizar rather than dispor because the label's width limit depends on the new
// size.
void CameraEmTelaCheia::resizeEvent(QResizeEvent*) { atualizar(); }

void CameraEmTelaCheia::dispor() {
  _video->setGeometry(rect());
  _etiqueta->adjustSize();
  _etiqueta->move(8, height() - 8 - _etiqueta->height());
  _etiqueta->raise();
}

// ---- TeatroEmTelaCheia

TeatroEmTelaCheia::TeatroEmTelaCheia(SalaVista* sala, QWidget* pai) : QWidget(pai), _sala(sala) {
  _tela = new TelaGrande(sala, this);
  if (_sala) connect(_sala, &SalaVista::mudou, this, &TeatroEmTelaCheia::atualizar);
  atualizar();
}

// Leaving the theater layout or losing its subject also ends full screen, so the layer does not
// outlive the view it enlarges.
void TeatroEmTelaCheia::atualizar() {
  const bool ok = _sala && !_sala->saiu() && _sala->layout() == QLatin1String("theater") && _sala->theaterId();
  _tela->setVisible(ok);
  if (!ok) TelaCheia::fecharDepois();
}

void TeatroEmTelaCheia::resizeEvent(QResizeEvent*) { _tela->setGeometry(rect()); }

namespace palco {

void abrirTileEmTelaCheiaReal(SalaVista* sala, const QString& id) {
  // Held weakly because the constructor runs only after abrir has closed the earlier layer; with a
  // null room the view hides its parts and asks to be closed.
  QPointer<SalaVista> s(sala);
  TelaCheia::abrir(QStringLiteral("tile:") + id, [s, id](QWidget* pai) -> QWidget* { return new CameraEmTelaCheia(s, id, pai); });
}

void abrirTeatroEmTelaCheia(SalaVista* sala) {
  QPointer<SalaVista> s(sala);
  TelaCheia::abrir(QStringLiteral("teatro"), [s](QWidget* pai) -> QWidget* { return new TeatroEmTelaCheia(s, pai); });
}

}  // namespace palco

}  // namespace room
