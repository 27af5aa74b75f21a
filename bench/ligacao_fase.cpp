// The caller's phase through the local site: from the callee's "marcar_tocando" until the
// caller's room engine shows "ringing", over 20 calls; beside it, in the same run, a bare
// row-change listener (another client of the caller's account) on the same participant rows.
// Then the callee's side: from the caller's call request until the callee's incoming-call card
// (the real service and widget, offscreen) has painted, beside a bare listener of the callee's
// account that sees the ringing row's insert.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/foundation/armazem_local.h"
#include "app/foundation/config_site.h"
#include "app/foundation/dados.h"
#include "app/foundation/sessao_backend.h"
#include "app/screens/shell/cartao_chamada.h"
#include "app/screens/shell/telefone.h"
#include "bench/laco.h"
#include "bench/medidas.h"
#include "tests/calls/sala_acesso.h"
#include "tests/calls/sala_apoio.h"
#include "bench/sessao_bench.h"

using namespace teste;

namespace {

using bench::aguardar;
using bench::executar;
using bench::percentil;

// Each round uses one pattern: wait until both the measured path and the bare listener are
// subscribed, start one clock, make a request, and let callbacks note the first moment each side
// saw the result. Both times are read from the same clock, so they can be compared, and -1 stands
// for "not seen yet". main runs the phase rounds with a new caller session each time, then
// medirCartao runs the card rounds on the process's own client. Both loops run 21 rounds and drop
// the first, leaving at most 20 samples.
constexpr int kChamadas = 20;

// Records when the card first paints a ringing call.
class Pintura : public QObject {
 public:
  // Both pointers are borrowed and must be set before the filter is installed, since a paint event
  // dereferences them.
  Telefone* telefone = nullptr;
  QElapsedTimer* relogio = nullptr;
  double ms = -1;
  bool eventFilter(QObject*, QEvent* e) override {
    // A filter sees the event before the widget does, so this is the time the paint begins. Paints
    // of the card while no call is current, such as the one after the window is shown, are passed
    // over.
    if (e->type() == QEvent::Paint && ms < 0 && telefone->atual()) ms = relogio->nsecsElapsed() / 1e6;
    return false;
  }
};

// The callee's card: the process's backend client is the callee's, as in the application.
bool medirCartao(SiteDeTeste& site, const MundoRealtime& mundo, std::vector<double>& cartoes, std::vector<double>& nus) {
  // A failed sign-in returns before any round, which leaves both vectors empty and makes main exit
  // with 1.
  bench::apontarParaOSite(site.origem(), site.anonKey());
  executar(iniciarSupabase());
  if (!executar(sb().auth().entrarComSenha(mundo.caio.email, mundo.caio.senha)).ok()) return false;
  ServicosTelefone servicos = ServicosTelefone::padrao();
  servicos.tocarToque = [] {};
  servicos.pararToque = [] {};
  Telefone telefone(servicos);
  QWidget janela;
  janela.resize(900, 600);
  auto* cartao = new shell::CartaoChamadaRecebida(&telefone, &janela);
  janela.show();
  QElapsedTimer t;
  Pintura pintura;
  pintura.telefone = &telefone;
  pintura.relogio = &t;
  cartao->installEventFilter(&pintura);
  // The callbacks do nothing because no call is answered here; the caller cancels each one.
  telefone.iniciar([](AtendeuLigacao) {}, [](QString, std::optional<QJsonObject>, QString) {}, [] { return std::optional<QString>(); },
                   mundo.caio.id, [] { return std::optional<QString>(); });

  Sessao nua(mundo.caio, QStringLiteral("caio-nu"));
  Sessao ana(mundo.ana, QStringLiteral("ana"));
  double nu = -1;
  supabase::CanalRealtime* canal = nua.cliente->realtime().canal(QStringLiteral("nu-cartao"), {});
  supabase::FiltroMudancas f;
  // Only inserts count, so a later update to an earlier call's row cannot set the time of the next
  // one.
  f.evento = QStringLiteral("INSERT");
  f.tabela = QStringLiteral("ligacao_participantes");
  f.filtro = QStringLiteral("perfil_id=eq.") + mundo.caio.id;
  canal->aoMudar(f, [&](const supabase::MudancaLinha&) {
    if (nu < 0) nu = t.nsecsElapsed() / 1e6;
  });
  bool assinado = false;
  // Once subscribed, the flag stays set whatever status follows.
  canal->assinar([&](supabase::StatusCanal s, const QString&) { assinado = assinado || s == supabase::StatusCanal::subscribed; });
  // The phone's own channel is found by name among the process client's channels. A call made
  // before both channels are live could be missed by one side, or its time would include the
  // subscribing.
  const bool pronto = aguardar([&] {
    if (!assinado) return false;
    for (supabase::CanalRealtime* k : sb().realtime().canais())
      if (k->nome() == QStringLiteral("ligacoes:") + mundo.caio.id && k->estado() == supabase::CanalRealtime::Estado::juntado) return true;
    return false;
  }, 15000);
  if (!pronto) return false;
  for (int i = 0; i < kChamadas + 1; ++i) {
    nu = -1;
    pintura.ms = -1;
    // The clock starts before the request, so both times include its trip to the site.
    t.start();
    // Waiting for the reply runs the event loop, so the paint and the insert notice may arrive
    // during it. The callbacks stamp the times themselves, so the 2 ms polling of the wait below
    // adds nothing to them.
    const supabase::Resposta r = executar(ana.cliente
                                              ->rpc(QStringLiteral("iniciar_ligacao"),
                                                    {{QStringLiteral("p_outro"), mundo.caio.id}, {QStringLiteral("p_tipo"), QStringLiteral("voz")}})
                                              .executar());
    const QString id = r.dados.toObject().value(QLatin1String("id")).toString();
    const bool viu = !id.isEmpty() && aguardar([&] { return pintura.ms >= 0 && nu >= 0; }, 10000);
    if (!viu) std::fprintf(stderr, "card %d: not seen (card %.1f, bare %.1f)\n", i, pintura.ms, nu);
    // A round goes into both vectors or neither, which keeps the samples paired.
    if (i > 0 && viu) {
      cartoes.push_back(pintura.ms);
      nus.push_back(nu);
    }
    executar(ana.cliente->rpc(QStringLiteral("cancelar_ligacao"), {{QStringLiteral("p_ligacao"), id}}).executar());
    // The phone must drop this call before the next round resets the filter, or a repaint of the
    // old card would be taken for the new call's.
    aguardar([&] { return !telefone.atual(); }, 10000);
  }
  telefone.encerrar();
  executar(nua.cliente->realtime().removerCanal(canal));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt reads the platform when the application is constructed, so this comes first. A value
  // already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  SiteDeTeste& site = SiteDeTeste::i();
  const MundoRealtime mundo = MundoRealtime::criar(site);
  Sessao caio(mundo.caio, QStringLiteral("caio"));
  Sessao nua(mundo.ana, QStringLiteral("ana-nua"));

  std::vector<double> fases, nus;
  for (int i = 0; i < kChamadas + 1; ++i) {
    Sessao ana(mundo.ana, QStringLiteral("ana"));
    const supabase::Resposta r = executar(ana.cliente
                                              ->rpc(QStringLiteral("iniciar_ligacao"),
                                                    {{QStringLiteral("p_outro"), mundo.caio.id}, {QStringLiteral("p_tipo"), QStringLiteral("voz")}})
                                              .executar());
    const QString id = r.dados.toObject().value(QLatin1String("id")).toString();
    const QString slug = r.dados.toObject().value(QLatin1String("sala_slug")).toString();
    if (id.isEmpty()) {
      std::fprintf(stderr, "call %d: not started\n", i);
      return 1;
    }

    QElapsedTimer t;
    double nu = -1;
    supabase::CanalRealtime* canal = nua.cliente->realtime().canal(QStringLiteral("nu:") + id, {});
    supabase::FiltroMudancas f;
    f.tabela = QStringLiteral("ligacao_participantes");
    f.filtro = QStringLiteral("ligacao_id=eq.") + id;
    canal->aoMudar(f, [&](const supabase::MudancaLinha& m) {
      // Changes to the row while tocou_em is still null are ignored.
      if (nu < 0 && !m.novo.value(QLatin1String("tocou_em")).isNull()) nu = t.nsecsElapsed() / 1e6;
    });
    bool assinado = false;
    canal->assinar([&](supabase::StatusCanal s, const QString&) { assinado = assinado || s == supabase::StatusCanal::subscribed; });

    ana.criar(slug);
    executar(ana.sala->entrar());
    // Besides both channels being live, the room must have no read of the call under way and must
    // show "calling". Otherwise "ringing" could come from that read and not from the row change
    // being timed.
    const bool pronto = aguardar([&] {
      auto* c = SalaTeste::canalDaLigacao(*ana.sala);
      return assinado && c && c->estado() == supabase::CanalRealtime::Estado::juntado && !SalaTeste::lendoLigacao(*ana.sala) &&
             ana.sala->estadoDaLigacao() == QLatin1String("calling");
    }, 15000);
    double fase = -1;
    QObject::connect(ana.sala.get(), &Sala::mudou, ana.sala.get(), [&] {
      if (fase < 0 && ana.sala->estadoDaLigacao() == QLatin1String("ringing")) fase = t.nsecsElapsed() / 1e6;
    });
    t.start();
    // The task starts running at once and is not awaited here, so the wait below can see the phase
    // change before the reply arrives.
    auto marcar = caio.cliente->rpc(QStringLiteral("marcar_tocando"), {{QStringLiteral("p_ligacao"), id}}).executar();
    // If the room never got ready, this is false without waiting, and the round still goes through
    // the clean-up below.
    const bool viu = pronto && aguardar([&] { return fase >= 0 && nu >= 0; }, 10000);
    if (!viu) std::fprintf(stderr, "call %d: ringing not seen (ready %d, phase %.1f, bare %.1f)\n", i, pronto, fase, nu);
    if (i > 0 && viu) {  // the first call warms the site's caches up
      fases.push_back(fase);
      nus.push_back(nu);
    }
    executar(std::move(marcar));
    executar(nua.cliente->realtime().removerCanal(canal));
    executar(ana.sala->sair());
    // Ends the call directly in the database, so it is not still open when the next round calls
    // the same person.
    site.sqlAdmin(QStringLiteral("update public.ligacoes set encerrada_em = now(), motivo_fim = 'desligou' where id = $1"), {id});
  }

  std::printf("figure ligacao_tocando_ate_fase_ms_p50 %.1f\n", percentil(fases, 0.5));
  std::printf("figure ligacao_tocando_ate_fase_ms_p95 %.1f\n", percentil(fases, 0.95));
  std::printf("figure ligacao_tocando_ate_linha_nua_ms_p50 %.1f\n", percentil(nus, 0.5));
  std::printf("figure ligacao_tocando_ate_linha_nua_ms_p95 %.1f\n", percentil(nus, 0.95));
  std::printf("figure ligacao_chamadas_medidas %zu\n", fases.size());

  std::vector<double> cartoes, insercoes;
  const bool cartao = medirCartao(site, mundo, cartoes, insercoes);
  std::printf("figure toque_ate_cartao_pintado_ms_p50 %.1f\n", percentil(cartoes, 0.5));
  std::printf("figure toque_ate_cartao_pintado_ms_p95 %.1f\n", percentil(cartoes, 0.95));
  std::printf("figure toque_insert_ate_notificacao_nu_ms_p50 %.1f\n", percentil(insercoes, 0.5));
  std::printf("figure toque_insert_ate_notificacao_nu_ms_p95 %.1f\n", percentil(insercoes, 0.95));
  std::printf("figure toque_cartoes_medidos %zu\n", cartoes.size());
  // One missed round after the first leaves 19 samples and gives 1, though the figures are printed
  // either way.
  return fases.size() == size_t(kChamadas) && cartao && cartoes.size() == size_t(kChamadas) ? 0 : 1;
}
