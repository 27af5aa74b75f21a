/*
 * Builds the account section of the settings: one card each for the nickname, the password and
 * signing out. The free functions decide what is valid and which text to show, without touching a
 * widget or the network. The buttons start static coroutines that hold the section through a
 * QPointer and test it again after each wait on the backend, as the panel may have closed.
 * Outcomes appear in the LinhaResultado of the card, or, for a failed sign-out everywhere, in a
 * toast once the panel is closed.
 */
#include "app/screens/community/secao_conta.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "app/foundation/entrada_app.h"
#include "app/foundation/perfis.h"
#include "app/foundation/sessao_backend.h"
#include "app/screens/community/blocos_config.h"
#include "app/state/lobby.h"
#include "app/ui/botao.h"
#include "app/ui/campo.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "app/ui/toast.h"

namespace configuracoes {

LinhaResultado::LinhaResultado(QWidget* pai)
    : Rotulo(QString(), [this] { return Tx::corpo(12.8, _m && _m->ok ? T::acento() : T::destrutivo()); }, pai) {
  // Hidden until there is a message, so the empty line takes no room in the card.
  hide();
}

void LinhaResultado::definir(std::optional<MensagemLinha> m) {
  _m = std::move(m);
  definirTexto(_m ? _m->texto : QString());
  setAccessibleName(_m ? _m->texto : QString());
  setVisible(_m && !_m->texto.isEmpty());
  // The colour comes from _m through the style callback, so a repaint is asked for even where the
  // text stays the same.
  update();
}

// Three outcomes: an error, a name to send, or neither when nothing changed. With "ana" stored, "
// ana " is trimmed to the same name and sends nothing, while "Ana" differs in case and is sent.
ApelidoAEnviar apelidoAEnviar(const QString& digitado, const QString& atual) {
  const QString t = digitado.trimmed();
  if (t.size() < 3 || t.size() > 20) return {std::nullopt, MensagemLinha{QStringLiteral("O apelido precisa ter entre 3 e 20 caracteres.")}};
  if (t == atual) return {};
  return {t, std::nullopt};
}

MensagemLinha mensagemDoApelido(const std::optional<QString>& codigo) {
  if (!codigo) return {QStringLiteral("Apelido salvo."), true};
  // PostgreSQL's code for a unique violation, here a nickname that another row already holds.
  if (*codigo == QLatin1String("23505")) return {QStringLiteral("Esse apelido já está em uso. Escolha outro.")};
  return {QStringLiteral("Não foi possível salvar o apelido. Tente novamente.")};
}

// Length is tested first, so a short password that also differs from its repeat gets the length
// message. Nothing is trimmed; spaces count as characters.
std::optional<MensagemLinha> senhaRecusada(const QString& senha, const QString& repetir) {
  if (senha.size() < 8) return MensagemLinha{QStringLiteral("A senha precisa ter pelo menos 8 caracteres.")};
  if (senha != repetir) return MensagemLinha{QStringLiteral("As senhas não conferem.")};
  return std::nullopt;
}

MensagemLinha mensagemDaSenha(const QString& codigo, const QString& mensagemDoServico) {
  static const QRegularExpression minimo(QStringLiteral("at least (\\d+) characters"));
  const QRegularExpressionMatch m = minimo.match(mensagemDoServico);
  // The service's own minimum takes precedence over the codes below, as it may be higher than the
  // 8 checked locally: "at least 10 characters" is shown as 10.
  if (m.hasMatch()) return {QStringLiteral("A senha precisa ter pelo menos ") + m.captured(1) + QStringLiteral(" caracteres.")};
  if (codigo == QLatin1String("invalid_credentials") || codigo == QLatin1String("current_password_required"))
    return {QStringLiteral("A senha atual não confere.")};
  if (codigo == QLatin1String("same_password")) return {QStringLiteral("A nova senha precisa ser diferente da atual.")};
  return {QStringLiteral("Não foi possível trocar a senha. Tente novamente.")};
}

// The title comes first and the question second; sair hands them to confirmar the other way round.
QPair<QString, QString> textoDaSaida(bool todos, bool emChamada) {
  if (!todos)
    return {QStringLiteral("Sair da conta"), emChamada ? QStringLiteral("Você está em uma chamada. Sair vai encerrar a chamada.")
                                                       : QStringLiteral("Sair desta conta neste computador?")};
  QString t = QStringLiteral("Encerrar a sessão em todos os aparelhos, inclusive este?");
  if (emChamada) t += QStringLiteral(" A chamada atual também será encerrada.");
  return {QStringLiteral("Sair de todos os aparelhos"), t};
}

namespace {

Campo* campo(const QString& dica, bool senha, std::optional<int> max = std::nullopt) {
  OpcoesCampo o;
  o.placeholder = dica;
  o.senha = senha;
  o.maxLength = max;
  return new Campo(o);
}

// A dash stands in when there is no backend, session or address, so the label is never blank.
QString emailDaSessao() {
  if (!sbIniciado() || !sb().auth().sessao()) return QStringLiteral("—");
  const QString e = sb().auth().sessao()->usuario().value(QLatin1String("email")).toString();
  return e.isEmpty() ? QStringLiteral("—") : e;
}

}  // namespace

SecaoConta::SecaoConta(const ContextoSecao& contexto, QWidget* pai) : QWidget(pai), _ctx(contexto) {
  QVBoxLayout* l = colunaDaSecao(this, QStringLiteral("Conta"));

  auto* email = new Rotulo(emailDaSessao(), [] { return Tx::corpo(14.08, OpcoesCorpo{std::nullopt, std::nullopt, 700}); });
  email->setAccessibleName(email->texto());
  _apelido = campo(QStringLiteral("seu @"), false, 20);
  _apelido->linha()->setAccessibleName(QStringLiteral("Apelido"));
  // Cut to the same 20 characters that the field accepts.
  if (_ctx.lobby) _apelido->definirTexto(_ctx.lobby->meuPerfil().value(QLatin1String("apelido")).toString().left(20));
  _msgApelido = new LinhaResultado;
  auto* salvar = new Botao(opcoesBotao(QStringLiteral("Salvar apelido"), TipoBotao::primario), [this] { salvarApelido(this); });
  salvar->setAccessibleName(QStringLiteral("Salvar apelido"));
  auto* conta = new CartaoConfig({new Rotulado(QStringLiteral("E-mail"), email), new Rotulado(QStringLiteral("Apelido"), _apelido),
                                  new Dica(QStringLiteral("É o seu @ nas menções. De 3 a 20 caracteres.")), _msgApelido, salvar},
                                 this);
  salvar->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  l->addWidget(conta);

  _atual = campo(QStringLiteral("A senha que você usa hoje"), true);
  _atual->linha()->setAccessibleName(QStringLiteral("Senha atual"));
  _senha = campo(QStringLiteral("Mínimo de 8 caracteres"), true);
  _senha->linha()->setAccessibleName(QStringLiteral("Nova senha"));
  _repetir = campo(QString(), true);
  _repetir->linha()->setAccessibleName(QStringLiteral("Repita a nova senha"));
  _msgSenha = new LinhaResultado;
  auto* trocar = new Botao(opcoesBotao(QStringLiteral("Trocar senha"), TipoBotao::primario), [this] { trocarSenha(this); });
  trocar->setAccessibleName(QStringLiteral("Trocar senha"));
  trocar->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  l->addWidget(new CartaoConfig({tituloCartao(QStringLiteral("Trocar senha")), new Rotulado(QStringLiteral("Senha atual"), _atual),
                                 new Rotulado(QStringLiteral("Nova senha"), _senha),
                                 new Rotulado(QStringLiteral("Repita a nova senha"), _repetir), _msgSenha, trocar},
                                this));

  auto* sairAqui = new Botao(opcoesBotao(QStringLiteral("Sair da conta"), TipoBotao::perigo), [this] { sair(this, false); });
  sairAqui->setAccessibleName(QStringLiteral("Sair da conta"));
  auto* sairTodos = new Botao(opcoesBotao(QStringLiteral("Sair de todos os aparelhos"), TipoBotao::perigo), [this] { sair(this, true); });
  sairTodos->setAccessibleName(QStringLiteral("Sair de todos os aparelhos"));
  for (Botao* b : {sairAqui, sairTodos}) b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  auto* sessao = new CartaoConfig({tituloCartao(QStringLiteral("Sessão")),
                                   new Dica(QStringLiteral("Sair encerra a sessão neste computador. Sair de todos os aparelhos encerra "
                                                           "também nos outros (celular, navegador) — lá a sessão cai em até 1 hora.")),
                                   sairAqui},
                                  this);
  sessao->adicionar(sairTodos, 8);
  l->addWidget(sessao);
  l->addStretch(1);
}

QCoro::Task<> SecaoConta::salvarApelido(QPointer<SecaoConta> eu) {
  Lobby* lobby = eu->_ctx.lobby;
  if (!lobby) co_return;
  const ApelidoAEnviar a = apelidoAEnviar(eu->_apelido->texto(), lobby->meuPerfil().value(QLatin1String("apelido")).toString());
  if (!a.apelido) {
    // For an unchanged nickname `erro` is empty too, and this then hides the message of an earlier
    // attempt.
    eu->_msgApelido->definir(a.erro);
    co_return;
  }
  // Kept from before the request, to tell afterwards whether the same user is still signed in.
  const QString id = lobby->meuId();
  QJsonObject campos;
  campos.insert(QStringLiteral("apelido"), *a.apelido);
  auto pedido = dados::atualizarPerfil(id, campos);  // named: GCC 12 mishandles temporaries in co_await
  const std::optional<QString> codigo = co_await std::move(pedido);
  if (!eu) co_return;
  // The local profile is updated only if the account did not change during the request. It is read
  // afresh, so other changes made to it while waiting survive.
  if (!codigo && eu->_ctx.lobby && eu->_ctx.lobby->meuId() == id) {
    QJsonObject perfil = eu->_ctx.lobby->meuPerfil();
    perfil.insert(QStringLiteral("apelido"), *a.apelido);
    eu->_ctx.lobby->atualizarMeuPerfil(perfil);
  }
  eu->_msgApelido->definir(mensagemDoApelido(codigo));
}

QCoro::Task<> SecaoConta::trocarSenha(QPointer<SecaoConta> eu) {
  const QString senha = eu->_senha->texto();
  // Refused locally before any request. The current password is not checked here; the service
  // judges it.
  if (auto recusa = senhaRecusada(senha, eu->_repetir->texto())) {
    eu->_msgSenha->definir(recusa);
    co_return;
  }
  if (!sbIniciado()) co_return;
  // Never logged: the fields go to the auth service only.
  QJsonObject campos;
  campos.insert(QStringLiteral("password"), senha);
  campos.insert(QStringLiteral("current_password"), eu->_atual->texto());
  auto pedido = sb().auth().atualizarUsuario(campos);
  const supabase::ResultadoAuth r = co_await std::move(pedido);
  if (!eu) co_return;
  if (r.ok()) {
    // The fields are emptied only on success; after a refusal the user can correct what was typed.
    for (Campo* c : {eu->_atual, eu->_senha, eu->_repetir}) c->definirTexto(QString());
    eu->_msgSenha->definir(MensagemLinha{QStringLiteral("Senha trocada."), true});
    co_return;
  }
  eu->_msgSenha->definir(mensagemDaSenha(r.erro->codigo, r.erro->mensagem));
}

QCoro::Task<> SecaoConta::sair(QPointer<SecaoConta> eu, bool todos) {
  const bool emChamada = eu->_ctx.lobby && eu->_ctx.lobby->chamada().has_value();
  const QPair<QString, QString> textos = textoDaSaida(todos, emChamada);
  // Shared by the action and this coroutine. The action returns none even when the request failed,
  // so this flag is what carries the failure to the toast below.
  auto falhou = std::make_shared<bool>(false);
  AcaoConfirmar acao = [todos, falhou]() -> QCoro::Task<std::optional<QString>> {
    if (!sbIniciado()) co_return std::nullopt;
    // The local session goes whatever the answer; a failed request is told after the panel closes.
    auto pedido = sb().auth().sair(todos ? supabase::EscopoSaida::global : supabase::EscopoSaida::local);
    const std::optional<supabase::Erro> e = co_await std::move(pedido);
    *falhou = e.has_value();
    co_return std::nullopt;
  };
  auto pergunta = confirmar(acao, QStringLiteral("Sair"), textos.second, textos.first);  // named: GCC 12
  const bool sim = co_await std::move(pergunta);
  if (!sim || !eu) co_return;
  // Copied out first, because closing the panel may destroy this section and its _ctx with it.
  // Nothing after this touches `eu`.
  const std::function<void()> fechar = eu->_ctx.fecharPainel;
  if (fechar) fechar();
  // Told only for a sign-out everywhere, where a failure means that the other devices may still be
  // signed in.
  if (todos && *falhou)
    mostrarToast(QStringLiteral("Não foi possível encerrar a sessão nos outros aparelhos."),
                 OpcoesToast{QStringLiteral("Este computador saiu. Entre de novo e tente outra vez."), true});
  // The hook runs last, with the panel closed. The named copy keeps the callable alive while its
  // coroutine is awaited.
  if (const std::function<QCoro::Task<void>()> gancho = aoSairDaConta()) co_await gancho();
}

}  // namespace configuracoes
