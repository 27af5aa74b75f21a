/*
 * Turns the Lobby's current conversation into the header above the chat view, and connects its
 * buttons back to the Lobby. On each Lobby notification reconstruir gathers the channel, the other
 * person, the running call and the members toggle into an EntradaCabecalho. acoesCabecalho maps
 * that to a plain list of buttons without touching a widget, and the widgets change only when the
 * list differs from the last one. Buttons are reused by key, so a key has to keep meaning the same
 * kind of widget.
 */
#include "app/screens/social/tela_chat.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/foundation/dados.h"
#include "app/foundation/ligacoes_dados.h"
#include "app/screens/social/chat_view.h"
#include "app/screens/social/fixadas.h"
#include "app/state/chat_estado.h"
#include "app/state/lobby.h"
#include "app/ui/botao.h"
#include "app/ui/emoji.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace social {

namespace {

// The key serves twice: it names the button and is the call kind handed to ligarPara and
// ligarParaGrupo. The label is read as UTF-8 because of its accents, the other two as Latin-1.
struct Tipo {
  const char* chave;
  const char* icone;
  const char* rotulo;
};
// The order here is the order of the buttons in the header.
constexpr Tipo kTipos[] = {{"voz", "telefone", "Ligar"}, {"video", "camera", "Chamada de vídeo"}, {"tela", "tela", "Ligar compartilhando a tela"}};

class PilulaVoltar : public Clicavel {
 public:
  explicit PilulaVoltar(QWidget* pai) : Clicavel(pai) {
    setAccessibleName(QStringLiteral("Voltar à chamada"));
    // Text width plus the 15 px icon, a 6 px gap and 12 px at each side. pintar starts the text at
    // 33 = 12 + 15 + 6 and must use the same font, or the text no longer fits.
    setFixedSize(QFontMetrics(fontePx(12.8, 600)).horizontalAdvance(QStringLiteral("Voltar à chamada")) + 15 + 6 + 24, 30);
  }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    p.setPen(Qt::NoPen);
    p.setBrush(e.hover ? T::acentoHover() : T::acento());
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    icones::pintar(p, QRectF(12, (height() - 15) / 2.0, 15, 15), QStringLiteral("telefone"), T::sobreAcento());
    p.setFont(fontePx(12.8, 600));
    p.setPen(T::sobreAcento());
    p.drawText(QRectF(33, 0, width() - 33, height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Voltar à chamada"));
  }
};

class Regra : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), T::tinta15()); }
};

// Null for a null Lobby, and also when its chat is absent or of another type, so callers need a
// single test.
ChatEstado* chatDe(Lobby* l) { return l ? qobject_cast<ChatEstado*>(l->chat()) : nullptr; }

// Needs a non-null Lobby. The Lobby's own channel wins over the chat state's; with neither, the
// empty object makes the name, topic and type read as empty strings.
QJsonObject canalDe(Lobby* l) {
  if (l->canalDoChat()) return *l->canalDoChat();
  ChatEstado* c = chatDe(l);
  return c ? c->canal() : QJsonObject();
}

}  // namespace

// Depends on its argument alone. A "dm" whose person is not known yet gets just "fixadas"; a
// "texto" channel gets "fixadas" and "membros".
QList<BotaoCabecalho> acoesCabecalho(const EntradaCabecalho& e) {
  QList<BotaoCabecalho> r;
  if (e.tipo == QLatin1String("dm") && e.pessoa) {
    const QString nome = dados::nomeDe(e.pessoa);
    const QString id = e.pessoa->value(QLatin1String("id")).toString();
    // A call with this same person replaces the three call buttons by the way back to it. A call
    // with somebody else leaves them in place.
    if (e.chamadaCom && *e.chamadaCom == id) {
      r.append({QStringLiteral("voltar"), QStringLiteral("telefone"), QStringLiteral("Voltar para a chamada com ") + nome});
    } else {
      // The status gives three cases: no call possible (name and reason, button disabled),
      // possible without a remark ("Ligar · nome"), and possible with a reason, where the tip adds
      // that the ring may go unheard.
      const LigacaoPorStatus& l = dados::ligacaoPorStatus(e.status);
      for (const Tipo& t : kTipos) {
        QString dica;
        const QString rotulo = QString::fromUtf8(t.rotulo);
        if (!l.podeLigar) dica = nome + QLatin1Char(' ') + l.motivo.value_or(QString());
        else if (!l.motivo) dica = rotulo + QStringLiteral(" · ") + nome;
        else dica = rotulo + QStringLiteral(" · ") + nome + QLatin1Char(' ') + *l.motivo + QStringLiteral(", pode não ouvir o toque");
        r.append({QString::fromLatin1(t.chave), QString::fromLatin1(t.icone), dica, l.podeLigar});
      }
    }
  } else if (e.tipo == QLatin1String("grupo")) {
    for (const Tipo& t : kTipos)
      r.append({QString::fromLatin1(t.chave), QString::fromLatin1(t.icone),
                QString::fromUtf8(t.rotulo) + QStringLiteral(" · ") + e.nomeGrupo.value_or(QString())});
  }
  r.append({QStringLiteral("fixadas"), QStringLiteral("pino"), QStringLiteral("Mensagens fixadas")});
  if (e.tipo != QLatin1String("dm") && e.tipo != QLatin1String("grupo"))
    r.append({QStringLiteral("membros"), QStringLiteral("pessoas"), QStringLiteral("Mostrar ou esconder membros"), true, e.membrosVisiveis});
  return r;
}

