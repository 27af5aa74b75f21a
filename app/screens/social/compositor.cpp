/*
 * Edits and sends one message: text, an optional picture, an optional reply and "@" completion.
 * Key presses pass through tecla, which serves the open mention list first, then reply cancelling,
 * sending and picture pasting. Text and cursor changes recompute the mention candidates, while
 * atualizar redraws everything that depends on the chat state or the picture. Picking and sending
 * are coroutines, so after each wait they check that the composer still exists. The counter
 * _geracao, raised by limparAnexo, tells them whether the picture they started with is still the
 * current one.
 */
#include "app/screens/social/compositor.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

#include "app/foundation/dados.h"
#include "app/foundation/mensagens.h"
#include "app/screens/social/regras_chat.h"
#include "app/screens/social/servicos_chat.h"
#include "app/state/chat_estado.h"
#include "app/ui/avatar.h"
#include "app/ui/botao.h"
#include "app/ui/campo.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace {

const QString kSemAnexos =
    QStringLiteral("O envio de imagens ainda não está liberado neste servidor. Remova a imagem para mandar só o texto.");

// A rounded frame in a surface colour, with or without a thin border.
class Moldura : public QWidget {
 public:
  Moldura(std::function<QColor()> fundo, bool borda, qreal raio, QWidget* pai)
      : QWidget(pai), _fundo(std::move(fundo)), _borda(borda), _raio(raio) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(_borda ? QPen(T::tinta15(), 1) : Qt::NoPen);
    p.setBrush(_fundo());
    // The half-pixel inset centres the 1 px border on whole pixels and keeps it inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _raio, _raio);
  }

 private:
  std::function<QColor()> _fundo;
  bool _borda;
  qreal _raio;
};

class Miniatura : public QWidget {
 public:
  using QWidget::QWidget;
  QImage imagem;
  QString icone = QStringLiteral("imagem");

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath forma;
    forma.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(forma, T::noite());
    if (!imagem.isNull()) {
      p.setClipPath(forma);
      const QSizeF s = imagem.size();
      // The larger ratio makes the picture cover the whole square, and the overflow is cut by the
      // clip. A 200×100 picture in 68×68 gives k = max(0.34, 0.68) = 0.68, so it is drawn at
      // 136×68 starting at x = -34.
      const qreal k = std::max(width() / s.width(), height() / s.height());
      const QSizeF a = s * k;
      p.drawImage(QRectF(QPointF(width() - a.width(), height() - a.height()) / 2, a), imagem);
      return;
    }
    icones::pintar(p, QRectF(QPointF(width() / 2.0 - 12, height() / 2.0 - 12), QSizeF(24, 24)), icone,
                   icone == QLatin1String("alerta") ? T::destrutivo() : T::tinta45());
  }
};

// The send button on the accent colour.
class BotaoEnviar : public IconeBtn {
 public:
  explicit BotaoEnviar(QWidget* pai) : IconeBtn(OpcoesIconeBtn{QStringLiteral("enviar"), QStringLiteral("Enviar"), 36, 18}, {}, pai) {}

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    p.setPen(Qt::NoPen);
    p.setBrush(e.hover ? T::acentoHover() : T::acento());
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    if (e.foco) {
      p.setPen(QPen(T::controleAnel(), 2));
      p.setBrush(Qt::NoBrush);
      // The pen is 2 px wide, so an inset of 1 keeps the full ring inside the button.
      p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
    icones::pintar(p, QRectF(9, 9, 18, 18), QStringLiteral("enviar"), T::sobreAcento());
  }
};

IconeBtn* botaoIcone(const QString& icone, const QString& rotulo, qreal tamanho, qreal tamanhoIcone, QWidget* pai) {
  OpcoesIconeBtn op;
  op.icone = icone;
  op.tooltip = rotulo;
  op.tamanho = tamanho;
  op.tamanhoIcone = tamanhoIcone;
  auto* b = new IconeBtn(op, {}, pai);
  b->setAccessibleName(rotulo);
  return b;
}

}  // namespace

