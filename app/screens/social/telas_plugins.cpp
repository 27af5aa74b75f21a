/*
 * Shows plugins as cards, for a community or for the person, and hosts the page of the open one.
 * The lists and rights come from PluginsDoLobby, looked up through the Lobby and possibly absent;
 * the page comes from the shared PluginWeb. TelaPlugins rebuilds its sections on each Lobby
 * notification and gives each card a role, from which the card derives its buttons, pill and hint.
 * TelaPlugin only borrows the browser's view: it takes it once the page is loaded, and must hand
 * it back when an error appears, when the view changes and before it is destroyed.
 */
#include "app/screens/social/telas_plugins.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/screens/social/atividade.h"
#include "app/screens/social/plugin_web.h"
#include "app/screens/social/scripts_site.h"
#include "app/state/lobby.h"
#include "app/state/plugins_do_lobby.h"
#include "app/ui/botao.h"
#include "app/ui/divisoria.h"
#include "app/ui/icone.h"
#include "app/ui/imagem_rede.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"
#include "plugins/browser/navegador.h"

namespace social {

namespace {
// Shared by the card, its veil and the flow, which must agree on them: the flow places cards by
// this width without asking them.
constexpr int kLarguraCartao = 300;
constexpr int kCapa = 96;
// The gap between cards in a row and also between rows.
constexpr int kEspaco = 16;

// A missing key or a value that is not a string reads as an empty string.
QString texto(const QJsonObject& o, const char* chave) {
  const QJsonValue v = o.value(QLatin1String(chave));
  return v.isString() ? v.toString() : QString();
}

Rotulo* rotulo(const QString& t, std::function<EstiloTexto()> estilo, QWidget* pai) {
  auto* r = new Rotulo(t, std::move(estilo), pai);
  r->setAccessibleName(t);
  return r;
}

// The small busy turn of the page's load, in the accent colour.
class Giro : public QWidget {
 public:
  explicit Giro(QWidget* pai) : QWidget(pai) {
    setFixedSize(22, 22);
    setAccessibleName(QStringLiteral("Carregando"));
    _anim = new QVariantAnimation(this);
    _anim->setStartValue(0.0);
    _anim->setEndValue(360.0);
    _anim->setDuration(900);
    _anim->setLoopCount(-1);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }

 protected:
  // The animation runs only while the widget is shown, so a hidden spinner asks for no repaints.
  void showEvent(QShowEvent*) override { _anim->start(); }
  void hideEvent(QHideEvent*) override { _anim->stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(T::acento(), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise when positive. The minus
    // sign turns the arc clockwise: at 90 degrees the start is -1440. The arc itself spans three
    // quarters of the circle.
    const int inicio = int(-_anim->currentValue().toDouble() * 16);
    p.drawArc(QRectF(2, 2, 18, 18), inicio, 270 * 16);
  }

 private:
  QVariantAnimation* _anim;
};
// Above the cover picture: the fade into the card, the released pill and the card's border.
class VeuDaCapa : public QWidget {
 public:
  // Lies over the whole card, so it must let the mouse through or the cover area would stop
  // reacting as part of the card.
  explicit VeuDaCapa(BlocoPlugin* cartao) : QWidget(cartao), _cartao(cartao) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  bool sobre = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF capa(0, 0, width(), kCapa);
    QLinearGradient g(capa.topLeft(), capa.bottomLeft());
    // The card's own colour at zero alpha. Down to 40 % of the cover, about 38 of its 96 px, the
    // picture stays as it is; from there it fades until the lower edge is the plain card colour.
    QColor transparente = T::card();
    transparente.setAlpha(0);
    g.setColorAt(0.4, transparente);
    g.setColorAt(1.0, T::card());
    p.fillRect(capa, g);
    if (const QString pil = _cartao->pilula(); !pil.isEmpty()) {
      QFont fp = font();
      fp.setPixelSize(11);
      fp.setBold(true);
      p.setFont(fp);
      // 8 px of padding on each side of the text, with the right edge 10 px inside the card. A
      // text 54 px wide gives a pill of 70 px starting at 300 - 70 - 10 = 220.
      const qreal w = QFontMetricsF(fp).horizontalAdvance(pil) + 16;
      const QRectF pr(width() - w - 10, 10, w, 20);
      p.setPen(Qt::NoPen);
      p.setBrush(T::acento());
      p.drawRoundedRect(pr, 10, 10);
      p.setPen(T::sobreAcento());
      p.drawText(pr, Qt::AlignCenter, pil);
    }
    QPainterPath caixa;
    // The half pixel inset puts the centre of the 1 px pen inside the widget, so the line is not
    // cut at the edges.
    caixa.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.setPen(QPen(sobre ? T::acento() : T::regra(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(caixa);
  }

 private:
  BlocoPlugin* _cartao;
};

// The icon's frame over the cover's lower edge: the picture, or the name's initial without one.
class MolduraDoIcone : public QWidget {
 public:
  explicit MolduraDoIcone(QWidget* pai) : QWidget(pai) {
    setFixedSize(64, 64);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    imagem = new ImagemRede(QString(), 56.0, 56.0, Qt::AlignCenter, this);
    // Leaves a 4 px rim of the 64 px frame visible around the picture.
    imagem->setGeometry(4, 4, 56, 56);
    imagem->definirRaio(10);
    // The frame paints the initial itself, so it has to repaint when the picture arrives or goes.
    connect(imagem, &ImagemRede::mudou, this, qOverload<>(&QWidget::update));
  }
  QString inicial;
  ImagemRede* imagem;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(T::elevado());
    p.drawRoundedRect(QRectF(rect()), 14, 14);
    if (imagem->temImagem()) return;
    p.setPen(T::tinta());
    QFont f = font();
    f.setPixelSize(26);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(rect()), Qt::AlignCenter, inicial);
  }
};
}  // namespace

// ---- card

BlocoPlugin::BlocoPlugin(Lobby* lobby, QJsonObject plugin, Papel papel, QWidget* pai)
    : QWidget(pai), _lobby(lobby), _plugin(std::move(plugin)), _papel(papel) {
  setFixedWidth(kLarguraCartao);
  setAttribute(Qt::WA_Hover);
  // Catalogue pictures are written by the catalogue's administrators: loaded as untrusted
  // pictures (trusted hosts only, bounded bodies and sizes, through the shared cache).
  _capa = new ImagemRede(QString(), qreal(kLarguraCartao), qreal(kCapa), Qt::AlignHCenter | Qt::AlignVCenter, this);
  _capa->setGeometry(0, 0, kLarguraCartao, kCapa);
  QPainterPath topo;
  // The rounded shape is 12 px taller than the cover, so its lower corners fall outside and only
  // the two upper ones are cut.
  topo.addRoundedRect(QRectF(0, 0, kLarguraCartao, kCapa + 12), 12, 12);
  _capa->setMask(QRegion(topo.toFillPolygon().toPolygon()));
  _capa->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Created after the cover and before the frame, as later siblings are stacked on top: the fade
  // covers the picture but not the icon.
  _veu = new VeuDaCapa(this);
  auto* moldura = new MolduraDoIcone(this);
  // The frame spans 66 to 130 px from the top; the layout's top margin of 140 then leaves 10 px
  // before the name.
  moldura->move(16, kCapa - 30);
  _moldura = moldura;
  auto* col = new QVBoxLayout(this);
  // Under the icon's frame, which overlaps the cover's lower edge by 30 px.
  col->setContentsMargins(16, kCapa - 30 + 64 + 10, 16, 16);
  col->setSpacing(4);
  _nome = rotulo({}, [] { return Tx::corpo(17.6, T::tinta(), 700); }, this);
  _categoria = rotulo({}, [] { return Tx::rotulo(); }, this);
  _descricao = rotulo({}, [] { return Tx::corpo(13.6, T::tinta70()); }, this);
  _erro = new Erro({}, this);
  _pedido = rotulo({}, [] { return Tx::dica(); }, this);
  col->addWidget(_nome);
  col->addWidget(_categoria);
  col->addWidget(_descricao);
  col->addWidget(_erro);
  auto* acoes = new QHBoxLayout;
  acoes->setSpacing(8);
  _abrir = new Botao(opcoesBotao(QStringLiteral("Abrir"), TipoBotao::primario, 36), [this] {
    if (auto* u = PluginsDoLobby::de(_lobby)) u->abrirPlugin(texto(_plugin, "id"));
  }, this);
  // Built without text or action, because both depend on whether the plugin is released; atualizar
  // sets them.
  _alternar = new Botao(opcoesBotao({}, TipoBotao::primario, 36), {}, this);
  acoes->addWidget(_abrir, 1);
  acoes->addWidget(_alternar, 1);
  acoes->addWidget(_pedido, 1);
  col->addSpacing(8);
  col->addLayout(acoes);
  // Fills the labels, pictures and buttons created empty above, so it must come after all of them
  // exist.
  atualizar(_plugin, _papel);
}

ImagemRede* BlocoPlugin::icone() const { return static_cast<MolduraDoIcone*>(_moldura)->imagem; }

// The order matters. An inactive card is never released, even a personal one; a personal card
// otherwise always is. Only community cards look at the community's list, and without the service
// they count as not released.
bool BlocoPlugin::liberado() const {
  if (_papel.inativo) return false;
  if (_papel.pessoal) return true;
  const PluginsDoLobby* u = PluginsDoLobby::de(_lobby);
  return u && u->pluginsDaComunidade().contains(texto(_plugin, "id"));
}

QString BlocoPlugin::pilula() const {
  if (!liberado()) return {};
  return _papel.pessoal ? QStringLiteral("ATIVO") : QStringLiteral("LIBERADO");
}

void BlocoPlugin::atualizar(const QJsonObject& plugin, Papel papel) {
  _plugin = plugin;
  _papel = papel;
  const QString nome = texto(plugin, "nome");
  _nome->definirTexto(nome);
  setAccessibleName(nome);
  _categoria->definirTexto(texto(plugin, "categoria").toUpper());
  const QString capa = plugins::urlDoSite(texto(plugin, "capa")), icone = plugins::urlDoSite(texto(plugin, "icone"));
  // Set only when the address differs, so a refresh with the same data leaves the loaded picture
  // alone. The icon below follows the same rule.
  if (_capa->url() != capa) _capa->definirUrl(capa);
  auto* moldura = static_cast<MolduraDoIcone*>(_moldura);
  if (moldura->imagem->url() != icone) moldura->imagem->definirUrl(icone);
  moldura->inicial = nome.left(1).toUpper();
  moldura->update();
  // The veil asks for the pill while painting, so a changed role shows up only after this repaint.
  _veu->update();
  _descricao->definirTexto(texto(plugin, "descricao"));
  // Read once for the label, the accessible name and the action together, so that a button saying
  // "Remover" asks for removal.
  const bool lib = liberado();
  _abrir->setVisible(papel.podeAbrir);
  _abrir->setAccessibleName(QStringLiteral("Abrir ") + nome);
  _alternar->setVisible(papel.podeGerir);
  _alternar->definirTexto(lib ? QStringLiteral("Remover") : QStringLiteral("Liberar"));
  _alternar->setAccessibleName((lib ? QStringLiteral("Remover ") : QStringLiteral("Liberar ")) + nome);
  // After the action: setting one enables the button again.
  _alternar->definirAcao([this, lib] { _alternarAgora(!lib); });
  _alternar->definirHabilitado(!_ocupado);
  // A card that can neither be opened nor managed shows the hint to ask for access in the buttons'
  // place.
  const bool pedir = !papel.podeAbrir && !papel.podeGerir;
  _pedido->setVisible(pedir);
  _pedido->definirTexto(papel.inativo ? QStringLiteral("Peça acesso a um admin do Ondrel")
                                      : QStringLiteral("Peça acesso a um admin do Ondrel para usar plugins"));
  update();
}

void BlocoPlugin::_alternarAgora(bool ligar) {
  PluginsDoLobby* u = PluginsDoLobby::de(_lobby);
  // One request at a time for each card; a second click while one is running does nothing.
  if (!u || _ocupado) return;
  _ocupado = true;
  _erro->definirTexto({});
  // Run after the flag is set, since atualizar derives the button's enabled state from it.
  atualizar(_plugin, _papel);
  QPointer<BlocoPlugin> eu(this);
  // The coroutine captures nothing and gets its data as parameters, which are copied into its
  // frame. Captures would live in this temporary lambda and be gone after the first suspension.
  [](QPointer<BlocoPlugin> eu, QPointer<PluginsDoLobby> u, QString id, bool ligar) -> QCoro::Task<void> {
    std::optional<QString> erro;
    try {
      // An empty result means that it worked; a string is the message to show. An exception
      // becomes a message here and does not leave the task.
      erro = u ? co_await u->alternarPlugin(id, ligar) : std::nullopt;
    } catch (...) {
      erro = ligar ? QStringLiteral("Não foi possível liberar o plugin.") : QStringLiteral("Não foi possível remover o plugin.");
    }
    // The card may have been deleted during the wait, for instance by a rebuild of the screen, so
    // this test comes before any member is used.
    if (!eu) co_return;
    eu->_ocupado = false;
    eu->_erro->definirTexto(erro.value_or(QString()));
    // Uses the plugin and role the card has now, which a rebuild may have replaced since the
    // click.
    eu->atualizar(eu->_plugin, eu->_papel);
  }(eu, u, texto(_plugin, "id"), ligar);
}

QSize BlocoPlugin::sizeHint() const { return {kLarguraCartao, heightForWidth(kLarguraCartao)}; }

void BlocoPlugin::enterEvent(QEnterEvent*) {
  _sobre = true;
  // The veil draws the border, so it needs the hover state as well.
  static_cast<VeuDaCapa*>(_veu)->sobre = true;
  _veu->update();
  update();
}

void BlocoPlugin::leaveEvent(QEvent*) {
  _sobre = false;
  static_cast<VeuDaCapa*>(_veu)->sobre = false;
  _veu->update();
  update();
}

void BlocoPlugin::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath caixa;
  caixa.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  p.fillPath(caixa, T::card());
  p.save();
  // Without the clip the square corners of the band would stick out of the rounded card.
  p.setClipPath(caixa);
  // The plain band under a cover picture that is missing or still loading.
  p.fillRect(QRectF(0, 0, width(), kCapa), T::secundario());
  p.restore();
}

// The veil is not in the layout and has to follow the card's size by hand.
void BlocoPlugin::resizeEvent(QResizeEvent*) { _veu->setGeometry(rect()); }

// ---- flow of cards

void FluxoDeCartoes::definir(QList<QWidget*> cartoes) {
  _cartoes.clear();
  for (QWidget* c : cartoes) {
    // From here the flow owns the card and deletes it along with itself. Changing the parent hides
    // a widget, hence the show() after it.
    c->setParent(this);
    c->show();
    _cartoes << c;
  }
  // Places the cards at the current width, then tells the outer layout that the height it knew may
  // no longer hold.
  dispor(width(), true);
  updateGeometry();
}

// Measures and places in the same pass, so the height reported always matches the positions. With
// a width of 700, cards go to x = 0 and x = 316; the third would end at 932 and starts a new row.
int FluxoDeCartoes::dispor(int largura, bool aplicar) const {
  int x = 0, y = 0, linha = 0;
  for (const QPointer<QWidget>& c : _cartoes) {
    // A card deleted elsewhere leaves a null pointer behind and takes no room.
    if (!c) continue;
    const QSize s(kLarguraCartao, c->heightForWidth(kLarguraCartao) > 0 ? c->heightForWidth(kLarguraCartao) : c->sizeHint().height());
    // The test for x > 0 keeps the first card of a row where it is even when the width is under
    // 300; otherwise it would be pushed down for nothing.
    if (x > 0 && x + s.width() > largura) {
      x = 0;
      y += linha + kEspaco;
      linha = 0;
    }
    if (aplicar) c->setGeometry(QRect(QPoint(x, y), s));
    x += s.width() + kEspaco;
    // A row is as tall as its tallest card, and the next one starts a gap below that.
    linha = std::max(linha, s.height());
  }
  // No gap after the last row: rows of 200 and 180 px give 200 + 16 + 180 = 396. An empty flow
  // gives 0.
  return y + linha;
}

int FluxoDeCartoes::heightForWidth(int w) const { return dispor(w, false); }

void FluxoDeCartoes::resizeEvent(QResizeEvent*) { dispor(width(), true); }

// ---- community and personal screens

TelaPlugins::TelaPlugins(Lobby* lobby, bool pessoal, QWidget* pai) : QWidget(pai), _lobby(lobby), _pessoal(pessoal) {
  setObjectName(pessoal ? QStringLiteral("TelaPluginsPessoais") : QStringLiteral("TelaPlugins"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* cabecalho = rotulo(QStringLiteral("PLUGINS"), [] { return Tx::corpo(15, T::tinta(), 700); }, this);
  cabecalho->setContentsMargins(16, 14, 16, 14);
  col->addWidget(cabecalho);
  auto* rolagem = new QScrollArea(this);
  rolagem->setWidgetResizable(true);
  rolagem->setFrameShape(QFrame::NoFrame);
  auto* dentro = new QWidget(rolagem);
  _corpo = new QVBoxLayout(dentro);
  _corpo->setContentsMargins(24, 16, 24, 24);
  _corpo->setSpacing(12);
  _dica = rotulo({}, [] { return Tx::dica(); }, dentro);
  _corpo->addWidget(_dica);
  // Keeps the content at the top. It must stay the last item, as atualizar inserts its pieces just
  // before it.
  _corpo->addStretch(1);
  rolagem->setWidget(dentro);
  col->addWidget(rolagem, 1);
  if (lobby) connect(lobby, &Lobby::mudou, this, &TelaPlugins::atualizar);
  // Opening this screen asks for the access, the manage right and the catalogue again.
  if (PluginsDoLobby* u = PluginsDoLobby::de(lobby)) {
    u->atualizarPluginsLiberados();
    if (!pessoal) u->atualizarGestaoPlugins();
    u->carregarCatalogo();
  }
  // Shows what is already known at once; later answers come in through the Lobby's notification.
  atualizar();
}

// Active and inactive cards have separate keys, so a plugin that changes section gets a new card
// instead of the old one.
BlocoPlugin* TelaPlugins::cartao(const QString& id, bool inativo) const {
  return _cartoes.value((inativo ? QStringLiteral("inativo:") : QString()) + id);
}

void TelaPlugins::atualizar() {
  PluginsDoLobby* u = PluginsDoLobby::de(_lobby);
  if (!u) return;
  _textos.clear();
  // Sections and hints are rebuilt; cards are kept by id. The old flows own the cards they
  // show: the cards leave them before they go, or would go with them.
  QWidget* dentro = _dica->parentWidget();
  for (BlocoPlugin* c : std::as_const(_cartoes)) {
    c->hide();
    c->setParent(dentro);
  }
  for (QWidget* w : std::as_const(_extras)) delete w;
  _extras.clear();
  // Goes in before the final stretch, so the order of calls is the order on the screen. Whatever
  // is added here is deleted at the next rebuild.
  auto extra = [&](QWidget* w) {
    _extras << w;
    _corpo->insertWidget(_corpo->count() - 1, w);
  };
  auto linha = [&](const QString& t, bool erro) {
    _textos << t;
    if (erro)
      extra(new Erro(t, dentro));
    else
      extra(rotulo(t, [] { return Tx::dica(); }, dentro));
  };
  auto secao = [&](const QString& t) {
    // The text is recorded as given, while the label shows it in capitals.
    _textos << t;
    extra(rotulo(t.toUpper(), [] { return Tx::corpo(12.5, T::mudo(), 700); }, dentro));
  };
  QHash<QString, BlocoPlugin*> vistos;
  auto cartoes = [&](const QList<QJsonObject>& linhas, auto papelDe, bool inativo) {
    QList<QWidget*> lista;
    for (const QJsonObject& p : linhas) {
      const QString id = p.value(QLatin1String("id")).toString();
      const QString chave = (inativo ? QStringLiteral("inativo:") : QString()) + id;
      // Taking the card out of the old map marks it as still in use; the ones left there at the
      // end are deleted.
      BlocoPlugin* c = _cartoes.take(chave);
      if (c)
        c->atualizar(p, papelDe(id));
      else
        c = new BlocoPlugin(_lobby, p, papelDe(id));
      vistos.insert(chave, c);
      lista << c;
    }
    auto* fluxo = new FluxoDeCartoes(dentro);
    // A new card has no parent until this call gives it one.
    fluxo->definir(lista);
    extra(fluxo);
  };

  if (!_pessoal) {
    const bool gere = u->euPodeGerirPlugins();
    // Checked from the strongest right down: administrator, authorised manager, somebody with
    // plugins of their own, and last nobody with access.
    _dica->definirTexto(gere && u->adminPlugins()
                            ? QStringLiteral("Você é admin do Ondrel: pode liberar e remover plugins nesta comunidade.")
                        : gere ? QStringLiteral("Você está autorizado a gerenciar: pode liberar e remover plugins nesta comunidade.")
                        : !u->pluginsLiberados().isEmpty()
                            ? QStringLiteral("Você pode abrir plugins pelo Início, em Plugins, independente desta comunidade. Para "
                                             "liberar ou remover plugins nesta comunidade, peça a um admin do Ondrel a permissão Gerenciar.")
                            : QStringLiteral("Para usar plugins em qualquer lugar, peça acesso a um admin do Ondrel."));
    _textos << _dica->texto();
    if (u->catalogoPlugins().isEmpty()) {
      // An empty catalogue has two readings: catalogoVazio() makes it a failed load, shown as an
      // error, and otherwise there is simply nothing to offer.
      linha(u->catalogoVazio() ? QStringLiteral("Não foi possível carregar os plugins. Tente de novo em instantes.")
                               : QStringLiteral("Nenhum plugin disponível ainda."),
            u->catalogoVazio());
    } else {
      // The manage right is the same for the whole community, while the right to open is asked for
      // each plugin.
      cartoes(u->catalogoPlugins(), [u, gere](const QString& id) {
        return BlocoPlugin::Papel{gere, u->podeAbrirPlugin(id), false, false};
      }, false);
    }
  } else {
    _dica->definirTexto(QStringLiteral("Plugins autorizados pelo Ondrel para você usar em qualquer comunidade ou no Início."));
    _textos << _dica->texto();
    if (u->erroPlugins()) linha(*u->erroPlugins(), true);
    secao(QStringLiteral("Seus plugins ativos — %1").arg(u->pluginsLiberados().size()));
    if (u->pluginsLiberados().isEmpty())
      linha(QStringLiteral("Nenhum plugin liberado para você."), false);
    else
      cartoes(u->pluginsLiberados(), [](const QString&) { return BlocoPlugin::Papel{false, true, true, false}; }, false);
    QList<QJsonObject> inativos;
    // Inactive are the catalogue's plugins this person cannot open. With none, the section and its
    // heading are left out.
    for (const QJsonObject& p : u->catalogoPlugins())
      if (!u->podeAbrirPlugin(p.value(QLatin1String("id")).toString())) inativos << p;
    if (!inativos.isEmpty()) {
      // The space is an extra like the others, so it goes away with the section.
      auto* espaco = new QWidget(dentro);
      espaco->setFixedHeight(16);
      extra(espaco);
      secao(QStringLiteral("Plugins inativos — %1").arg(inativos.size()));
      cartoes(inativos, [](const QString&) { return BlocoPlugin::Papel{false, false, true, true}; }, true);
    }
  }
  // What remains was not taken by this rebuild, so its plugin has left the lists. It must be
  // deleted before the map is replaced, or the pointers would be lost.
  for (BlocoPlugin* c : std::as_const(_cartoes)) delete c;
  _cartoes = vistos;
}

// ---- the open page

TelaPlugin::TelaPlugin(Lobby* lobby, QWidget* pai) : QWidget(pai), _lobby(lobby) {
  setObjectName(QStringLiteral("TelaPlugin"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* barra = new QWidget(this);
  barra->setFixedHeight(42);
  auto* linha = new QHBoxLayout(barra);
  linha->setContentsMargins(8, 0, 8, 0);
  linha->setSpacing(6);
  _sair = new IconeBtn({QStringLiteral("sair"), QStringLiteral("Sair do plugin")}, [this] {
    if (auto* u = PluginsDoLobby::de(_lobby)) u->sairDoPlugin();
  }, barra);
  _sair->setAccessibleName(QStringLiteral("Sair do plugin"));
  // Only flips the shared setting; the connection to it further down brings the change back to
  // this button's icon and tip.
  _canais = new IconeBtn({QStringLiteral("anterior"), QStringLiteral("Esconder a barra de canais")}, [] {
    divisoria::ocultarCanais().definir(!divisoria::ocultarCanais().valor());
  }, barra);
  _voltar = new Botao(opcoesBotao(QStringLiteral("Voltar"), TipoBotao::comum, 30), [] { PluginWeb::i().voltar(); }, barra);
  _voltar->setAccessibleName(QStringLiteral("Voltar"));
  _titulo = rotulo({}, [] { return Tx::corpo(14.5, T::tinta(), 600); }, barra);
  _titulo->definirMaxLinhas(1);
  linha->addWidget(_sair);
  linha->addWidget(_canais);
  linha->addWidget(_voltar);
  linha->addWidget(_titulo, 1);
  OpcoesBotao chamar = opcoesBotao(QStringLiteral("Chamar amigos"), TipoBotao::comum, 30);
  chamar.icone = QStringLiteral("pessoaMais");
  _chamar = new Botao(chamar, [this] { atividade::chamarAmigosParaAtividade(_lobby, PluginWeb::i().linksPorPapel()); }, barra);
  _chamar->setAccessibleName(QStringLiteral("Chamar amigos"));
  linha->addWidget(_chamar);
  col->addWidget(barra);
  _corpo = new QWidget(this);
  auto* corpo = new QVBoxLayout(_corpo);
  corpo->setContentsMargins(0, 0, 0, 0);
  _erro = new Erro({}, _corpo);
  _giro = new Giro(_corpo);
  corpo->addWidget(_erro, 0, Qt::AlignCenter);
  corpo->addWidget(_giro, 0, Qt::AlignCenter);
  col->addWidget(_corpo, 1);

  connect(&PluginWeb::i(), &PluginWeb::mudou, this, &TelaPlugin::atualizar);
  connect(&divisoria::ocultarCanais(), &ObservavelBase::mudou, this, &TelaPlugin::atualizar);
  PluginsDoLobby* u = PluginsDoLobby::de(lobby);
  const auto plugin = u && u->pluginAberto() ? u->pluginPorId(*u->pluginAberto()) : std::nullopt;
  // Decided once, at opening. When the plugin was not found, the page is never asked for and
  // atualizar keeps showing the error.
  _achado = plugin.has_value();
  if (plugin) PluginWeb::i().abrir(*plugin, u->url());
  atualizar();
}

TelaPlugin::~TelaPlugin() {
  // The view is the browser's: handed back before this screen's children go.
  if (_vista) PluginWeb::i().devolver(_vista);
  // After the view has been returned, so the browser is not suspended while its view still hangs
  // in this screen.
  PluginWeb::i().suspender();
}

// The parent is checked too, because the view belongs to the browser and may have been moved
// elsewhere while the pointer is still set.
bool TelaPlugin::mostraPagina() const { return _vista && _vista->parentWidget() == _corpo && _vista->isVisible(); }

void TelaPlugin::atualizar() {
  PluginsDoLobby* u = PluginsDoLobby::de(_lobby);
  const auto plugin = u && u->pluginAberto() ? u->pluginPorId(*u->pluginAberto()) : std::nullopt;
  QString t = plugin ? plugin->value(QLatin1String("nome")).toString() : QStringLiteral("Plugin");
  // An address is present when the person joined a friend's activity; the title then names the
  // host, or "um amigo" when unknown, and the invite button is hidden.
  if (u && u->url()) t += QStringLiteral(" · atividade de ") + u->anfitriao().value_or(QStringLiteral("um amigo"));
  _titulo->definirTexto(t);
  _titulo->setAccessibleName(t);
  _chamar->setVisible(u && !u->url());
  const bool oculta = divisoria::ocultarCanais().valor();
  // Icon, tip and accessible name tell what a click will do, not the present state.
  _canais->pintor().definirNome(oculta ? QStringLiteral("proximo") : QStringLiteral("anterior"));
  _canais->definirTooltip(oculta ? QStringLiteral("Mostrar a barra de canais") : QStringLiteral("Esconder a barra de canais"));
  _canais->setAccessibleName(oculta ? QStringLiteral("Mostrar a barra de canais") : QStringLiteral("Esconder a barra de canais"));
  PluginWeb& w = PluginWeb::i();
  _voltar->setVisible(w.podeVoltar());
  QString erro;
  // A plugin that was not found takes precedence over whatever the shared browser reports.
  if (!_achado)
    erro = QStringLiteral("Não foi possível carregar este plugin. Saia e tente abrir de novo.");
  else if (w.erro())
    erro = *w.erro();
  _erro->definirTexto(erro);
  _erro->setVisible(!erro.isEmpty());
  // Error, spinner and page exclude each other: an error hides the other two, and without one the
  // spinner stays until the page is loaded and has a view.
  const bool pagina = erro.isEmpty() && w.carregado() && w.navegador();
  _giro->setVisible(erro.isEmpty() && !pagina);
  // Skipped when the view is already in place, so repeated notifications do not move it. A
  // different view is taken only after the old one is returned.
  if (pagina && _vista != w.navegador()) {
    if (_vista) w.devolver(_vista);
    _vista = w.navegador();
    _vista->setParent(_corpo);
    static_cast<QVBoxLayout*>(_corpo->layout())->addWidget(_vista, 1);
    // Needed because the change of parent hid the view; it is resumed only once it is showing.
    _vista->show();
    _vista->retomar();
  } else if (!pagina && _vista) {
    w.devolver(_vista);
    // Cleared so that neither the destructor nor a later update returns the same view twice.
    _vista = nullptr;
  }
}

}  // namespace social