// Returned by reference so that the owner can assign it. Being local to the function, it exists
// from the first request, whatever the order in which static objects are set up.
std::function<void(Lobby*, QString)>& abrirCardPerfil() {
  static std::function<void(Lobby*, QString)> f;
  return f;
}

TelaChat::TelaChat(Lobby* lobby, ServicosChat* servicos, QWidget* pai) : QWidget(pai), _lobby(lobby), _servicos(servicos) {
  setAccessibleName(QStringLiteral("Chat"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  _cabecalho = new QWidget(this);
  _cabecalho->setFixedHeight(48);
  auto* linha = new QHBoxLayout(_cabecalho);
  linha->setContentsMargins(16, 0, 12, 0);
  linha->setSpacing(0);
  OpcoesIconeBtn og;
  og.icone = QStringLiteral("gaveta");
  og.tooltip = QStringLiteral("Abrir a lista de conversas e canais");
  og.tamanho = 40;
  og.tamanhoIcone = 22;
  og.cor = T::tinta();
  // The callback is looked up at the click, so definirAbrirGaveta may set or replace it after
  // construction.
  _gaveta = new IconeBtn(og, [this] {
    if (_abrirGaveta) _abrirGaveta();
  }, _cabecalho);
  _gaveta->setAccessibleName(og.tooltip);
  _gaveta->hide();
  _icone = new Icone(QStringLiteral("hash"), 18, T::tinta70(), 2, true, _cabecalho);
  _nome = new Rotulo(QString(), [] { return Tx::corpo(14.4, OpcoesCorpo{std::nullopt, std::nullopt, 700}); }, _cabecalho);
  _nome->definirMaxLinhas(1);
  _regra = new Regra(_cabecalho);
  _regra->setFixedSize(1, 20);
  _topico = new Rotulo(QString(), [] { return Tx::corpo(12.8, T::tinta70()); }, _cabecalho);
  _topico->definirMaxLinhas(1);
  _acoes = new QWidget(_cabecalho);
  auto* acoes = new QHBoxLayout(_acoes);
  acoes->setContentsMargins(0, 0, 0, 0);
  acoes->setSpacing(5);
  // Without a topic the free width goes to the title, never to the buttons' box: they stay
  // together at the right.
  _acoes->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The -6 here and the +6 after the drawer button cancel out while that button is hidden, which
  // leaves the icon at the 16 px margin.
  linha->addSpacing(-6);
  linha->addWidget(_gaveta, 0, Qt::AlignVCenter);
  linha->addSpacing(6);
  linha->addWidget(_icone, 0, Qt::AlignVCenter);
  linha->addSpacing(6);
  linha->addWidget(_nome, 0, Qt::AlignVCenter);
  linha->addSpacing(11);
  linha->addWidget(_regra, 0, Qt::AlignVCenter);
  linha->addSpacing(11);
  linha->addWidget(_topico, 1, Qt::AlignVCenter);
  linha->addStretch(0);
  linha->addWidget(_acoes, 0, Qt::AlignVCenter);
  col->addWidget(_cabecalho);
  auto* fio = new Regra(this);
  fio->setFixedHeight(1);
  col->addWidget(fio);
  // Held weakly because the view keeps the callback. The card opener is read at the click, so it
  // may be set after this screen is built.
  QPointer<Lobby> l = lobby;
  _chat = new ChatView(chatDe(lobby), [l](QString id) {
    if (l && abrirCardPerfil()) abrirCardPerfil()(l, id);
  }, false, servicos, this);
  col->addWidget(_chat, 1);
  if (lobby) connect(lobby, &Lobby::mudou, this, [this] { reconstruir(); });
  reconstruir();
}

void TelaChat::definirAbrirGaveta(std::function<void()> abrir) {
  _abrirGaveta = std::move(abrir);
  _gaveta->setVisible(bool(_abrirGaveta));
}

QString TelaChat::titulo() const { return _nome->texto(); }
// Asks whether the topic is shown relative to this screen, so the answer also holds while the
// screen itself is not on display.
QString TelaChat::topico() const { return _topico->isVisibleTo(const_cast<TelaChat*>(this)) ? _topico->texto() : QString(); }
Clicavel* TelaChat::botao(const QString& chave) const { return _botoes.value(chave); }

void TelaChat::reconstruir() {
  Lobby* l = _lobby;
  if (!l) return;
  ChatEstado* c = chatDe(l);
  if (c && c != _chat->estado()) _chat->definirEstado(c);
  const QJsonObject canal = canalDe(l);
  _icone->definirNome(emoji::nomeIconeCanal(canal));
  _nome->definirTexto(canal.value(QLatin1String("nome")).toString().toUpper());
  const QString topico = canal.value(QLatin1String("topico")).toString().trimmed();
  _regra->setVisible(!topico.isEmpty());
  _topico->setVisible(!topico.isEmpty());
  _topico->definirTexto(topico);

  EntradaCabecalho e;
  e.tipo = canal.value(QLatin1String("tipo")).toString();
  e.pessoa = l->pessoaDaConversa();
  if (e.pessoa) e.status = l->statusDoAmigo(*e.pessoa);
  if (l->chamada()) e.chamadaCom = l->chamada()->comQuem;
  const std::optional<Grupo> grupo = e.tipo == QLatin1String("grupo") ? l->grupoDaConversa() : std::nullopt;
  if (grupo) e.nomeGrupo = l->nomeDoGrupo(*grupo);
  e.membrosVisiveis = l->membrosVisiveis();
  const QList<BotaoCabecalho> novos = acoesCabecalho(e);
  // Name, topic and icon are already up to date here; an equal list leaves the buttons and their
  // handlers alone.
  if (novos == _atuais) return;
  _atuais = novos;
  // Emptied first: the loop takes back the buttons it still needs, and what stays in the old map
  // is no longer wanted.
  QHash<QString, Clicavel*> antigos = std::exchange(_botoes, {});
  auto* linha = static_cast<QHBoxLayout*>(_acoes->layout());
  while (linha->count()) linha->takeAt(0);
  for (const BotaoCabecalho& b : novos) {
    Clicavel* w = antigos.take(b.chave);
    if (!w) {
      if (b.chave == QLatin1String("voltar")) {
        w = new PilulaVoltar(_acoes);
      } else {
        OpcoesIconeBtn op;
        op.icone = b.icone;
        op.tamanho = 32;
        op.tamanhoIcone = 18;
        w = new IconeBtn(op, {}, _acoes);
      }
    }
    w->definirTooltip(b.dica);
    w->setAccessibleName(b.chave == QLatin1String("voltar") ? QStringLiteral("Voltar à chamada") : b.dica);
    w->definirHabilitado(b.habilitado);
    w->definirAberto(b.ativo);
    const QString chave = b.chave;
    QPointer<Lobby> lp = l;
    // Handlers are set again on reused buttons too, since they carry copies of the person or group
    // and not a reference to this call's locals.
    const std::optional<QJsonObject> pessoa = e.pessoa;
    if (chave == QLatin1String("voltar")) {
      w->definirOnTap([lp] { if (lp) lp->voltarParaChamada(); });
    } else if (chave == QLatin1String("fixadas")) {
      w->definirOnTap([this, w] { chat::abrirFixadas(w, _chat->estado()); });
    } else if (chave == QLatin1String("membros")) {
      w->definirOnTap([lp] { if (lp) lp->alternarMembros(); });
    } else if (grupo) {
      const Grupo g = *grupo;
      w->definirOnTap([lp, g, chave] { if (lp) lp->ligarParaGrupo(g, chave); });
    } else if (pessoa) {
      const QJsonObject p = *pessoa;
      w->definirOnTap([lp, p, chave] { if (lp) lp->ligarPara(p, chave); });
    }
    linha->addWidget(w);
    _botoes.insert(chave, w);
  }
  // When a call with the person starts, "voz", "video" and "tela" are left here and deleted,
  // "voltar" is created and "fixadas" is kept.
  qDeleteAll(antigos);
}

QWidget* criarTelaChat(Lobby* lobby, QWidget* pai) {
  if (!chatDe(lobby)) return nullptr;
  return new TelaChat(lobby, nullptr, pai);
}

}  // namespace social