Compositor::Compositor(ChatEstado* estado, bool compacto, ServicosChat* servicos, QWidget* camadaMencoes, QWidget* pai)
    : QWidget(pai), _estado(estado), _compacto(compacto), _servicos(servicos), _camada(camadaMencoes) {
  const int m = compacto ? 12 : 19;
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(m, 4, m, m);
  col->setSpacing(6);

  _barraResposta = new QWidget(this);
  auto* resp = new QHBoxLayout(_barraResposta);
  resp->setContentsMargins(4, 0, 0, 0);
  _textoResposta = new Rotulo(QStringLiteral("Respondendo a "), [] { return Tx::corpo(12.8, T::tinta70()); }, _barraResposta);
  _textoResposta->definirMaxLinhas(1);
  _textoResposta->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  // The author in bold; a long name is cut, the words before it never are.
  _autorResposta = new Rotulo(QString(), [] { return Tx::corpo(12.8, T::tinta70(), 700); }, _barraResposta);
  _autorResposta->definirMaxLinhas(1);
  auto* cancelar = botaoIcone(QStringLiteral("fechar"), QStringLiteral("Cancelar resposta"), 24, 14, _barraResposta);
  cancelar->definirOnTap([this] {
    if (_estado) _estado->cancelarResposta();
  });
  resp->setSpacing(0);
  resp->addWidget(_textoResposta);
  resp->addWidget(_autorResposta, 1);
  resp->addSpacing(6);
  resp->addWidget(cancelar);
  col->addWidget(_barraResposta);

  _erro = new Erro(QString(), this);
  col->addWidget(_erro);

  auto superficie = [compacto] { return compacto ? T::noite() : T::mudo(); };
  _cartao = new Moldura(superficie, true, 10, this);
  // 84 is the 68 px thumbnail plus the 8 px margins above and below.
  _cartao->setFixedHeight(84);
  auto* cart = new QHBoxLayout(_cartao);
  cart->setContentsMargins(8, 8, 8, 8);
  cart->setSpacing(10);
  _miniatura = new Miniatura(_cartao);
  _miniatura->setFixedSize(68, 68);
  auto* textos = new QVBoxLayout;
  textos->setSpacing(2);
  _linhaCartao1 = new Rotulo(QString(), [] { return Tx::corpo(13.6, OpcoesCorpo{std::nullopt, std::nullopt, 700}); }, _cartao);
  _linhaCartao1->definirMaxLinhas(1);
  // A failed read says why in the destructive colour; other states in the secondary one.
  _linhaCartao2 = new Rotulo(QString(), [this] { return Tx::corpo(12.5, _erroImagem && !_anexo && !_lendo ? T::destrutivo() : T::tinta70()); },
                             _cartao);
  _linhaCartao2->definirMaxLinhas(3);
  _linhaCartao3 = new Rotulo(QString(), [] { return Tx::corpo(12, T::tinta70()); }, _cartao);
  _linhaCartao3->definirMaxLinhas(2);
  textos->addWidget(_linhaCartao1);
  textos->addWidget(_linhaCartao2);
  textos->addWidget(_linhaCartao3);
  textos->addStretch(1);
  _remover = botaoIcone(QStringLiteral("fechar"), QStringLiteral("Remover imagem"), 28, 14, _cartao);
  _remover->definirOnTap([this] { limparAnexo(); });
  cart->addWidget(_miniatura);
  cart->addLayout(textos, 1);
  cart->addWidget(_remover, 0, Qt::AlignTop);
  col->addWidget(_cartao);

  _entrada = new Moldura(superficie, compacto, 10, this);
  auto* linha = new QHBoxLayout(_entrada);
  linha->setContentsMargins(6, 4, 6, 4);
  linha->setSpacing(6);
  _anexar = botaoIcone(QStringLiteral("imagem"), QStringLiteral("Anexar imagem"), 36, 18, _entrada);
  _anexar->definirOnTap([this] { escolherImagem(); });
  OpcoesCampo op;
  op.linhas = 1;
  op.maxLinhas = 8;
  op.maxLength = kMaxTexto;
  op.semMoldura = true;
  op.tamanhoFonte = 14.9;
  op.alturaMinima = 36;
  _campo = new Campo(op, _entrada);
  _campo->setMinimumHeight(36);
  _campo->setMaximumHeight(180);
  _campo->definirAoTecla([this](QKeyEvent* e) { return tecla(e); });
  if (QPlainTextEdit* a = _campo->area()) {
    // Both signals are needed: moving the cursor without typing can also enter or leave a mention.
    connect(a, &QPlainTextEdit::textChanged, this, [this] { atualizarMencoes(); });
    connect(a, &QPlainTextEdit::cursorPositionChanged, this, [this] { atualizarMencoes(); });
  }
  connect(_campo, &Campo::focoMudou, this, [this](bool foco) {
    if (!foco) fecharMencoes();
  });
  _enviarB = new BotaoEnviar(_entrada);
  _enviarB->setAccessibleName(QStringLiteral("Enviar"));
  _enviarB->definirOnTap([this] { enviar(); });
  linha->addWidget(_anexar, 0, Qt::AlignBottom);
  linha->addWidget(_campo, 1, Qt::AlignBottom);
  linha->addWidget(_enviarB, 0, Qt::AlignBottom);
  col->addWidget(_entrada);

  // The list is a child of the layer, not of this widget, so it can float above the messages. It
  // must exist before atualizar, which positions it.
  _lista = new ListaMencoes(_camada);
  _lista->hide();
  _lista->aoEscolher = [this](int i) { aplicarMencao(i); };
  atualizar();
}

