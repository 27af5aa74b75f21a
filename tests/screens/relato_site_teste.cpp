// The problem report dialog over the program's own site: a report sent and read back by an
// administrator only, the hold and its countdown, the site's refusals as texts and waits, one
// send at a time across dialogs, and the site's limits against a flood, a 10 MB report and NUL
// bytes.
#include <QJsonArray>
#include <QJsonDocument>

#include "app/foundation/registro_eventos.h"
#include "app/foundation/trilha_acoes.h"
#include "app/screens/community/limites_relato.h"
#include "app/screens/community/relato_problema.h"
#include "app/ui/campo.h"
#include "app/ui/rotulo.h"
#include "app/ui/toast.h"
#include "supabase/corpo_json.h"
#include "tests/foundation/dados_site.h"
#include "tests/screens/config_suporte.h"

using namespace config_teste;
using teste::SbNoSite;

namespace {

class RelatoNoSite : public ::testing::Test {
 protected:
  void SetUp() override {
    fx = std::make_unique<SbNoSite>();
    eu = SbNoSite::pessoa(QStringLiteral("relato"));
    fx->entrar(eu);
    mundo = std::make_unique<Mundo>(eu.id, QJsonObject{{"id", eu.id}, {"apelido", eu.apelido}});
    reportar::ServicosRelato::padrao().estatisticasMic = []() -> QCoro::Task<QVariantMap> {
      co_return QVariantMap{{"instalado", true}, {"rmsEntrada", 0.5}, {"fechada", 0.256}};
    };
  }
  void TearDown() override {
    teste::ate([] { return !reportar::relatoEmEnvio(); }, 20000);
    mundo.reset();
    fx.reset();
  }

