// Unread counters and message notices: the rail discount, the routing of notices, the refresh's
// debounce and the one-line summary.
#include <gtest/gtest.h>

#include "app/state/chat_estado.h"
#include "app/state/nao_lidos_estado.h"
#include "app/foundation/dados.h"
#include "tests/foundation/sb_gravado.h"
#include "tests/support/relogio_falso.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using supabase::PedidoHttp;
using supabase::RespostaHttp;
using supabase::TransporteGravador;

TEST(NaoLidos, ResumoDeUmaLinha) {
  EXPECT_EQ(NaoLidosEstado::resumo(QStringLiteral("  oi \n\t  tudo   bem ")), QStringLiteral("oi tudo bem"));
  EXPECT_EQ(NaoLidosEstado::resumo(QStringLiteral(" \n ")), QStringLiteral("Mandou uma mensagem."));
  EXPECT_EQ(NaoLidosEstado::resumo(QString(90, QLatin1Char('a'))), QString(90, QLatin1Char('a')));
  EXPECT_EQ(NaoLidosEstado::resumo(QString(91, QLatin1Char('a'))), QString(89, QLatin1Char('a')) + QStringLiteral("…"));
  // An emoji across the cut is left out whole.
  EXPECT_EQ(NaoLidosEstado::resumo(QString(88, QLatin1Char('a')) + QStringLiteral("😀😀")), QString(88, QLatin1Char('a')) + QStringLiteral("…"));
}

struct Rotas : ::testing::Test {
  teste::SbGravado fx;
  RelogioFalso relogio;
  FontesNaoLidos f;
  std::optional<QString> ativa = QStringLiteral("com1");
  std::optional<QString> canalAberto, conversaAberta;
  QString tela = QStringLiteral("chat");
  QHash<QString, QString> conversas;  // channel → other party
  QHash<QString, QJsonObject> grupos;  // channel → group
  QHash<QString, QString> conversasNoServidor;  // appear after a reload
  QStringList silenciadas;
  QStringList eventos;
  bool visivel = true;
  std::unique_ptr<NaoLidosEstado> n;

  void SetUp() override {
    fx.entrar(QStringLiteral("eu"));
    dados::cachePerfis().clear();
    for (const char* id : {"ana", "bia"})
      dados::guardarPerfil(QJsonObject{{QStringLiteral("id"), QString::fromLatin1(id)}, {QStringLiteral("apelido"), QString::fromLatin1(id)}});
    ChatEstado::janelaVisivel() = [this] { return visivel; };
    f.meuId = QStringLiteral("eu");
    f.comunidadeAtiva = [this] { return ativa; };
    f.canalAberto = [this] { return canalAberto; };
    f.conversaAberta = [this] { return conversaAberta; };
    f.tela = [this] { return tela; };
    f.canais = [] {
      return QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("geral")}, {QStringLiteral("comunidade_id"), QStringLiteral("com1")},
                                    {QStringLiteral("nome"), QStringLiteral("geral")}}};
    };
    f.outroDaConversa = [this](const QString& c) { return conversas.contains(c) ? std::optional(conversas.value(c)) : std::nullopt; };
    f.grupoDoCanal = [this](const QString& c) { return grupos.contains(c) ? std::optional(grupos.value(c)) : std::nullopt; };
    f.recarregarConversas = [this]() -> QCoro::Task<void> {
      eventos << QStringLiteral("recarregou");
      for (auto it = conversasNoServidor.cbegin(); it != conversasNoServidor.cend(); ++it) conversas.insert(it.key(), it.value());
      co_return;
    };
    f.recarregarGrupos = []() -> QCoro::Task<void> { co_return; };
    f.comunidadeSilenciada = [this](const QString& c) { return silenciadas.contains(c); };
    f.somDm = [this] { eventos << QStringLiteral("som-dm"); };
    f.somMensagem = [this] { eventos << QStringLiteral("som"); };
    f.onDM = [this](const QJsonObject& p, const QString& resumo, const QString& canal, const std::optional<QJsonObject>& g) {
      eventos << QStringLiteral("dm:%1:%2:%3%4").arg(p.value(QStringLiteral("id")).toString(), resumo, canal, g ? QStringLiteral(":grupo") : QString());
    };
    f.onMencao = [this](const QJsonObject&, const QString& titulo, const QString& resumo, const QString& canal, const QString& com) {
      eventos << QStringLiteral("mencao:%1:%2:%3:%4").arg(titulo, resumo, canal, com);
    };
    n = std::make_unique<NaoLidosEstado>(f);
  }
  void TearDown() override { ChatEstado::janelaVisivel() = [] { return true; }; }

  QStringList avisar(const QJsonObject& linha) {
    eventos.clear();
    teste::esperar(n->avisarMensagemNova(linha));
    return eventos;
  }
};

