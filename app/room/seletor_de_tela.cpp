/*
 * Lets the user choose a screen or window to share, and whether the computer's sound goes with it.
 * `escolherTela` opens the picker in a modal and waits for a choice, or none on cancel. The picker
 * loads the full list once, then a timer makes the source list again; the source compares that
 * with its last list and signals only the differences. The picker applies them to `_mapa` (data by
 * id) and `_ordem` (their order), and pintarDeNovo() brings cards, buttons and layout into line.
 * `listar` has to come before `atualizar`, since it sets the size and the list to compare with.
 */
#include "app/room/seletor_de_tela.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include "app/foundation/prefs.h"
#include "app/foundation/relogio.h"
#include "app/ui/botao.h"
#include "app/ui/controles.h"
#include "app/ui/decoracao.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace room {

namespace {

constexpr QSize kMiniatura(320, 180);
constexpr int kRefrescoMs = 3000;

// A thumbnail bigger than asked for is brought down to it: a card never keeps a huge picture.
webrtc::FonteDeTela limitada(webrtc::FonteDeTela f) {
  // The shape is kept: 1920 × 1200 becomes 288 × 180. Smaller pictures are left as they are, never
  // enlarged.
  if (!f.miniatura.isNull() && (f.miniatura.width() > kMiniatura.width() || f.miniatura.height() > kMiniatura.height()))
    f.miniatura = f.miniatura.scaled(kMiniatura, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return f;
}

class AbaSeletor : public Clicavel {
 public:
  AbaSeletor(QString texto, QWidget* pai) : Clicavel(pai), _texto(std::move(texto)) {
    setAccessibleName(_texto);
    setFixedHeight(34);
  }
  void definirAtual(bool a) {
    _atual = a;
    update();
  }
  // Measured in the same font that pintar() draws with; changing only one of them would cut the
  // text or leave a gap.
  QSize sizeHint() const override { return {QFontMetrics(fontePx(14, 600)).horizontalAdvance(_texto) + 8, 34}; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    p.setFont(fontePx(14, 600));
    p.setPen(_atual || e.hover || e.foco ? T::tinta() : T::tinta70());
    // The text is centred in a box 4 px shorter, which keeps it clear of the 2 px underline.
    p.drawText(QRectF(rect()).adjusted(0, 0, 0, -4), Qt::AlignCenter, _texto);
    if (_atual) p.fillRect(QRectF(0, height() - 2, width(), 2), T::acento());
  }

 private:
  QString _texto;
  bool _atual = false;
};

}  // namespace

// ---- FontesDoDesktop

QCoro::Task<QList<webrtc::FonteDeTela>> FontesDoDesktop::listar(QSize miniatura) {
  QPointer<FontesDoDesktop> eu(this);
  // Remembered because atualizar() has no size argument and must ask for the same one.
  _miniatura = miniatura;
  auto pedido = webrtc::listarFontesDeTela(miniatura);
  QList<webrtc::FonteDeTela> l = co_await pedido;
  // The starting point for comparison: without it the first refresh would announce every source as
  // new.
  if (eu) eu->_ultimas = l;
  co_return l;
}

QCoro::Task<> FontesDoDesktop::atualizar() {
  QPointer<FontesDoDesktop> eu(this);
  auto pedido = webrtc::listarFontesDeTela(_miniatura);
  const QList<webrtc::FonteDeTela> novas = co_await pedido;
  if (!eu) co_return;
  // Compares old and new by id. With A and B before and B and C now, C is announced as added, B is
  // checked for a new name or picture, and A is announced as removed.
  QHash<QString, webrtc::FonteDeTela> antes;
  for (const auto& f : std::as_const(_ultimas)) antes.insert(f.id, f);
  QSet<QString> agora;
  for (const auto& f : novas) {
    agora.insert(f.id);
    const auto it = antes.constFind(f.id);
    if (it == antes.cend()) {
      Q_EMIT adicionada(f);
      continue;
    }
    if (it->nome != f.nome) Q_EMIT nomeMudou(f.id, f.nome);
    // Images compare by content, so a source that looks the same causes no signal although each
    // listing delivers a fresh picture.
    if (it->miniatura != f.miniatura) Q_EMIT miniaturaMudou(f.id, f.miniatura);
  }
  for (const auto& f : std::as_const(_ultimas))
    if (!agora.contains(f.id)) Q_EMIT removida(f.id);
  // Replaced last, because the removal loop above still needs the old list.
  _ultimas = novas;
}

// ---- CartaoFonte

CartaoFonte::CartaoFonte(webrtc::FonteDeTela fonte, QWidget* pai) : Clicavel(pai) { definirFonte(fonte); }

// An unnamed source falls back to its kind, so the caption, tooltip and accessible name are not
// blank.
QString CartaoFonte::nome() const {
  if (!_fonte.nome.isEmpty()) return _fonte.nome;
  return _fonte.tipo == QLatin1String("janela") ? QStringLiteral("Janela") : QStringLiteral("Tela");
}

void CartaoFonte::definirFonte(const webrtc::FonteDeTela& fonte) {
  _fonte = limitada(fonte);
  setAccessibleName(nome());
  definirTooltip(nome());
  update();
}

void CartaoFonte::definirSelecionado(bool s) {
  _selecionado = s;
  setAccessibleDescription(s ? QStringLiteral("Selecionado") : QString());
  update();
}

void CartaoFonte::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && _duplo) {
    // Called through a copy, since the callback may close the picker and with it destroy this card
    // and its stored function.
    auto f = _duplo;
    f();
  }
}

