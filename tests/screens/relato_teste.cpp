// The problem report's pieces without a site: the noise summary, the message line, the state
// snapshot with and without a call, and who is offered the report.
#include <QJsonArray>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "app/foundation/registro_eventos.h"
#include "app/foundation/trilha_acoes.h"
#include "app/screens/community/relato_problema.h"
#include "app/screens/community/relato_ruido.h"
#include "app/ui/campo.h"
#include "app/ui/rotulo.h"
#include "tests/screens/config_suporte.h"

using namespace relato_ruido;

namespace {

// Runs the whole summary with fixed preferences and picks one field of the stage. A field left out
// would come back undefined, which differs from null, so a case that expects null also proves that
// the key is present.
QJsonValue estagio(const QVariantMap& stats, const char* chave) {
  return ruidoParaRelato(stats, false, "isolamento", 100).value("estagio").toObject().value(QString::fromLatin1(chave));
}

TEST(RelatoRuido, ResumoDasEstatisticas) {
  // No answer, or a failed one: the error form.
  const QJsonObject vazio = ruidoParaRelato({}, true, "isolamento", 80);
  // An empty map counts as no answer. The whole object is compared, so a key too many fails as
  // well as a missing one.
  EXPECT_EQ(vazio, (QJsonObject{{"nivel_pref", "isolamento"}, {"volume_mic_pct", 80}, {"audio_tela_pref", true},
                                {"estagio", QJsonValue::Null}, {"erro", "sem resposta do estagio"}}));
  // Free text is cut before it enters the report: the error from 300 characters to 120, the level
  // name from 30 to 20.
  const QJsonObject falhou = ruidoParaRelato({{"erro", QString(300, QLatin1Char('e'))}}, false, QString(30, QLatin1Char('n')), 100);
  EXPECT_TRUE(falhou.value("estagio").isNull());
  EXPECT_EQ(falhou.value("erro").toString().size(), 120);
  EXPECT_EQ(falhou.value("nivel_pref").toString().size(), 20);

  struct Caso {
    QVariantMap stats;
    // The name in the report, which often differs from the statistic's own: `rmsEntrada` comes out
    // as `rms_entrada_db`.
    const char* chave;
    QJsonValue esperado;
  };
  // JSON has no form for either value, so both must come out as null.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Levels become decibels as 20 times the base-10 logarithm: 0.5 gives -6.02, kept as -6.0, and
  // zero or a negative level stops at -120. Rounded values go half away from zero, so 12.5 becomes
  // 13, while counts and rates are truncated, 48000.9 to 48000 and -2.7 to -2. Channels are size
  // over frames, 960 / 480 = 2, and null when frames are zero or absent. A number of the wrong
  // type gives null, but a flag that is not a real boolean gives false.
  const QList<Caso> casos = {
      {{{"rmsEntrada", 0.0}}, "rms_entrada_db", -120.0},
      {{{"rmsEntrada", 1.0}}, "rms_entrada_db", 0.0},
      {{{"rmsEntrada", 0.5}}, "rms_entrada_db", -6.0},
      {{{"rmsEntrada", -3.0}}, "rms_entrada_db", -120.0},
      {{{"picoSaida", 0.1}}, "pico_saida_db", -20.0},
      {{{"fechada", 0.256}}, "fechada_pct", 26},
      {{{"fechada", 0.255}}, "fechada_pct", 26},
      {{{"ganho", 1.23456}}, "ganho", 1.23},
      {{{"ganho", -1.235}}, "ganho", -1.24},
      {{{"vadMedio", 0.125}}, "vad_medio", 0.13},
      {{{"atrasoMs", 12.5}}, "atraso_ms", 13.0},
      {{{"ruidoDb", -45.25}}, "ruido_db", -45.3},
      {{{"taxa", 48000.9}}, "taxa_hz", 48000},
      {{{"blocos", qlonglong(123456789012LL)}}, "blocos", qint64(123456789012LL)},
      {{{"aberturas", -2.7}}, "aberturas", -2},
      {{{"tamanho", 960}, {"quadros", 480}}, "canais_estimados", 2},
      {{{"tamanho", 960.7}, {"quadros", 480.2}}, "canais_estimados", 2},
      {{{"tamanho", 960}, {"quadros", 0}}, "canais_estimados", QJsonValue::Null},
      {{{"tamanho", 960}}, "canais_estimados", QJsonValue::Null},
      {{{"ganho", nan}}, "ganho", QJsonValue::Null},
      {{{"rmsSaida", inf}}, "rms_saida_db", QJsonValue::Null},
      {{{"taxa", "48000"}}, "taxa_hz", QJsonValue::Null},
      {{{"bandas", true}}, "bandas", QJsonValue::Null},
      {{{"aecWindowsRecusas", 3}}, "aec_windows_recusas", 3},
      {{{"taxa", 1}}, "aec_windows_recusas", QJsonValue::Null},
      {{{"instalado", true}}, "instalado", true},
      {{{"instalado", 1}}, "instalado", false},
      {{{"porta", "true"}}, "porta", false},
      {{{"nivel", QString(25, QLatin1Char('x'))}}, "nivel", QString(20, QLatin1Char('x'))},
      {{{"nivel", 3}}, "nivel", QJsonValue::Null},
  };
  // Every map in the table has at least one entry, which `firstKey` needs.
  for (const Caso& c : casos) EXPECT_EQ(estagio(c.stats, c.chave), c.esperado) << c.chave << " of " << c.stats.firstKey().toStdString();

  // Only the listed statistics are carried, under their report names.
  const QJsonObject e = ruidoParaRelato({{"rmsEntrada", 0.5}, {"vozDb", -20.0}, {"canaisApm", 1}}, false, "x", 1).value("estagio").toObject();
  // One known statistic went in and 23 fields come out, so the set of keys is fixed and the
  // unknown values are null instead of being left out.
  EXPECT_EQ(e.size(), 23);
  EXPECT_FALSE(e.contains("vozDb") || e.contains("voz_db") || e.contains("canaisApm"));
  EXPECT_EQ(arredondar(2.5, 0), 3.0);
  EXPECT_EQ(arredondar(-2.5, 0), -3.0);
  // A missing number passes through as missing and is not turned into zero.
  EXPECT_EQ(arredondar(std::nullopt, 2), std::nullopt);
}

TEST(RelatoProblema, MensagemDisponibilidadeETextoLimpo) {
  using reportar::mensagemDoRelato;
  const QString trezentos = QString(300, QLatin1Char('a'));
  struct Caso {
    QString descricao, mensagem;
  };
  // The description is trimmed and each run of spaces, tabs and line breaks becomes one space.
  // Text is cut only beyond 200 characters and then gets three dots; exactly 200 stays whole.
  const QList<Caso> casos = {
      {"  caiu a voz  ", "Relato do beta [chamada]: caiu a voz"},
      {"linha 1\n\nlinha\t2\r\n fim", "Relato do beta [chamada]: linha 1 linha 2 fim"},
      {trezentos, "Relato do beta [chamada]: " + trezentos.left(200) + "..."},
      {QString(200, QLatin1Char('b')), "Relato do beta [chamada]: " + QString(200, QLatin1Char('b'))},
  };
  for (const Caso& c : casos) EXPECT_EQ(mensagemDoRelato("chamada", c.descricao), c.mensagem);
  // This prefix has 29 characters, and 200 of text plus three dots bring the message to 232.
  EXPECT_LE(mensagemDoRelato("desempenho", trezentos).size(), 300);  // the site's column limit for reports

  // The length is passed explicitly because the text contains a NUL, at which a plain conversion
  // would stop. The NUL and the 0x01 go, while line break, tab and markup stay.
  EXPECT_EQ(reportar::semControles(QString::fromUtf8("a\0b\x01<b>c</b>\n\td", 15)), QStringLiteral("ab<b>c</b>\n\td"));

  // The match is exact about case and brackets: `Dev` and a bare `beta` are both turned down, and
  // so is an empty version.
  for (const auto& [versao, sim] : QList<QPair<QString, bool>>{
           {"dev", true}, {"1.4.0 (beta)", true}, {"1.4.0", false}, {"", false}, {"Dev", false}, {"beta", false}})
    EXPECT_EQ(reportar::relatoDisponivelPara(versao), sim) << versao.toStdString();
}

TEST(RelatoProblema, RetratoComESemChamada) {
  config_teste::Mundo m;
  // This is global state that the snapshot reads, so it is reset further down to keep it out of
  // later tests.
  registro::paginaAtual = QStringLiteral("/app/chat");
  // Logged right before the snapshot, so it has to be the newest of the recent events.
  registrarEvento("info", "antes do retrato");
  // The noise summary is passed in ready-made, and the snapshot must carry it unchanged.
  const QJsonObject ruido{{"nivel_pref", "isolamento"}};

  QJsonObject e = reportar::estadoAgora(m.lobby.get(), ruido);
  EXPECT_FALSE(e.contains("chamada"));
  EXPECT_EQ(e.value("pagina").toString(), "/app/chat");
  EXPECT_EQ(e.value("tela").toString(), m.lobby->tela());
  // Without an open community the key stays, with a null value; the key list below confirms it.
  EXPECT_TRUE(e.value("comunidade").isNull());
  EXPECT_EQ(e.value("ruido").toObject(), ruido);
  EXPECT_TRUE(QRegularExpression("^\\d+x\\d+$").match(e.value("janela").toString()).hasMatch()) << e.value("janela").toString().toStdString();
  EXPECT_GT(e.value("processo_mb").toInteger(), 0);
  EXPECT_TRUE(e.value("eventos_recentes").toArray().last().toString().contains("antes do retrato"));
  // `keys` returns the names sorted, so this is the exact set. `eventos_omitidos` is absent
  // because no event had to be dropped for size.
  EXPECT_EQ(e.keys(), (QStringList{"comunidade", "eventos_recentes", "janela", "pagina", "processo_mb", "ruido", "servidor", "tela"}));

  // In a call whose engine is not built yet: the four call keys.
  m.lobby->criarSala = nullptr;
  // With no factory set, the lobby has an active call but no engine behind it, the state a report
  // can meet while a call is still starting.
  m.lobby->entrarNaChamada(QJsonObject{{"id", "c1"}, {"nome", "Voz"}, {"sala_slug", "voz-ab12"}});
  ASSERT_TRUE(m.lobby->chamada());
  e = reportar::estadoAgora(m.lobby.get(), ruido);
  const QJsonObject sem = e.value("chamada").toObject();
  EXPECT_EQ(sem.keys(), (QStringList{"estado", "instavel", "ligacao", "sala"}));
  EXPECT_EQ(sem.value("sala").toString(), "voz-ab12");
  EXPECT_EQ(sem.value("ligacao"), false);

  // A stand-in engine keeps no diagnostics: still the four keys (the real engine's map is read
  // in the end-to-end report).
  m.lobby->criarSala = [](const ChamadaAtiva&, bool, bool) -> SalaDoLobby* { return new SalaFalsa; };
  // The factory is now in place, so entering the second room gives the lobby an engine object.
  m.lobby->entrarNaChamada(QJsonObject{{"id", "c2"}, {"nome", "Voz 2"}, {"sala_slug", "voz-cd34"}});
  ASSERT_TRUE(m.lobby->sala());
  // The fallback turns a missing call into an empty key list, so the comparison fails cleanly
  // instead of reading an empty optional.
  EXPECT_EQ(reportar::chamadaAgora(m.lobby.get()).value_or(QJsonObject{}).keys(), (QStringList{"estado", "instavel", "ligacao", "sala"}));
  registro::paginaAtual.reset();

  // The context around the snapshot: the fields trimmed, the trail, the app.
  reportar::CamposRelato c;
  // Only three fields are set. The time and the expected behaviour keep their defaults, which must
  // show up as `agora` and an empty string.
  c.categoria = "video";
  c.descricao = "  a tela travou \n";
  c.passos = " 1. abri ";
  // `e` is still the snapshot taken in the first room, and it must come out unchanged under
  // `estado`.
  const QJsonObject ctx = reportar::contextoDoRelato(c, e);
  EXPECT_EQ(ctx.value("tipo").toString(), "relato");
  EXPECT_EQ(ctx.value("categoria_rotulo").toString(), "Câmera ou compartilhar tela");
  EXPECT_EQ(ctx.value("quando").toString(), "agora");
  EXPECT_EQ(ctx.value("o_que_aconteceu").toString(), "a tela travou");
  EXPECT_EQ(ctx.value("esperado").toString(), "");
  EXPECT_EQ(ctx.value("passos").toString(), "1. abri");
  EXPECT_EQ(ctx.value("app").toString(), "nativo");
  // Compared with the live trail, since its content depends on which tests ran earlier in the
  // process.
  EXPECT_EQ(ctx.value("trilha").toArray(), trilhaAcoes().paraContexto());
  EXPECT_EQ(ctx.value("estado").toObject(), e);
}

// The wait runs on the test clock, so the two-second limit can be checked to the millisecond
// without really waiting.
TEST(RelatoProblema, RuidoEsperaNoMaximoDoisSegundos) {
  config_teste::Mundo m;
  Prefs::i().definir("reducaoRuido", QStringLiteral("isolamento"));
  reportar::ServicosRelato& s = reportar::ServicosRelato::padrao();
  // The services object is shared by the whole process, so the original function is kept and put
  // back at the end.
  const auto antes = s.estatisticasMic;
  QObject contexto;
  s.estatisticasMic = [&contexto]() -> QCoro::Task<QVariantMap> {
    // Answers only after ten seconds, well past the limit. The timer hangs on `contexto`, which
    // must therefore outlive the wait.
    co_await ::esperar(&contexto, 10000);
    co_return QVariantMap{{"rmsEntrada", 0.5}};
  };
  // Started before the clock moves, so that its timers are counted from zero.
  auto t = reportar::estadoDoRuido();
  // At 1999 ms the task must still be pending, and one more millisecond must finish it.
  m.relogio.avancar(1999);
  EXPECT_FALSE(t.isReady());
  m.relogio.avancar(1);
  ASSERT_TRUE(t.isReady());
  QJsonObject r = teste::esperar(std::move(t));
  EXPECT_TRUE(r.value("estagio").isNull());
  EXPECT_EQ(r.value("erro").toString(), "sem resposta em 2 s");
  EXPECT_EQ(r.value("nivel_pref").toString(), "isolamento");

  // A prompt answer is summarised; a throwing one gives its text.
  s.estatisticasMic = []() -> QCoro::Task<QVariantMap> { co_return QVariantMap{{"rmsEntrada", 0.5}}; };
  r = teste::esperar(reportar::estadoDoRuido());
  EXPECT_EQ(r.value("estagio").toObject().value("rms_entrada_db"), -6.0);
  // The `co_return` after the throw is never reached, but it makes the lambda a coroutine. The
  // exception is then held in the task and surfaces when the task is awaited, instead of leaving
  // the call directly.
  s.estatisticasMic = []() -> QCoro::Task<QVariantMap> {
    throw std::runtime_error("canal fechado");
    co_return QVariantMap{};
  };
  r = teste::esperar(reportar::estadoDoRuido());
  EXPECT_EQ(r.value("erro").toString(), "canal fechado");
  // The slow answer from the first part is still pending at 2 s of its 10. This lets it run out
  // while `contexto` is alive.
  m.relogio.avancar(10000);
  s.estatisticasMic = antes;
}

// The dialog as it opens, and with the refusal a signed-out process gets, against stored pictures.
TEST(RelatoProblema, DialogoComoAbreERecusaSemConta) {
  config_teste::Mundo m;
  reportar::ServicosRelato& s = reportar::ServicosRelato::padrao();
  const auto antes = s.estatisticasMic;
  // An immediate empty answer keeps the noise statistics from delaying the dialog in this test.
  s.estatisticasMic = []() -> QCoro::Task<QVariantMap> { co_return QVariantMap{}; };
  m.raiz.resize(900, 960);  // the whole dialog, unscrolled
  reportar::abrirReportarProblema(m.lobby.get());
  // Delivers the pending layout and paint events, so the dialog has its final shape before it is
  // searched and grabbed.
  QCoreApplication::processEvents();
  ASSERT_EQ(modal::abertos().size(), 1);
  QWidget* d = modal::abertos().last();
  for (const char* nome : {"Tipo", "Quando aconteceu", "O que aconteceu?", "O que você esperava? (opcional)",
                           "Como repetir? (preenchido com o que você fez; edite se precisar)", "Cancelar", "Enviar relato"})
    EXPECT_NE(config_teste::achar(d, QString::fromUtf8(nome)), nullptr) << nome;
  auto* passos = config_teste::achar<Campo>(d, "Como repetir? (preenchido com o que você fez; edite se precisar)");
  ASSERT_NE(passos, nullptr);
  EXPECT_EQ(passos->texto(), trilhaAcoes().comoTexto());
  passos->definirTexto("Abriu o app > Abriu a tela \"Início\"");  // the trail depends on the tests run before
  QCoreApplication::processEvents();
  EXPECT_TRUE(config_teste::igualAGuardada(d->grab().toImage(), "relato-aberto"));

  // Long enough to pass the dialog's length check, so the refusal that follows can only concern
  // the missing account.
  config_teste::achar<Campo>(d, "O que aconteceu?")->definirTexto("caiu a voz");
  config_teste::clicar(config_teste::botao("Enviar relato"));
  bool recusou = false;
  // The dialog can hold several error labels, so any one of them with this text is enough.
  for (::Erro* e : d->findChildren<::Erro*>()) recusou = recusou || e->texto() == "Entre na sua conta para enviar o relato.";
  EXPECT_TRUE(recusou);
  QCoreApplication::processEvents();
  EXPECT_TRUE(config_teste::igualAGuardada(d->grab().toImage(), "relato-sem-conta"));
  // The flag is shared by all dialogs. If a refusal left it set, the next dialog would answer that
  // the previous report is still being sent.
  EXPECT_FALSE(reportar::relatoEmEnvio());
  s.estatisticasMic = antes;
}

}  // namespace
