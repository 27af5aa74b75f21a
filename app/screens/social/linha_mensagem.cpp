/*
 * Builds, lays out and paints a single chat message as a widget that can be refilled in place.
 * Data enters through `definir`, which compares it with what is on show, then creates, updates or
 * deletes the child widgets for header, quote, editor, card, text, picture and reactions. `dispor`
 * must follow a change: it stacks those children for a given width, stores where the header's time
 * goes and returns the row's height. `paintEvent` then draws what has no widget of its own: tints,
 * side bar, pin and time. Clicks and hover leave through the shared `ContextoLinhas`, whose
 * `textosEdicao` also keeps a draft when the row is destroyed.
 */
#include "app/screens/social/linha_mensagem.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolTip>

#include "app/foundation/anexos.h"
#include "app/foundation/dados.h"
#include "app/foundation/prefs.h"
#include "app/screens/social/imagem_anexada.h"
#include "app/screens/social/reacoes.h"
#include "app/screens/social/servicos_chat.h"
#include "app/screens/social/texto_mensagem.h"
#include "app/state/chat_estado.h"
#include "app/ui/avatar.h"
#include "app/ui/botao.h"
#include "app/ui/campo.h"
#include "app/ui/clicavel.h"
#include "app/ui/fontes_perfil.h"
#include "app/ui/icone.h"
#include "app/ui/itens_loja.h"
#include "app/ui/nome_loja.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace {

const QColor kVerde(0x4A, 0xEC, 0x7D), kAmbar(0xF0, 0xB2, 0x32);
constexpr qreal kColuna = 40, kVao = 12.8, kInterno = 5.6;

// Falls back to a minimal profile with the id and a generic nickname, so the result holds a value
// on both paths. `definir` and `montarCabecalho` rely on that when they dereference it unchecked.
std::optional<QJsonObject> autorDe(const QString& id) {
  if (std::optional<QJsonObject> p = dados::perfilCache(id)) return p;
  return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("apelido"), QStringLiteral("alguém")}};
}

// Null, undefined and the empty string count as no value; zero, false and a string of spaces do
// count as one.
bool temValor(const QJsonValue& v) { return !v.isNull() && !v.isUndefined() && !(v.isString() && v.toString().isEmpty()); }

// The author's name: plain text through the profile's name effect, underlined under the pointer.
class NomeAutor : public Clicavel {
 public:
  NomeAutor(const std::optional<QJsonObject>& autor, QWidget* pai) : Clicavel(pai), _autor(autor) {
    setAccessibleName(dados::nomeDe(autor));
    _linha = new QWidget(this);
    // The underline and the name ignore the mouse so that the pointer stays over this widget and
    // its click and hover keep working.
    _linha->setAttribute(Qt::WA_TransparentForMouseEvents);
    _linha->setAutoFillBackground(true);
    _linha->hide();
    montar();
    // The style's colour is taken when the name is made: a new palette makes it again.
    T::paleta().ouvir(this, [this](Paleta) { montar(); });
  }

 protected:
  // The colour is read again on each state change, so the underline follows the current palette
  // without listening for it.
  void estadoAlterado(const EstadoClique& e) override {
    QPalette pal = _linha->palette();
    pal.setColor(QPalette::Window, T::tinta());
    _linha->setPalette(pal);
    _linha->setVisible(e.hover);
    _linha->raise();
  }

 private:
  // Replaces the name label and resizes this widget to it, which is the size `dispor` reads to
  // place the level pill and the time. The underline must exist already; it is raised again
  // because the new label would otherwise be stacked above it.
  void montar() {
    delete _nome;
    const EstiloTexto estilo = comFonteZumel(Tx::corpo(14.7, OpcoesCorpo{std::nullopt, std::nullopt, 600}), _autor, UsoFonteZumel::nome);
    _nome = nomeLoja(dados::nomeDe(_autor), estilo, itensLoja(_autor).lojaEfeito, this);
    _nome->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QSize s = _nome->sizeHint();
    _nome->setGeometry(0, 0, s.width(), s.height());
    _nome->show();
    resize(s);
    _linha->setGeometry(0, s.height() - 3, s.width(), 1);
    _linha->raise();
  }
  std::optional<QJsonObject> _autor;
  QWidget* _nome = nullptr;
  QWidget* _linha;
};