QJsonObject msg(const QString& canal, const QString& autor, const QString& texto, const QStringList& mencoes = {}) {
  return {{QStringLiteral("canal_id"), canal}, {QStringLiteral("autor"), autor}, {QStringLiteral("conteudo"), texto},
          {QStringLiteral("mencoes"), QJsonArray::fromStringList(mencoes)}};
}

TEST_F(Rotas, DescontoDoTrilho) {
  struct Caso {
    NaoLido comunidade, canal;
    std::optional<NaoLido> resto;
  };
  const QList<Caso> casos{
      {{5, false}, {5, false}, std::nullopt},
      {{7, false}, {5, false}, NaoLido{2, false}},
      {{7, true}, {5, false}, NaoLido{2, true}},
      {{7, true}, {5, true}, NaoLido{2, false}},
      {{3, false}, {5, false}, std::nullopt},
      {{4, true}, {0, true}, NaoLido{4, true}},  // nothing to take off
  };
  for (const Caso& c : casos) {
    n->definir({{QStringLiteral("com1"), c.comunidade}}, {{QStringLiteral("geral"), c.canal}});
    n->descontarNaoLidoDoTrilho(QStringLiteral("geral"));
    const auto it = n->dasComunidades().constFind(QStringLiteral("com1"));
    EXPECT_EQ(it != n->dasComunidades().constEnd() ? std::optional(*it) : std::nullopt, c.resto) << c.comunidade.qtd << "/" << c.canal.qtd;
  }
}

TEST_F(Rotas, AvisosDeMensagens) {
  conversas.insert(QStringLiteral("dm-ana"), QStringLiteral("ana"));
  grupos.insert(QStringLiteral("g1"), QJsonObject{{QStringLiteral("id"), QStringLiteral("grupo1")}});

  // A direct message in the open conversation, focused, on the chat screen: sound only.
  conversaAberta = QStringLiteral("dm-ana");
  EXPECT_EQ(avisar(msg(QStringLiteral("dm-ana"), QStringLiteral("ana"), QStringLiteral("oi"))), QStringList{QStringLiteral("som-dm")});
  // The same, unfocused: sound and notice.
  visivel = false;
  EXPECT_EQ(avisar(msg(QStringLiteral("dm-ana"), QStringLiteral("ana"), QStringLiteral("oi"))),
            (QStringList{QStringLiteral("som-dm"), QStringLiteral("dm:ana:oi:dm-ana")}));
  visivel = true;
  // A group names its author.
  EXPECT_EQ(avisar(msg(QStringLiteral("g1"), QStringLiteral("bia"), QString())),
            (QStringList{QStringLiteral("som-dm"), QStringLiteral("dm:bia:Mandou uma mensagem.:g1:grupo")}));
  // A brand-new conversation is found by reloading.
  conversasNoServidor.insert(QStringLiteral("dm-bia"), QStringLiteral("bia"));
  EXPECT_EQ(avisar(msg(QStringLiteral("dm-bia"), QStringLiteral("bia"), QStringLiteral("novo"))),
            (QStringList{QStringLiteral("recarregou"), QStringLiteral("som-dm"), QStringLiteral("dm:bia:novo:dm-bia")}));

  // Community channel: a plain message sounds; a mention also notifies, unless it is being read.
  EXPECT_EQ(avisar(msg(QStringLiteral("geral"), QStringLiteral("ana"), QStringLiteral("oi"))),
            (QStringList{QStringLiteral("recarregou"), QStringLiteral("som")}));
  EXPECT_EQ(avisar(msg(QStringLiteral("geral"), QStringLiteral("ana"), QStringLiteral("@eu olha"), {QStringLiteral("eu")})),
            (QStringList{QStringLiteral("som"), QStringLiteral("mencao:ana te marcou em #geral:@eu olha:geral:com1")}));
  canalAberto = QStringLiteral("geral");
  EXPECT_EQ(avisar(msg(QStringLiteral("geral"), QStringLiteral("ana"), QStringLiteral("@eu"), {QStringLiteral("eu")})), QStringList{QStringLiteral("som")});
  visivel = false;
  EXPECT_EQ(avisar(msg(QStringLiteral("geral"), QStringLiteral("ana"), QStringLiteral("@eu"), {QStringLiteral("eu")})).size(), 2);
  // Muted community: nothing without a mention, sound and notice with one.
  silenciadas << QStringLiteral("com1");
  EXPECT_TRUE(avisar(msg(QStringLiteral("geral"), QStringLiteral("ana"), QStringLiteral("oi"))).isEmpty());
  EXPECT_EQ(avisar(msg(QStringLiteral("geral"), QStringLiteral("ana"), QStringLiteral("@eu"), {QStringLiteral("eu")})).size(), 2);
  // A busy channel costs one lookup: known not to be a conversation, no more reloads.
  EXPECT_FALSE(avisar(msg(QStringLiteral("geral"), QStringLiteral("ana"), QStringLiteral("oi"))).contains(QStringLiteral("recarregou")));
}