void CartaoFonte::pintar(QPainter& p, const EstadoClique& e) {
  // Drawn 1 px in, so that the 2 px selection border is not cut at the widget's edge.
  const QRectF caixa = QRectF(rect()).adjusted(1, 1, -1, -1);
  p.setPen(_selecionado ? QPen(T::acento(), 2) : Qt::NoPen);
  p.setBrush(e.hover || e.foco ? T::elevado() : T::fundo());
  p.drawRoundedRect(caixa, 8, 8);
  const QFont f = fontePx(12.8);
  const int hNome = QFontMetrics(f).height();
  const QRectF dentro = QRectF(rect()).adjusted(8, 8, -8, -8);
  // The name's line and a 6 px gap are taken off the bottom. A card 150 high with a 17 px name
  // leaves 150 - 16 - 6 - 17 = 111 for the picture; a very small card gives 0 instead of a
  // negative height.
  const QRectF quadro(dentro.x(), dentro.y(), dentro.width(), std::max(0.0, dentro.height() - 6 - hNome));
  QPainterPath forma;
  forma.addRoundedRect(quadro, 4, 4);
  p.fillPath(forma, Qt::black);
  if (!_fonte.miniatura.isNull()) {
    // Fitted whole and centred, with the black behind it showing as bars when the shapes differ.
    // The clip keeps the picture within the rounded corners.
    const QSizeF s = QSizeF(_fonte.miniatura.size()).scaled(quadro.size(), Qt::KeepAspectRatio);
    const QRectF alvo(quadro.center() - QPointF(s.width() / 2, s.height() / 2), s);
    p.save();
    p.setClipPath(forma);
    p.drawImage(alvo, _fonte.miniatura);
    p.restore();
  }
  p.setFont(f);
  p.setPen(T::tinta());
  const QRectF linha(dentro.x(), quadro.bottom() + 6, dentro.width(), hNome);
  p.drawText(linha, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(f).elidedText(nome(), Qt::ElideRight, int(linha.width())));
}

// ---- SeletorTela