Compositor::~Compositor() {
  // A picture still attached is discarded here, since nobody else will do it once the composer is
  // gone.
  if (_anexo) _anexo->descartar();
  // The layer is the list's parent, so destroying this widget alone would leave the list behind
  // with a callback into a dead composer.
  delete _lista;
}

void Compositor::definirEstado(ChatEstado* estado) {
  if (estado == _estado) return;
  // Set before the clean-up, because clearing the text and the picture triggers updates that read
  // _estado.
  _estado = estado;
  _campo->definirTexto(QString());
  fecharMencoes();
  // Also raises _geracao, so a picture still being read for the former state is dropped when it
  // arrives.
  limparAnexo();
  atualizar();
}

// Safe to call at any moment, with or without a state: everything shown is derived again from the
// state and the picture fields, and nothing is kept from the previous call.
void Compositor::atualizar() {
  ChatEstado* c = _estado;
  const std::optional<QJsonObject> alvo = c ? c->respondendoA() : std::nullopt;
  _barraResposta->setVisible(alvo.has_value());
  if (alvo) _autorResposta->definirTexto(nomeDoAlvo());
  _erro->definirTexto(c && c->erro() ? *c->erro() : QString());
  const QString nomeCampo = QStringLiteral("Conversar em ") + (c ? c->canal().value(QLatin1String("nome")).toString() : QString());
  _campo->definirNomeAcessivel(nomeCampo);
  if (QPlainTextEdit* a = _campo->area()) a->setPlaceholderText(nomeCampo);
  const bool enviandoImagem = c && c->enviando();
  _anexar->definirHabilitado(!_lendo && !enviandoImagem);
  // Unlike attaching, removing stays enabled while a picture is being read, which lets the user
  // abandon the read. Both are locked during a send.
  _remover->definirHabilitado(!enviandoImagem);
  montarCartao();
  posicionarLista();
}

QString Compositor::nomeDoAlvo() const {
  ChatEstado* c = _estado;
  if (!c || !c->respondendoA()) return {};
  return dados::nomeDe(dados::perfilCache(c->respondendoA()->value(QLatin1String("autor")).toString()));
}

QString Compositor::textoResposta() const {
  ChatEstado* c = _estado;
  return c && c->respondendoA() ? _textoResposta->texto() + nomeDoAlvo() : QString();
}

QString Compositor::textoErro() const { return _erro->texto(); }