TEST_F(Rotas, UmaAtualizacaoPorRajadaEOCanalAbertoNaoConta) {
  int contagens = 0;
  fx.rotas([&](const PedidoHttp& p) -> std::optional<RespostaHttp> {
    const QString c = p.url.path();
    if (c.endsWith(QLatin1String("/nao_lidos_por_comunidade"))) {
      ++contagens;
      return TransporteGravador::json(200, R"([{"comunidade_id":"com1","qtd":9,"mencao":true}])");
    }
    if (c.endsWith(QLatin1String("/nao_lidos_do_canal"))) return TransporteGravador::json(200, R"([{"canal_id":"geral","qtd":4,"mencao":true},{"canal_id":"outro","qtd":5,"mencao":false}])");
    if (c.endsWith(QLatin1String("/nao_lidos_das_conversas"))) return TransporteGravador::json(200, R"([{"canal_id":"dm-ana","qtd":3}])");
    return std::nullopt;
  });
  canalAberto = QStringLiteral("geral");
  for (int i = 0; i < 10; ++i) {
    n->atualizarNaoLidos();
    relogio.avancar(100);
  }
  EXPECT_EQ(contagens, 0);
  relogio.avancar(300);
  ASSERT_TRUE(teste::ate([&] { return contagens == 1 && !n->dosCanais().isEmpty(); }));
  EXPECT_FALSE(n->dosCanais().contains(QStringLiteral("geral")));
  EXPECT_EQ(n->dasComunidades().value(QStringLiteral("com1")), (NaoLido{5, false}));
  EXPECT_EQ(n->totalInicio(), 3);
  // While the window is not seen, the open channel counts.
  visivel = false;
  n->atualizarNaoLidos();
  relogio.avancar(400);
  ASSERT_TRUE(teste::ate([&] { return n->dosCanais().contains(QStringLiteral("geral")); }));
  EXPECT_EQ(n->dasComunidades().value(QStringLiteral("com1")).qtd, 9);
}

TEST_F(Rotas, MarcarComoLidoQueFalhaMostraOAviso) {
  QStringList avisos;
  FontesNaoLidos g = f;
  g.mostrarAviso = [&](const QString& t) { avisos << t; };
  NaoLidosEstado m(g);
  fx.rotas([](const PedidoHttp& p) -> std::optional<RespostaHttp> {
    if (p.url.path().endsWith(QLatin1String("/leituras"))) return TransporteGravador::json(500, R"({"code":"XX000","message":"x","details":null,"hint":null})");
    return std::nullopt;
  });
  m.definir({{QStringLiteral("com1"), NaoLido{4, false}}}, {{QStringLiteral("geral"), NaoLido{4, false}}});
  teste::esperar(m.marcarCanalComoLido(QStringLiteral("geral")));
  EXPECT_EQ(avisos, QStringList{QStringLiteral("Não foi possível marcar como lido.")});
  EXPECT_EQ(m.dasComunidades().value(QStringLiteral("com1")).qtd, 4);
}

}  // namespace
