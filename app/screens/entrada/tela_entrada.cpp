/*
 * Shows one sign-in step at a time as a card built from named, reusable widgets. A change of step
 * or state ends in _reconstruir, which asks _pecasDoPasso for the widgets in card order, hands
 * them to the card and drops those the step no longer uses. _peca is the meeting point: it returns
 * the widget stored under a key or makes it, so a key decides what survives a rebuild. Fields
 * write straight into the screen's members, so typed text outlives the field that held it. Service
 * calls go through ServicosEntrada.
 */
#include "app/screens/entrada/tela_entrada.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/foundation/captcha.h"
#include "app/ui/acessibilidade.h"
#include "app/screens/entrada/fundo_entrada.h"
#include "app/ui/botao.h"
#include "app/ui/campo.h"
#include "app/ui/controles.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace {
const QString kExemploEmail = QStringLiteral("voce@exemplo.com");

// Holds the callback from before a screen exists until the first one is constructed. That
// constructor empties it, so a later screen does not run it again.
std::function<void()>& aoPintarPrimeiro() {
  static std::function<void()> f;
  return f;
}

// The "Continuar conectado" row: the whole row toggles the switch.
class LinhaContinuar : public Clicavel {
 public:
  LinhaContinuar(std::function<void()> alternar, QWidget* pai) : Clicavel(pai) {
    setAccessibleName(QStringLiteral("Continuar conectado"));
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 16);
    l->setSpacing(10);
    // The switch's proposed value is ignored: a click on it and a click on the row run the same
    // action, and the row is later set from the stored setting. The action is copied here because
    // it is moved into the row below.
    _chave = new Interruptor(false, [alternar](bool) { alternar(); }, this);
    _chave->setAccessibleName(QStringLiteral("Continuar conectado"));
    l->addWidget(_chave);
    _rotulo = new Rotulo(QStringLiteral("Continuar conectado"), [this] {
      EstiloTexto e = Tx::dica();
      if (estado().hover) e.cor = T::tinta();
      return e;
    }, this);
    // Mouse events pass through the label to the row, so clicking or hovering over the words
    // counts for the whole row.
    _rotulo->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(_rotulo, 1);
    definirOnTap(std::move(alternar));
    definirFocavel(false);  // the switch takes the keyboard
  }
  void definirValor(bool v) { _chave->definirValor(v); }
  bool valor() const { return _chave->valor(); }

 protected:
  // The label's style reads the row's hover state, so it has to be repainted when that state
  // changes.
  void estadoAlterado(const EstadoClique&) override { _rotulo->update(); }

 private:
  Interruptor* _chave;
  Rotulo* _rotulo;
};

// Puts the step into a key, so equal wording on two steps makes two widgets with their own
// actions. "Criar conta" is "primario:2Criar conta" where it creates the account and
// "primario:10Criar conta" where it leads to the e-mail step.
QString chaveDoPasso(PassoEntrada p) { return QString::number(int(p)); }

// Text pieces draw edge to edge: the space around them is a wrapper's.
QWidget* comMargens(QWidget* w, QMargins m) {
  auto* caixa = new QWidget;
  auto* l = new QVBoxLayout(caixa);
  l->setContentsMargins(m);
  l->addWidget(w);
  w->setMinimumSize(1, 1);  // its height comes from heightForWidth, not from a 40 px column
  // Copies the name the piece has at this moment, so a caller that wants the wrapper named must
  // name the piece first.
  caixa->setAccessibleName(w->accessibleName());
  return caixa;
}
}  // namespace

// Takes effect on the next screen constructed; one that already exists does not look here again.
void TelaEntrada::definirAoPintarPrimeiro(std::function<void()> f) { aoPintarPrimeiro() = std::move(f); }