// Shows one of three states, in this order: reading, picture ready, read failed. The last branch
// may dereference _erroImagem because the early return leaves it as the only remaining reason to
// show the card.
void Compositor::montarCartao() {
  const bool mostrar = _anexo || _erroImagem || _lendo;
  _cartao->setVisible(mostrar);
  if (!mostrar) return;
  // The constructor creates _miniatura as a Miniatura; the header knows it only as QWidget because
  // the class is local to this file.
  auto* mini = static_cast<Miniatura*>(_miniatura);
  mini->imagem = QImage();
  _linhaCartao2->setVisible(true);
  _linhaCartao3->setVisible(false);
  if (_lendo) {
    mini->icone = QStringLiteral("imagem");
    _linhaCartao1->definirTexto(QString());
    _linhaCartao1->setVisible(false);
    _linhaCartao2->definirTexto(QStringLiteral("Lendo o cabeçalho da imagem…"));
  } else if (_anexo) {
    mini->imagem = _anexo->previa;
    _linhaCartao1->setVisible(true);
    _linhaCartao1->definirTexto(_anexo->nome);
    const InfoFormato& f = infoFormato(_anexo->formato);
    ChatEstado* c = _estado;
    // The arg calls bind to the literal holding %1 and %2, before the format name is joined, so
    // the name itself is not searched for placeholders.
    _linhaCartao2->definirTexto(QStringLiteral("✓ ") + (c && c->enviando() ? QStringLiteral("Reduzindo e enviando…")
                                                        : f.nome + QStringLiteral(" verificado · %1×%2 · ").arg(_anexo->largura).arg(_anexo->altura) +
                                                              imagem_anexo::tamanhoLegivel(_anexo->bytes.size())));
    if (_anexo->extensaoDivergente()) {
      _linhaCartao3->setVisible(true);
      _linhaCartao3->definirTexto(QStringLiteral("O nome diz .") + imagem_anexo::extensaoDe(_anexo->nome) +
                                  QStringLiteral(", mas o conteúdo é ") + f.nome + QStringLiteral(": vale o conteúdo."));
    }
  } else {
    mini->icone = QStringLiteral("alerta");
    _linhaCartao1->setVisible(false);
    _linhaCartao2->definirTexto(*_erroImagem);
  }
  // The line's colour depends on flags, not on its text, so it needs a repaint even when the text
  // stays the same.
  _linhaCartao2->update();
  mini->update();
}

QStringList Compositor::textosDoCartao() const {
  QStringList r;
  // isVisibleTo asks whether the card would show if the composer did, so the answer holds even
  // while the window is hidden.
  if (!_cartao->isVisibleTo(const_cast<Compositor*>(this))) return r;
  for (Rotulo* l : {_linhaCartao1, _linhaCartao2, _linhaCartao3})
    if (l->isVisibleTo(_cartao) && !l->texto().isEmpty()) r << l->texto();
  return r;
}

// Runs on each text or cursor change and looks only at the text left of the cursor. A selection, a
// null state or no match closes the list; a match replaces the candidates and puts the choice back
// on the first one.
void Compositor::atualizarMencoes() {
  QPlainTextEdit* a = _campo->area();
  ChatEstado* c = _estado;
  if (!a || !c) return fecharMencoes();
  const QTextCursor cur = a->textCursor();
  if (cur.hasSelection() || cur.position() < 0) return fecharMencoes();
  const QString texto = a->toPlainText();
  // A state without a members function searches an empty array.
  const std::optional<chat::Mencoes> m =
      chat::mencoesPara(texto.left(cur.position()), c->contexto().membros ? c->contexto().membros() : QJsonArray());
  if (!m) return fecharMencoes();
  _candidatos = m->candidatos;
  _inicioMencao = m->inicio;
  _selecionado = 0;
  _lista->definir(_candidatos, _selecionado);
  posicionarLista();
}

// Resets the fields that mencoesAbertas reads, so hiding the list and giving the keys back to the
// field happen together.
void Compositor::fecharMencoes() {
  if (_inicioMencao != -1 || !_candidatos.isEmpty()) {
    _inicioMencao = -1;
    _candidatos.clear();
    _selecionado = 0;
  }
  _lista->hide();
}

