/*
 * Builds the profile settings form with a live preview, uploads a picture as soon as it is picked,
 * and writes the profile only on save. The draft is spread over the input fields, _status,
 * _corBanner and the picture URLs in _perfil; doFormulario() merges them and atualizar() rebuilds
 * the preview from the result after an edit. File picking, uploads, requests and the browser go
 * through the functions in ServicosEditorPerfil. Storage paths of new uploads gather in _enviadas
 * until a save or the destructor decides which to remove. The editor's coroutines keep a QPointer
 * to it and check that before touching it again after a wait.
 */
#include "app/screens/community/editor_perfil.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "app/foundation/baldes.h"
#include "app/foundation/dados.h"
#include "app/foundation/perfis.h"
#include "app/foundation/sessao_backend.h"
#include "app/screens/community/blocos_config.h"
#include "app/screens/community/cartao_perfil.h"
#include "app/screens/community/escolher_cor.h"
#include "app/ui/avatar.h"
#include "app/ui/botao.h"
#include "app/ui/campo.h"
#include "app/ui/clicavel.h"
#include "app/ui/curvas.h"
#include "app/ui/foco.h"
#include "app/ui/imagem_rede.h"
#include "app/ui/paleta.h"
#include "app/ui/ponto_status.h"
#include "app/ui/rotulo.h"
#include "app/ui/toast.h"

namespace configuracoes {

// Splits at the first slash only and leaves the rest in the second part: "ele / dele" gives "ele"
// and "dele", "a/b/c" gives "a" and "b/c", and text without a slash leaves the second part empty.
QPair<QString, QString> dividirPronomes(const QString& guardado) {
  const QStringList partes = guardado.split(QLatin1Char('/'));
  const QString a = partes.value(0).trimmed();
  const QString b = partes.size() > 1 ? partes.mid(1).join(QLatin1Char('/')).trimmed() : QString();
  return {a, b};
}

// Blank parts are dropped, so "ele" with an empty second field gives "ele" without a slash. Two
// blanks give no value, which the form stores as null. A normal pair survives a round trip through
// dividirPronomes().
std::optional<QString> juntarPronomes(const QString& a, const QString& b) {
  QStringList p;
  for (const QString& x : {a.trimmed(), b.trimmed()})
    if (!x.isEmpty()) p << x;
  if (p.isEmpty()) return std::nullopt;
  return p.join(QStringLiteral(" / "));
}

// The limit is inclusive: 2097152 bytes pass and 2097153 are refused. An empty result means the
// size is accepted; banner only changes the wording.
std::optional<QString> erroDoTamanho(qint64 bytes, bool banner) {
  if (bytes <= 2 * 1024 * 1024) return std::nullopt;
  return banner ? QStringLiteral("A imagem do banner precisa ter no máximo 2 MB.") : QStringLiteral("A imagem precisa ter no máximo 2 MB.");
}

// Lists the storage paths of saved pictures that the new profile no longer uses. Paths are
// compared, not URLs, and a saved picture without a bucket path is skipped. A removed picture
// counts as replaced, because no new path differs from any old one.
QStringList substituidas(const std::optional<QString>& avatarSalvo, const std::optional<QString>& avatarNovo,
                         const std::optional<QString>& bannerSalvo, const std::optional<QString>& bannerNovo) {
  QStringList r;
  auto comparar = [&](const std::optional<QString>& velho, const std::optional<QString>& novo) {
    const std::optional<QString> v = baldes::caminhoNoBucket(velho);
    if (v && v != baldes::caminhoNoBucket(novo)) r << *v;
  };
  comparar(avatarSalvo, avatarNovo);
  comparar(bannerSalvo, bannerNovo);
  return r;
}

// Providers without a wording of their own appear under their raw name: "email" and "github" give
// "Métodos de login: E-mail e senha, github."
QString textoMetodosLogin(const QStringList& provedores) {
  QStringList nomes;
  for (const QString& p : provedores)
    nomes << (p == QLatin1String("email") ? QStringLiteral("E-mail e senha") : p == QLatin1String("google") ? QStringLiteral("Google") : p);
  return QStringLiteral("Métodos de login: ") + nomes.join(QStringLiteral(", ")) + QLatin1Char('.');
}

namespace {

// Missing, null, non-string and empty values all become "nothing", so the callers have one case to
// test instead of four.
std::optional<QString> textoOuNada(const QJsonValue& v) {
  if (!v.isString() || v.toString().isEmpty()) return std::nullopt;
  return v.toString();
}
// The way back to JSON: "nothing" becomes an explicit null, so the key stays in the object and a
// save can clear the field.
QJsonValue ouNulo(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }

struct Amostra {
  const char *cor, *nome;
};
constexpr int kTrocaSalvarMs = 200;
constexpr Amostra kAmostras[] = {{"#9B80EC", "Azul"}, {"#4AEC7D", "Verde"}, {"#FF6B6B", "Vermelho"}, {"#F0B232", "Amarelo"}};

Rotulo* tituloSecao(const QString& t) {
  auto* r = new Rotulo(t, [] {
    EstiloTexto e = Tx::corpo(15.2, OpcoesCorpo{std::nullopt, std::nullopt, 700});
    e.fonte = fontePx(15.2, 700, 0.3);
    return e;
  });
  r->setContentsMargins(0, 22, 0, 10);
  return r;
}

Campo* campo(const QString& dica, int max, int linhas = 1) {
  OpcoesCampo o;
  o.placeholder = dica;
  o.maxLength = max;
  o.linhas = linhas;
  // maxLinhas is set only for a multi-line field; a single-line one keeps the option's default.
  if (linhas > 1) o.maxLinhas = linhas;
  return new Campo(o);
}

// A colour swatch or a status tile: painted by the editor's state.
class Peca : public Clicavel {
 public:
  // The painting function runs at every repaint and reads the editor's state at that moment. A
  // change of status or colour therefore needs only update(), with no copy of the state kept in
  // the tile.
  Peca(std::function<void(QPainter&, const QRectF&, const EstadoClique&)> pintura, QWidget* pai = nullptr)
      : Clicavel(pai), _pintura(std::move(pintura)), _quente(this, 150, &curvas::easeOut) {}
  // The pointer's presence, eased over 150 ms (0..1).
  double quente() const { return _quente.v(); }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override { _pintura(p, QRectF(rect()), e); }
  void estadoAlterado(const EstadoClique& e) override { _quente.irPara(e.hover ? 1 : 0, movimentoReduzido().valor()); }