SeletorTela::SeletorTela(FontesDeCaptura* fontes, Fechar fechar, QWidget* pai)
    : QWidget(pai), _fontes(fontes), _fechar(std::move(fechar)) {
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("O QUE VOCÊ QUER COMPARTILHAR?"));
  _titulo = new Rotulo(QStringLiteral("O QUE VOCÊ QUER COMPARTILHAR?"), [] { return Tx::cartaz(17.6); }, this);
  auto* telas = new AbaSeletor(QStringLiteral("Telas"), this);
  auto* janelas = new AbaSeletor(QStringLiteral("Janelas"), this);
  _abaTelas = telas;
  _abaJanelas = janelas;
  // These two keys are compared with each source's `tipo`, so they must be spelled the same as
  // there.
  telas->definirOnTap([this] { definirAba(QStringLiteral("tela")); });
  janelas->definirOnTap([this] { definirAba(QStringLiteral("janela")); });
  _grade = new QScrollArea(this);
  _grade->setFrameShape(QFrame::NoFrame);
  _grade->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // dispor() sets the content's size itself, which a resizable scroll area would override.
  _grade->setWidgetResizable(false);
  _grade->viewport()->setAutoFillBackground(false);
  _conteudoGrade = new QWidget;
  // The scroll area takes ownership, which is why the content was made without a parent.
  _grade->setWidget(_conteudoGrade);
  _conteudoGrade->setAutoFillBackground(false);
  _vazio = new Rotulo(QString(), [] { return Tx::corpo(14, T::tinta70()); }, this);
  _vazio->definirAlinhamento(Qt::AlignHCenter);
  _linhaSom = new Clicavel(this);
  _linhaSom->setAccessibleName(QStringLiteral("Compartilhar o som do computador"));
  _som = new Interruptor(true, [this](bool v) {
    _somLigado = v;
    _som->definirValor(v);
  }, _linhaSom);
  _som->setAccessibleName(QStringLiteral("Compartilhar o som do computador"));
  // A click anywhere on the row acts like the switch: both paths change `_somLigado` and the
  // switch together, so that they don't drift apart.
  _linhaSom->definirOnTap([this] {
    _somLigado = !_somLigado;
    _som->definirValor(_somLigado);
  });
  _textoSom = new Rotulo(QStringLiteral("Compartilhar o som do computador (todo o som do PC, não só desta janela)"),
                         [] { return Tx::corpo(13, T::tinta70()); }, _linhaSom);
  // Clicks pass through the text to the row behind it.
  _textoSom->setAttribute(Qt::WA_TransparentForMouseEvents);
  _cancelar = new Botao(opcoesBotao(QStringLiteral("Cancelar"), TipoBotao::comum, 36), [this] {
    if (_fechar) _fechar(std::nullopt);
  }, this);
  _cancelar->setAccessibleName(QStringLiteral("Cancelar"));
  _compartilhar = new Botao(opcoesBotao(QStringLiteral("Compartilhar"), TipoBotao::primario, 36), [this] { compartilharSelecionado(); }, this);
  _compartilhar->setAccessibleName(QStringLiteral("Compartilhar"));
  if (_fontes) {
    connect(_fontes, &FontesDeCaptura::adicionada, this, [this](webrtc::FonteDeTela f) {
      guardar(f);
      pintarDeNovo();
    });
    connect(_fontes, &FontesDeCaptura::removida, this, [this](QString id) {
      _mapa.remove(id);
      _ordem.removeAll(id);
      // Otherwise Compartilhar could still hand over the id of a window that has been closed.
      if (_selecionado == id) _selecionado.reset();
      pintarDeNovo();
    });
    // Shared by the two handlers below. A change to an id not in the map is ignored, so it can't
    // create a half-filled source.
    const auto mudou = [this](const QString& id, auto aplicar) {
      auto it = _mapa.find(id);
      if (it == _mapa.end()) return;
      aplicar(*it);
      pintarDeNovo();
    };
    connect(_fontes, &FontesDeCaptura::nomeMudou, this, [mudou](QString id, QString nome) {
      mudou(id, [&](webrtc::FonteDeTela& f) { f.nome = nome; });
    });
    connect(_fontes, &FontesDeCaptura::miniaturaMudou, this, [mudou](QString id, QImage m) {
      mudou(id, [&](webrtc::FonteDeTela& f) { f.miniatura = m; });
    });
  }
  pintarDeNovo();
  carregar();
}