TelaEntrada::TelaEntrada(ServicosEntrada servicos, std::function<QCoro::Task<void>()> aoEntrar, PassoEntrada passoInicial,
                         QWidget* pai)
    : QWidget(pai),
      _servicos(std::move(servicos)),
      _aoEntrar(std::move(aoEntrar)),
      _passo(passoInicial),
      _captcha(new ControleCaptcha(this)),
      _fundo(new FundoEntrada(this)) {
  setObjectName(QStringLiteral("TelaEntrada"));
  acessibilidade::instalar();
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(_fundo);
  // Needs _fundo and _captcha in place, and leaves a card behind, which the next line relies on.
  _reconstruir();
  if (aoPintarPrimeiro()) cartao()->aoPintarUmaVez(std::exchange(aoPintarPrimeiro(), nullptr));
}

TelaEntrada::~TelaEntrada() = default;

CartaoEntrada* TelaEntrada::cartao() const { return _fundo->cartao(); }

// Joins the pieces into one plain string, links included. _erros also uses it as the key of the
// linked error line.
std::optional<QString> TelaEntrada::erroLigado() const {
  if (!_ligado) return std::nullopt;
  QString t;
  for (const PecaDica& p : *_ligado) t += p.texto;
  return t;
}

// Clears both kinds of error, so a message does not follow the user to another step. Typed fields
// and _googleWaitlist are left as they are.
void TelaEntrada::_ir(PassoEntrada passo) {
  _passo = passo;
  _erro.reset();
  _ligado.reset();
  _reconstruir();
}

void TelaEntrada::irParaWaitlistPorGoogle() {
  _passo = PassoEntrada::waitlist;
  // Adds the hint about the Google account to the waiting-list step. _ir does not clear the flag,
  // so the hint is still there when that step is reached again.
  _googleWaitlist = true;
  _erro.reset();  // the linked error stays
  _reconstruir();
}

void TelaEntrada::mostrarErro() { _definirErro(QStringLiteral("Não deu pra entrar com o Google. Tente de novo.")); }

// `criar` runs just when the key is new or its widget has been deleted, which the QPointer shows
// as null. A reused widget therefore keeps the texts and actions it was made with; whatever may
// change between rebuilds must be in the key or be set again by the caller, as _primario does with
// the busy state.
QWidget* TelaEntrada::_peca(const QString& chave, const std::function<QWidget*()>& criar) {
  QPointer<QWidget>& w = _pecas[chave];
  if (!w) w = criar();
  return w;
}

void TelaEntrada::_reconstruir() {
  const QString titulo = entrada::tituloDoPasso(_passo);
  CartaoEntrada* cartao = _fundo->cartao();
  // The title stands for the card's identity: a rebuild under the same title, for an error or a
  // toggled switch, swaps the contents in place without replaying the entrance.
  const bool novoCartao = !cartao || cartao->titulo() != titulo;
  if (novoCartao) {
    // The pieces outlive the card they were in: take them out before it goes.
    if (cartao) cartao->definirFilhos({});
    // Emptying the layout does not change ownership: the pieces are still children of the old
    // card, and definirCartao deletes that card with its children. Without a parent they survive
    // until the new card adopts and shows them.
    for (const QPointer<QWidget>& w : std::as_const(_pecas))
      if (w) w->setParent(nullptr);
    cartao = new CartaoEntrada(titulo);
  }
  // Must come before the sweep below, which keeps exactly the pieces in this list. A piece needed
  // by both the old and the new step is found again here.
  const QList<QWidget*> pecas = _pecasDoPasso();
  cartao->definirFilhos(pecas);
  // Pieces of other steps are dropped; shared ones (fields, CAPTCHA) were reused above.
  for (auto it = _pecas.begin(); it != _pecas.end();) {
    if (!*it || !pecas.contains(it->data())) {
      // Deletion waits for the event loop, because the rebuild may have been started by a click on
      // this very piece, as when a link calls _ir.
      if (*it) it->data()->deleteLater();
      it = _pecas.erase(it);
    } else {
      ++it;
    }
  }
  if (novoCartao) {
    // The card is filled before it goes into the frame, which deletes the old one. The entrance
    // starts once the new card is in place and shown.
    _fundo->definirCartao(cartao);
    cartao->entrar();
  }
  // Comes after the card is in the frame, since setTabOrder needs both widgets in the same window.
  _ordenarFoco(pecas);
  Q_EMIT mudou();
}

