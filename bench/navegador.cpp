// First audio after both have joined, heard by a web member (Chromium's own WebRTC, the page
// of tests/calls/navegador): from the engine (a Sala already in the room, as a user runs it)
// and, in the same run and alternating with it, from a second web member already in the room.
// Each time is measured in the page, from the end of its join until the inbound level first
// reaches 0.02.
#include <QCoreApplication>
#include <QUuid>
#include <cstdio>
#include <vector>

#include "bench/laco.h"
#include "bench/medidas.h"
#include "tests/calls/navegador_de_teste.h"
#include "tests/calls/sala_apoio.h"

using namespace teste;

namespace {

constexpr int kRodadas = 10;
constexpr double kLimiar = 0.02;

QString novoId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

void entrar(Navegador& n, const QString& pagina, const UsuarioTeste& u, const QString& sala, const QString& peerId) {
  SiteDeTeste& site = SiteDeTeste::i();
  n.chamar(pagina, QStringLiteral("entrar"),
           {QJsonObject{{QStringLiteral("url"), site.origem()},
                        {QStringLiteral("anon"), QString::fromLatin1(site.anonKey())},
                        {QStringLiteral("token"), u.accessToken},
                        {QStringLiteral("sala"), sala},
                        {QStringLiteral("peerId"), peerId},
                        {QStringLiteral("userId"), u.id},
                        {QStringLiteral("nome"), peerId.left(8)},
                        {QStringLiteral("microfone"), true}}});
}

void sair(Navegador& n, const QString& pagina) {
  n.chamar(pagina, QStringLiteral("sair"));
  n.chamar(pagina, QStringLiteral("fechar"));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Only inside a namespace of its own (tests/support/rede_sfu.sh sets the address).
  if (!qEnvironmentVariableIsSet("ONDREL_ENDERECO_SFU")) {
    std::fprintf(stderr, "run it inside a network namespace: bash tests/support/rede_sfu.sh %s\n", argv[0]);
    return 2;
  }
  if (!qEnvironmentVariableIsSet("ONDREL_RAIZ_FONTES")) qputenv("ONDREL_RAIZ_FONTES", ONDREL_FONTES);
  if (const QString f = Navegador::faltando(); !f.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(f));
    return 2;
  }
  SiteDeTeste& site = SiteDeTeste::i();
  const MundoRealtime mundo = MundoRealtime::criar(site);
  Navegador navegador(site.origem());
  if (!navegador.pronto()) return 1;

  std::vector<double> doMotor, doNavegador;
  for (int i = 0; i < kRodadas + 1; ++i) {  // the first round of each warms caches up
    {
      Sessao a(mundo.ana, QStringLiteral("ana"));
      a.criar(mundo.sala);
      bench::executar(a.sala->entrar());
      entrar(navegador, QStringLiteral("ouve"), mundo.bia, mundo.sala, novoId());
      const double ms = navegador.chamar(QStringLiteral("ouve"), QStringLiteral("primeiroAudio"), {a.ctx.peerId, kLimiar, 15000}, 30000).toDouble();
      if (ms < 0) std::fprintf(stderr, "round %d: no audio from the engine\n", i);
      else if (i > 0) doMotor.push_back(ms);
      sair(navegador, QStringLiteral("ouve"));
      bench::executar(a.sala->sair());
    }
    {
      const QString fala = novoId();
      entrar(navegador, QStringLiteral("fala"), mundo.ana, mundo.sala, fala);
      entrar(navegador, QStringLiteral("ouve"), mundo.bia, mundo.sala, novoId());
      const double ms = navegador.chamar(QStringLiteral("ouve"), QStringLiteral("primeiroAudio"), {fala, kLimiar, 15000}, 30000).toDouble();
      if (ms < 0) std::fprintf(stderr, "round %d: no audio from the web member\n", i);
      else if (i > 0) doNavegador.push_back(ms);
      sair(navegador, QStringLiteral("ouve"));
      sair(navegador, QStringLiteral("fala"));
    }
  }
  std::printf("figure web_primeiro_audio_ms_p50 %.1f\n", bench::percentil(doMotor, 0.5));
  std::printf("figure web_par_navegador_primeiro_audio_ms_p50 %.1f\n", bench::percentil(doNavegador, 0.5));
  std::printf("figure web_primeiro_audio_ms_p95 %.1f\n", bench::percentil(doMotor, 0.95));
  std::printf("figure web_par_navegador_primeiro_audio_ms_p95 %.1f\n", bench::percentil(doNavegador, 0.95));
  return doMotor.size() == size_t(kRodadas) && doNavegador.size() == size_t(kRodadas) ? 0 : 1;
}