// Turns any pintarDeNovo() reached during teardown into a no-op.
SeletorTela::~SeletorTela() { _aberto = false; }

void SeletorTela::guardar(const webrtc::FonteDeTela& f) {
  if (f.id.isEmpty()) return;
  // A known id keeps its place and only its data is replaced, so cards don't jump about.
  if (!_mapa.contains(f.id)) _ordem << f.id;
  _mapa.insert(f.id, limitada(f));
}

QCoro::Task<> SeletorTela::carregar() {
  QPointer<SeletorTela> eu(this);
  QPointer<FontesDeCaptura> fontes = _fontes;
  QList<webrtc::FonteDeTela> lista;
  bool ok = false;
  if (fontes) {
    try {
      auto pedido = fontes->listar(kMiniatura);
      lista = co_await pedido;
      ok = true;
    } catch (...) {
      ok = false;
    }
  }
  // The picker may have been closed during the wait; no member may be touched before this check.
  if (!eu) co_return;
  if (ok) {
    // The full listing replaces whatever the signals brought in while it was awaited.
    _mapa.clear();
    _ordem.clear();
    for (const auto& f : std::as_const(lista)) guardar(f);
    int telas = 0;
    QString unica;
    for (const QString& id : std::as_const(_ordem))
      if (_mapa[id].tipo == QLatin1String("tela")) {
        ++telas;
        unica = id;
      }
    // A lone screen is chosen in advance, so Enter shares it straight away. With two or more
    // nothing is chosen, because `unica` would just be the last one.
    if (telas == 1) _selecionado = unica;
    _atualizar = Relogio::i().criarTemporizador(this);
    connect(_atualizar, &Temporizador::disparou, this, [this] {
      if (!_fontes) return;
      // The source is passed as a parameter, not captured: parameters are copied into the
      // coroutine's frame, while captures die with this temporary lambda at the first wait. A
      // failed refresh is swallowed and leaves the list as it was.
      [](QPointer<FontesDeCaptura> f) -> QCoro::Task<> {
        try {
          if (f) co_await f->atualizar();
        } catch (...) {
        }
      }(_fontes);
    });
    _atualizar->iniciar(kRefrescoMs);
  }
  // Cleared after a failure too, so the spinner gives way to the empty message.
  _carregando = false;
  pintarDeNovo();
}

// The selection survives a change of tab, so a chosen screen can still be shared while the windows
// are on view.
void SeletorTela::definirAba(const QString& aba) {
  if (aba == _aba) return;
  _aba = aba;
  pintarDeNovo();
}

void SeletorTela::selecionar(const QString& id) {
  if (!_mapa.contains(id)) return;
  _selecionado = id;
  pintarDeNovo();
}

// The current tab's cards in `_ordem` order; the layout and the empty message both go by this
// list.
QList<CartaoFonte*> SeletorTela::cartoes() const {
  QList<CartaoFonte*> r;
  for (const QString& id : _ordem)
    if (_mapa.value(id).tipo == _aba)
      if (auto* c = _cartoes.value(id)) r << c;
  return r;
}

void SeletorTela::compartilharSelecionado() {
  if (!_selecionado || !_fechar) return;
  EscolhaDeTela e;
  e.id = *_selecionado;
  // The preference wins over the switch, whose row is hidden while the preference is off.
  e.audio = Prefs::i().b(QStringLiteral("audioTela")) && _somLigado;
  // A copy again, because closing may destroy the picker and its `_fechar` during the call.
  auto f = _fechar;
  f(e);
}