 private:
  std::function<void(QPainter&, const QRectF&, const EstadoClique&)> _pintura;
  AnimacaoSobDemanda _quente;
};

// The preview when no profile card body is given: banner, avatar, names and about.
class PreviaSimples : public QWidget {
 public:
  // Everything shown is read once, here. The widget has no way to take new data, so montarPrevia()
  // replaces it whenever the draft changes.
  PreviaSimples(const QJsonObject& p, const QString& status, QWidget* pai) : QWidget(pai), _perfil(p) {
    setFixedWidth(340);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 18);
    l->setSpacing(4);
    const std::optional<QString> banner = textoOuNada(p.value(QLatin1String("banner_url")));
    // Both branches take up the same 120 px: either the image, or an empty band that paintEvent()
    // fills with the banner colour.
    if (banner) {
      auto* img = new ImagemRede(*banner, 340, 120, Qt::AlignCenter, this);
      img->setFixedSize(340, 120);
      l->addWidget(img);
    } else {
      l->addSpacing(120);
    }
    auto* linha = new QHBoxLayout;
    // The negative top margin is half of the avatar's 80 px, which lifts it over the lower edge of
    // the banner.
    linha->setContentsMargins(18, -40, 18, 0);
    auto* av = new AvatarComStatus(p, status, 80);
    linha->addWidget(av);
    linha->addStretch(1);
    l->addLayout(linha);
    // A null or empty display name falls back to apelido, matching the hint under the name field.
    const QString nome = textoOuNada(p.value(QLatin1String("nome_exibido"))).value_or(p.value(QLatin1String("apelido")).toString());
    auto* n = new Rotulo(nome, [] { return Tx::corpo(20, OpcoesCorpo{std::nullopt, std::nullopt, 700}); });
    n->setObjectName(QStringLiteral("previaNome"));
    // The separator is added only when pronouns are a string, so a null leaves just "@ana" and not
    // "@ana · ".
    auto* a = new Rotulo(QStringLiteral("@") + p.value(QLatin1String("apelido")).toString() +
                             (p.value(QLatin1String("pronomes")).isString() ? QStringLiteral(" · ") + p.value(QLatin1String("pronomes")).toString() : QString()),
                         [] { return Tx::corpo(13.6, T::tinta70()); });
    auto* s = new Rotulo(p.value(QLatin1String("sobre")).toString(), [] { return Tx::corpo(13.6, T::tinta()); });
    for (Rotulo* r : {n, a, s}) {
      r->setContentsMargins(18, 0, 18, 0);
      l->addWidget(r);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (textoOuNada(_perfil.value(QLatin1String("banner_url")))) return;
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), 120), QColor(_perfil.value(QLatin1String("cor_banner")).toString(kCorBannerPadrao)));
  }

 private:
  QJsonObject _perfil;
};

}  // namespace

