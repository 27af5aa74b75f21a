// The presence service on loopback with 200 sessions (one account and socket each) on one
// community topic, next to bare realtime channels on the same topic measured in the same run:
//   - a media change of A until B's midiaPorSala shows it (the 120 ms debounce included),
//     against a bare broadcast on the topic until B's listener has it;
//   - a new member from iniciar until its porPessoa holds all 200, against a bare channel's
//     join until its presence state holds all 200.
//   presenca [rounds]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/calls/presenca.h"
#include "tests/site/realtime_mundo.h"

namespace {

constexpr int kSessoes = 200;

double quantil(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

void figura(const char* nome, double valor) { std::printf("figure %s %.3f\n", nome, valor); }

// Blocks in an event loop until `condicao` holds, checked whenever `sinal` of `fonte` fires.
template <typename Fonte, typename Sinal>
bool aguardar(Fonte* fonte, Sinal sinal, const std::function<bool()>& condicao, int ms = 30000) {
  if (condicao()) return true;
  QEventLoop laco;
  QTimer limite;
  limite.setSingleShot(true);
  QObject::connect(&limite, &QTimer::timeout, &laco, &QEventLoop::quit);
  QObject::connect(fonte, sinal, &laco, [&] {
    if (condicao()) laco.quit();
  });
  limite.start(ms);
  laco.exec();
  return condicao();
}

// Blocks for a fixed time (the site settling between rounds).
void pausa(int ms) {
  QEventLoop laco;
  QTimer::singleShot(ms, &laco, &QEventLoop::quit);
  laco.exec();
}

struct Sessao {
  std::unique_ptr<supabase::Realtime> rt;
  std::unique_ptr<Presenca> p;
};

Sessao sessao(const teste::UsuarioTeste& u) {
  auto& site = teste::SiteDeTeste::i();
  Sessao s;
  s.rt = std::make_unique<supabase::Realtime>(site.origem(), site.anonKey());
  s.rt->definirToken(u.accessToken);
  s.rt->conectar();
  ContextoPresenca c;
  c.realtime = s.rt.get();
  c.peerId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  s.p = std::make_unique<Presenca>(c);
  return s;
}

teste::UsuarioTeste membro(teste::SiteDeTeste& site, const QString& comunidade) {
  teste::UsuarioTeste u = site.criarUsuario();
  site.sqlAdmin(QStringLiteral("with p as (insert into people.profiles (id, apelido) values ($1::uuid, 'm' || left($1::text, 8)) returning id)"
                               " insert into public.membros (comunidade_id, perfil_id) select $2::uuid, id from p"
                               " returning perfil_id"),
                {u.id, comunidade});
  return u;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rodadas = argc > 1 ? std::max(10, atoi(argv[1])) : 40;
  auto& site = teste::SiteDeTeste::i();
  const auto mundo = teste::MundoRealtime::criar(site);
  const QString topico = QStringLiteral("presenca:com:") + mundo.k1;

  // B watches; A and 198 others announce themselves on K1.
  Sessao b = sessao(mundo.bia);
  b.p->iniciar(mundo.bia.id);
  b.p->definirComunidades({mundo.k1});
  std::vector<Sessao> sessoes;
  std::vector<teste::UsuarioTeste> contas{mundo.ana};
  for (int i = 1; i < kSessoes; ++i) contas.push_back(membro(site, mundo.k1));
  for (int i = 0; i < kSessoes; ++i) {
    sessoes.push_back(sessao(contas[size_t(i)]));
    Presenca& p = *sessoes.back().p;
    p.iniciar(contas[size_t(i)].id);
    p.definirComunidades({mundo.k1});
    p.anunciar({QStringLiteral("m%1").arg(i), i == 0 ? std::optional<QString>(QStringLiteral("sala-bench")) : std::nullopt,
                {}, {}, QJsonObject{{"voz", true}}, QDateTime::currentMSecsSinceEpoch()});
  }
  // B announces nothing: the 200 are the others.
  if (!aguardar(b.p.get(), &Presenca::aoMudar, [&] { return b.p->porPessoa().tamanho() >= kSessoes; }, 120000)) {
    std::fprintf(stderr, "B saw %d of %d\n", b.p->porPessoa().tamanho(), kSessoes);
    return 1;
  }
  // Every session tracks its entry again at its subscription, 7 s after the first track: let
  // that burst (200 entries fanned out to 200 sockets) pass, to measure the steady state.
  pausa(8000);

  // A's media until B's query shows it.
  Presenca& a = *sessoes.front().p;
  auto cameraDeA = [&]() -> std::optional<bool> {
    for (const OcupanteSala& o : b.p->midiaPorSala().valor(QStringLiteral("sala-bench")))
      if (o.id == mundo.ana.id) return o.camera;
    return std::nullopt;
  };
  std::vector<double> midia;
  for (int i = 0; i < rodadas; ++i) {
    const bool camera = i % 2 == 0;
    QElapsedTimer t;
    t.start();
    a.anunciarMidia(QJsonObject{{"voz", true}, {"camera", camera}});
    if (!aguardar(b.p.get(), &Presenca::aoMudar, [&] { return cameraDeA() == camera; }, 10000)) return 1;
    midia.push_back(double(t.nsecsElapsed()) / 1e6);
    pausa(50);
  }

  // A bare broadcast on the same topic, from A's socket to B's.
  supabase::CanalRealtime* canalB = nullptr;
  supabase::CanalRealtime* canalA = nullptr;
  for (supabase::CanalRealtime* c : b.rt->canais())
    if (c->nome() == topico) canalB = c;
  for (supabase::CanalRealtime* c : sessoes.front().rt->canais())
    if (c->nome() == topico) canalA = c;
  if (!canalB || !canalA) return 1;
  int chegou = 0;
  QEventLoop* esperando = nullptr;
  canalB->aoBroadcast(QStringLiteral("bench"), [&](const QJsonObject&) {
    ++chegou;
    if (esperando) esperando->quit();
  });
  std::vector<double> broadcast;
  for (int i = 0; i < rodadas; ++i) {
    const int antes = chegou;
    QEventLoop laco;
    QTimer limite;
    limite.setSingleShot(true);
    QObject::connect(&limite, &QTimer::timeout, &laco, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    canalA->enviarBroadcast(QStringLiteral("bench"), {{"id", mundo.ana.id}});
    esperando = &laco;
    limite.start(10000);
    if (chegou == antes) laco.exec();
    esperando = nullptr;
    if (chegou == antes) return 1;
    broadcast.push_back(double(t.nsecsElapsed()) / 1e6);
    pausa(50);
  }

  // A new member until it sees all 200, and a bare channel's join on the same topic; which goes
  // first alternates (the site's first access check of an account is the slower one).
  auto sincronizarPresenca = [&](const teste::UsuarioTeste& novo) -> double {
    Sessao n = sessao(novo);
    QElapsedTimer t;
    t.start();
    n.p->iniciar(novo.id);
    n.p->definirComunidades({mundo.k1});
    // When the query first shows them: the join announces each key as a change of its own, and
    // this listener's later runs in the same turn are not the service's time.
    double vistoEm = -1;
    aguardar(n.p.get(), &Presenca::aoMudar, [&] {
      if (vistoEm < 0 && n.p->porPessoa().tamanho() >= kSessoes) vistoEm = double(t.nsecsElapsed()) / 1e6;
      return vistoEm >= 0;
    });
    return vistoEm;
  };
  auto sincronizarCru = [&](const teste::UsuarioTeste& novo) -> double {
    auto rt = std::make_unique<supabase::Realtime>(site.origem(), site.anonKey());
    rt->definirToken(novo.accessToken);
    rt->conectar();
    QElapsedTimer t;
    t.start();
    supabase::CanalRealtime* c = rt->canal(topico, {true, QUuid::createUuid().toString(QUuid::WithoutBraces), false, false});
    QEventLoop laco;
    QTimer limite;
    limite.setSingleShot(true);
    QObject::connect(&limite, &QTimer::timeout, &laco, &QEventLoop::quit);
    c->aoSincronizarPresenca([&] {
      if (c->estadoPresenca().size() >= kSessoes) laco.quit();
    });
    c->assinar([](supabase::StatusCanal, const QString&) {});
    limite.start(30000);
    laco.exec();
    if (c->estadoPresenca().size() < kSessoes) return -1;
    return double(t.nsecsElapsed()) / 1e6;
  };
  std::vector<double> sync, syncCru;
  for (int i = 0; i < 10; ++i) {
    const teste::UsuarioTeste novo = membro(site, mundo.k1);
    const double p = i % 2 ? sincronizarPresenca(novo) : -2;
    const double c = sincronizarCru(novo);
    const double p2 = i % 2 ? p : sincronizarPresenca(novo);
    if (p2 < 0 || c < 0) return 1;
    sync.push_back(p2);
    syncCru.push_back(c);
    pausa(200);
  }

  figura("presenca_midia_ate_vista_ms_p50", quantil(midia, 0.5));
  figura("presenca_midia_ate_vista_ms_p99", quantil(midia, 0.99));
  figura("realtime_broadcast_200_ms_p50", quantil(broadcast, 0.5));
  figura("presenca_sync_200_ms", quantil(sync, 0.5));
  figura("realtime_sync_200_ms", quantil(syncCru, 0.5));
  return 0;
}