// The quote line above a reply. Only the avatar is a child widget; name and text are painted, so
// they can be shortened to whatever width the row has. It has two states, chosen by whether the
// quoted message was found.
class Citacao : public Clicavel {
 public:
  Citacao(QWidget* pai) : Clicavel(pai) {}
  // Copies what it needs from `citada` and does not keep the pointer, which may stop being valid
  // when the list's messages change. Null means the quoted message is not loaded: a fixed sentence
  // takes its place and the line can no longer be focused.
  void definir(const MensagemChat* citada) {
    delete _avatar;
    _avatar = nullptr;
    _achada = citada != nullptr;
    if (citada) {
      const std::optional<QJsonObject> autor = autorDe(citada->autor);
      _nome = dados::nomeDe(autor);
      _texto = chat::cortar(anexos::textoDaMensagem(citada->json()), 90);
      _avatar = new Avatar(autor, 20, false, this);
      _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
      _avatar->move(0, 1);
      _avatar->show();
      definirTooltip(QString());
      setAccessibleName(QStringLiteral("Respondendo a ") + _nome + QStringLiteral(": ") + _texto);
    } else {
      _nome.clear();
      _texto = QStringLiteral("Respondendo a uma mensagem antiga");
      setAccessibleName(_texto);
    }
    definirFocavel(_achada);
    update();
  }
  bool achada() const { return _achada; }
  const QString& texto() const { return _texto; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    if (!_achada) {
      QFont f = fontePx(12.5);
      f.setItalic(true);
      p.setFont(f);
      p.setOpacity(0.7);
      p.setPen(T::tinta());
      p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, _texto);
      return;
    }
    // The avatar is 20 wide, and 6 more separates it from the name.
    qreal x = 26;
    const QFont fn = fontePx(12.5, 600);
    p.setFont(fn);
    p.setPen(T::tinta());
    // The name gets at most half the width, so a long one still leaves room for the quoted text.
    // The text then starts 6 after the name's real, possibly shortened, width.
    const QString nome = QFontMetricsF(fn).elidedText(_nome, Qt::ElideRight, width() / 2.0);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, nome);
    x += QFontMetricsF(fn).horizontalAdvance(nome) + 6;
    const QFont ft = fontePx(12.5);
    p.setFont(ft);
    p.setPen(e.hover ? T::tinta() : T::tinta70());
    // Line breaks become spaces on a copy, to keep the quote on one line. `_texto` itself is
    // unchanged.
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(ft).elidedText(QString(_texto).replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideRight, width() - x));
  }

 private:
  Avatar* _avatar = nullptr;
  bool _achada = false;
  QString _nome, _texto;
};

}  // namespace

EditorMensagem::EditorMensagem(ContextoLinhas* ctx, QWidget* pai) : QWidget(pai), _ctx(ctx) {
  OpcoesCampo op;
  op.linhas = 2;
  op.maxLinhas = 8;
  op.tamanhoFonte = 14.4;
  op.semMoldura = true;
  op.placeholder = QStringLiteral("Editar mensagem");
  _campo = new Campo(op, this);
  // The field offers its keys to `tecla` first; true means the key was dealt with here.
  _campo->definirAoTecla([this](QKeyEvent* e) { return tecla(e); });
  _rodape = new QWidget(this);
  auto* linha = new QHBoxLayout(_rodape);
  linha->setContentsMargins(0, 0, 0, 0);
  linha->setSpacing(8);
  auto* salvarB = new Botao(opcoesBotao(QStringLiteral("Salvar"), TipoBotao::linhaPrimario, 30), [this] { salvar(); }, _rodape);
  auto* cancelarB = new Botao(opcoesBotao(QStringLiteral("Cancelar"), TipoBotao::comum, 30), [this] { cancelar(); }, _rodape);
  salvarB->setAccessibleName(QStringLiteral("Salvar"));
  cancelarB->setAccessibleName(QStringLiteral("Cancelar"));
  linha->addWidget(salvarB);
  linha->addWidget(cancelarB);
  linha->addWidget(new Dica(QStringLiteral("Enter salva • Esc cancela"), _rodape), 1);
}