// Built once, on first use, and shared through a mutable reference, so a function replaced here
// changes for every holder. abrirMeusItens and abrirNoNavegador are not assigned here, and the
// code that uses them tests them first.
ServicosEditorPerfil& ServicosEditorPerfil::padrao() {
  static ServicosEditorPerfil s = [] {
    ServicosEditorPerfil v;
    v.escolherArquivo = [](QWidget* pai) -> QCoro::Task<std::optional<QString>> {
      // The file dialog runs its own event loop until it closes, so the editor may be gone by the
      // time this returns. A cancelled dialog gives an empty path, passed on as no choice.
      const QString f = QFileDialog::getOpenFileName(pai, QStringLiteral("Escolher imagem"), QString(),
                                                     QStringLiteral("Imagens (*.png *.jpg *.jpeg *.webp *.gif)"));
      if (f.isEmpty()) co_return std::nullopt;
      co_return f;
    };
    v.subirImagem = [](QString id, QString arquivo, bool banner) { return baldes::subirImagemPerfil(id, arquivo, banner); };
    v.atualizarPerfil = [](QString id, QJsonObject campos) { return dados::atualizarPerfil(id, campos); };
    v.removerDoBucket = [](QStringList caminhos) { return baldes::removerDoBucket(caminhos); };
    v.provedores = []() -> QCoro::Task<std::optional<QStringList>> {
      // No value means the list could not be loaded, which carregarIdentidades() shows as an
      // error; that is different from a loaded list that happens to be empty.
      if (!sbIniciado()) co_return std::nullopt;
      auto t = sb().auth().usuario();
      const supabase::ResultadoAuth r = co_await std::move(t);
      if (!r.ok()) co_return std::nullopt;
      QStringList p;
      for (const QJsonValue& i : r.usuario.value(QLatin1String("identities")).toArray()) {
        const QString nome = i.toObject().value(QLatin1String("provider")).toString();
        // Two identities of the same provider are named once, in the order of first appearance.
        if (!nome.isEmpty() && !p.contains(nome)) p << nome;
      }
      co_return p;
    };
    v.urlVincularGoogle = []() -> QCoro::Task<std::pair<QUrl, std::optional<QString>>> {
      if (!sbIniciado()) co_return std::pair<QUrl, std::optional<QString>>{QUrl(), QString()};
      auto t = sb().auth().urlVincularIdentidade(QStringLiteral("google"), QStringLiteral("ondrel://auth/perfil"), QStringLiteral("vincular"));
      const supabase::ResultadoUrl r = co_await std::move(t);
      // Only a refusal carries its message to the user. Other errors give an empty text, which
      // vincularGoogle() replaces with its general message.
      if (r.erro) co_return std::pair<QUrl, std::optional<QString>>{QUrl(), r.erro->recusa() ? r.erro->mensagem : QString()};
      co_return std::pair<QUrl, std::optional<QString>>{r.url, std::nullopt};
    };
    v.escolherCor = [](QPointer<QWidget> ancora, QString inicial) { return perfil::escolherCor(ancora, inicial); };
    v.criarPrevia = [](QJsonObject p, QString status, QWidget* pai) -> QWidget* {
      return new perfil::CorpoCardPerfil(p, status, QJsonArray(), QJsonArray(), nullptr, false, false, pai);
    };
    return v;
  }();
  return s;
}

