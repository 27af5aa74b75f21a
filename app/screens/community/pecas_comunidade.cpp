/*
 * Shared pieces of the community dialogs: the icon field with its grid, the colour field, small
 * labels and buttons, and the replaceable services behind them. CampoIcone holds the choice and
 * remembers what was uploaded while the dialog was open; GradeIcones only displays that state and
 * starts uploads. An upload reaches the bucket before the dialog is saved, so the dialog has to
 * end with confirmar() after saving or descartar() when abandoned, which delete the images no
 * longer wanted.
 */
#include "app/screens/community/pecas_comunidade.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/foundation/baldes.h"
#include "app/screens/community/escolher_cor.h"
#include "app/ui/clicavel.h"
#include "app/ui/cores.h"
#include "app/ui/icone.h"
#include "app/ui/imagem_rede.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"
#include "app/ui/texto.h"

namespace modais_comunidade {

const QStringList& iconesComunidade() {
  static const QStringList l{QStringLiteral("🎮"), QStringLiteral("⚽"), QStringLiteral("🎧"), QStringLiteral("💻"), QStringLiteral("📚"),
                             QStringLiteral("🎬"), QStringLiteral("🍕"), QStringLiteral("🔥"), QStringLiteral("🚀"), QStringLiteral("🎲")};
  return l;
}

// The empty string in the list becomes the blank line between the title and the first rule once
// the lines are joined.
const QString& regrasPadrao() {
  static const QString t = QStringList{
      QStringLiteral("📜 Regras da comunidade"),
      QString(),
      QStringLiteral("1. Respeite todo mundo: nada de assédio, ameaça, ódio ou discriminação."),
      QStringLiteral("2. Nada de conteúdo ilegal ou que incite violência."),
      QStringLiteral("3. Sem spam, flood de mensagens, propaganda não autorizada ou links maliciosos."),
      QStringLiteral("4. Não compartilhe imagem, mensagem privada ou dado de outra pessoa sem o consentimento dela."),
      QStringLiteral("5. Siga os Termos de Uso do Ondrel e as orientações da moderação."),
  }.join(QLatin1Char('\n'));
  return t;
}

// One set of services for the process, returned by mutable reference so that single functions can
// be replaced. CampoIcone tests the ones it uses before calling them, so an empty function is
// allowed there.
ServicosComunidade& ServicosComunidade::padrao() {
  static ServicosComunidade s = [] {
    ServicosComunidade r;
    r.escolherImagem = [] {
      return QFileDialog::getOpenFileName(nullptr, QStringLiteral("Escolher imagem"), {},
                                          QStringLiteral("Imagens (*.png *.jpg *.jpeg *.webp *.gif)"));
    };
    r.subirImagem = [](QString pasta, QString arquivo) { return baldes::subirImagemComunidade(pasta, arquivo); };
    r.removerImagens = [](QStringList caminhos) { baldes::removerDoBucket(caminhos); };
    r.copiar = [](QString texto) {
      if (QClipboard* c = QGuiApplication::clipboard()) c->setText(texto);
    };
    return r;
  }();
  return s;
}

// ---- icon field

CampoIcone::CampoIcone(std::optional<QString> imagemInicial, QString icone, QString dono)
    : _icone(icone.isEmpty() ? kIconePadrao : std::move(icone)),
      _imagem(imagemInicial && !imagemInicial->isEmpty() ? imagemInicial : std::nullopt),
      _inicial(_imagem),
      _dono(std::move(dono)) {}

// A missing image is written as an explicit JSON null and not left out, so the result also says
// that an image was removed. The emoji is included even when an image is set.
QJsonObject CampoIcone::ler() const {
  return {{QStringLiteral("icone"), _icone}, {QStringLiteral("avatar_url"), _imagem ? QJsonValue(*_imagem) : QJsonValue()}};
}

// Only the choice changes here. An image already uploaded stays in _enviados, and confirmar() or
// descartar() deletes it later.
void CampoIcone::escolherEmoji(const QString& emoji) {
  _icone = emoji;
  _imagem.reset();
}

// Answers with the text to show on failure. Nothing is returned both on success and when there was
// nothing to do: no field, an upload already running, no file picked, or a path that is not a
// file. The field is passed as a shared pointer by value, so it stays alive while the upload is
// suspended.
QCoro::Task<std::optional<QString>> CampoIcone::escolherImagem(std::shared_ptr<CampoIcone> campo) {
  if (!campo || campo->_enviando) co_return std::nullopt;
  ServicosComunidade& s = ServicosComunidade::padrao();
  const QString arquivo = s.escolherImagem ? s.escolherImagem() : QString();
  if (arquivo.isEmpty()) co_return std::nullopt;
  const QFileInfo info(arquivo);
  if (!info.isFile()) co_return std::nullopt;
  // The size is checked before anything is sent; a file of exactly kMaxImagem bytes is accepted.
  if (info.size() > kMaxImagem) co_return QStringLiteral("A imagem precisa ter no máximo 2 MB.");
  // Set before the first suspension, so a second call during the upload returns at the top and the
  // grid can disable its square.
  campo->_enviando = true;
  std::optional<QString> url;
  if (s.subirImagem) {
    auto subida = s.subirImagem(campo->_dono, arquivo);  // named: GCC 12 mishandles temporaries in co_await
    url = co_await std::move(subida);
  }
  campo->_enviando = false;
  if (!url) co_return QStringLiteral("Não foi possível enviar a imagem. Tente novamente.");
  // Each upload is recorded, not just the latest, because picking a second image leaves the first
  // one in the bucket. A URL without a bucket path is used but not recorded for deletion.
  if (const std::optional<QString> caminho = baldes::caminhoNoBucket(url)) campo->_enviados << *caminho;
  campo->_imagem = url;
  co_return std::nullopt;
}

// To be called once the choice has been saved, since it deletes the image the field started with
// if that was replaced. Starting with A, uploading B and then C and keeping C deletes B and A.
// With the image untouched, the kept path equals the initial one and nothing is deleted.
void CampoIcone::confirmar() {
  const std::optional<QString> mantido = _imagem ? baldes::caminhoNoBucket(_imagem) : std::nullopt;
  QStringList apagar;
  for (const QString& c : std::as_const(_enviados))
    if (c != mantido) apagar << c;
  if (const std::optional<QString> inicial = _inicial ? baldes::caminhoNoBucket(_inicial) : std::nullopt; inicial && inicial != mantido)
    apagar << *inicial;
  _enviados.clear();
  if (!apagar.isEmpty() && ServicosComunidade::padrao().removerImagens) ServicosComunidade::padrao().removerImagens(apagar);
}

// For a dialog that ends without saving: the uploads go and the initial image stays, as the saved
// community still uses it. The list is emptied as it is handed over, so a second call does
// nothing.
void CampoIcone::descartar() {
  if (_enviados.isEmpty() || !ServicosComunidade::padrao().removerImagens) return;
  ServicosComunidade::padrao().removerImagens(std::exchange(_enviados, {}));
}

// ---- small pieces

Botao* botaoPequeno(const QString& rotulo, std::function<void()> acao, QWidget* pai, qreal altura, TipoBotao tipo) {
  OpcoesBotao op = opcoesBotao(rotulo, tipo, altura);
  op.margem = 12;
  op.tamanhoFonte = 12.8;
  auto* b = new Botao(op, std::move(acao), pai);
  b->setAccessibleName(rotulo);
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return b;
}

QWidget* rotuloMaiusculo(const QString& texto, QWidget* pai) {
  // Only the drawn text is in capitals; the accessible name keeps the original case.
  auto* r = new Rotulo(texto.toUpper(), [] {
    EstiloTexto e = Tx::corpo(12.5, T::p().tinta70, 600);
    e.fonte = fontePx(12.5, 600, 0.5);
    return e;
  }, pai);
  r->setAccessibleName(texto);
  return r;
}

QWidget* titulo(const QString& texto, QWidget* pai) {
  auto* r = new Rotulo(texto, [] { return Tx::corpo(13.6, T::p().tinta70, 600); }, pai);
  r->setAccessibleName(texto);
  return r;
}

// ---- icon grid

class QuadradoIcone : public Clicavel {
 public:
  // Takes ownership of `conteudo`. The 44 px square less 4 px on each side leaves 36 px, the size
  // at which an uploaded image is shown. The content ignores the mouse so that clicks land on the
  // square.
  QuadradoIcone(QWidget* conteudo, QString nome, QWidget* pai) : Clicavel(pai), _conteudo(conteudo) {
    setFixedSize(44, 44);
    setAccessibleName(nome);
    definirTooltip(nome);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(4, 4, 4, 4);
    conteudo->setParent(this);
    conteudo->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(conteudo, 0, Qt::AlignCenter);
  }
  void definirSelecionado(bool s) {
    if (s == _selecionado) return;
    _selecionado = s;
    update();
  }
  bool selecionado() const { return _selecionado; }
  void trocarConteudo(QWidget* novo) {
    // Deleting the old content also takes it out of the layout, so the new one does not end up
    // beside it.
    delete _conteudo;
    _conteudo = novo;
    novo->setParent(this);
    novo->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout()->addWidget(novo);
    novo->show();
  }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The selection ring takes precedence over the focus ring, so a selected square looks the same
    // with or without focus.
    p.setPen(_selecionado ? QPen(T::acento(), 2) : (e.foco ? QPen(T::tinta(), 1.5) : Qt::NoPen));
    p.setBrush(e.hover ? T::p().secundarioHover : T::mudo());
    p.drawRoundedRect(r, 10, 10);
  }

