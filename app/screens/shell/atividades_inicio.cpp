/*
 * Builds the home page's block of shared activities in progress. atividadesDoInicio merges the
 * invitations, the user's current activity and the presence map into one ordered list;
 * BlocoAtividades::atualizar matches its entries to cards by key, reusing the cards it has, and
 * CartaoAtividade::definir turns an entry into participant widgets and buttons. Both widgets
 * position their children by hand, so a change of content has to be followed by dispor, and the
 * height they report must agree with what dispor places.
 */
#include "app/screens/shell/atividades_inicio.h"

#include <QPainter>
#include <QPainterPath>

#include "app/foundation/dados.h"
#include "app/state/atividades_do_lobby.h"
#include "app/state/lobby.h"
#include "app/state/plugins_do_lobby.h"
#include "app/ui/avatar.h"
#include "app/ui/botao.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace shell {

namespace {
constexpr int kLargura = 300;
constexpr int kMargem = 13;
constexpr int kAvatar = 34;
constexpr int kCelula = 64;
constexpr int kEspacoH = 12, kEspacoV = 8;
constexpr int kAlturaTitulo = 20;
constexpr int kAlturaPapel = 14;
constexpr int kAlturaBotao = 32;
constexpr int kEspacoCartoes = 14;
const QColor kVerde(0x4A, 0xEC, 0x7D);

QString texto(const QJsonObject& o, const char* campo) {
  const QJsonValue v = o.value(QLatin1String(campo));
  return v.isString() ? v.toString() : QString();
}

// Adding one gap to the inner width makes up for the last cell in a row, which has no gap after
// it: (300 - 26 + 12) / (64 + 12) = 286 / 76 gives 3 cells. The floor of 1 keeps later divisions
// by this value valid.
int porLinha() { return std::max(1, (kLargura - 2 * kMargem + kEspacoH) / (kCelula + kEspacoH)); }

// One participant: the avatar over the role.
class Participante : public QWidget {
 public:
  Participante(const AtividadeAtiva& a, QWidget* pai) : QWidget(pai) {
    setFixedSize(kCelula, kAvatar + 4 + kAlturaPapel);
    std::optional<QJsonObject> perfil = dados::perfilCache(a.id);
    if (!perfil)
      perfil = QJsonObject{{QStringLiteral("id"), a.id},
                           {QStringLiteral("apelido"), a.nome.value_or(QString())},
                           {QStringLiteral("avatar_url"), a.avatar ? QJsonValue(*a.avatar) : QJsonValue()}};
    auto* av = new Avatar(perfil, kAvatar, false, this);
    av->move((kCelula - av->width()) / 2, 0);
    papel = new Rotulo(a.papel, [] { return EstiloTexto{fontePx(10.4), T::tinta70(), std::nullopt}; }, this);
    papel->definirMaxLinhas(1);
    papel->definirAlinhamento(Qt::AlignHCenter);
    papel->setGeometry(0, kAvatar + 4, kCelula, kAlturaPapel);
    setAccessibleName(dados::nomeDe(perfil) + (a.papel.isEmpty() ? QString() : QStringLiteral(", ") + a.papel));
  }
  Rotulo* papel;
};
}  // namespace

// With invitations keyed A, B, A and the user in C, the working list is A (two invitations), B, C;
// if presence has nobody in B, the result is A, C. Keys are unique, which
// BlocoAtividades::atualizar needs to pair one card with one entry.
QList<AtividadeDoInicio> atividadesDoInicio(const QList<QJsonObject>& convites, const std::optional<QString>& minha,
                                            const MapaOrdenado<QList<AtividadeAtiva>>& ativas) {
  QList<AtividadeDoInicio> mapa;
  // The pointer goes into the storage of mapa, which an append can move, so it must be used before
  // the list grows again.
  const auto achar = [&mapa](const QString& k) -> AtividadeDoInicio* {
    for (AtividadeDoInicio& a : mapa)
      if (a.chave == k) return &a;
    return nullptr;
  };
  for (const QJsonObject& c : convites) {
    const std::optional<QString> k = AtividadesDoLobby::chaveDaAtividade(texto(c, "plugin_id"), texto(c, "url"));
    if (!k) continue;
    AtividadeDoInicio* a = achar(*k);
    if (!a) {
      mapa << AtividadeDoInicio{*k, {}, {}};
      // Taken after the append, because the append may have moved the elements.
      a = &mapa.last();
    }
    a->convites << c;
  }
  if (minha && !minha->isEmpty() && !achar(*minha)) mapa << AtividadeDoInicio{*minha, {}, {}};
  QList<AtividadeDoInicio> r;
  for (AtividadeDoInicio& a : mapa) {
    const QList<AtividadeAtiva>* pessoas = ativas.achar(a.chave);
    if (!pessoas || pessoas->isEmpty()) continue;
    a.pessoas = *pessoas;
    r << a;
  }
  return r;
}