// Only the message to be saved is replaced. The field is left alone, so a refresh of the row
// during editing does not overwrite what the user has typed.
void EditorMensagem::definir(const MensagemChat& mensagem) { _mensagem = mensagem; }

// Both the main Enter and the keypad's save. With Shift held the key is left to the field, as is
// anything else not handled here.
bool EditorMensagem::tecla(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    cancelar();
    return true;
  }
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & Qt::ShiftModifier)) {
    salvar();
    return true;
  }
  return false;
}

// `estado` is a guarded pointer and may have become null. The editor does not close itself: the
// row deletes it in `definir` once the state's `editandoId` no longer names this message.
void EditorMensagem::salvar() {
  if (ChatEstado* c = _ctx->estado) c->salvarEdicao(_mensagem, _campo->texto());
}

// Leaves the entry in `textosEdicao` as it is; the action bar writes the message's text over it
// when editing starts again.
void EditorMensagem::cancelar() {
  if (ChatEstado* c = _ctx->estado) c->editar(std::nullopt);
}

// Field, 8 of padding above and below it, a gap of 8 and the 30 high buttons: a field of 44 gives
// 98. `resizeEvent` places the parts with the same numbers, so change both together. The width
// plays no part.
int EditorMensagem::alturaPara(int) const { return _campo->sizeHint().height() + 16 + 8 + 30; }

void EditorMensagem::resizeEvent(QResizeEvent*) {
  const int h = _campo->sizeHint().height();
  _campo->setGeometry(12, 8, width() - 24, h);
  _rodape->setGeometry(0, h + 16 + 8, width(), 30);
}

void EditorMensagem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The frame surrounds the field and leaves the buttons outside. Insetting by 0.75, half the
  // pen's width, keeps the whole stroke inside the widget.
  p.setPen(QPen(T::acento(), 1.5));
  p.setBrush(T::mudo());
  p.drawRoundedRect(QRectF(0.75, 0.75, width() - 1.5, _campo->height() + 16 - 1.5), 12, 12);
}

LinhaMensagem::LinhaMensagem(ContextoLinhas* ctx, QWidget* pai) : QWidget(pai), _ctx(ctx), _arte(new ArteAnimada(false, nullptr, this)) {
  // `_arte` is the parent of the row's children, and Qt applies this attribute to a widget's
  // children too. If it were on, names, quotes and pictures could not be clicked.
  _arte->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  setMouseTracking(true);
}

QString LinhaMensagem::id() const { return _linha.id; }