// Reused pieces keep the focus order of when they were made: Tab follows the card from the top.
void TelaEntrada::_ordenarFoco(const QList<QWidget*>& pecas) {
  QList<QWidget*> focaveis;
  for (QWidget* p : pecas) {
    // The piece itself comes first, then its descendants, as the focusable widget may be either
    // one: a wrapped button sits inside its box.
    QList<QWidget*> dentro{p};
    dentro += p->findChildren<QWidget*>();
    for (QWidget* w : dentro)
      if (w->focusPolicy() & Qt::TabFocus) focaveis << w;
  }
  // Links neighbours from the top down: for A, B and C it sets A before B, then B before C. With
  // fewer than two widgets there is nothing to do.
  for (qsizetype i = 1; i < focaveis.size(); ++i) QWidget::setTabOrder(focaveis[i - 1], focaveis[i]);
}

QWidget* TelaEntrada::_dica(const QString& texto) {
  // The text is the key, so changed wording makes a new hint and two different hints can stand on
  // one step, as on the waiting list after Google.
  return _peca(QStringLiteral("dica:") + texto, [&] {
    auto* d = new Dica(texto);
    d->setAccessibleName(texto);
    return comMargens(d, QMargins(0, 6, 0, 16));
  });
}

QWidget* TelaEntrada::_dicaComLinks(const QString& chave, std::vector<PecaDica> pecas, bool centrado) {
  // If the key exists, the new pieces are discarded, links and all. Text that varies therefore
  // belongs in the key, as "passo1:" does with the address.
  return _peca(chave, [&] { return new DicaComLinks(std::move(pecas), centrado, centrado ? QMargins(0, 16, 0, 0) : QMargins(0, 6, 0, 16)); });
}

// `alvo` must outlive the field, which writes to it on each edit; the callers pass members of the
// screen. The member is read just when the field is made, so changing it later does not alter a
// field already shown. Fields with different keys may share a member: "senha" and "senhaNova" both
// use _senha, so the second starts with what the first left there.
QWidget* TelaEntrada::_campo(const QString& chave, OpcoesCampoEntrada op, QString* alvo) {
  auto* w = static_cast<CampoEntrada*>(_peca(QStringLiteral("campo:") + chave, [&] {
    auto* c = new CampoEntrada(op);
    c->definirTexto(*alvo);
    c->campo()->definirAoMudar([alvo](const QString& t) { *alvo = t; });
    return c;
  }));
  // One e-mail field serves several steps, each with its own Enter.
  w->definirAoEnviar(op.aoEnviar);
  return w;
}

QWidget* TelaEntrada::_primario(const QString& texto, std::function<void()> acao) {
  auto* w = _peca(QStringLiteral("primario:") + chaveDoPasso(_passo) + texto, [&] {
    auto* caixa = new QWidget;
    auto* l = new QVBoxLayout(caixa);
    l->setContentsMargins(0, 8, 0, 0);
    OpcoesBotao o = opcoesBotao(texto, TipoBotao::primario, 44);
    o.cheio = true;
    auto* b = new Botao(o, std::move(acao), caixa);
    b->setAccessibleName(texto);
    b->setObjectName(QStringLiteral("primario"));
    l->addWidget(b);
    return caixa;
  });
  // Set again on each rebuild because the button is usually a reused one, made when _ocupado may
  // have had another value.
  w->findChild<Botao*>()->definirOcupado(_ocupado);
  return w;
}