// Keeps the initial picture URLs apart from the draft in _perfil, so that a save can tell which
// stored pictures were replaced. servicos is borrowed and used without a null check, and the
// destructor reads it again, so it must outlive the editor.
EditorPerfil::EditorPerfil(QJsonObject perfilInicial, QString meuId, std::function<void(QJsonObject)> aoSalvar,
                           ServicosEditorPerfil* servicos, QWidget* pai)
    : QWidget(pai),
      _servicos(servicos),
      _meuId(std::move(meuId)),
      _aoSalvar(std::move(aoSalvar)),
      _perfil(perfilInicial),
      _avatarSalvo(textoOuNada(perfilInicial.value(QLatin1String("avatar_url")))),
      _bannerSalvo(textoOuNada(perfilInicial.value(QLatin1String("banner_url")))),
      _status(textoOuNada(perfilInicial.value(QLatin1String("status"))).value_or(QStringLiteral("online"))),
      _corBanner(textoOuNada(perfilInicial.value(QLatin1String("cor_banner"))).value_or(kCorBannerPadrao)),
      _brilho(new Animacao(this, 500)) {
  auto* rolagem = new QScrollArea(this);
  rolagem->setFrameShape(QFrame::NoFrame);
  rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rolagem->setWidgetResizable(true);
  rolagem->viewport()->setAutoFillBackground(false);
  _conteudo = new QWidget;
  rolagem->setWidget(_conteudo);
  // Has to come after setWidget(), which switches the background fill of its widget on; set
  // earlier, this would be undone.
  _conteudo->setAutoFillBackground(false);
  auto* fora = new QVBoxLayout(this);
  fora->setContentsMargins(0, 0, 0, 0);
  fora->addWidget(rolagem);
  // A plain QBoxLayout, because dispor() turns its direction between side by side and stacked.
  _disposicao = new QBoxLayout(QBoxLayout::LeftToRight, _conteudo);
  _disposicao->setContentsMargins(29, 26, 29, 32);
  _disposicao->setSpacing(24);

  // ---- the form card
  _formulario = new CartaoConfig({}, _conteudo);
  _formulario->setMinimumWidth(320);
  _formulario->setMaximumWidth(460);
  auto* f = static_cast<CartaoConfig*>(_formulario);
  f->layout()->setContentsMargins(40, 40, 40, 40);
  f->layout()->setSpacing(6);
  f->adicionar(new Rotulo(QStringLiteral("EDITAR PERFIL"), [] { return Tx::cartaz(30.4); }));
  const auto pron = dividirPronomes(_perfil.value(QLatin1String("pronomes")).toString());
  _nome = campo(QStringLiteral("Como querem te chamar"), 32);
  // A stored name over the limit is cut when loaded, and the next save writes the cut text. The
  // same holds for the pronouns at 18 and the about text at 190.
  _nome->definirTexto(_perfil.value(QLatin1String("nome_exibido")).toString().left(32));
  _nome->linha()->setAccessibleName(QStringLiteral("Nome exibido"));
  f->adicionar(new Rotulado(QStringLiteral("Nome exibido"), _nome), 12);
  _dicaNome = new Dica(QStringLiteral("Deixe em branco para usar o apelido @") + _perfil.value(QLatin1String("apelido")).toString() + QLatin1Char('.'));
  f->adicionar(_dicaNome);
  _pronA = campo(QStringLiteral("ele"), 18);
  _pronB = campo(QStringLiteral("dele"), 18);
  _pronA->definirTexto(pron.first.left(18));
  _pronB->definirTexto(pron.second.left(18));
  _pronA->linha()->setAccessibleName(QStringLiteral("Pronome"));
  _pronB->linha()->setAccessibleName(QStringLiteral("Segundo pronome"));
  auto* linhaPron = new QWidget;
  auto* lp = new QHBoxLayout(linhaPron);
  lp->setContentsMargins(0, 0, 0, 0);
  lp->addWidget(_pronA, 1);
  lp->addWidget(new Rotulo(QStringLiteral("/"), [] { return Tx::corpo(16, T::tinta70()); }));
  lp->addWidget(_pronB, 1);
  f->adicionar(new Rotulado(QStringLiteral("Pronomes"), linhaPron), 12);
  _sobre = campo(QStringLiteral("Fale um pouco de você"), 190, 4);
  _sobre->definirTexto(_perfil.value(QLatin1String("sobre")).toString().left(190));
  _sobre->area()->setAccessibleName(QStringLiteral("Sobre mim"));
  f->adicionar(new Rotulado(QStringLiteral("Sobre mim"), _sobre), 12);
  _contagem = new Rotulo(QString(), [] { return Tx::dica(); });
  f->adicionar(_contagem);
  // Connected after the fields have received their stored text, so that loading cannot trigger
  // atualizar() before the swatches, the banner bar and the preview card exist.
  for (Campo* c : {_nome, _pronA, _pronB, _sobre}) c->definirAoMudar([this](const QString&) { atualizar(); });

  f->adicionar(tituloSecao(QStringLiteral("Status")));
  auto* grade = new QWidget;
  auto* g = new QGridLayout(grade);
  g->setContentsMargins(0, 0, 0, 0);
  g->setSpacing(8);
  const QStringList estados = {QStringLiteral("online"), QStringLiteral("ausente"), QStringLiteral("ocupado"), QStringLiteral("invisivel")};
  for (int i = 0; i < estados.size(); ++i) {
    const QString st = estados[i];
    // The tile compares its own status with _status while painting, so exactly the current choice
    // gets the accent border once atualizar() repaints the four.
    auto* tile = new Peca([this, st](QPainter& p, const QRectF& r, const EstadoClique&) {
      const bool escolhido = _status == st;
      p.setPen(escolhido ? QPen(T::acento(), 2) : Qt::NoPen);
      p.setBrush(escolhido ? T::secundario() : T::mudo());
      p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 10, 10);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(dados::tabelaStatus().value(st).cor));
      // The dot covers x from 14 to 24, and the text starts at 34, leaving 10 px between them.
      p.drawEllipse(QRectF(14, r.center().y() - 5, 10, 10));
      p.setPen(T::tinta());
      p.setFont(fontePx(13.6, 600));
      p.drawText(r.adjusted(34, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, dados::rotuloStatus(st));
    });
    tile->setFixedHeight(42);
    tile->setAccessibleName(dados::rotuloStatus(st));
    tile->definirOnTap([this, st] { escolherStatus(st); });
    // Fills two columns row by row: index 2 goes to row 1, column 0.
    g->addWidget(tile, i / 2, i % 2);
    _status4 << tile;
  }
  f->adicionar(grade);
  f->adicionar(new Dica(QStringLiteral("Invisível deixa você como offline para todo mundo, mas você continua vendo tudo.")));

  f->adicionar(tituloSecao(QStringLiteral("Avatar")));
  auto* mudar = new Botao(opcoesBotao(QStringLiteral("Mudar avatar")), [this] { escolherImagem(false); });
  auto* remover = new Botao(opcoesBotao(QStringLiteral("Remover avatar"), TipoBotao::perigo), [this] { removerAvatar(); });
  mudar->setAccessibleName(QStringLiteral("Mudar avatar"));
  remover->setAccessibleName(QStringLiteral("Remover avatar"));
  auto* linhaAv = new QWidget;
  auto* la = new QHBoxLayout(linhaAv);
  la->setContentsMargins(0, 0, 0, 0);
  la->addWidget(mudar);
  la->addWidget(remover);
  la->addStretch(1);
  f->adicionar(linhaAv);
  f->adicionar(new Dica(QStringLiteral("PNG, JPG, WEBP ou GIF de até 2 MB.")));

  f->adicionar(tituloSecao(QStringLiteral("Banner")));
  // Shows the colour even when a banner image is set, with a note on top, because the image
  // overrides the colour only in the profile itself. It takes no mouse events, since the swatches
  // and buttons below do the choosing.
  _barraBanner = new Peca([this](QPainter& p, const QRectF& r, const EstadoClique&) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(_corBanner));
    p.drawRoundedRect(r, 10, 10);
    if (textoOuNada(_perfil.value(QLatin1String("banner_url")))) {
      p.setPen(T::tinta());
      p.setFont(fontePx(12.8, 600));
      p.drawText(r, Qt::AlignCenter, QStringLiteral("Imagem escolhida"));
    }
  });
  _barraBanner->setFixedHeight(84);
  _barraBanner->setAttribute(Qt::WA_TransparentForMouseEvents);
  f->adicionar(_barraBanner);
  auto* linhaAm = new QWidget;
  auto* lam = new QHBoxLayout(linhaAm);
  lam->setContentsMargins(0, 6, 0, 0);
  for (const Amostra& a : kAmostras) {
    const QString cor = QString::fromLatin1(a.cor);
    // The painting function needs the very tile that is still being constructed. This shared box
    // is captured empty and filled right after, and the null test covers a paint before that. It
    // holds a plain pointer, so the tile does not own itself.
    auto propria = std::make_shared<Peca*>(nullptr);
    auto* am = new Peca([this, cor, propria](QPainter& p, const QRectF& r, const EstadoClique&) {
      // Under the pointer it grows to 108 % of its resting size.
      const qreal s = 0.925 * (1 + 0.08 * (*propria ? (*propria)->quente() : 0));
      const QRectF c = QRectF(0, 0, r.width() * s, r.height() * s).translated(r.center() - QPointF(r.width() * s / 2, r.height() * s / 2));
      // Case is ignored because a stored or picked colour may be written in lower case: "#9b80ec"
      // still marks the swatch "#9B80EC".
      p.setPen(_corBanner.compare(cor, Qt::CaseInsensitive) == 0 ? QPen(T::tinta(), 2) : Qt::NoPen);
      p.setBrush(QColor(cor));
      p.drawRoundedRect(c.adjusted(1, 1, -1, -1), 8, 8);
    });
    *propria = am;
    am->setFixedHeight(34);
    am->definirTooltip(QString::fromUtf8(a.nome));
    am->setAccessibleName(QString::fromUtf8(a.nome));
    am->definirOnTap([this, cor] { escolherCorBanner(cor); });
    lam->addWidget(am, 1);
    _amostras << am;
  }
  f->adicionar(linhaAm);
  auto* linhaB = new QWidget;
  auto* lb = new QHBoxLayout(linhaB);
  lb->setContentsMargins(0, 6, 0, 0);
  OpcoesBotao ob = opcoesBotao(QStringLiteral("Usar uma imagem"));
  ob.icone = QStringLiteral("imagem");
  auto* usar = new Botao(ob, [this] { escolherImagem(true); });
  usar->setAccessibleName(QStringLiteral("Usar uma imagem"));
  OpcoesBotao om = opcoesBotao(QString());
  om.icone = QStringLiteral("mais");
  om.tooltip = QStringLiteral("Escolher outra cor");
  auto* outra = new Botao(om);
  outra->setAccessibleName(QStringLiteral("Escolher outra cor"));
  QPointer<Botao> ancora(outra);
  outra->definirAcao([this, ancora] {
    if (!_servicos->escolherCor) return;
    QPointer<EditorPerfil> eu(this);
    // Captures nothing and takes all it needs as parameters. Parameters are copied into the
    // coroutine frame, whereas captures would stay in this local closure, which is gone as soon as
    // the click handler returns during the wait.
    auto escolha = [](QPointer<EditorPerfil> eu, QPointer<Botao> ancora, ServicosEditorPerfil* s, QString inicial) -> QCoro::Task<> {
      auto t = s->escolherCor(ancora.data(), inicial);
      const std::optional<QString> cor = co_await std::move(t);
      if (eu && cor) eu->escolherCorBanner(*cor);
    };
    escolha(eu, ancora, _servicos, _corBanner);
  });
  lb->addWidget(usar);
  lb->addWidget(outra);
  lb->addStretch(1);
  f->adicionar(linhaB);
  f->adicionar(new Dica(QStringLiteral("A imagem cobre a cor; escolher uma cor tira a imagem. PNG, JPG, WEBP ou GIF de até 2 MB.")));

  f->adicionar(tituloSecao(QStringLiteral("Conta e login")));
  _metodos = new Dica(QStringLiteral("Carregando métodos de login…"));
  f->adicionar(_metodos);
  _vincular = new Botao(opcoesBotao(QStringLiteral("Vincular conta Google")), [this] { vincularGoogle(this); });
  _vincular->setAccessibleName(QStringLiteral("Vincular conta Google"));
  // Stays hidden until the providers are loaded and Google is not among them.
  _vincular->hide();
  f->adicionar(_vincular);
  _erroVinculo = new Erro;
  f->adicionar(_erroVinculo);

  // ---- the preview column
  _colunaPrevia = new QWidget(_conteudo);
  auto* cp = new QVBoxLayout(_colunaPrevia);
  cp->setContentsMargins(0, 0, 0, 0);
  cp->setSpacing(0);
  cp->addWidget(tituloSecao(QStringLiteral("Prévia")));
  _cartaoPrevia = new Peca([this](QPainter& p, const QRectF& r, const EstadoClique&) {
    // The glow starts full and fades as the animation runs: at 0.5 the alpha is 0.225 and the pen
    // 3 px wide. The counter test keeps it off before the first save, when an animation still at 0
    // would otherwise paint it at full strength.
    const qreal g = _salvamentos > 0 ? 1 - _brilho->v() : 0;
    if (g > 0) {
      p.setPen(QPen(comAlfa(T::acento(), 0.45 * g), 6 * g));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(r.adjusted(3, 3, -3, -3), 14, 14);
    }
    p.setPen(QPen(T::tinta15(), 1));
    p.setBrush(T::card());
    p.drawRoundedRect(r.adjusted(6.5, 6.5, -6.5, -6.5), 14, 14);
  });
  _cartaoPrevia->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  // The preview's 340 px plus the 6 px layout margin on either side.
  _cartaoPrevia->setFixedWidth(352);
  auto* cpl = new QVBoxLayout(_cartaoPrevia);
  cpl->setContentsMargins(6, 6, 6, 6);
  cp->addWidget(_cartaoPrevia, 0, Qt::AlignLeft);
  connect(_brilho, &QVariantAnimation::valueChanged, _cartaoPrevia, [this] { _cartaoPrevia->update(); });
  // The button exists only when the service does; its presence is decided once, at construction.
  if (_servicos->abrirMeusItens) {
    auto* pers = new Botao(opcoesBotao(QStringLiteral("Personalizar"), TipoBotao::comum, 30), [s = _servicos] { s->abrirMeusItens(); });
    pers->setAccessibleName(QStringLiteral("Personalizar"));
    cp->addSpacing(8);
    cp->addWidget(pers, 0, Qt::AlignLeft);
  }
  cp->addSpacing(16);
  OpcoesBotao os = opcoesBotao(QStringLiteral("SALVAR ALTERAÇÕES"), TipoBotao::linhaPrimario, 44);
  os.largura = 340;
  os.tamanhoIcone = 20;
  _botaoSalvar = new Botao(os, [this] { salvar(); });
  _botaoSalvar->setAccessibleName(QStringLiteral("Salvar alterações"));
  cp->addWidget(_botaoSalvar, 0, Qt::AlignLeft);
  _erro = new Erro;
  cp->addWidget(_erro);
  cp->addStretch(1);

  _disposicao->addWidget(_formulario, 1, Qt::AlignTop);
  _disposicao->addWidget(_colunaPrevia, 0, Qt::AlignTop);
  // Must follow the creation of all the widgets above, since it touches the counter, swatches,
  // tiles, banner bar and preview card. It also builds the first preview.
  atualizar();
  carregarIdentidades(this);
}