// Replaces the text from the mention's start up to the cursor with the nickname and a space. For
// "oi @an" with start 3, cursor 6 and nickname "ana", the result is "oi " + "@ana " and the cursor
// lands on 3 + 5 = 8. An index out of range or a closed list does nothing.
void Compositor::aplicarMencao(int i) {
  QPlainTextEdit* a = _campo->area();
  if (!a || _inicioMencao < 0 || i < 0 || i >= _candidatos.size()) return;
  const QString texto = a->toPlainText();
  const int cursor = a->textCursor().position();
  const QString inserido = QStringLiteral("@") + _candidatos[i].value(QLatin1String("apelido")).toString() + QLatin1Char(' ');
  // Copied first, because fecharMencoes sets _inicioMencao to -1 and empties _candidatos; the
  // nickname above is read early for the same reason.
  const qsizetype inicio = _inicioMencao;
  fecharMencoes();
  QString novo = texto.left(inicio) + inserido + texto.mid(cursor);
  // If the completed text would pass the limit, the field keeps what was typed and only the list
  // closes.
  if (novo.size() > kMaxTexto) return;
  {
    // Without the blocker, textChanged would search for mentions again while the text is new but
    // the cursor is not yet in place.
    const QSignalBlocker b(a);
    a->setPlainText(novo);
  }
  QTextCursor c = a->textCursor();
  // setPlainText leaves the cursor at the start, so it is put back just behind the inserted space.
  c.setPosition(int(inicio + inserido.size()));
  {
    const QSignalBlocker b(a);
    a->setTextCursor(c);
  }
  fecharMencoes();
  _campo->editor()->setFocus();
  Q_EMIT alturaMudou();
}

QRect Compositor::caixaEntrada() const { return _entrada->geometry(); }

// Places the list above the input row, measured upwards from the composer's bottom edge in the
// layer's coordinates. With that edge at y = 600, the reply bar open, no card and two candidates
// (76 px high), the top is 600 - (52 + 30) - 76 = 442. The width follows the composer, not the
// list's size hint.
void Compositor::posicionarLista() {
  if (!mencoesAbertas()) {
    _lista->hide();
    return;
  }
  const QSize s = _lista->sizeHint();
  qreal acima = 52 + (_barraResposta->isVisible() ? 30 : 0) + (_cartao->isVisible() ? 90.4 : 0);
  // mapTo requires _camada to be an ancestor of this widget.
  const QPoint canto = mapTo(_camada, QPoint(0, height()));
  const int m = _compacto ? 12 : 19;
  _lista->setGeometry(canto.x() + m, int(canto.y() - acima - s.height()), width() - 2 * m, s.height());
  _lista->show();
  _lista->raise();
}

void Compositor::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  posicionarLista();
}

// The list lives in another widget's coordinates and does not follow by itself, so moves matter as
// much as resizes.
void Compositor::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  posicionarLista();
}

void Compositor::paintEvent(QPaintEvent*) {}

// Returns true when the key has been dealt with here and false to leave it to the field. The order
// matters: with the mention list open, Enter completes a name instead of sending, and Escape
// closes the list before a second press can cancel the reply.
bool Compositor::tecla(QKeyEvent* e) {
  if (mencoesAbertas()) {
    const int n = int(_candidatos.size());
    switch (e->key()) {
      case Qt::Key_Down:
        // Wraps at both ends: with three candidates, Down goes from 2 to 0, and Up from 0 gives (0
        // - 1 + 3) % 3 = 2. n cannot be zero, since mencoesAbertas requires candidates.
        _selecionado = (_selecionado + 1) % n;
        _lista->definir(_candidatos, _selecionado);
        return true;
      case Qt::Key_Up:
        _selecionado = (_selecionado - 1 + n) % n;
        _lista->definir(_candidatos, _selecionado);
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Tab:
        aplicarMencao(_selecionado);
        return true;
      case Qt::Key_Escape:
        fecharMencoes();
        return true;
      default:
        break;
    }
  }
  ChatEstado* c = _estado;
  if (e->key() == Qt::Key_Escape && c && c->respondendoA()) {
    c->cancelarResposta();
    return true;
  }
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    // Shift+Enter is left to the field, so it does not send.
    if (e->modifiers() & Qt::ShiftModifier) return false;
    enviar();
    return true;
  }
  // A clipboard without a usable picture makes colarImagem return false, and the field then
  // handles the paste as usual.
  if (e->matches(QKeySequence::Paste) && colarImagem()) return true;
  return false;
}