QWidget* TelaEntrada::_secundario(const QString& chave, const QString& texto, std::function<void()> acao) {
  auto* w = _peca(QStringLiteral("secundario:") + chave, [&] {
    auto* caixa = new QWidget;
    auto* l = new QVBoxLayout(caixa);
    l->setContentsMargins(0, 8, 0, 0);
    l->addWidget(new BotaoVazado(texto, std::move(acao), caixa));
    return caixa;
  });
  // The label is not part of the key, so the Google button can change its wording while it stays
  // the same widget.
  w->findChild<BotaoVazado*>()->definirTexto(texto);
  return w;
}

// The plain text does not enter the key; the step and the link's words are enough to tell these
// lines apart. The click leaves through _ir, which also clears the errors.
QWidget* TelaEntrada::_linkLinha(const QString& texto, const QString& link, PassoEntrada destino) {
  return _dicaComLinks(QStringLiteral("linha:") + chaveDoPasso(_passo) + link,
                       {{texto, {}}, {link, [this, destino] { _ir(destino); }}}, true);
}

QWidget* TelaEntrada::_continuarConectado() {
  auto* w = static_cast<LinhaContinuar*>(_peca(QStringLiteral("continuar"), [this] {
    return new LinhaContinuar(
        [this] {
          if (!_servicos.definirContinuarConectado) return;
          // Reads the stored setting and writes its opposite, whatever the switch shows. Without a
          // reader the setting counts as off, so a click writes true.
          _servicos.definirContinuarConectado(!(_servicos.continuarConectado && _servicos.continuarConectado()));
          // Brings the switch in line with what was stored: the row is reused and definirValor
          // below reads the setting again.
          _reconstruir();
        },
        nullptr);
  }));
  w->definirValor(_servicos.continuarConectado && _servicos.continuarConectado());
  return w;
}

QWidget* TelaEntrada::_captchaVista() {
  // One key serves the steps that ask for it, so going from the e-mail step to the password step
  // keeps the same widget, bound to the screen's one _captcha.
  return _peca(QStringLiteral("captcha"), [this] { return new Captcha(_captcha, std::nullopt, nullptr, T::destrutivo()); });
}

// Appends to the step's list, so the place of the call sets where the errors appear: above the
// main button. The plain error comes before the linked one when both are set.
void TelaEntrada::_erros(QList<QWidget*>& pecas) {
  if (_erro) {
    const QString texto = *_erro;
    // With the text in the key, a repeated rebuild keeps the line, while a new message replaces
    // the widget and its accessible name.
    pecas << _peca(QStringLiteral("erro:") + texto, [&] {
      auto* e = new Erro(texto);
      e->setAccessibleName(texto);
      return comMargens(e, QMargins(0, 0, 0, 16));
    });
  }
  if (_ligado) {
    pecas << _peca(QStringLiteral("ligado:") + *erroLigado(), [this] {
      auto* d = new DicaComLinks(*_ligado, false, QMargins(0, 0, 0, 16), true);
      return d;
    });
  }
}