// A successful save empties _enviadas, so paths still present here belong to uploads for which no
// save was seen to complete. The removal is started without waiting, as a destructor cannot
// suspend.
EditorPerfil::~EditorPerfil() {
  // Pictures uploaded here and never saved would stay in storage for nobody.
  if (!_enviadas.isEmpty() && _servicos->removerDoBucket) _servicos->removerDoBucket(QStringList(_enviadas.begin(), _enviadas.end()));
}

// Starts from a copy of _perfil, so keys that have no field here, such as apelido and the picture
// URLs, pass through unchanged. Text that is blank after trimming becomes null.
QJsonObject EditorPerfil::doFormulario() const {
  QJsonObject p = _perfil;
  const QString nome = _nome->texto().trimmed();
  p.insert(QStringLiteral("nome_exibido"), nome.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(nome));
  p.insert(QStringLiteral("pronomes"), ouNulo(juntarPronomes(_pronA->texto(), _pronB->texto())));
  const QString sobre = _sobre->texto().trimmed();
  p.insert(QStringLiteral("sobre"), sobre.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(sobre));
  p.insert(QStringLiteral("cor_banner"), _corBanner);
  p.insert(QStringLiteral("status"), _status);
  return p;
}

QString EditorPerfil::erro() const { return _erro->texto(); }
QString EditorPerfil::metodosLogin() const { return _metodos->texto(); }
// Asks whether the button would show if the editor were shown, so the answer is right even while
// the editor itself is not on screen.
bool EditorPerfil::temBotaoVincular() const { return _vincular->isVisibleTo(this); }

