// The actions behind the sign-in buttons. Each clears its messages, checks its input, sets busy,
// awaits the backend and clears busy; when the screen went away meanwhile it stops untouched.
#include "app/foundation/captcha.h"
#include "app/screens/entrada/tela_entrada.h"
#include "app/ui/botao.h"

namespace {
const QString kFalhaApelido = QStringLiteral("Não foi possível salvar o apelido. Tente novamente.");
const QString kFalhaPerfil = QStringLiteral("Não foi possível carregar seu perfil agora. Tente de novo em instantes.");
const QString kFalhaGoogle = QStringLiteral("Não deu pra entrar com o Google. Tente de novo.");
}  // namespace

void TelaEntrada::_definirOcupado(bool ocupado) {
  _ocupado = ocupado;
  _reconstruir();
}

void TelaEntrada::_definirErro(std::optional<QString> erro) {
  _erro = std::move(erro);
  _reconstruir();
}

void TelaEntrada::_resetarCaptcha() { _captcha->resetar(); }

// Returns true when the error was about invitations and has been turned into a message with links;
// otherwise the caller shows its own text. It does not redraw, so the caller must.
bool TelaEntrada::_erroDeConvite(const supabase::Erro& erro) {
  if (!entrada::ehErroDeConvite(entrada::textoDoErro(erro))) return false;
  _erro.reset();
  _ligado = std::vector<PecaDica>{{QStringLiteral("Essa conta é por convite. "), {}},
                                   {QStringLiteral("Entre na lista de espera"), [this] { _ir(PassoEntrada::waitlist); }},
                                   {QStringLiteral(" ou escreva pra ") + entrada::kEmailSuporte + QLatin1Char('.'), {}}};
  return true;
}

void TelaEntrada::_ligadoEntre(const QString& depois) {
  _erro.reset();
  _ligado = std::vector<PecaDica>{{QStringLiteral("Já existe uma conta com esse e-mail. "), {}},
                                   {QStringLiteral("Entre"), [this] { _ir(PassoEntrada::login); }},
                                   {depois, {}}};
}

// An address that already has an account stays on this step with a link to sign in, and the
// wording depends on where the user is. Other statuses have a step of their own.
void TelaEntrada::_mostrarStatusWaitlist(const InscricaoWaitlist& w) {
  if (w.status == QStringLiteral("ja_tem_conta")) {
    _ligadoEntre(_passo == PassoEntrada::cadastroEmail ? QStringLiteral(" em vez de criar outra.")
                                                       : QStringLiteral(" em vez de entrar na lista."));
    _reconstruir();
    return;
  }
  _liberaEm = w.liberaEm;
  _ir(*entrada::passoDoStatus(w.status));
}

QCoro::Task<void> TelaEntrada::_entrar() {
  _erro.reset();
  _ligado.reset();
  const QString email = _email.trimmed();
  const QString senha = _senha;
  if (const std::optional<QString> e = entrada::conferirLogin(email, senha)) {
    _definirErro(*e);
    co_return;
  }
  // The screen can be destroyed during any wait below. The guard is tested after each one, before
  // a member is touched.
  QPointer<TelaEntrada> eu(this);
  _definirOcupado(true);
  const QString token = _captcha->token.value_or(QString());
  const supabase::ResultadoAuth r = co_await _servicos.entrar(email, senha, token);
  if (!eu) co_return;
  if (r.ok()) {
    // Busy stays on while the profile loads, so the buttons do not come back between the two
    // requests. Entering may also remove this screen, hence another check.
    co_await _depoisDaSessao();
    if (!eu) co_return;
  } else {
    // The token went with the failed attempt, so a retry needs a new one.
    _resetarCaptcha();
    if (!_erroDeConvite(*r.erro)) _erro = entrada::amigavel(*r.erro);
  }
  _definirOcupado(false);
}

QCoro::Task<void> TelaEntrada::_continuarEmail() {
  _erro.reset();
  _ligado.reset();
  const QString email = _email.trimmed();
  if (email.isEmpty()) {
    _definirErro(QStringLiteral("Preencha seu e-mail."));
    co_return;
  }
  QPointer<TelaEntrada> eu(this);
  _definirOcupado(true);
  const std::optional<QString> token = _captcha->token;
  const InscricaoWaitlist w = co_await _servicos.inscreverWaitlist(email, token);
  if (!eu) co_return;
  // Set directly, without a redraw: each path below shows its own result, and a redraw here would
  // come before it is known.
  _ocupado = false;
  // The site spends a token once: what comes next asks for a fresh one.
  _resetarCaptcha();
  if (w.erro) {
    _definirErro(*w.erro);
    co_return;
  }
  // Approval opens the account step only when the user came to sign up; from the waiting list the
  // status is shown instead. The address is kept because `_criarConta` registers with it.
  if (_passo == PassoEntrada::cadastroEmail && w.status == QStringLiteral("aprovado")) {
    _emailLembrado = email;
    _ir(PassoEntrada::cadastroConta);
    co_return;
  }
  _mostrarStatusWaitlist(w);
}