// The order in which pieces are added is both their order on the card and the Tab order. Actions
// capture the screen and read its members when they run, not when the list is built.
QList<QWidget*> TelaEntrada::_pecasDoPasso() {
  QList<QWidget*> p;
  const QString origem = _servicos.origemSite ? _servicos.origemSite() : QString();
  // Makes a link action that owns its copy of the address, since `origem` is gone by the time of
  // the click. Without a browser function the link does nothing.
  auto abrir = [this](QString url) {
    return [this, url] {
      if (_servicos.abrirNoNavegador) _servicos.abrirNoNavegador(QUrl(url));
    };
  };
  switch (_passo) {
    case PassoEntrada::login:
      p << _dicaComLinks(QStringLiteral("termos"),
                         {{QStringLiteral("Ao continuar, você concorda com nossos "), {}},
                          {QStringLiteral("Termos de Uso"), abrir(origem + QStringLiteral("/terms"))},
                          {QStringLiteral(" e nossa "), {}},
                          {QStringLiteral("Política de Privacidade"), abrir(origem + QStringLiteral("/privacy"))},
                          {QStringLiteral("."), {}}},
                         false);
      p << _secundario(QStringLiteral("google"),
                       _noNavegador ? QStringLiteral("Continue no navegador… (clique para abrir de novo)")
                                    : QStringLiteral("Continuar com Google"),
                       [this] { _google(); });
      p << _peca(QStringLiteral("divisor"), [] { return new Divisor; });
      // The empty last value means Enter does nothing in this field; on this step it signs in from
      // the password field. The same field on the sign-up and waiting-list steps is given their
      // action.
      p << _campo(QStringLiteral("email"), {QStringLiteral("E-mail"), kExemploEmail, false, {}}, &_email);
      p << _campo(QStringLiteral("senha"), {QStringLiteral("Senha"), {}, true, [this] { _entrar(); }}, &_senha);
      p << _continuarConectado();
      p << _captchaVista();
      _erros(p);
      p << _primario(QStringLiteral("Entrar"), [this] { _entrar(); });
      p << _linkLinha(QStringLiteral("Ainda não tem conta? "), QStringLiteral("Criar conta"), PassoEntrada::cadastroEmail);
      break;
    case PassoEntrada::cadastroEmail:
      p << _dica(QStringLiteral("O Ondrel é por convite. Informe seu e-mail — se já tiver convite, seguimos pro cadastro; "
                                "senão, entra na lista de espera."));
      p << _campo(QStringLiteral("email"), {QStringLiteral("E-mail"), kExemploEmail, false, [this] { _continuarEmail(); }}, &_email);
      p << _captchaVista();
      _erros(p);
      p << _primario(QStringLiteral("Continuar"), [this] { _continuarEmail(); });
      p << _linkLinha(QStringLiteral("Já tem conta? "), QStringLiteral("Entrar"), PassoEntrada::login);
      break;
    case PassoEntrada::cadastroConta:
      // The remembered address is in the key, so coming back with another one makes a new line
      // rather than showing the old address.
      p << _dicaComLinks(QStringLiteral("passo1:") + _emailLembrado,
                         {{QStringLiteral("Passo 1 de 2 — escolha uma senha para "), {}}, {_emailLembrado, {}, true}}, false);
      p << _campo(QStringLiteral("senhaNova"), {QStringLiteral("Senha"), QStringLiteral("Mínimo 8 caracteres"), true, {}}, &_senha);
      p << _peca(QStringLiteral("dicaForte"), [] {
        return comMargens(new Dica(QStringLiteral("Misture letras maiúsculas, minúsculas, números e símbolos — quanto mais variada, mais forte.")),
                          QMargins(0, 0, 0, 16));
      });
      // Enter creates the account from here, not from the password field above, which has no
      // action.
      p << _campo(QStringLiteral("confirmacao"), {QStringLiteral("Confirmar senha"), {}, true, [this] { _criarConta(); }},
                  &_confirmacao);
      // Sign-up needs a token of its own: the one the e-mail step sent is spent.
      p << _captchaVista();
      _erros(p);
      p << _primario(QStringLiteral("Criar conta"), [this] { _criarConta(); });
      break;
    case PassoEntrada::cadastroConfirmeEmail:
      p << _dica(QStringLiteral("Enviamos um link de confirmação para o seu e-mail. Depois de confirmar, entre para escolher seu apelido."));
      p << _primario(QStringLiteral("Ir para a tela de login"), [this] { _ir(PassoEntrada::login); });
      break;
    case PassoEntrada::cadastroApelido: {
      p << _dica(QStringLiteral("Passo 2 de 2 — como os outros vão te ver na plataforma"));
      // Gives the field the same limit of 20 that conferirApelido checks and asks for focus at
      // once. The minimum of 3 is left to the check.
      OpcoesCampoEntrada o{QStringLiteral("Apelido"), QStringLiteral("Ex: Nico"), false, [this] { _finalizarApelido(); },
                           entrada::kApelidoMax, true};
      p << _campo(QStringLiteral("apelido"), o, &_apelido);
      _erros(p);
      p << _primario(QStringLiteral("Finalizar cadastro"), [this] { _finalizarApelido(); });
      break;
    }
    case PassoEntrada::cadastroPronto:
      p << _dicaComLinks(QStringLiteral("pronto:") + _apelido.trimmed(),
                         {{QStringLiteral("Sua conta foi criada como "), {}}, {_apelido.trimmed(), {}, true}, {QStringLiteral("."), {}}},
                         false);
      p << _primario(QStringLiteral("Ir para a sala"), [this] {
        // The returned task is not awaited; QCoro starts it at the call and it runs on by itself.
        if (_aoEntrar) _aoEntrar();
      });
      break;
    case PassoEntrada::waitlist:
      if (_googleWaitlist)
        p << _dica(QStringLiteral("Sua conta do Google ainda não tem acesso liberado. Deixe seu e-mail abaixo pra entrar na lista de espera."));
      p << _dica(QStringLiteral("O Ondrel é por convite. Deixe seu e-mail — um administrador vai revisar seu pedido."));
      p << _campo(QStringLiteral("email"), {QStringLiteral("E-mail"), kExemploEmail, false, [this] { _continuarEmail(); }}, &_email);
      p << _captchaVista();
      _erros(p);
      p << _primario(QStringLiteral("Entrar na lista"), [this] { _continuarEmail(); });
      p << _linkLinha(QStringLiteral("Já tem convite? "), QStringLiteral("Entrar"), PassoEntrada::login);
      break;
    case PassoEntrada::waitlistVerifique:
      p << _dica(QStringLiteral("Enviamos um link de confirmação. Ele vale por 10 minutos — depois disso você precisa se inscrever de "
                                "novo. Depois de confirmado, um administrador analisa seu pedido em até 3 dias úteis."));
      p << _secundario(QStringLiteral("reenviar"), QStringLiteral("Não chegou? Reenviar"), [this] {
        // Resets the CAPTCHA before the form that shows it is rebuilt, because another request
        // needs a fresh token.
        _resetarCaptcha();
        _ir(PassoEntrada::waitlist);
      });
      break;
    case PassoEntrada::waitlistAnalise:
      p << _dica(QStringLiteral("Seu e-mail já está confirmado. Um administrador analisa pedidos em até 3 dias úteis — não precisa "
                                "fazer nada além de esperar."));
      p << _primario(QStringLiteral("Voltar"), [this] { _ir(PassoEntrada::waitlist); });
      break;
    case PassoEntrada::waitlistRejeitado:
      // Without a release date a complete general sentence is used. Either way the final text is
      // the hint's key, so a different date gives a new hint.
      p << _dica(_liberaEm ? QStringLiteral("Você pode tentar novamente a partir de ") + entrada::dataDeLiberacao(_liberaEm) +
                                 QLatin1Char('.')
                           : QStringLiteral("Você pode tentar novamente em alguns dias."));
      p << _dicaComLinks(QStringLiteral("suporte"),
                         {{QStringLiteral("Dúvidas? Escreva pra "), {}},
                          {entrada::kEmailSuporte, abrir(QStringLiteral("mailto:") + entrada::kEmailSuporte)},
                          {QStringLiteral("."), {}}},
                         false);
      break;
    case PassoEntrada::waitlistAprovado:
      p << _dica(QStringLiteral("Seu pedido já foi liberado. Crie sua conta ou entre com o Google."));
      p << _primario(QStringLiteral("Criar conta"), [this] { _ir(PassoEntrada::cadastroEmail); });
      p << _secundario(QStringLiteral("jaTenho"), QStringLiteral("Já tenho conta / Google"), [this] { _ir(PassoEntrada::login); });
      break;
  }
  return p;
}
