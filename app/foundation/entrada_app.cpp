/*
 * Decides where the user lands at start-up, after sign-in, at sign-out and when a deep link
 * arrives, and hands each decision back as a value; nothing here touches a screen. The start-up
 * and entry steps both begin with the session's user id, and without one they return the default
 * destination, the login screen. Links go through `tratarLink`, which takes invitations itself and
 * passes the rest to `tratarLinkAuth`.
 */
#include "app/foundation/entrada_app.h"

#include "app/foundation/dados.h"
#include "app/foundation/perfis.h"
#include "app/foundation/sessao_backend.h"

namespace {

// Outside text shown in a toast: one line, bounded.
constexpr int kMaxDetalhe = 200;

std::optional<QString> usuarioDaSessao() {
  if (!sbIniciado() || !sb().auth().sessao()) return std::nullopt;
  const QString id = sb().auth().sessao()->usuarioId();
  if (id.isEmpty()) return std::nullopt;
  return id;
}

QString detalheSeguro(QString texto) {
  texto = texto.simplified();
  // The ellipsis takes the place of the 200th character: a 250-character text becomes its first
  // 199 plus the ellipsis.
  if (texto.size() > kMaxDetalhe) texto = texto.left(kMaxDetalhe - 1) + QChar(0x2026);
  return texto;
}

}  // namespace

QCoro::Task<Destino> decidirPrimeiraTela() {
  Destino d;
  const std::optional<QString> id = usuarioDaSessao();
  if (!id) co_return d;
  const ResultadoPerfil r = co_await dados::buscarPerfil(*id);
  // The error is tested before the row, so an existing user whose read failed is not sent to
  // choose a nickname.
  if (r.erro) {
    d.tipo = Destino::Tipo::offline;
  } else if (r.perfil) {
    d.tipo = Destino::Tipo::app;
    d.perfil = r.perfil;
  } else {
    d.tipo = Destino::Tipo::cadastroApelido;
  }
  co_return d;
}

QCoro::Task<Entrada> entrarNoApp(std::optional<QJsonObject> perfil) {
  Entrada e;
  const std::optional<QString> id = usuarioDaSessao();
  if (!id) co_return e;
  if (!perfil) perfil = (co_await dados::buscarPerfil(*id)).perfil;
  if (!perfil) {
    e.destino.tipo = Destino::Tipo::cadastroApelido;
    co_return e;
  }
  dados::guardarPerfil(*perfil);
  e.destino.tipo = Destino::Tipo::app;
  e.destino.perfil = perfil;
  e.meuId = *id;
  co_return e;
}

std::function<QCoro::Task<void>()>& aoSairDaConta() {
  // Built on the first call and returned by reference, so callers assign to and read the same
  // hook. It is empty until set, so test it before calling.
  static std::function<QCoro::Task<void>()> gancho;
  return gancho;
}

QCoro::Task<void> sairDaConta(std::function<QCoro::Task<void>()> teardown) {
  std::optional<supabase::Erro> erro;
  if (sbIniciado()) erro = co_await sb().auth().sair(supabase::EscopoSaida::global);
  // `teardown` runs here just when the request returned an error. With no client started, `erro`
  // stays empty and nothing runs.
  if (erro && teardown) co_await teardown();
}

QCoro::Task<void> sairDaContaNesteComputador(std::function<QCoro::Task<void>()> teardown) {
  std::optional<supabase::Erro> erro;
  if (sbIniciado()) erro = co_await sb().auth().sair(supabase::EscopoSaida::local);
  if (erro && teardown) co_await teardown();
}

QCoro::Task<AcaoLink> tratarLinkAuth(QUrl uri, bool iniciado, FaseRaiz fase) {
  AcaoLink a;
  const std::optional<ParametrosLink> p = lerLinkAuth(uri);
  if (!p) co_return a;
  if (!iniciado) {
    a.tipo = AcaoLink::Tipo::segurar;
    co_return a;
  }

  if (p->caminho == QLatin1String("/perfil")) {
    if (!p->codigo) {
      if (p->descricaoErro) {
        a.tipo = AcaoLink::Tipo::erroVinculo;
        a.detalhe = detalheSeguro(*p->descricaoErro);
      }
      co_return a;
    }
    // A code that no linking flow of ours asked for is someone else's.
    if (!sb().auth().fluxoPendente(kFluxoPerfil)) co_return a;
    // The result is settled here, so `codigo` stays empty for the root.
    const supabase::ResultadoAuth r = co_await sb().auth().trocarCodigo(*p->codigo, kFluxoPerfil);
    a.tipo = r.ok() ? AcaoLink::Tipo::vinculada : AcaoLink::Tipo::erroVinculo;
    co_return a;
  }

  if (p->caminho == QLatin1String("/login")) {
    // The app phase ends only through the sign-out steps; outside the sign-in screen only a
    // Google sign-in this process started may bring the user there.
    const bool pendente = sb().auth().fluxoPendente(kFluxoLogin);
    // A code nobody here asked for (another page's, or one already used) is never exchanged.
    if (p->codigo && (!pendente || fase == FaseRaiz::app)) {
      qInfo("ondrel: link de entrada ignorado: nenhuma entrada pelo Google pendente");
      co_return a;
    }
    // Links with a code have been filtered above, so this line decides for those without one. The
    // app phase ignores them, and outside the sign-in screen they count just while a sign-in is
    // pending.
    if (fase == FaseRaiz::app || (fase != FaseRaiz::entrada && !pendente)) co_return a;
    if (p->codigo) {
      a.tipo = AcaoLink::Tipo::concluirGoogle;
      a.codigo = *p->codigo;
    } else {
      // The description wins over the bare error code. With neither, the link merely leads to the
      // sign-in screen.
      const std::optional<QString> erro = p->descricaoErro ? p->descricaoErro : p->erro;
      if (!erro) {
        a.irParaLogin = fase != FaseRaiz::entrada;
        co_return a;
      }
      a.tipo = erro->toLower().contains(QLatin1String("convite")) ? AcaoLink::Tipo::waitlistGoogle
                                                                  : AcaoLink::Tipo::erroGoogle;
    }
    a.irParaLogin = fase != FaseRaiz::entrada;
  }
  co_return a;
}

QCoro::Task<AcaoLink> tratarLink(QUrl uri, bool iniciado, FaseRaiz fase) {
  // Invitations are parsed first, and a malformed one is reported even before the client has
  // started, since rejecting it needs no session.
  const std::optional<LinkConvite> convite = lerLinkConvite(uri);
  if (!convite) co_return co_await tratarLinkAuth(std::move(uri), iniciado, fase);
  AcaoLink a;
  if (!convite->valido) {
    a.tipo = AcaoLink::Tipo::conviteInvalido;
    a.detalhe = QStringLiteral("Esse link de convite está incompleto. Confira se ele veio inteiro.");
  } else if (!iniciado) {
    a.tipo = AcaoLink::Tipo::segurar;
  } else {
    a.tipo = AcaoLink::Tipo::convite;
    a.codigo = convite->codigo;
  }
  co_return a;
}