QCoro::Task<void> TelaEntrada::_criarConta() {
  _erro.reset();
  const QString senha = _senha;
  if (const std::optional<QString> e = entrada::conferirSenhaNova(senha, _confirmacao)) {
    _definirErro(*e);
    co_return;
  }
  QPointer<TelaEntrada> eu(this);
  _definirOcupado(true);
  const QString token = _captcha->token.value_or(QString());
  const supabase::ResultadoAuth r = co_await _servicos.cadastrar(_emailLembrado, senha, token);
  if (!eu) co_return;
  _ocupado = false;
  if (r.ok()) {
    // An account created without a session still has to confirm its e-mail; with one, the nickname
    // comes next.
    _ir(r.sessao ? PassoEntrada::cadastroApelido : PassoEntrada::cadastroConfirmeEmail);
    co_return;
  }
  if (!_erroDeConvite(*r.erro)) _erro = entrada::amigavel(*r.erro, true);
  _reconstruir();
}

QCoro::Task<void> TelaEntrada::_finalizarApelido() {
  _erro.reset();
  const QString apelido = _apelido.trimmed();
  if (const std::optional<QString> e = entrada::conferirApelido(apelido)) {
    _definirErro(*e);
    co_return;
  }
  const QString id = _servicos.usuarioId ? _servicos.usuarioId() : QString();
  if (id.isEmpty()) {
    // The step changes first, so the message is set for the sign-in step the user lands on.
    _ir(PassoEntrada::login);
    _definirErro(QStringLiteral("Sessão expirada."));
    co_return;
  }
  QPointer<TelaEntrada> eu(this);
  _definirOcupado(true);
  std::optional<supabase::Resposta> r;
  // Whatever the call throws ends here: an exception leaving this step would end the program.
  try {
    r = co_await _servicos.criarPerfil(id, apelido);
  } catch (...) {
    // Empty stands for a call that threw, and ends in the general nickname failure below.
    r.reset();
  }
  if (!eu) co_return;
  _ocupado = false;
  if (r && r->ok()) {
    _ir(PassoEntrada::cadastroPronto);
    co_return;
  }
  // 23505 is PostgreSQL's code for a unique violation, which here means the nickname is taken. It
  // counts only when the backend refused the request; other failures get the general text.
  _definirErro(r && r->erro && r->erro->recusa() && r->erro->codigo == QLatin1String("23505")
                   ? QStringLiteral("Esse apelido já está em uso. Escolha outro.")
                   : kFalhaApelido);
}

void TelaEntrada::_google() {
  _erro.reset();
  _ligado.reset();
  // A missing service gives an empty URL, which is invalid and so takes the same failure path.
  const QUrl url = _servicos.urlGoogle ? _servicos.urlGoogle() : QUrl();
  if (!url.isValid()) {
    _definirErro(kFalhaGoogle);
    return;
  }
  if (_servicos.abrirNoNavegador) _servicos.abrirNoNavegador(url);
  _noNavegador = true;
  _reconstruir();
}

// Second half of the Google sign-in, run when the code is back from the browser. The code is taken
// by value because a coroutine's reference parameters may dangle once it suspends.
QCoro::Task<void> TelaEntrada::concluirGoogle(QString codigo) {
  QPointer<TelaEntrada> eu(this);
  const supabase::ResultadoAuth r = co_await _servicos.trocarCodigo(codigo);
  if (!eu) co_return;
  // Success without a session is a failure too, as the profile lookup needs a signed-in user.
  if (!r.ok() || !r.sessao) {
    _definirErro(kFalhaGoogle);
    co_return;
  }
  co_await _depoisDaSessao();
}

// Shared by the password and Google sign-ins. A profile lets the user in, its absence without an
// error means the nickname was never chosen, and an error leaves the user on the current step with
// a message. The absence must not be confused with the error, or an existing user would be asked
// for a nickname again.
QCoro::Task<void> TelaEntrada::_depoisDaSessao() {
  const QString id = _servicos.usuarioId ? _servicos.usuarioId() : QString();
  if (id.isEmpty()) co_return;
  QPointer<TelaEntrada> eu(this);
  const ResultadoPerfil r = co_await _servicos.buscarPerfil(id);
  if (!eu) co_return;
  if (r.perfil) {
    if (_aoEntrar) co_await _aoEntrar();
    co_return;
  }
  if (!r.erro) {
    _ir(PassoEntrada::cadastroApelido);
    co_return;
  }
  _definirErro(kFalhaPerfil);
}