// Replaces the whole preview widget. The old one is hidden at once, which takes it out of the
// layout's reckoning, because deleteLater() keeps it alive until control returns to the event
// loop.
void EditorPerfil::montarPrevia() {
  if (_previa) {
    _previa->hide();
    _previa->deleteLater();
  }
  const QJsonObject p = doFormulario();
  const QString status = dados::statusEfetivo(p, true);
  _previa = _servicos->criarPrevia ? _servicos->criarPrevia(p, status, _cartaoPrevia) : new PreviaSimples(p, status, _cartaoPrevia);
  _previa->setObjectName(QStringLiteral("previa"));
  _cartaoPrevia->layout()->addWidget(_previa);
}

void EditorPerfil::atualizar() {
  // Counts UTF-16 units, not visible characters, so many emoji add 2 or more.
  _contagem->definirTexto(QString::number(_sobre->texto().size()) + QStringLiteral("/190"));
  for (QWidget* w : _amostras) w->update();
  for (QWidget* w : _status4) w->update();
  _barraBanner->update();
  montarPrevia();
}

// Changes only the draft; the new status is sent with the next save.
void EditorPerfil::escolherStatus(const QString& status) {
  _status = status;
  atualizar();
}

// A colour and an image exclude each other, so choosing a colour drops the image from the draft.
// The image file stays in storage for now: _bannerSalvo still remembers a saved one, and salvar()
// removes it once the change is accepted.
void EditorPerfil::escolherCorBanner(const QString& cor) {
  _corBanner = cor;
  _perfil.insert(QStringLiteral("banner_url"), QJsonValue(QJsonValue::Null));
  atualizar();
}