void SeletorTela::pintarDeNovo() {
  if (!_aberto) return;
  static_cast<AbaSeletor*>(_abaTelas)->definirAtual(_aba == QLatin1String("tela"));
  static_cast<AbaSeletor*>(_abaJanelas)->definirAtual(_aba == QLatin1String("janela"));
  // Cards keyed by source id: kept while the source stays.
  for (auto it = _cartoes.begin(); it != _cartoes.end();) {
    if (!_mapa.contains(it.key())) {
      // Deletion waits for the event loop, so the card is also hidden at once. erase() returns the
      // next valid iterator, hence no increment in this branch.
      it.value()->deleteLater();
      it.value()->hide();
      it = _cartoes.erase(it);
    } else {
      ++it;
    }
  }
  for (const QString& id : std::as_const(_ordem)) {
    const webrtc::FonteDeTela& f = _mapa[id];
    CartaoFonte* c = _cartoes.value(id);
    if (!c) {
      c = new CartaoFonte(f, _conteudoGrade);
      // Bound to the id, not to a position, so the card stays right when other sources come and
      // go.
      c->definirOnTap([this, id] { selecionar(id); });
      c->definirAoDuploClique([this, id] {
        selecionar(id);
        compartilharSelecionado();
      });
      _cartoes.insert(id, c);
    } else {
      c->definirFonte(f);
    }
    c->definirSelecionado(_selecionado == id);
    // The other tab's cards are hidden but kept, so switching tabs builds nothing anew.
    c->setVisible(f.tipo == _aba);
  }
  const bool temFontes = !cartoes().isEmpty();
  _grade->setVisible(!_carregando && temFontes);
  _vazio->setVisible(!_carregando && !temFontes);
  _vazio->definirTexto(_aba == QLatin1String("tela") ? QStringLiteral("Nenhuma tela encontrada.")
                                                     : QStringLiteral("Nenhuma janela aberta para compartilhar."));
  // Has to come before dispor(), which reads this row's visibility to reserve its height.
  _linhaSom->setVisible(Prefs::i().b(QStringLiteral("audioTela")));
  _compartilhar->definirHabilitado(_selecionado.has_value());
  dispor();
  update();
}

void SeletorTela::resizeEvent(QResizeEvent*) { dispor(); }

void SeletorTela::dispor() {
  const int W = width(), H = height();
  const int pad = 20;
  int y = pad;
  const int hT = _titulo->heightForWidth(W - 2 * pad - 40);
  _titulo->setGeometry(pad, y, W - 2 * pad - 40, hT);
  y += hT + 10;
  int x = pad;
  for (Clicavel* a : {_abaTelas, _abaJanelas}) {
    const QSize s = a->sizeHint();
    a->setGeometry(x, y, s.width(), 34);
    x += s.width() + 16;
  }
  y += 34 + 1;
  // 36 for the buttons and 14 above and below make 64; the sound row raises it to 100.
  const int rodape = 36 + 2 * 14 + (_linhaSom->isVisible() ? 36 : 0);
  const QRect conteudo(0, y, W, std::max(0, H - y - rodape));
  _grade->setGeometry(conteudo);
  _vazio->setGeometry(pad, conteudo.center().y() - 12, W - 2 * pad, 24);
  // The grid: tiles at most 240 wide, 1.42 wide per unit of height, 12 px apart, 20 px in.
  const int util = std::max(1, conteudo.width() - 2 * 20 - 12);
  const int colunas = std::max(1, (util + 12) / (240 + 12));
  const double lw = (util - 12.0 * (colunas - 1)) / colunas;
  const double lh = lw / 1.42;
  int i = 0;
  for (CartaoFonte* c : cartoes()) {
    const int col = i % colunas, lin = i / colunas;
    c->setGeometry(int(20 + col * (lw + 12)), int(20 + lin * (lh + 12)), int(lw), int(lh));
    ++i;
  }
  // Rounded up: 5 cards in 2 columns take (5 + 1) / 2 = 3 rows. No cards give 0 rows, leaving just
  // the 40 px of margins.
  const int linhas = (i + colunas - 1) / colunas;
  _conteudoGrade->resize(conteudo.width() - 12, int(40 + linhas * lh + std::max(0, linhas - 1) * 12));
  int yr = H - rodape + 14;
  if (_linhaSom->isVisible()) {
    _linhaSom->setGeometry(pad, yr, W - 2 * pad, 30);
    _som->setGeometry(0, 3, 44, 24);
    _textoSom->setGeometry(52, 0, std::max(0, W - 2 * pad - 52), 30);
    yr += 36;
  }
  const QSize sc = _cancelar->sizeHint(), sp = _compartilhar->sizeHint();
  _compartilhar->setGeometry(W - pad - sp.width(), yr, sp.width(), 36);
  _cancelar->setGeometry(W - pad - sp.width() - 10 - sc.width(), yr, sc.width(), 36);
}