// Works in two halves: first it gathers everything the row depends on and compares it with what
// was shown last, then it stores the new values and adjusts the children. A true result means the
// caller has to run `dispor`, because sizes may have changed and new children have no position
// yet. `anterior` is the message above in the same day, or null.
bool LinhaMensagem::definir(const MensagemChat& linha, const MensagemChat* anterior, bool destaque) {
  ChatEstado* estado = _ctx->estado;
  const QString meuId = estado ? estado->contexto().meuId : QString();
  const QString id = linha.id;
  const std::optional<QJsonObject> autor = autorDe(linha.autor);
  const bool editando = estado && estado->editandoId() == id;
  const QList<ReacaoChat> reacoes = estado ? estado->reacoes().value(id) : QList<ReacaoChat>();
  const QString respondeA = linha.respondeA();
  const MensagemChat* citada = !respondeA.isEmpty() && _ctx->mensagemPorId ? _ctx->mensagemPorId(respondeA) : nullptr;
  // Used to notice changes as well as to describe the quote: when the quoted message is edited or
  // gets loaded, this string differs and the row is refreshed although its own message is the
  // same.
  const QString textoCitacao = citada ? anexos::textoDaMensagem(citada->json()) + citada->autor : QString();
  // The preference is a percentage with a floor of one half: 125 gives 1.25, while 30 gives 0.5.
  const qreal fator = std::max(0.5, Prefs::i().n(QStringLiteral("fonteChat")) / 100.0);
  const bool mesmaAnterior = anterior ? _anterior && *anterior == *_anterior : !_anterior;
  // `_texto` is null on the first call, so a new row is never skipped. Rows that show an editor, a
  // card or only a picture have no text widget either and go through the whole update.
  if (_texto && linha == _linha && mesmaAnterior && destaque == _destaque && *autor == _autorMostrado &&
      editando == _editando && fator == _fator && textoCitacao == _textoCitacao && reacoes == _reacoesMostradas) {
    return false;
  }
  _reacoesMostradas = reacoes;
  // Has to be worked out before the header code below changes `_autorMostrado`.
  const bool novoAutor = *autor != _autorMostrado;
  _linha = linha;
  _mensagem = linha.json();
  const QJsonObject& mensagem = _mensagem;
  _anterior = anterior ? std::optional(*anterior) : std::nullopt;
  _destaque = destaque;
  _editando = editando;
  _fator = fator;
  _textoCitacao = textoCitacao;
  _continuacao = chat::continua(mensagem, anterior ? std::optional(anterior->json()) : std::nullopt);
  _mencionado = !meuId.isEmpty() && linha.mencoes().contains(meuId);
  _fixada = linha.fixada;
  _pendente = linha.pendente;
  _hora = chat::horaDe(linha.criadoEm);
  setAccessibleName(dados::nomeDe(autor) + QStringLiteral(", ") + _hora);

  // Header or the continuation's time.
  if (_continuacao) {
    delete _avatar, _avatar = nullptr;
    delete _nome, _nome = nullptr;
    delete _nivel, _nivel = nullptr;
    // Forgets the author along with the widgets, so the header is built again if the row later
    // stops being a continuation.
    _autorMostrado = QJsonObject();
  } else if (novoAutor || !_avatar) {
    montarCabecalho(autor);
  }

  // Quote.
  if (!respondeA.isEmpty()) {
    if (!_citacao) {
      _citacao = new Citacao(_arte);
      _citacao->show();
    }
    // The member is declared as `Clicavel`, but the only object stored in it is the `Citacao` made
    // above, which makes the cast valid.
    static_cast<Citacao*>(_citacao)->definir(citada);
    // The handler keeps the id and not `citada`, since the click may come after the list's
    // messages have changed. A quote that was not found gets an empty handler.
    _citacao->definirOnTap(citada ? std::function<void()>([this, respondeA] {
      if (ChatEstado* c = _ctx->estado) c->irParaMensagem.definir(respondeA);
    })
                                  : std::function<void()>());
  } else {
    delete _citacao, _citacao = nullptr;
  }

  // Content: the editor, the activity card in the text's place, or the text.
  const QString conteudo = mensagem.value(QLatin1String("conteudo")).toString();
  const bool temTexto = !conteudo.trimmed().isEmpty();
  if (editando) {
    if (!_editor) {
      _editor = new EditorMensagem(_ctx, _arte);
      // A stored draft wins over the message's own text, which brings back unfinished typing when
      // the row was destroyed and built again. The field is filled before `textChanged` is
      // connected, so this first filling is not recorded as a draft.
      _editor->campo()->definirTexto(_ctx->textosEdicao.value(id, conteudo));
      _editor->campo()->area()->moveCursor(QTextCursor::End);
      _editor->show();
      _editor->campo()->editor()->setFocus();
      connect(_editor->campo()->area(), &QPlainTextEdit::textChanged, this,
              [this, id] { _ctx->textosEdicao.insert(id, _editor->campo()->texto()); });
    }
    _editor->definir(linha);
  } else if (_editor) {
    delete _editor;
    _editor = nullptr;
  }
  // The card depends on the text alone: kept while it is unchanged (it reads its row once).
  if (editando || !_ctx->cartaoAtividade) {
    // Dropping the remembered text along with the card makes the slot be asked again once editing
    // ends, even if the text is still the same.
    delete _cartao;
    _cartao = nullptr;
    _textoDoCartao.reset();
  } else if (_textoDoCartao != conteudo) {
    delete _cartao;
    _cartao = _ctx->cartaoAtividade(mensagem, _arte);
    _textoDoCartao = conteudo;
    if (_cartao) _cartao->show();
  }
  if (!editando && !_cartao && temTexto) {
    if (!_texto) {
      _texto = new TextoMensagem(_arte);
      _texto->aoLink = [this](QUrl u) {
        if (_ctx->servicos && _ctx->servicos->abrirLink) _ctx->servicos->abrirLink(u);
      };
      _texto->aoPerfil = [this](QString id) {
        if (_ctx->abrirPerfil) _ctx->abrirPerfil(id);
      };
      _texto->show();
    }
    QFont fonte = comFonteZumel(Tx::corpo(14.9 * fator), autor, UsoFonteZumel::chat).fonte;
    // The size scales with the user's factor: 14.9 at 1.25 becomes 18.625.
    _texto->definir(chat::formatarConteudo(conteudo, meuId), temValor(mensagem.value(QLatin1String("editada_em"))), fonte, T::tinta());
  } else if (_texto) {
    delete _texto;
    _texto = nullptr;
  }

  // Picture.
  const bool temImagem = !editando && temValor(mensagem.value(QLatin1String("anexo_miniatura")));
  if (temImagem) {
    if (!_imagem) {
      _imagem = new ImagemAnexada(mensagem, _ctx->servicos, _arte);
      _imagem->show();
    } else {
      _imagem->definirMensagem(mensagem);
    }
  } else if (_imagem) {
    delete _imagem;
    _imagem = nullptr;
  }

  // Pending rows are dimmed.
  auto esmaecer = [this](QWidget* w, QGraphicsOpacityEffect*& efeito) {
    if (!w) {
      efeito = nullptr;
      return;
    }
    if (_pendente && !efeito) {
      efeito = new QGraphicsOpacityEffect(w);
      efeito->setOpacity(0.55);
      w->setGraphicsEffect(efeito);
    } else if (!_pendente && efeito) {
      w->setGraphicsEffect(nullptr);
      efeito = nullptr;
    }
  };
  // If the text or picture was deleted above, its effect went with it. The null test on the widget
  // comes first, so the stale effect pointer is dropped without being read.
  if (_efeitoTexto && (!_texto || _efeitoTexto->parent() != _texto)) _efeitoTexto = nullptr;
  if (_efeitoImagem && (!_imagem || _efeitoImagem->parent() != _imagem)) _efeitoImagem = nullptr;
  esmaecer(_texto, _efeitoTexto);
  esmaecer(_imagem, _efeitoImagem);

  // Reactions.
  if (!_reacoes && !reacoes.isEmpty()) {
    _reacoes = new Reacoes(_arte);
    _reacoes->aoReagir = [this](QString emoji) {
      // The id is read at the moment of the click, so the handler follows the message the row
      // holds then.
      if (ChatEstado* c = _ctx->estado) c->reagir(this->id(), emoji);
    };
    _reacoes->aoAdicionar = [this](QWidget* ancora) {
      if (_ctx->abrirEmojis) _ctx->abrirEmojis(ancora, this->id());
    };
    _reacoes->show();
  }
  if (_reacoes) {
    _reacoes->definir(reacoes, meuId);
    // The widget may have just been made in a row that is already under the pointer, so it has to
    // be told.
    _reacoes->definirHover(_hover);
  }

  // The pin marker is painted (an opacity effect per row costs every paint an offscreen pass).
  update();
  return true;
}

