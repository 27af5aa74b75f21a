// Assembling a full problem report as the dialog's send does before the insert: the state
// snapshot (offscreen window, no call), the context with the action trail, the fitting to the
// site's byte limit and the insert's JSON body, with a log ring of 10 000 lines of the log's own
// shape (median of 25). Reference in the same run: the same with the ring's usual 40 lines.
// The fitted context's size is printed beside the site's limit.
//   figure relato_montar_ms_p50   figure relato_montar_40_linhas_ms_p50
//   figure relato_bytes           figure relato_limite_bytes
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>

#include <cstdio>
#include <vector>

#include "app/foundation/armazem_local.h"
#include "app/foundation/dados.h"
#include "app/foundation/trilha_acoes.h"
#include "app/screens/community/limites_relato.h"
#include "app/screens/community/relato_problema.h"
#include "app/screens/community/relato_ruido.h"
#include "app/state/lobby.h"
#include "app/ui/camadas.h"
#include "supabase/corpo_json.h"
#include "bench/medidas.h"

namespace {

constexpr int kVezes = 25;

QStringList linhasDoLog(int n) {
  QStringList r;
  for (int i = 0; i < n; ++i)
    r << QStringLiteral("12:%1:%2 [warn] Falha ao puxar trilha do SFU {peer: 8f3a%3-4c1e-9d2b, erro: conexão recusada (código %4), "
                        "tentativa: %5, sala: voz-ab12}")
             .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
             .arg(i % 60, 2, 10, QLatin1Char('0'))
             .arg(i)
             .arg(400 + i % 100)
             .arg(i % 7);
  return r;
}

struct Montado {
  qint64 bytesContexto = 0;
  qint64 bytesCorpo = 0;
};

// What the dialog does from the snapshot to the request body.
Montado montar(const Lobby& lobby, const QJsonObject& ruido, const QStringList& anel) {
  QJsonObject estado = reportar::estadoAgora(&lobby, ruido);
  estado.insert(QStringLiteral("eventos_recentes"), QJsonArray::fromStringList(anel));
  reportar::CamposRelato c;
  c.descricao = QStringLiteral("O Bruno parou de me ouvir depois que eu liguei a câmera; voltou quando desliguei.");
  c.passos = trilhaAcoes().comoTexto();
  const std::optional<QJsonObject> ctx = relato_limite::contextoQueCabe(reportar::contextoDoRelato(c, estado));
  if (!ctx) return {};
  const QJsonObject linha{{QStringLiteral("usuario_id"), QStringLiteral("3f0c8a2e-2b7d-4a51-9e57-0c1d2e3f4a5b")},
                          {QStringLiteral("nivel"), QStringLiteral("info")},
                          {QStringLiteral("mensagem"), reportar::mensagemDoRelato(c.categoria, c.descricao)},
                          {QStringLiteral("pagina"), QStringLiteral("/app/chamada")},
                          {QStringLiteral("contexto"), *ctx}};
  return {relato_limite::bytesJson(*ctx), supabase::corpoJson(linha).size()};
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
  QWidget raiz;
  raiz.resize(1280, 800);
  auto* overlay = new OverlayRaiz(&raiz);
  camadas::registrarOverlay(overlay);
  raiz.show();
  ServicosLobby sl;
  sl.criarChat = [](QJsonObject, ContextoChat) { return new QObject; };
  Lobby lobby(QStringLiteral("eu"), QJsonObject{{"id", "eu"}, {"apelido", "eu_mesmo"}}, sl);
  for (int i = 0; i < 20; ++i) trilhaAcoes().registrar(QStringLiteral("Abriu o canal \"geral-%1\"").arg(i));
  // The host processor's statistics, in the shape it answers.
  const QVariantMap stats{{"instalado", true}, {"nivel", "isolamento"}, {"porta", true}, {"ganho", 1.0}, {"taxa", 48000},
                          {"bandas", 3}, {"quadros", 480}, {"tamanho", 960}, {"blocos", 123456LL}, {"rmsEntrada", 0.031},
                          {"rmsSaida", 0.02}, {"picoSaida", 0.4}, {"fechada", 0.42}, {"ruidoDb", -62.3}, {"limiarDb", -48.0},
                          {"vozMaxDb", -18.2}, {"aberturas", 37}, {"atrasoMs", 10.0}, {"rnnoiseQuadros", 120000},
                          {"vadMedio", 0.37}, {"rnnoiseUs", 42.5}, {"aecWindowsRecusas", 0}};
  const QJsonObject ruido = relato_ruido::ruidoParaRelato(stats, false, QStringLiteral("isolamento"), 100);

  const QStringList grande = linhasDoLog(10000), usual = linhasDoLog(40);
  std::vector<double> tMontar, tUsual;
  Montado m;
  for (int i = 0; i < kVezes + 3; ++i) {
    QElapsedTimer t;
    t.start();
    m = montar(lobby, ruido, grande);
    const double a = t.nsecsElapsed() / 1e6;
    t.restart();
    montar(lobby, ruido, usual);
    const double b = t.nsecsElapsed() / 1e6;
    if (i >= 3) {
      tMontar.push_back(a);
      tUsual.push_back(b);
    }
  }
  std::printf("figure relato_montar_ms_p50 %.2f\n", bench::mediana(tMontar));
  std::printf("figure relato_montar_40_linhas_ms_p50 %.2f\n", bench::mediana(tUsual));
  std::printf("figure relato_bytes %lld\n", static_cast<long long>(m.bytesContexto));
  std::printf("figure relato_limite_bytes %lld\n", static_cast<long long>(relato_limite::kLimiteContexto));
  lobby.dispose();
  camadas::registrarOverlay(nullptr);
  return 0;
}