bool Compositor::colarImagem() {
  const QMimeData* d = QApplication::clipboard()->mimeData();
  if (!d || !d->hasImage()) return false;
  const QImage img = qvariant_cast<QImage>(d->imageData());
  if (img.isNull()) return false;
  // While a file is being read the paste is swallowed: it neither replaces the pending picture nor
  // reaches the field.
  if (_lendo) return true;
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  // Encoded as PNG bytes so that a pasted picture enters through anexoDeBytes as file content,
  // matching the .png name given below.
  img.save(&buf, "PNG");
  // Discards the previous picture and raises _geracao, so a send already under way will not clear
  // the new one when it ends.
  limparAnexo();
  ResultadoAnexo r = imagem_anexo::anexoDeBytes(QStringLiteral("imagem-colada.png"), bytes);
  _anexo = std::move(r.anexo);
  _erroImagem = std::move(r.erro);
  atualizar();
  Q_EMIT alturaMudou();
  return true;
}

QCoro::Task<void> Compositor::escolherImagem() {
  if (_lendo || !_servicos || !_servicos->escolherImagem) co_return;
  QPointer<Compositor> eu(this);
  ServicosChat* s = _servicos;
  const std::optional<QString> caminho = co_await s->escolherImagem(imagem_anexo::extensoesSeletorImagem());
  // Cancelling the picker returns before limparAnexo, so the current picture stays.
  if (!eu || !caminho) co_return;
  limparAnexo();
  // Must be taken after limparAnexo, which raises the counter; an earlier copy would make this
  // read look outdated.
  const qint64 geracao = _geracao;
  _lendo = true;
  atualizar();
  Q_EMIT alturaMudou();
  ResultadoAnexo r = co_await s->carregarImagem(*caminho);
  // If the counter was 4 at the start and the user removed the picture meanwhile, it is now 5 and
  // the late result is discarded. _lendo is left alone here, because limparAnexo already cleared
  // it and a newer read may have set it again.
  if (!eu || eu->_geracao != geracao) {
    if (r.anexo) r.anexo->descartar();
    co_return;
  }
  _lendo = false;
  _anexo = std::move(r.anexo);
  _erroImagem = std::move(r.erro);
  atualizar();
  Q_EMIT alturaMudou();
  _campo->editor()->setFocus();
}

void Compositor::limparAnexo() {
  // Raised even when there is nothing to clear, so any operation that remembered the old number
  // sees the change. The refresh and the signal below happen only if something was shown.
  ++_geracao;
  if (_anexo || _erroImagem || _lendo) {
    if (_anexo) _anexo->descartar();
    _anexo.reset();
    _erroImagem.reset();
    _lendo = false;
    atualizar();
    Q_EMIT alturaMudou();
  }
}

// A text-only message empties the field at once and puts the text back on failure. A message with
// a picture keeps text and picture in place until the send succeeds, so a failure leaves both
// ready for another try.
QCoro::Task<void> Compositor::enviar() {
  QPointer<ChatEstado> estado = _estado;
  if (!estado || _lendo || estado->enviando() || _enviando) co_return;
  const QString texto = _campo->texto();
  // Blank text is refused only without a picture; a picture alone may be sent.
  if (texto.trimmed().isEmpty() && !_anexo) co_return;
  if (_anexo && dados::semColunasDeAnexo()) {
    estado->mostrarErro(kSemAnexos);
    co_return;
  }
  // Copies taken before the wait, since the composer and the state can change while the send runs.
  const std::optional<AnexoImagem> anexo = _anexo;
  const qint64 geracao = _geracao;
  const std::optional<QJsonObject> resposta = estado->respondendoA();
  if (!anexo) {
    _campo->definirTexto(QString());
    fecharMencoes();
    if (irParaFim) irParaFim();
  } else {
    _enviando = true;
  }
  QPointer<Compositor> eu(this);
  const bool ok = co_await estado->enviar(texto, anexo);
  // The composer may have been destroyed during the wait; no member may be touched before this
  // check.
  if (!eu) co_return;
  _enviando = false;
  if (!anexo) {
    if (!ok && estado == _estado) {
      // Text typed during the send wins: the failed text returns only to an empty field.
      if (_campo->texto().isEmpty()) _campo->definirTexto(texto);
      // The chat state drops the reply target with the failed copy; the retry keeps it.
      if (resposta && !estado->respondendoA()) estado->responder(*resposta);
    }
  } else if (ok) {
    _campo->definirTexto(QString());
    fecharMencoes();
    // A picture pasted during the send has raised _geracao, for example from 7 to 8, and stays
    // attached; only the one that was sent is cleared.
    if (_geracao == geracao) limparAnexo();
    if (irParaFim) irParaFim();
  }
  atualizar();
}