// Replaces avatar, name and level pill together and records the author they were made from, which
// `definir` compares next time. `autor` must hold a value. Positions are left to `dispor`.
void LinhaMensagem::montarCabecalho(const std::optional<QJsonObject>& autor) {
  delete _avatar;
  delete _nome;
  delete _nivel;
  _autorMostrado = *autor;
  _avatar = new Avatar(autor, 40, false, _arte);
  _avatar->show();
  const QString autorId = autor->value(QLatin1String("id")).toString();
  _nome = new NomeAutor(autor, _arte);
  _nome->definirOnTap([this, autorId] {
    if (_ctx->abrirPerfil) _ctx->abrirPerfil(autorId);
  });
  _nome->show();
  _nivel = new NivelPill(autor, _arte);
  _nivel->show();
}

// Runs down the row with `y` as the next free position, placing the children that exist. For a
// width of 600 and a margin of 19.2, `x` is 72 and the content gets int(600 - 72 - 19.2) = 508. In
// a very narrow list the content still gets 40.
int LinhaMensagem::dispor(int largura) {
  const qreal m = _ctx->margem;
  const qreal x = m + kColuna + kVao;
  const int larguraDireita = std::max(40, int(largura - x - m));
  qreal y = acima() + kInterno;
  const qreal topo = y;
  if (_citacao) {
    _citacao->setGeometry(int(x), int(y), larguraDireita, 22);
    y += 24;
  }
  if (!_continuacao && _nome) {
    const QSize sn = _nome->size();
    _nome->move(int(x), int(y));
    const QSize sp = _nivel->sizeHint();
    qreal xn = x + sn.width() + 7.2;
    qreal yn = y;
    // A pill that would cross the right margin moves to a second line under the name. The time
    // follows it, and the content starts below whichever line was used last.
    if (xn + sp.width() > largura - m) {
      xn = x;
      yn += sn.height();
    }
    _nivel->setGeometry(int(xn), int(yn + (sn.height() - sp.height()) / 2), sp.width(), sp.height());
    // Kept for `paintEvent`, which draws the time without measuring the header again.
    _horaX = xn + sp.width() + 7.2;
    _horaY = yn;
    y = yn + sn.height() + 2;
  }
  // With a quote the avatar drops by 22 to sit beside the name instead of the quote line.
  if (_avatar) _avatar->move(int(m), int(topo + (_citacao ? 22 : 2)));
  if (_editor) {
    const int h = _editor->alturaPara(larguraDireita);
    _editor->setGeometry(int(x), int(y), larguraDireita, h);
    y += h;
  } else if (_cartao) {
    const int h = _cartao->hasHeightForWidth() ? _cartao->heightForWidth(larguraDireita) : _cartao->sizeHint().height();
    _cartao->setGeometry(int(x), int(y), larguraDireita, h);
    y += h;
  } else if (_texto) {
    const int h = _texto->heightForWidth(larguraDireita);
    _texto->setGeometry(int(x), int(y), larguraDireita, h);
    y += h;
  }
  if (_imagem) {
    y += (_texto || _cartao) ? 6 : 2;
    const QSize s = _imagem->sizeHint();
    _imagem->setGeometry(int(x), int(y), std::min(s.width(), larguraDireita), s.height());
    y += s.height() + 2;
  }
  if (_reacoes && !_reacoes->vazio()) {
    y += 4;
    const int h = _reacoes->alturaPara(larguraDireita);
    _reacoes->setGeometry(int(x), int(y), larguraDireita, h);
    y += h;
  }
  y += kInterno;
  // A short message must still clear the avatar, or in a continuation the time's box of 22. With a
  // header the least is 16 + 42 + 5.6 = 63.6, so 64; in a continuation 5.6 + 22 + 5.6 = 33.2, so
  // 34. Rounding up avoids cutting the last pixel.
  const int altura = int(std::ceil(std::max(y, topo + (_continuacao ? 22.0 : 42.0) + kInterno)));
  _arte->setGeometry(0, 0, largura, altura);
  resize(largura, altura);
  return altura;
}