// ---- card

CartaoAtividade::CartaoAtividade(Lobby* lobby, QWidget* pai) : QWidget(pai), _lobby(lobby) {
  setFixedWidth(kLargura);
  QSizePolicy sp(QSizePolicy::Fixed, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

// Computes a signature of what the card shows and, when it differs from the last one, deletes the
// participants and buttons and creates them anew. The user's own activity takes precedence over an
// invitation to it.
void CartaoAtividade::definir(const AtividadeDoInicio& a) {
  AtividadesDoLobby* atividades = AtividadesDoLobby::de(_lobby);
  PluginsDoLobby* plugins = PluginsDoLobby::de(_lobby);
  const QString meuId = _lobby ? _lobby->meuId() : QString();
  const bool minha = atividades && atividades->atividadeAtual() &&
                     texto(*atividades->atividadeAtual(), "chave") == a.chave;
  std::optional<QJsonObject> meuConvite;
  for (const QJsonObject& c : a.convites)
    if (texto(c, "para") == meuId) {
      meuConvite = c;
      break;
    }
  // The plugin id comes from the first participant, so the empty check has to come before first().
  // An unknown or unnamed plugin leaves the generic title.
  const std::optional<QJsonObject> plugin =
      plugins && !a.pessoas.isEmpty() ? plugins->pluginPorId(a.pessoas.first().pluginId) : std::nullopt;
  const QString titulo = plugin && !texto(*plugin, "nome").isEmpty() ? texto(*plugin, "nome") : QStringLiteral("Atividade");

  // Rebuilt only when what it shows changed (presence notifies often).
  QString assinatura = titulo + QChar(1) + (minha ? u'm' : meuConvite ? u'c' : u'-');
  // Characters 1 and 2 separate people and fields, so id "ab" with role "c" gives a different
  // signature from id "a" with role "bc".
  for (const AtividadeAtiva& p : a.pessoas)
    assinatura += QChar(1) + p.id + QChar(2) + p.papel + QChar(2) + p.nome.value_or(QString()) + QChar(2) + p.avatar.value_or(QString());
  if (meuConvite) assinatura += QChar(1) + texto(*meuConvite, "id");
  _a = a;
  // The initial value, a lone character 1, can't equal a computed signature, which has at least a
  // title, a separator and a mode letter, so the first call builds the card.
  if (assinatura == _assinatura) return;
  _assinatura = assinatura;
  _titulo = titulo;
  setAccessibleName(titulo + QStringLiteral(", em andamento"));

  qDeleteAll(_pessoas);
  _pessoas.clear();
  qDeleteAll(_botoes);
  _botoes.clear();
  for (const AtividadeAtiva& p : a.pessoas) {
    auto* w = new Participante(p, this);
    w->show();
    _pessoas << w;
  }
  // Captured by value in the actions below: if the lobby is destroyed while the card lives, the
  // copies turn null instead of dangling.
  QPointer<Lobby> l = _lobby;
  const auto botao = [this](const QString& t, TipoBotao tipo, std::function<void()> acao) {
    auto* b = new Botao(opcoesBotao(t, tipo, kAlturaBotao), std::move(acao), this);
    b->setAccessibleName(t + QStringLiteral(": ") + _titulo);
    b->show();
    _botoes << b;
  };
  if (minha) {
    botao(QStringLiteral("Abrir"), TipoBotao::primario, [l] {
      if (PluginsDoLobby* p = PluginsDoLobby::de(l)) p->mostrarPluginAberto();
    });
    botao(QStringLiteral("Sair"), TipoBotao::comum, [l] {
      if (AtividadesDoLobby* at = AtividadesDoLobby::de(l)) at->sairDaAtividadeAtual();
    });
  } else if (meuConvite) {
    const QJsonObject convite = *meuConvite;
    botao(QStringLiteral("Entrar"), TipoBotao::primario, [l, convite] {
      AtividadesDoLobby* at = AtividadesDoLobby::de(l);
      if (!at) return;
      // Looked up at the click, so a profile cached after the card was built still supplies the
      // inviter's name.
      const std::optional<QJsonObject> de = dados::perfilCache(texto(convite, "de"));
      at->abrirAtividade(convite, de ? std::optional<QString>(dados::nomeDe(de)) : std::nullopt);
    });
  }
  // The new children have no position yet, and a rebuild that leaves the size unchanged brings no
  // resize event, so the placing is done here too. update is needed for the title, which
  // paintEvent draws itself.
  dispor();
  updateGeometry();
  update();
}

QStringList CartaoAtividade::papeis() const {
  QStringList r;
  // The cast holds because definir puts nothing but Participante objects in _pessoas; the header
  // can't name that type, which lives in this file's unnamed namespace.
  for (QWidget* w : _pessoas) r << static_cast<Participante*>(w)->papel->texto();
  return r;
}

QStringList CartaoAtividade::botoes() const {
  QStringList r;
  for (Botao* b : _botoes) r << b->opcoes().texto;
  return r;
}

Botao* CartaoAtividade::botao(const QString& t) const {
  for (Botao* b : _botoes)
    if (b->opcoes().texto == t) return b;
  return nullptr;
}

// The argument is ignored because the card's width is fixed. Four participants and a button row
// give 13 + 20 for the heading, 10 + 2 * 52 + 8 for two rows of people, 12 + 32 for the buttons
// and 13 below: 212.
int CartaoAtividade::heightForWidth(int) const {
  const int n = int(_pessoas.size());
  const int linhas = n ? (n + porLinha() - 1) / porLinha() : 0;
  const int alturaPessoa = kAvatar + 4 + kAlturaPapel;
  int h = kMargem + kAlturaTitulo;
  if (linhas) h += 10 + linhas * alturaPessoa + (linhas - 1) * kEspacoV;
  if (!_botoes.isEmpty()) h += 12 + kAlturaBotao;
  return h + kMargem;
}

QSize CartaoAtividade::sizeHint() const { return {kLargura, heightForWidth(kLargura)}; }

void CartaoAtividade::resizeEvent(QResizeEvent*) { dispor(); }

void CartaoAtividade::dispor() {
  const int alturaPessoa = kAvatar + 4 + kAlturaPapel;
  int y = kMargem + kAlturaTitulo + 10;
  for (int i = 0; i < _pessoas.size(); ++i) {
    const int linha = i / porLinha(), coluna = i % porLinha();
    _pessoas[i]->move(kMargem + coluna * (kCelula + kEspacoH), y + linha * (alturaPessoa + kEspacoV));
  }
  const int linhas = _pessoas.isEmpty() ? 0 : (int(_pessoas.size()) + porLinha() - 1) / porLinha();
  // Repeats the arithmetic of heightForWidth down to the button row. Change both together, or the
  // buttons no longer end one margin above the bottom edge.
  int by = kMargem + kAlturaTitulo + (linhas ? 10 + linhas * alturaPessoa + (linhas - 1) * kEspacoV : 0) + 12;
  int x = kMargem;
  for (Botao* b : _botoes) {
    const int w = std::max(b->sizeHint().width(), 72);
    b->setGeometry(x, by, w, kAlturaBotao);
    x += w + 8;
  }
}

void CartaoAtividade::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF caixa = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath forma;
  forma.addRoundedRect(caixa, 12, 12);
  p.fillPath(forma, T::noite());
  p.setPen(QPen(T::tinta15(), 1));
  p.drawPath(forma);
  // The accent edge on the left, clipped to the rounded box.
  p.save();
  p.setClipPath(forma);
  p.fillRect(QRectF(0, 0, 3, height()), kVerde);
  p.restore();
  QFont ft = fontePx(14.4, 700);
  QFont fa = fontePx(12);
  const QString andamento = QStringLiteral("em andamento");
  const qreal la = QFontMetricsF(fa).horizontalAdvance(andamento);
  const QRectF linha(kMargem, kMargem, width() - 2 * kMargem, kAlturaTitulo);
  p.setFont(fa);
  p.setPen(T::acento());
  p.drawText(linha, Qt::AlignRight | Qt::AlignVCenter, andamento);
  p.setFont(ft);
  p.setPen(T::tinta());
  // The status text on the right keeps its full width; the title gets what is left, less an 8 px
  // gap, and is cut with an ellipsis.
  const QString t = QFontMetricsF(ft).elidedText(_titulo, Qt::ElideRight, linha.width() - la - 8);
  p.drawText(linha, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, t);
}

// ---- block

BlocoAtividades::BlocoAtividades(Lobby* lobby, QWidget* pai) : QWidget(pai), _lobby(lobby) {
  setObjectName(QStringLiteral("BlocoAtividades"));
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
  _titulo = new Rotulo(QString(), [] { return EstiloTexto{fontePx(12, 700, 0.72), T::tinta70(), std::nullopt}; }, this);
  atualizar();
}

void BlocoAtividades::atualizar() {
  AtividadesDoLobby* a = AtividadesDoLobby::de(_lobby);
  std::optional<QString> minha;
  if (a && a->atividadeAtual()) minha = texto(*a->atividadeAtual(), "chave");
  const QList<AtividadeDoInicio> lista =
      a ? atividadesDoInicio(a->convitesDeAtividade(), minha, a->atividadesAtivas()) : QList<AtividadeDoInicio>{};
  QStringList ordem;
  QHash<QString, CartaoAtividade*> novos;
  for (const AtividadeDoInicio& at : lista) {
    // take removes the card from _cartoes, so what remains there after the loop are the cards
    // whose activity is no longer listed.
    CartaoAtividade* c = _cartoes.take(at.chave);
    if (!c) {
      c = new CartaoAtividade(_lobby, this);
      c->show();
    }
    c->definir(at);
    novos.insert(at.chave, c);
    ordem << at.chave;
  }
  // deleteLater keeps a card alive until control is back in the event loop, so an update started
  // from one of its own buttons doesn't destroy it in the middle of the click.
  for (CartaoAtividade* velho : std::as_const(_cartoes)) velho->deleteLater();
  _cartoes = novos;
  _ordem = ordem;
  const QString t = QStringLiteral("ATIVIDADES EM ANDAMENTO — ") + QString::number(ordem.size());
  _titulo->definirTexto(t);
  _titulo->setAccessibleName(t);
  setVisible(!ordem.isEmpty());
  dispor(width(), true);
  updateGeometry();
}

// Fills rows from left to right and returns the total height; with aplicar false it just measures,
// which lets heightForWidth share the code. At 614 px two cards fit, since 314 + 300 isn't more
// than 614, and a third goes below the taller of them.
int BlocoAtividades::dispor(int largura, bool aplicar) const {
  int y = 0;
  const int alturaTitulo = _titulo->heightForWidth(std::max(1, largura));
  if (aplicar) _titulo->setGeometry(0, 0, largura, alturaTitulo);
  y = alturaTitulo + 11;
  int x = 0, alturaLinha = 0;
  for (const QString& k : _ordem) {
    CartaoAtividade* c = _cartoes.value(k);
    const int h = c->heightForWidth(kLargura);
    // The x > 0 test keeps the first card of a row from wrapping, so a block narrower than 300 px
    // gets one card per row and no blank row on top.
    if (x > 0 && x + kLargura > largura) {
      y += alturaLinha + kEspacoCartoes;
      x = 0;
      alturaLinha = 0;
    }
    if (aplicar) c->setGeometry(x, y, kLargura, h);
    x += kLargura + kEspacoCartoes;
    alturaLinha = std::max(alturaLinha, h);
  }
  // 22.4 px under the block.
  return y + alturaLinha + 22;
}

int BlocoAtividades::heightForWidth(int w) const { return _ordem.isEmpty() ? 0 : dispor(w, false); }

QSize BlocoAtividades::sizeHint() const { return {kLargura, heightForWidth(kLargura * 2 + kEspacoCartoes)}; }

void BlocoAtividades::resizeEvent(QResizeEvent*) { dispor(width(), true); }

}  // namespace shell