// Clears the avatar in the draft only. The stored file is removed after a successful save, so
// leaving the editor without saving keeps the old picture.
void EditorPerfil::removerAvatar() {
  _perfil.insert(QStringLiteral("avatar_url"), QJsonValue(QJsonValue::Null));
  atualizar();
}

// Runs from picking to upload, with the result landing in the draft. Both waits can outlast the
// editor, so eu is tested after each one before any member is used.
QCoro::Task<> EditorPerfil::escolherImagem(bool banner) {
  QPointer<EditorPerfil> eu(this);
  _erro->definirTexto(QString());
  if (!_servicos->escolherArquivo) co_return;
  auto e = _servicos->escolherArquivo(this);
  const std::optional<QString> arquivo = co_await std::move(e);
  if (!eu || !arquivo) co_return;
  // Checked before the upload, so a file that is too large costs no transfer.
  if (auto recusa = erroDoTamanho(QFileInfo(*arquivo).size(), banner)) {
    _erro->definirTexto(*recusa);
    co_return;
  }
  auto s = _servicos->subirImagem(_meuId, *arquivo, banner);
  const std::optional<QString> url = co_await std::move(s);
  // With the editor gone its _servicos can no longer be read, so the fresh upload is removed
  // through the shared default services. A failed upload has no path and leaves nothing to remove.
  if (!eu) {
    // Nobody will save it.
    if (const auto c = baldes::caminhoNoBucket(url); c && ServicosEditorPerfil::padrao().removerDoBucket)
      ServicosEditorPerfil::padrao().removerDoBucket({*c});
    co_return;
  }
  if (!url) {
    _erro->definirTexto(banner ? QStringLiteral("Não foi possível enviar o banner. Tente novamente.")
                               : QStringLiteral("Não foi possível enviar a imagem. Tente novamente."));
    co_return;
  }
  // Remembered so the file can be removed if it never gets saved. Picking two avatars in a row
  // leaves both paths here, and the save then removes the first.
  if (const auto c = baldes::caminhoNoBucket(url)) _enviadas.insert(*c);
  _perfil.insert(banner ? QStringLiteral("banner_url") : QStringLiteral("avatar_url"), *url);
  atualizar();
}

// Sends the draft, then removes pictures no longer used, then takes the sent values as the new
// saved state. A failed request leaves the draft and _enviadas as they are, so the user can simply
// press save again.
QCoro::Task<> EditorPerfil::salvar() {
  QPointer<EditorPerfil> eu(this);
  _erro->definirTexto(QString());
  _salvando = true;
  _salvoAgora = false;
  mostrarEstadoDoSalvar();
  _botaoSalvar->definirHabilitado(false);
  const QJsonObject form = doFormulario();
  QJsonObject campos;
  // Only the fields this editor can change are sent, seven keys in all with the pictures and the
  // status below, and not the whole profile object.
  for (const char* k : {"nome_exibido", "pronomes", "sobre", "cor_banner"}) campos.insert(QLatin1String(k), form.value(QLatin1String(k)));
  const std::optional<QString> avatar = textoOuNada(_perfil.value(QLatin1String("avatar_url")));
  const std::optional<QString> banner = textoOuNada(_perfil.value(QLatin1String("banner_url")));
  // Going through textoOuNada() and ouNulo() makes a missing or empty URL an explicit null, which
  // is how a removed picture is expressed.
  campos.insert(QStringLiteral("avatar_url"), ouNulo(avatar));
  campos.insert(QStringLiteral("banner_url"), ouNulo(banner));
  campos.insert(QStringLiteral("status"), _status);
  auto t = _servicos->atualizarPerfil(_meuId, campos);
  const std::optional<QString> codigo = co_await std::move(t);
  if (!eu) co_return;
  _salvando = false;
  _botaoSalvar->definirHabilitado(true);
  // A value here means failure and no value means success. The code itself is not shown; the user
  // gets a general message.
  if (codigo) {
    mostrarEstadoDoSalvar();
    _erro->definirTexto(QStringLiteral("Não foi possível salvar o perfil. Tente novamente."));
    co_return;
  }
  // The saved pictures it replaced, and this editor's uploads the save left out.
  QStringList apagar = substituidas(_avatarSalvo, avatar, _bannerSalvo, banner);
  // The paths the saved profile still uses. With a.png and then b.png uploaded as avatar and b.png
  // saved, a.png is in _enviadas but not here, so it joins the removal list; the second test keeps
  // a path from being listed twice.
  const QSet<QString> mantidas = {baldes::caminhoNoBucket(avatar).value_or(QString()), baldes::caminhoNoBucket(banner).value_or(QString())};
  for (const QString& c : std::as_const(_enviadas))
    if (!mantidas.contains(c) && !apagar.contains(c)) apagar << c;
  _enviadas.clear();
  // Files are removed only after the update was accepted. The other way round, a failed save would
  // leave the stored profile pointing at pictures that no longer exist.
  if (!apagar.isEmpty() && _servicos->removerDoBucket) {
    auto r = _servicos->removerDoBucket(apagar);
    co_await std::move(r);
    if (!eu) co_return;
  }
  // Moves the point of comparison forward, so the next save measures replaced pictures against
  // what was just saved and not against the profile first loaded.
  _avatarSalvo = avatar;
  _bannerSalvo = banner;
  for (auto it = campos.begin(); it != campos.end(); ++it) _perfil.insert(it.key(), it.value());
  dados::guardarPerfil(_perfil);
  _salvoAgora = true;
  // Does two jobs: a count above 0 allows the glow in the preview card, and its value tells the
  // timers of successive saves apart.
  ++_salvamentos;
  _brilho->reiniciar();
  mostrarEstadoDoSalvar();
  mostrarToast(QStringLiteral("Perfil salvo"));
  const int este = _salvamentos;
  // With the editor as context, the timer is dropped when the editor is destroyed. If a second
  // save completes 1 s after the first, the first timer fires at 1.8 s, sees 1 against 2 and
  // leaves the newer check mark alone.
  QTimer::singleShot(1800, this, [this, este] {
    // A later save's check mark keeps its own full time.
    if (este != _salvamentos) return;
    _salvoAgora = false;
    mostrarEstadoDoSalvar();
  });
  // Called last, with the merged profile, so no editor state is touched after the callback has
  // run.
  if (_aoSalvar) _aoSalvar(_perfil);
}