double LinhaMensagem::realce() const { return _realce.v(); }

// Called by the list, which decides which row counts as hovered; the row's own enter and leave
// events only report to it. That lets a row stay lit while the pointer is on the action bar.
void LinhaMensagem::definirHover(bool h) {
  if (h == _hover) return;
  _hover = h;
  _realce.irPara(h ? 1 : 0, movimentoReduzido().valor());
  _arte->definirAnimar(h);
  if (_reacoes) _reacoes->definirHover(h);
  update();
}

// Shared by the painting and the tooltip test, so both agree on where the pin is. At a width of
// 600 its left edge is 600 - 19.2 - 11.2 = 569.6.
QRectF LinhaMensagem::caixaPino() const { return QRectF(width() - _ctx->margem - 11.2, acima() + kInterno, 11.2, 11.2); }

bool LinhaMensagem::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip && _fixada) {
    auto* h = static_cast<QHelpEvent*>(e);
    // Three extra pixels on each side make the small pin easier to hit.
    if (caixaPino().adjusted(-3, -3, 3, 3).contains(h->pos())) {
      QToolTip::showText(h->globalPos(), QStringLiteral("Mensagem fixada"), this);
      return true;
    }
  }
  return QWidget::event(e);
}

void LinhaMensagem::enterEvent(QEnterEvent* e) {
  QWidget::enterEvent(e);
  if (_ctx->aoHover) _ctx->aoHover(this, true);
}