 private:
  QWidget* _conteudo;
  bool _selecionado = false;
};

// Squares are added in the order of `opcoes`, and atualizar() relies on both lists sharing an
// index. Without a `campo` the grid offers emojis only: no upload square and no row for removing
// the image.
GradeIcones::GradeIcones(QStringList opcoes, std::function<QString()> selecionado, std::function<void(QString)> escolher,
                         std::shared_ptr<CampoIcone> campo, std::function<void()> aoMudar,
                         std::function<void(std::optional<QString>)> aoErro, QWidget* pai)
    : QWidget(pai),
      _opcoes(std::move(opcoes)),
      _selecionado(std::move(selecionado)),
      _escolher(std::move(escolher)),
      _campo(std::move(campo)),
      _aoMudar(std::move(aoMudar)),
      _aoErro(std::move(aoErro)) {
  setAccessibleName(QStringLiteral("Ícones"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  auto* grade = new QHBoxLayout;
  grade->setSpacing(6);
  grade->setContentsMargins(0, 0, 0, 0);
  for (const QString& e : std::as_const(_opcoes)) {
    auto* q = new QuadradoIcone(new IconeDeEmoji(e, 22), e, this);
    // A tap only reports the emoji. The ring moves when atualizar() next runs and asks
    // `_selecionado` again.
    q->definirOnTap([this, e] {
      if (_escolher) _escolher(e);
    });
    _quadrados << q;
    grade->addWidget(q);
  }
  if (_campo) {
    _imagem = new QuadradoIcone(new Icone(QStringLiteral("imagem"), 20), QStringLiteral("Enviar imagem"), this);
    QPointer<GradeIcones> eu(this);
    _imagem->definirOnTap([eu, campo = _campo]() {
      if (!eu || campo->enviando()) return;
      // An empty error clears the message of an earlier attempt before a new one starts.
      if (eu->_aoErro) eu->_aoErro(std::nullopt);
      enviar(eu, campo);
    });
    grade->addWidget(_imagem);
  }
  grade->addStretch();
  col->addLayout(grade);
  if (_campo) {
    _linhaRemover = new QWidget(this);
    auto* l = new QHBoxLayout(_linhaRemover);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    l->addWidget(new Rotulo(QStringLiteral("Imagem enviada."), [] { return Tx::corpo(12.8, T::p().tinta70); }, _linhaRemover));
    auto* remover = new Clicavel(_linhaRemover);
    remover->setAccessibleName(QStringLiteral("Remover"));
    auto* rr = new Rotulo(QStringLiteral("Remover"), [] {
      EstiloTexto e = Tx::corpo(12.8, T::acento(), 600);
      e.fonte.setUnderline(true);
      return e;
    }, remover);
    rr->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* rl = new QHBoxLayout(remover);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(rr);
    remover->definirCursor(Qt::PointingHandCursor);
    // The grid is refreshed before the callback, so the owner is told once the squares already
    // show the new state.
    remover->definirOnTap([this] {
      _campo->removerImagem();
      atualizar();
      if (_aoMudar) _aoMudar();
    });
    l->addWidget(remover);
    l->addStretch();
    col->addWidget(_linhaRemover);
  }
  atualizar();
}

QCoro::Task<void> GradeIcones::enviar(QPointer<GradeIcones> g, std::shared_ptr<CampoIcone> c) {
  // The task starts running when called, not when awaited: by the next line the picker has closed
  // and the upload, if there is one, is under way. The grid is tested at once because it may have
  // gone while the picker was open.
  auto escolha = CampoIcone::escolherImagem(c);
  // The upload runs now: its square has no action until it ends.
  if (g) g->atualizar();
  const std::optional<QString> erro = co_await std::move(escolha);
  // The dialog may have closed during the upload, and then there is nothing to refresh or report
  // to.
  if (!g) co_return;
  if (erro && g->_aoErro) g->_aoErro(erro);
  g->atualizar();
  // Runs after a failure or a cancelled pick too, so it does not mean that the image changed.
  if (g->_aoMudar) g->_aoMudar();
}

// Draws the state again from `_campo` and `_selecionado`, keeping none of its own. An image takes
// precedence: while there is one, no emoji is ringed, although the field still holds an emoji.
void GradeIcones::atualizar() {
  const bool comImagem = _campo && _campo->imagem();
  const QString sel = _selecionado ? _selecionado() : QString();
  for (int i = 0; i < _quadrados.size(); ++i) _quadrados[i]->definirSelecionado(!comImagem && _opcoes.at(i) == sel);
  if (_imagem) {
    _imagem->definirSelecionado(comImagem);
    _imagem->definirHabilitado(!_campo->enviando());
    const QString url = comImagem ? *_campo->imagem() : QString();
    auto* atual = _imagem->findChild<ImagemRede*>();
    // The picture is replaced only when its URL differs, so repeated refreshes do not load the
    // same image again.
    if (comImagem && (!atual || atual->url() != url)) {
      auto* foto = new ImagemRede(url, 36, 36);
      foto->setFixedSize(36, 36);
      foto->definirRaio(8);
      _imagem->trocarConteudo(foto);
    } else if (!comImagem && atual) {
      _imagem->trocarConteudo(new Icone(QStringLiteral("imagem"), 20));
    }
  }
  if (_linhaRemover) _linhaRemover->setVisible(comImagem);
}

// ---- colour field

namespace {
// The colour sample reads its colour through a function at each paint, so CampoCor only has to
// change its value and ask for a repaint.
class Amostra : public Clicavel {
 public:
  Amostra(std::function<QString()> cor, QWidget* pai) : Clicavel(pai), _cor(std::move(cor)) {
    setFixedSize(64, 32);
    setAccessibleName(QStringLiteral("Escolher cor"));
    definirTooltip(QStringLiteral("Escolher cor"));
  }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    p.setPen(QPen(e.foco || e.hover ? T::tinta() : T::regra(), e.foco ? 2 : 1));
    p.setBrush(cores::corDeHex(_cor()));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
  }

 private:
  std::function<QString()> _cor;
};
}  // namespace

CampoCor::CampoCor(QString cor, std::function<void(QString)> aoMudar, QWidget* pai)
    : QWidget(pai), _cor(std::move(cor)), _aoMudar(std::move(aoMudar)) {
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(12);
  l->addWidget(titulo(QStringLiteral("Cor"), this));
  auto* a = new Amostra([this] { return _cor; }, this);
  a->definirOnTap([this] { escolher(); });
  _amostra = a;
  l->addWidget(a);
  l->addStretch();
}

// Closing the picker without a colour leaves the field as it was. Confirming one calls `_aoMudar`
// even if it equals the current colour. The pointer is tested after the wait because the field may
// be destroyed while the picker is open.
QCoro::Task<void> CampoCor::escolher() {
  QPointer<CampoCor> eu(this);
  auto escolha = perfil::escolherCor(_amostra, _cor);  // named: GCC 12 mishandles temporaries in co_await
  const std::optional<QString> cor = co_await std::move(escolha);
  if (!eu || !cor) co_return;
  _cor = *cor;
  _amostra->update();
  if (_aoMudar) _aoMudar(_cor);
}

}  // namespace modais_comunidade