// The check mark has priority over the texts. That is why salvar() clears _salvoAgora at its
// start: a second save begun while the mark is showing must switch to "SALVANDO…".
void EditorPerfil::mostrarEstadoDoSalvar() {
  if (_salvoAgora) _botaoSalvar->trocarConteudo(QString(), QStringLiteral("check"), kTrocaSalvarMs);
  else _botaoSalvar->trocarConteudo(_salvando ? QStringLiteral("SALVANDO…") : QStringLiteral("SALVAR ALTERAÇÕES"), QString(), kTrocaSalvarMs);
}

// Needs a live editor on entry, since eu is tested only after the wait.
QCoro::Task<> EditorPerfil::carregarIdentidades(QPointer<EditorPerfil> eu) {
  if (!eu->_servicos->provedores) co_return;
  // The function is copied into the coroutine frame, so the closure being run stays alive through
  // the wait even if the editor goes away or the service is replaced.
  auto f = eu->_servicos->provedores;
  const std::optional<QStringList> p = co_await f();
  if (!eu) co_return;
  if (!p) {
    eu->_metodos->definirTexto(QStringLiteral("Não foi possível carregar os métodos de login."));
    co_return;
  }
  eu->_metodos->definirTexto(textoMetodosLogin(*p));
  eu->_temGoogle = p->contains(QStringLiteral("google"));
  // Offers linking only when Google is not yet among the account's providers.
  eu->_vincular->setVisible(!eu->_temGoogle);
}

// Fetches the linking address and hands it to the browser; the rest of the linking happens there.
// Like carregarIdentidades(), it expects a live editor on entry.
QCoro::Task<> EditorPerfil::vincularGoogle(QPointer<EditorPerfil> eu) {
  eu->_erroVinculo->definirTexto(QString());
  if (!eu->_servicos->urlVincularGoogle) co_return;
  auto f = eu->_servicos->urlVincularGoogle;
  // Taken before the wait because the browser may have to be opened after the editor, and with it
  // the way to its services, is gone.
  ServicosEditorPerfil* s = eu->_servicos;
  const std::pair<QUrl, std::optional<QString>> r = co_await f();
  if (r.first.isValid() && !r.first.isEmpty()) {
    // Opened even when the editor went away meanwhile: the user asked for it.
    if (s->abrirNoNavegador) s->abrirNoNavegador(r.first);
    if (!eu) co_return;
    eu->_vinculando = true;
    // The button stays usable, and pressing it again runs this whole method anew, with a newly
    // requested address.
    eu->_vincular->definirTexto(QStringLiteral("Continue no navegador… (clique para abrir de novo)"));
    co_return;
  }
  if (!eu) co_return;
  // An empty message counts as no message, so a failure without a reason for the user still shows
  // the general sentence.
  eu->_erroVinculo->definirTexto(r.second && !r.second->isEmpty() ? *r.second : QStringLiteral("Não foi possível iniciar a vinculação."));
}

void EditorPerfil::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  dispor();
}

void EditorPerfil::dispor() {
  // Widths are whole pixels, so 818 and up puts form and preview side by side, while 817 and below
  // stacks them.
  const bool lado = width() >= 817.6;
  // Resizing calls this again and again, so an unchanged arrangement returns early. The direction
  // is compared as well as the flag, so a flag that does not match the layout still leads to a
  // correction.
  if (lado == _ladoALado && _disposicao->direction() == (lado ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom)) return;
  _ladoALado = lado;
  _disposicao->setDirection(lado ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

}  // namespace configuracoes