void LinhaMensagem::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  if (_ctx->aoHover) _ctx->aoHover(this, false);
}

void LinhaMensagem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Starts below the gap that separates a new group, so tints and side bar do not fill that gap.
  const QRectF fundo(0, acima(), width(), height() - acima());
  // One tint at a time: the jump highlight wins over a mention, and a mention over the hover. The
  // hover's white reaches an alpha of only 6 out of 255.
  if (_destaque) p.fillRect(fundo, comAlfa(kVerde, 0.14));
  else if (_mencionado) p.fillRect(fundo, comAlfa(kAmbar, 0.08));
  else if (const double q = _realce.v(); q > 0) p.fillRect(fundo, QColor(255, 255, 255, qRound(6 * q)));
  if (_fixada) {
    p.save();
    p.setOpacity(0.6);
    icones::pintar(p, caixaPino(), QStringLiteral("pino"), T::tinta());
    p.restore();
  }
  // A row that is both mentioned and pinned gets the mention's bar; the pin drawn above still
  // shows that it is pinned.
  if (_mencionado) p.fillRect(QRectF(0, acima(), 3, fundo.height()), T::aviso());
  else if (_fixada) p.fillRect(QRectF(0, acima(), 3, fundo.height()), T::acento());
  if (_continuacao) {
    if (const double q = _realce.v(); q > 0) {
      p.setOpacity(q);
      p.setFont(fontePx(10.4));
      p.setPen(T::tinta45());
      // A continuation has no avatar, so its time uses that column and fades in with the hover.
      p.drawText(QRectF(_ctx->margem, acima() + kInterno, kColuna, 22), Qt::AlignRight | Qt::AlignVCenter, _hora);
      p.setOpacity(1);
    }
  } else if (_nome) {
    p.setFont(fontePx(11.2));
    p.setPen(T::tinta45());
    p.drawText(QRectF(_horaX, _horaY, 80, _nome->height()), Qt::AlignLeft | Qt::AlignVCenter, _hora);
  }
}