void SeletorTela::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // bottom() is the last pixel row inside the tab, so + 1 lands on the single row dispor() leaves
  // free below it.
  const int linhaAbas = _abaTelas->geometry().bottom() + 1;
  p.fillRect(QRectF(20, linhaAbas, width() - 40, 1), T::tinta15());
  // Counts back from the buttons to the footer's top: 14 px, or 50 with the sound row, matching
  // the steps in dispor().
  p.fillRect(QRectF(20, _cancelar->y() - 14 - (_linhaSom->isVisible() ? 36 : 0), width() - 40, 1), T::tinta15());
  if (_carregando) {
    // A small spinner while the list is on its way.
    p.setPen(QPen(T::acento(), 2, Qt::SolidLine, Qt::RoundCap));
    const QRectF r(width() / 2.0 - 11, _grade->geometry().center().y() - 11, 22, 22);
    // Qt counts arcs in sixteenths of a degree: this starts at twelve o'clock and runs three
    // quarters of a turn clockwise.
    p.drawArc(r, 90 * 16, -270 * 16);
  }
}

// Enter shares the selection and does nothing without one; Escape cancels. Other keys go on to the
// base class.
void SeletorTela::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    compartilharSelecionado();
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    if (_fechar) _fechar(std::nullopt);
    return;
  }
  QWidget::keyPressEvent(e);
}

namespace seletor_tela {

QCoro::Task<std::optional<EscolhaDeTela>> escolherTela(FontesDeCaptura* fontes) {
  QPointer<FontesDeCaptura> dadas(fontes);
  // Without a source from the caller, one is made here and owned by this coroutine; a caller's
  // source is only watched.
  auto* proprias = fontes ? nullptr : new FontesDoDesktop;
  QPointer<FontesDeCaptura> usar = fontes ? dadas : QPointer<FontesDeCaptura>(proprias);
  OpcoesModal op;
  op.padding = 0;
  op.semRolagem = true;
  // An 800 × 500 window gives 752 × 452. One 300 wide is first raised to 320, then brought back to
  // 300 by the minimum below.
  op.tamanho = [](QSizeF janela) {
    const double w = std::clamp(janela.width() - 48, 320.0, 760.0);
    const double h = std::clamp(janela.height() - 48, 320.0, 560.0);
    // Kept within a small window too.
    return QSizeF(std::min(w, janela.width()), std::min(h, janela.height()));
  };
  auto pedido = abrirModal<EscolhaDeTela>(
      [usar](QWidget* pai, std::function<void(std::optional<EscolhaDeTela>)> fechar) -> QWidget* {
        auto* s = new SeletorTela(usar, std::move(fechar), pai);
        // Queued so that focus is taken after the picker has been handed to the modal. With `s` as
        // context, the call is dropped if the picker goes first.
        QMetaObject::invokeMethod(s, [s] { s->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
        return s;
      },
      op);
  std::optional<EscolhaDeTela> r = co_await pedido;
  // Freed only after the answer, as the picker uses it until then. When the caller gave the source
  // this is null, and deleting null does nothing.
  delete proprias;
  co_return r;
}

}  // namespace seletor_tela

}  // namespace room