  // Opens the dialog as the rail's menu does; the dialog's body.
  QWidget* abrir() {
    reportar::abrirReportarProblema(mundo->lobby.get());
    QCoreApplication::processEvents();
    return modal::abertos().isEmpty() ? nullptr : modal::abertos().last();
  }
  Campo* campo(const QString& nome) { return achar<Campo>(modal::abertos().last(), nome); }
  Botao* enviar() { return botao(botaoTexto()); }
  QString botaoTexto() const {
    for (Botao* b : modal::abertos().last()->findChildren<Botao*>())
      if (b->opcoes().tipo == TipoBotao::primario) return b->opcoes().texto;
    return {};
  }
  QString erro() const {
    for (::Erro* e : modal::abertos().last()->findChildren<::Erro*>())
      if (!e->texto().isEmpty()) return e->texto();
    return {};
  }
  QStringList toasts() const {
    QStringList r;
    for (Toast* t : mundo->raiz.overlay->findChildren<Toast*>())
      if (!t->saindo()) r << t->texto();
    return r;
  }
  int relatosNoSite(const QString& id) const {
    return SbNoSite::valor(QStringLiteral("select count(*) from public.eventos_cliente where usuario_id = $1 and contexto->>'tipo' = 'relato'"),
                           {id}).toInt();
  }
  // A report body as the REST insert would carry it.
  static QByteArray corpo(const QString& id, const QString& mensagem, const QJsonObject& extra = {}) {
    QJsonObject ctx{{"tipo", "relato"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) ctx.insert(it.key(), it.value());
    return QJsonDocument(QJsonObject{{"usuario_id", id}, {"nivel", "info"}, {"mensagem", mensagem}, {"contexto", ctx}}).toJson(QJsonDocument::Compact);
  }

  std::unique_ptr<SbNoSite> fx;
  teste::Pessoa eu;
  std::unique_ptr<Mundo> mundo;
};

TEST_F(RelatoNoSite, EnviadoLidoSoPorAdminsEComEspera) {
  registro::paginaAtual = QStringLiteral("/app/inicio");
  // The log's ring full of long lines (each is also a row of its own on the site).
  for (int i = 0; i < 40; ++i) registrarEvento("info", QStringLiteral("linha %1 ").arg(i) + QString(480, QLatin1Char('z')),
                                           QJsonObject{{"k", QString(300, QLatin1Char('y'))}});
  ASSERT_TRUE(teste::ate([&] { return fx->rede->respostas.size() >= 40; }, 20000));
  fx->limpar();
  QWidget* d = abrir();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(botaoTexto(), "Enviar relato");
  EXPECT_EQ(campo("Como repetir? (preenchido com o que você fez; edite se precisar)")->texto(), trilhaAcoes().comoTexto());

  // Too short first: refused in the dialog, nothing sent.
  campo("O que aconteceu?")->definirTexto(QStringLiteral("  abc \n"));
  clicar(enviar());
  EXPECT_EQ(erro(), "Conte em poucas palavras o que aconteceu.");
  EXPECT_EQ(fx->pedidos("/eventos_cliente"), 0);

  // Markup stays text; NUL bytes (which the database refuses) are dropped, the rest kept.
  const QString descricao = QStringLiteral("<b>voz</b> caiu") + QChar(0) + QStringLiteral(" no meio &amp; <script>x</script>");
  campo("O que aconteceu?")->definirTexto(descricao);
  campo("O que você esperava? (opcional)")->definirTexto(QStringLiteral("continuar"));
  clicar(enviar());
  ASSERT_TRUE(teste::ate([&] { return toasts().contains("Relato enviado"); }, 20000)) << erro().toStdString();
  EXPECT_TRUE(teste::ate([] { return modal::abertos().isEmpty(); }));
  registro::paginaAtual.reset();

  // The request body, against the record's documented fields.
  ASSERT_EQ(fx->pedidos("/eventos_cliente", "POST"), 1);
  const QJsonObject corpo = QJsonDocument::fromJson(fx->rede->pedidos.last().corpo).object();
  const auto chaves = [](const QJsonValue& v) {
    QStringList k = v.toObject().keys();
    k.sort();
    return k.join(',');
  };
  EXPECT_EQ(chaves(corpo), "contexto,mensagem,nivel,pagina,usuario_id");
  EXPECT_EQ(corpo.value("usuario_id").toString(), eu.id);
  EXPECT_EQ(chaves(corpo.value("contexto")), "app,categoria,categoria_rotulo,esperado,estado,o_que_aconteceu,passos,quando,so,tipo,trilha,versao");
  EXPECT_EQ(chaves(corpo.value("contexto").toObject().value("estado")),
            "comunidade,eventos_omitidos,eventos_recentes,janela,pagina,processo_mb,ruido,servidor,tela");
  EXPECT_EQ(chaves(corpo.value("contexto").toObject().value("trilha").toArray().first()), "a,t");
  EXPECT_EQ(chaves(corpo.value("contexto").toObject().value("estado").toObject().value("ruido")),
            "audio_tela_pref,estagio,nivel_pref,volume_mic_pct");
  EXPECT_LE(supabase::corpoJson(corpo.value("contexto")).size(), relato_limite::kLimiteContexto);

  // A plain user reads no client events; an administrator reads the report.
  const teste::RespostaSite comoEu = SbNoSite::site().http("GET", "/rest/v1/eventos_cliente?select=id", {}, eu.conta.accessToken);
  EXPECT_EQ(comoEu.status, 200);
  EXPECT_EQ(comoEu.json().array().size(), 0) << comoEu.corpo.constData();
  const teste::Pessoa admin = SbNoSite::pessoa(QStringLiteral("adm"));
  SbNoSite::sql(QStringLiteral("insert into ondrel_site.admins (perfil_id) values ($1)"), {admin.id});
  const teste::RespostaSite comoAdmin = SbNoSite::site().http(
      "GET", "/rest/v1/eventos_cliente?select=usuario_id,nivel,mensagem,pagina,contexto&usuario_id=eq." + eu.id, {}, admin.conta.accessToken);
  ASSERT_EQ(comoAdmin.status, 200) << comoAdmin.corpo.constData();
  QJsonArray linhas;
  for (const QJsonValue& v : comoAdmin.json().array())
    if (v.toObject().value("contexto").toObject().value("tipo") == QStringLiteral("relato")) linhas.append(v);
  ASSERT_EQ(linhas.size(), 1) << comoAdmin.json().array().size() << " rows";
  const QJsonObject r = linhas.first().toObject();
  EXPECT_EQ(r.value("nivel").toString(), "info");
  EXPECT_EQ(r.value("pagina").toString(), "/app/inicio");
  EXPECT_EQ(r.value("mensagem").toString(), "Relato do beta [chamada]: <b>voz</b> caiu no meio &amp; <script>x</script>");
  const QJsonObject ctx = r.value("contexto").toObject();
  EXPECT_EQ(ctx.value("o_que_aconteceu").toString(), "<b>voz</b> caiu no meio &amp; <script>x</script>");
  EXPECT_EQ(ctx.value("esperado").toString(), "continuar");
  EXPECT_EQ(ctx.value("categoria_rotulo").toString(), "Chamada: voz ou conexão");
  const QJsonObject estado = ctx.value("estado").toObject();
  EXPECT_EQ(estado.value("ruido").toObject().value("estagio").toObject().value("fechada_pct").toInt(), 26);
  EXPECT_EQ(estado.value("servidor").toString(), SbNoSite::site().origem());
  // The 40 long lines do not all fit: the oldest were dropped and counted.
  const int omitidos = estado.value("eventos_omitidos").toInt();
  EXPECT_GT(omitidos, 0);
  EXPECT_EQ(estado.value("eventos_recentes").toArray().size() + omitidos, 40);
  EXPECT_LE(relato_limite::bytesJson(ctx), relato_limite::kLimiteContexto + 64);  // stored jsonb spaces it a little

  // The hold: reopening shows the countdown, which runs down and frees the button.
  EXPECT_EQ(relato_limite::relatoLiberadoEm(eu.id), mundo->relogio.agoraMs() + 60000);
  ASSERT_NE(abrir(), nullptr);
  EXPECT_EQ(botaoTexto(), "Aguarde 1 min");
  EXPECT_EQ(enviar()->toolTip(), "Há um limite de relatos por pessoa; o botão libera sozinho.");
  mundo->relogio.avancar(1000);
  EXPECT_EQ(botaoTexto(), "Aguarde 59 s");
  campo("O que aconteceu?")->definirTexto(QStringLiteral("outra vez"));
  clicar(enviar());
  EXPECT_EQ(fx->pedidos("/eventos_cliente"), 1);  // the waiting button does nothing
  mundo->relogio.avancar(58000);
  EXPECT_EQ(botaoTexto(), "Aguarde 1 s");
  mundo->relogio.avancar(1000);
  EXPECT_EQ(botaoTexto(), "Enviar relato");
  EXPECT_EQ(mundo->relogio.ativos(), 0);

  // The site's own clock has not let a minute pass: its refusal and hint give the text and wait.
  clicar(enviar());
  ASSERT_TRUE(teste::ate([&] { return !erro().isEmpty(); }, 20000));
  EXPECT_TRUE(erro().startsWith("Você acabou de enviar um relato. Dá para mandar outro em ")) << erro().toStdString();
  EXPECT_TRUE(botaoTexto().startsWith("Aguarde ")) << botaoTexto().toStdString();
  EXPECT_GT(relato_limite::relatoLiberadoEm(eu.id).value_or(0), mundo->relogio.agoraMs());
  EXPECT_EQ(relatosNoSite(eu.id), 1);
}

TEST_F(RelatoNoSite, FalhasDoSiteViramTextoEEspera) {
  using supabase::RespostaHttp;
  struct Caso {
    RespostaHttp resposta;
    QString texto, botao;
    qint64 esperaMs;  // the stored hold ahead of now; 0 for none
  };
  const auto recusa = [](int status, const char* codigo, const char* detalhe, const char* dica) {
    QJsonObject o{{"code", codigo}, {"message", "Relato recusado."}, {"details", detalhe}, {"hint", dica ? QJsonValue(dica) : QJsonValue()}};
    return teste::resposta(status, QJsonDocument(o).toJson(QJsonDocument::Compact));
  };
  const QList<Caso> casos = {
      {recusa(429, "PT429", "relato_hora", "tente_em_s=120"), "Você chegou ao limite de relatos por hora. Tente de novo em 2 min.",
       "Aguarde 2 min", 120000},
      {recusa(429, "PT429", "relato_global", nullptr),
       "Chegaram relatos demais de uma vez e o envio foi pausado para todos. Tente de novo em 10 min.", "Enviar relato", 0},
      {recusa(413, "PT413", "relato_contexto", nullptr), "O relato ficou grande demais. Encurte o texto e tente de novo.", "Enviar relato", 0},
      {recusa(401, "PGRST301", nullptr, nullptr), "Sua sessão expirou ou não confere. Saia, entre de novo e reenvie o relato.",
       "Enviar relato", 0},
      {teste::semRede(), "Sem conexão com o servidor. Confira a internet e tente de novo.", "Enviar relato", 0},
  };
  for (const Caso& c : casos) {
    dados::prefsLocais()->remover(QStringLiteral("disc:relato-liberado-em:") + eu.id);
    fx->rotas([r = c.resposta](const supabase::PedidoHttp& p) -> std::optional<RespostaHttp> {
      if (p.url.path().endsWith("/eventos_cliente")) return r;
      return std::nullopt;
    });
    ASSERT_NE(abrir(), nullptr);
    campo("O que aconteceu?")->definirTexto(QStringLiteral("a voz cortou"));
    clicar(enviar());
    ASSERT_TRUE(teste::ate([&] { return !erro().isEmpty(); })) << c.texto.toStdString();
    EXPECT_EQ(erro(), c.texto);
    EXPECT_EQ(botaoTexto(), c.botao) << c.texto.toStdString();
    EXPECT_EQ(campo("O que aconteceu?")->texto(), "a voz cortou");  // what was typed stays
    const std::optional<qint64> hold = relato_limite::relatoLiberadoEm(eu.id);
    EXPECT_EQ(hold ? *hold - mundo->relogio.agoraMs() : 0, c.esperaMs) << c.texto.toStdString();
    EXPECT_FALSE(reportar::relatoEmEnvio());
    mundo->fecharTudo();
  }
  fx->rotas({});
  EXPECT_EQ(relatosNoSite(eu.id), 0);
}

TEST_F(RelatoNoSite, UmEnvioPorVezMesmoDeOutroDialogo) {
  ASSERT_NE(abrir(), nullptr);
  campo("O que aconteceu?")->definirTexto(QStringLiteral("primeiro relato"));
  // The click starts the insert; no event is delivered until the test says so, so it is still
  // running while the dialog is closed and a second one is opened and sent.
  QTest::mouseClick(enviar(), Qt::LeftButton, {}, QPoint(enviar()->width() / 2, enviar()->height() / 2));
  ASSERT_TRUE(reportar::relatoEmEnvio());
  EXPECT_TRUE(enviar()->ocupado());
  QTest::mouseClick(botao("Cancelar"), Qt::LeftButton, {}, QPoint(5, 5));
  reportar::abrirReportarProblema(mundo->lobby.get());
  ASSERT_FALSE(modal::abertos().isEmpty());
  campo("O que aconteceu?")->definirTexto(QStringLiteral("segundo relato"));
  QTest::mouseClick(enviar(), Qt::LeftButton, {}, QPoint(enviar()->width() / 2, enviar()->height() / 2));
  EXPECT_EQ(erro(), "Ainda enviando o relato anterior. Espere um instante.");
  // The first finishes in the background and still says so.
  ASSERT_TRUE(teste::ate([&] { return !reportar::relatoEmEnvio(); }, 20000));
  EXPECT_TRUE(teste::ate([&] { return toasts().contains("Relato enviado"); }));
  EXPECT_EQ(relatosNoSite(eu.id), 1);
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select contexto->>'o_que_aconteceu' from public.eventos_cliente where usuario_id = $1"), {eu.id}),
            "primeiro relato");
}

// The site is the real guard (the test-build gate is the client's only): straight REST requests
// with a plain user's token.
TEST_F(RelatoNoSite, SiteLimitaEnxurradaTamanhoEBytesNulos) {
  const teste::Pessoa p = SbNoSite::pessoa(QStringLiteral("flood"));
  teste::SiteDeTeste& site = SbNoSite::site();
  const auto inserir = [&](const QByteArray& corpo) { return site.http("POST", "/rest/v1/eventos_cliente", corpo, p.conta.accessToken); };

  // 10 MB, in the message or in the context: refused by name, nothing stored.
  const QString dezMega(10 * 1024 * 1024, QLatin1Char('x'));
  const teste::RespostaSite grandeMsg = inserir(corpo(p.id, "Relato do beta [outro]: " + dezMega));
  EXPECT_GE(grandeMsg.status, 400);
  EXPECT_EQ(grandeMsg.json().object().value("details").toString(), "relato_mensagem") << grandeMsg.status;
  const teste::RespostaSite grandeCtx = inserir(corpo(p.id, "Relato do beta [outro]: x", {{"estado", QJsonObject{{"eventos_recentes", dezMega}}}}));
  EXPECT_GE(grandeCtx.status, 400);
  EXPECT_EQ(grandeCtx.json().object().value("details").toString(), "relato_contexto") << grandeCtx.status;
  // Someone else's id: refused as not the author.
  EXPECT_EQ(inserir(corpo(eu.id, "Relato do beta [outro]: em nome de outro")).json().object().value("details").toString(), "relato_autor");
  // A NUL byte the client would have dropped: refused whole, nothing half-stored.
  const teste::RespostaSite nulo = inserir(corpo(p.id, QStringLiteral("Relato do beta [outro]: a") + QChar(0) + "b"));
  EXPECT_GE(nulo.status, 400) << nulo.corpo.constData();
  EXPECT_EQ(relatosNoSite(p.id), 0);

  // A thousand in a minute: one is stored, every other is refused with the interval and a hint.
  int aceitos = 0, comDica = 0;
  QString detalhe;
  for (int i = 0; i < 1000; ++i) {
    const teste::RespostaSite r = inserir(corpo(p.id, QStringLiteral("Relato do beta [outro]: número %1").arg(i)));
    if (r.status == 201) {
      ++aceitos;
      continue;
    }
    const QJsonObject e = r.json().object();
    if (e.value("details").toString() == "relato_intervalo" && relato_limite::tenteEm(e.value("hint").toString())) ++comDica;
    else detalhe = QString::fromUtf8(r.corpo);
  }
  EXPECT_EQ(aceitos, 1);
  EXPECT_EQ(comDica, 999) << detalhe.toStdString();
  EXPECT_EQ(relatosNoSite(p.id), 1);

  // Plain log records of one account have a budget per minute too (here lowered to 3).
  SbNoSite::sql(QStringLiteral("insert into ondrel_site.configuracao values ('eventos_por_usuario_por_minuto', '3')"));
  const QByteArray registro = QJsonDocument(QJsonObject{{"usuario_id", p.id}, {"nivel", "warn"}, {"mensagem", "x"}}).toJson();
  QList<int> status;
  for (int i = 0; i < 4; ++i) status << inserir(registro).status;
  const teste::RespostaSite alem = inserir(registro);
  SbNoSite::sql(QStringLiteral("delete from ondrel_site.configuracao where chave = 'eventos_por_usuario_por_minuto'"));
  // The one report counts within the minute: two records more fit.
  EXPECT_EQ(status, (QList<int>{201, 201, 429, 429}));
  EXPECT_EQ(alem.json().object().value("hint").toString(), "tente_em_s=60");
}

}  // namespace
