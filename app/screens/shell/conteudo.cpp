/*
 * Keeps one screen at a time in the content area and swaps it when the Lobby's screen changes.
 * atualizar() turns the screen name into a Rota and builds a key from that name plus the identity
 * the screen depends on; criar() runs only when the key differs from the last one. A home or voice
 * screen that stays is refreshed in place. entrar() fades and lifts a new screen, sharing
 * _deslocamento with resizeEvent() so that a resize in mid-entrance keeps the offset.
 */
#include "app/screens/shell/conteudo.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

#include "app/screens/shell/servicos_shell.h"
#include "app/screens/shell/tela_inicio.h"
#include "app/screens/shell/tela_voz.h"
#include "app/state/lobby.h"
#include "app/state/plugins_do_lobby.h"
#include "app/ui/foco.h"
#include "app/ui/tela_de_conteudo.h"
#include "app/screens/shell/janela.h"

namespace shell {

namespace {
constexpr int kEntradaMs = 140;
constexpr int kSubida = 4;

// Empty until both the chat engine and its channel exist. A chat route opened too early has the
// key "chat|" and is built again once a channel id is there.
QString idDoChat(const Lobby& l) {
  return l.chat() && l.canalDoChat() ? l.canalDoChat()->value(QLatin1String("id")).toString() : QString();
}
}  // namespace

Rota rotaDe(const QString& tela) {
  static const QHash<QString, Rota> t{{QStringLiteral("chat"), Rota::chat},
                                      {QStringLiteral("voz"), Rota::voz},
                                      {QStringLiteral("chamada"), Rota::chamada},
                                      {QStringLiteral("amigos"), Rota::amigos},
                                      {QStringLiteral("plugins"), Rota::plugins},
                                      {QStringLiteral("plugins-pessoais"), Rota::pluginsPessoais},
                                      {QStringLiteral("plugin"), Rota::plugin}};
  return t.value(tela, Rota::inicio);
}

Conteudo::Conteudo(Lobby* lobby, const ServicosShell* servicos, QWidget* pai) : QWidget(pai), _lobby(lobby), _servicos(servicos) {
  setObjectName(QStringLiteral("Conteudo"));
  // The first call builds a screen for any name: _chave starts as "\x01", which has no '|' and so
  // equals no key.
  atualizar();
}

bool Conteudo::animando() const { return _entrada && _entrada->state() == QAbstractAnimation::Running; }

QWidget* Conteudo::criar(Rota r) {
  Lobby* l = _lobby;
  // Both branches end in a temporary, which the const reference keeps alive until the method
  // returns.
  const Conteudos& c = _servicos ? _servicos->conteudos : Conteudos{};
  switch (r) {
    case Rota::chat: return l->chat() && c.chat ? c.chat(l, l->chat()) : nullptr;
    case Rota::voz: return new TelaVoz(l, _servicos ? _servicos->presenca : nullptr);
    case Rota::chamada: return l->sala() && c.sala ? c.sala(l, l->sala()) : nullptr;
    case Rota::amigos: return c.amigos ? c.amigos(l) : nullptr;
    case Rota::plugins: return c.plugins ? c.plugins(l) : nullptr;
    case Rota::pluginsPessoais: return c.pluginsPessoais ? c.pluginsPessoais(l) : nullptr;
    case Rota::plugin: return c.plugin ? c.plugin(l) : nullptr;
    case Rota::inicio: return new TelaInicio(l, _servicos ? _servicos->presenca : nullptr);
  }
  return nullptr;
}

void Conteudo::atualizar() {
  Lobby* l = _lobby;
  if (!l) return;
  const Rota r = rotaDe(l->tela());
  QString chave = l->tela() + QLatin1Char('|');
  if (r == Rota::chat) chave += idDoChat(*l);
  // Each engine gets its own room screen.
  if (r == Rota::chamada) chave += QString::number(quintptr(l->sala()), 16);
  // Unknown names also lead to the home page. One shared key keeps the same TelaInicio when the
  // name goes from one unknown value to another.
  if (r == Rota::inicio) chave = QStringLiteral("inicio|");
  // A new plug-in page for another plug-in or activity address.
  if (r == Rota::plugin)
    if (const PluginsDoLobby* u = PluginsDoLobby::de(l))
      chave += u->pluginAberto().value_or(QString()) + QLatin1Char('|') + u->url().value_or(QString());
  if (chave != _chave) {
    _chave = chave;
    _rota = r;
    // Hidden at once but deleted from the event loop, so a handler of the old screen that led here
    // can still finish.
    if (_tela) {
      _tela->hide();
      _tela->deleteLater();
    }
    _tela = criar(r);
    if (_tela) {
      // setParent() hides the widget, so show() has to come after it.
      _tela->setParent(this);
      _tela->setGeometry(rect());
      _tela->show();
      if (r != Rota::chamada && r != Rota::plugin) entrar();
    }
  }
  if (auto* i = qobject_cast<TelaInicio*>(_tela.data())) i->atualizar();
  if (auto* v = qobject_cast<TelaVoz*>(_tela.data())) v->atualizar();
  // Hands the last known width to a screen that may have just been made and has not heard it yet.
  definirLarguraDaJanela(_larguraJanela);
}

void Conteudo::definirLarguraDaJanela(int largura) {
  _larguraJanela = largura;
  if (auto* i = qobject_cast<TelaInicio*>(_tela.data())) i->definirLarguraDaJanela(largura);
  if (auto* v = qobject_cast<TelaVoz*>(_tela.data())) v->definirLarguraDaJanela(largura);
  if (auto* t = dynamic_cast<TelaDeConteudo*>(_tela.data())) {
    // At 640 px the screen gets a way to open the drawer; at 641 px an empty function takes it
    // away again.
    if (estreita(largura)) t->definirAbrirGaveta([] { inicio::gavetaAberta().definir(true); });
    else t->definirAbrirGaveta({});
  }
}

void Conteudo::entrar() {
  // With reduced motion the screen stays where atualizar() put it, at full opacity.
  if (movimentoReduzido().valor()) return;
  QWidget* t = _tela;
  auto* efeito = new QGraphicsOpacityEffect(t);
  efeito->setOpacity(0);
  t->setGraphicsEffect(efeito);
  // One animation serves all screens: its handlers look up _tela at each tick and hold no screen
  // of their own.
  if (!_entrada) {
    _entrada = new QVariantAnimation(this);
    _entrada->setDuration(kEntradaMs);
    _entrada->setEasingCurve(QEasingCurve::OutCubic);
    _entrada->setStartValue(0.0);
    _entrada->setEndValue(1.0);
    connect(_entrada, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      if (!_tela) return;
      const double f = v.toDouble();
      if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(_tela->graphicsEffect())) e->setOpacity(f);
      // The offset shrinks as f grows: f = 0.6 gives 0.4 * 4 = 1.6, rounded to 2 px.
      _deslocamento = int(std::lround((1 - f) * kSubida));
      _tela->move(0, _deslocamento);
    });
    connect(_entrada, &QVariantAnimation::finished, this, [this] {
      _deslocamento = 0;
      if (!_tela) return;
      // Removing the effect also deletes it, and the screen paints directly again.
      _tela->setGraphicsEffect(nullptr);
      _tela->move(0, 0);
    });
  }
  // stop() in mid-run does not emit finished, so the handler above cannot strip the effect just
  // set on the new screen.
  _entrada->stop();
  _deslocamento = kSubida;
  t->move(0, kSubida);
  _entrada->start();
}

void Conteudo::resizeEvent(QResizeEvent*) {
  if (_tela) _tela->setGeometry(0, _deslocamento, width(), height());
}

}  // namespace shell