// Keeps QWidget's default of taking no focus. If a press moved the focus here, the field's focus
// loss would close the list before the choice was applied.
ListaMencoes::ListaMencoes(QWidget* pai) : QWidget(pai) { setAccessibleName(QStringLiteral("Sugestões de menção")); }

void ListaMencoes::definir(const QList<QJsonObject>& candidatos, int selecionado) {
  _candidatos = candidatos;
  _selecionado = selecionado;
  updateGeometry();
  update();
}

// 34 px per row plus 4 px of padding above and below, capped at 240: three candidates give 110,
// seven would give 246 and get 240.
QSize ListaMencoes::sizeHint() const { return {300, std::min(240, int(_candidatos.size()) * 34 + 8)}; }

void ListaMencoes::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(T::tinta15(), 1));
  p.setBrush(T::elevado());
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  for (int i = 0; i < _candidatos.size(); ++i) {
    const QRectF r(4, 4 + i * 34, width() - 8, 34);
    // Rows starting below the bottom edge are skipped; the list does not scroll.
    if (r.top() > height()) break;
    if (i == _selecionado) {
      p.setPen(Qt::NoPen);
      p.setBrush(T::acento());
      p.drawRoundedRect(r, 8, 8);
    }
    const QJsonObject& c = _candidatos[i];
    p.setPen(Qt::NoPen);
    p.setBrush(corDoPerfil(c.value(QLatin1String("id")).toString()));
    p.drawEllipse(QRectF(r.left() + 8, r.center().y() - 10, 20, 20));
    p.setPen(Qt::white);
    p.setFont(fontePx(10, 700));
    p.drawText(QRectF(r.left() + 8, r.center().y() - 10, 20, 20), Qt::AlignCenter, dados::inicialDe(c));
    const QString nome = dados::nomeDe(c);
    const QString apelido = c.value(QLatin1String("apelido")).toString();
    const QColor cor = i == _selecionado ? T::sobreAcento() : T::tinta();
    const QFont fn = fontePx(13.6, 700);
    p.setFont(fn);
    p.setPen(cor);
    const qreal x = r.left() + 36;
    // The 44 px are the 36 before the name, which hold the coloured circle, and 8 free at the
    // right.
    const QString n = QFontMetricsF(fn).elidedText(nome, Qt::ElideRight, r.width() - 44);
    p.drawText(QRectF(x, r.top(), r.width() - 44, r.height()), Qt::AlignVCenter | Qt::AlignLeft, n);
    if (nome != apelido) {
      // The nickname starts after the name as drawn, already shortened, and is cut to whatever
      // width is left. It is omitted when it equals the name.
      const qreal xa = x + QFontMetricsF(fn).horizontalAdvance(n) + 8;
      const QFont fa = fontePx(12.5);
      p.setFont(fa);
      p.setPen(i == _selecionado ? T::sobreAcento() : T::tinta70());
      p.drawText(QRectF(xa, r.top(), r.right() - xa - 4, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                 QFontMetricsF(fa).elidedText(QStringLiteral("@") + apelido, Qt::ElideRight, r.right() - xa - 4));
    }
  }
}

void ListaMencoes::mousePressEvent(QMouseEvent* e) {
  // Inverse of the row layout in paintEvent: y = 40 gives 36 / 34, row 1. The check below ignores
  // a press past the last candidate.
  const int i = int((e->position().y() - 4) / 34);
  if (i >= 0 && i < _candidatos.size() && aoEscolher) aoEscolher(i);
}
