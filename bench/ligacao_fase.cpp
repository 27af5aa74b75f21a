// The caller's phase through the local site: from the callee's "marcar_tocando" until the
// caller's room engine shows "ringing", over 20 calls; beside it, in the same run, a bare
// row-change listener (another client of the caller's account) on the same participant rows.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "tests/calls/sala_acesso.h"
#include "tests/calls/sala_apoio.h"

using namespace teste;

namespace {

constexpr int kChamadas = 20;

double percentil(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

bool aguardar(const std::function<bool()>& condicao, int ms) {
  if (condicao()) return true;
  QEventLoop laco;
  QTimer passo, limite;
  QObject::connect(&passo, &QTimer::timeout, &laco, [&] {
    if (condicao()) laco.quit();
  });
  QObject::connect(&limite, &QTimer::timeout, &laco, &QEventLoop::quit);
  passo.start(1);
  limite.setSingleShot(true);
  limite.start(ms);
  laco.exec();
  return condicao();
}

template <typename T>
T executar(QCoro::Task<T> tarefa) {
  std::optional<T> r;
  auto conduzir = [](QCoro::Task<T> t, std::optional<T>* saida) -> QCoro::Task<> { *saida = co_await std::move(t); }(std::move(tarefa), &r);
  aguardar([&] { return r.has_value(); }, 60000);
  return std::move(*r);
}
void executar(QCoro::Task<> tarefa) {
  bool feito = false;
  auto conduzir = [](QCoro::Task<> t, bool* f) -> QCoro::Task<> {
    co_await std::move(t);
    *f = true;
  }(std::move(tarefa), &feito);
  aguardar([&] { return feito; }, 60000);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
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
      if (nu < 0 && !m.novo.value(QLatin1String("tocou_em")).isNull()) nu = t.nsecsElapsed() / 1e6;
    });
    bool assinado = false;
    canal->assinar([&](supabase::StatusCanal s, const QString&) { assinado = assinado || s == supabase::StatusCanal::subscribed; });

    ana.criar(slug);
    executar(ana.sala->entrar());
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
    auto marcar = caio.cliente->rpc(QStringLiteral("marcar_tocando"), {{QStringLiteral("p_ligacao"), id}}).executar();
    const bool viu = pronto && aguardar([&] { return fase >= 0 && nu >= 0; }, 10000);
    if (!viu) std::fprintf(stderr, "call %d: ringing not seen (ready %d, phase %.1f, bare %.1f)\n", i, pronto, fase, nu);
    if (i > 0 && viu) {  // the first call warms the site's caches up
      fases.push_back(fase);
      nus.push_back(nu);
    }
    executar(std::move(marcar));
    executar(nua.cliente->realtime().removerCanal(canal));
    executar(ana.sala->sair());
    site.sqlAdmin(QStringLiteral("update public.ligacoes set encerrada_em = now(), motivo_fim = 'desligou' where id = $1"), {id});
  }

  std::printf("figure ligacao_tocando_ate_fase_ms_p50 %.1f\n", percentil(fases, 0.5));
  std::printf("figure ligacao_tocando_ate_fase_ms_p95 %.1f\n", percentil(fases, 0.95));
  std::printf("figure ligacao_tocando_ate_linha_nua_ms_p50 %.1f\n", percentil(nus, 0.5));
  std::printf("figure ligacao_tocando_ate_linha_nua_ms_p95 %.1f\n", percentil(nus, 0.95));
  std::printf("figure ligacao_chamadas_medidas %zu\n", fases.size());
  return fases.size() == size_t(kChamadas) ? 0 : 1;
}
