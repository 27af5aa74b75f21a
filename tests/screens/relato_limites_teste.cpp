// A problem report's fitting to the site's byte limit, the texts and waits of a refused one,
// and the local hold, as tables.
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/foundation/armazem_local.h"
#include "app/screens/community/limites_relato.h"
#include "supabase/corpo_json.h"
#include "tests/support/relogio_falso.h"

using namespace relato_limite;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

TEST(LimitesRelato, EsperasEDicas) {
  struct Espera {
    milliseconds d;
    QString texto;
  };
  for (const Espera& c : {Espera{milliseconds(0), "1 s"}, Espera{seconds(45), "45 s"}, Espera{milliseconds(59200), "1 min"},
                          Espera{seconds(61), "2 min"}, Espera{seconds(3600), "1 h"}, Espera{seconds(5400), "1 h 30 min"},
                          Espera{seconds(86400), "24 h"}, Espera{milliseconds(-5), "1 s"}})
    EXPECT_EQ(textoEspera(c.d), c.texto) << c.d.count();
  struct Dica {
    QString dica;
    std::optional<milliseconds> espera;
  };
  for (const Dica& c : {Dica{"tente_em_s=120", seconds(120)}, Dica{"x; tente_em_s=0", seconds(1)},
                        Dica{"tente_em_s=1000000", seconds(86400)}, Dica{"tente_em_s=" + QString(30, QLatin1Char('9')), std::nullopt},
                        Dica{"tente_em_s=", std::nullopt}, Dica{"", std::nullopt}})
    EXPECT_EQ(tenteEm(c.dica), c.espera) << c.dica.toStdString();
  // A release far ahead (a clock that jumped) is ignored; a past one gives no wait.
  EXPECT_EQ(esperaRestante(1000, 1000 + 2LL * 86400 * 1000), milliseconds(0));
  EXPECT_EQ(esperaRestante(1000, 61000), milliseconds(60000));
  EXPECT_EQ(esperaRestante(1000, 500), milliseconds(0));
  EXPECT_EQ(esperaRestante(1000, std::nullopt), milliseconds(0));
}

TEST(LimitesRelato, TraduzirFalhas) {
  auto rest = [](QString detalhe, QString codigo, QString dica = {}) {
    supabase::Erro e;
    e.detalhes = detalhe;
    e.codigo = codigo;
    e.dica = dica;
    return e;
  };
  struct Caso {
    supabase::Erro erro;
    QString texto;
    std::optional<milliseconds> espera;
  };
  const QList<Caso> casos = {
      {supabase::Erro::deRede("socket"), "Sem conexão com o servidor. Confira a internet e tente de novo.", std::nullopt},
      {supabase::Erro{supabase::Erro::Tipo::resposta}, "Não deu para enviar agora. Tente de novo em instantes.", std::nullopt},
      {rest("relato_intervalo", "P0001"), "Você acabou de enviar um relato. Dá para mandar outro em 1 min.", seconds(60)},
      {rest("relato_hora", "P0001", "tente_em_s=120"), "Você chegou ao limite de relatos por hora. Tente de novo em 2 min.", seconds(120)},
      {rest("relato_hora", "P0001"), "Você chegou ao limite de relatos por hora. Tente de novo em 1 h.", std::nullopt},
      {rest("relato_dia", "P0001"), "Você chegou ao limite de relatos do dia. Tente de novo em 24 h.", std::nullopt},
      {rest("relato_global", "P0001", "tente_em_s=30"),
       "Chegaram relatos demais de uma vez e o envio foi pausado para todos. Tente de novo em 30 s.", seconds(30)},
      {rest("relato_contexto", "23514"), "O relato ficou grande demais. Encurte o texto e tente de novo.", std::nullopt},
      {rest("relato_autor", "42501"), "Sua sessão expirou ou não confere. Saia, entre de novo e reenvie o relato.", std::nullopt},
      {rest("", "PT429"), "Muitos relatos em pouco tempo. Tente de novo em 1 min.", seconds(60)},
      {rest("", "413"), "O relato ficou grande demais. Encurte o texto e tente de novo.", std::nullopt},
      {rest("", "PGRST301x"), "Sua sessão expirou ou não confere. Saia, entre de novo e reenvie o relato.", std::nullopt},
      {rest("", ""), "Não deu para enviar agora. Tente de novo em instantes.", std::nullopt},
      {rest("", "XX000"), "Não deu para enviar agora (erro XX000). Tente de novo em instantes.", std::nullopt},
  };
  for (const Caso& c : casos) {
    const FalhaRelato f = traduzirFalhaRelato(c.erro);
    EXPECT_EQ(f.mensagem, c.texto);
    EXPECT_EQ(f.espera, c.espera) << c.texto.toStdString();
  }
}

// A context with `linhas` recent lines and a description padded so that the whole is `alvo` bytes.
QJsonObject contextoDe(const QStringList& linhas, qint64 alvo) {
  QJsonObject estado{{"pagina", "/app/chat"}, {"eventos_recentes", QJsonArray::fromStringList(linhas)}};
  QJsonObject c{{"tipo", "relato"}, {"o_que_aconteceu", ""}, {"estado", estado}};
  const qint64 falta = alvo - bytesJson(c);
  if (falta > 0) c.insert("o_que_aconteceu", QString(falta, QLatin1Char('d')));
  return c;
}

TEST(LimitesRelato, ContextoCabeNoLimite) {
  const QStringList linhas = {"12:00:01 [info] um", "12:00:02 [warn] dois \"aspas\"", "12:00:03 [error] três ção", "12:00:04 [info] quatro"};
  // Exactly at the limit: sent as it is.
  const QJsonObject exato = contextoDe(linhas, kLimiteContexto);
  ASSERT_EQ(bytesJson(exato), kLimiteContexto);
  EXPECT_EQ(contextoQueCabe(exato), exato);
  // The measure is the request body's own.
  EXPECT_EQ(bytesJson(exato), supabase::corpoJson(exato).size());

  // One byte more: the oldest lines go until it fits, and the omitted ones are counted.
  const QJsonObject mais = contextoDe(linhas, kLimiteContexto + 1);
  const std::optional<QJsonObject> cabido = contextoQueCabe(mais);
  ASSERT_TRUE(cabido);
  EXPECT_LE(bytesJson(*cabido), kLimiteContexto);
  const QJsonObject estado = cabido->value("estado").toObject();
  const QJsonArray mantidas = estado.value("eventos_recentes").toArray();
  EXPECT_EQ(estado.value("eventos_omitidos").toInt(), linhas.size() - mantidas.size());
  EXPECT_GE(estado.value("eventos_omitidos").toInt(), 1);
  EXPECT_EQ(mantidas.last().toString(), linhas.last());  // the newest stay
  EXPECT_EQ(estado.value("pagina").toString(), "/app/chat");
  EXPECT_EQ(cabido->value("o_que_aconteceu"), mais.value("o_que_aconteceu"));  // nothing else is cut

  // Too big even without lines, or no state map: nothing.
  EXPECT_FALSE(contextoQueCabe(contextoDe({}, kLimiteContexto + 200)));
  QJsonObject semEstado = contextoDe(linhas, kLimiteContexto + 500);
  semEstado.insert("estado", "texto");
  EXPECT_FALSE(contextoQueCabe(semEstado));

  // A ring far over the limit keeps the newest lines that fit.
  QStringList muitas;
  for (int i = 0; i < 10000; ++i) muitas << QStringLiteral("12:00:00 [warn] linha %1 ").arg(i) + QString(80, QChar(0x00E7));
  const std::optional<QJsonObject> grande = contextoQueCabe(contextoDe(muitas, 0));
  ASSERT_TRUE(grande);
  EXPECT_LE(bytesJson(*grande), kLimiteContexto);
  EXPECT_GT(bytesJson(*grande), kLimiteContexto - 300);
  const QJsonArray ficaram = grande->value("estado").toObject().value("eventos_recentes").toArray();
  EXPECT_EQ(ficaram.last().toString(), muitas.last());
  EXPECT_EQ(grande->value("estado").toObject().value("eventos_omitidos").toInt(), 10000 - ficaram.size());
}

TEST(LimitesRelato, RecentesContamBytesDoJson) {
  struct Caso {
    QStringList linhas;
    qint64 orcamento;
    QStringList cabem;
  };
  // "ab" is 4 bytes in JSON (+1), "ç" 4 ("\"ç\"" in UTF-8, +1), a quote 4 ("\"\\\"\"", +1).
  const QList<Caso> casos = {
      {{"ab", "cd"}, 10, {"ab", "cd"}},
      {{"ab", "cd"}, 9, {"cd"}},
      {{"ab", "cd"}, 4, {}},
      {{"x", QString(QChar(0x00E7))}, 5, {QString(QChar(0x00E7))}},
      {{"x", QString(QChar(0x00E7))}, 4, {}},
      {{"\"", "ab"}, 10, {"\"", "ab"}},
      {{}, 100, {}},
  };
  for (const Caso& c : casos) EXPECT_EQ(recentesQueCabem(c.linhas, c.orcamento), c.cabem) << c.orcamento;
}

TEST(LimitesRelato, SeguraNuncaEncurtaESobreviveAoReinicio) {
  QTemporaryDir dir;
  const QString caminho = dir.filePath("local.json");
  dados::definirPrefsLocais(std::make_unique<ArmazemArquivo>(caminho));
  RelogioFalso relogio;
  const qint64 agora = relogio.agoraMs();
  EXPECT_EQ(relatoLiberadoEm("u1"), std::nullopt);
  segurarRelato("u1", seconds(60));
  EXPECT_EQ(relatoLiberadoEm("u1"), agora + 60000);
  // A shorter hold keeps the longer one; a longer one replaces it; other users are apart.
  segurarRelato("u1", seconds(10));
  EXPECT_EQ(relatoLiberadoEm("u1"), agora + 60000);
  relogio.avancar(30000);
  segurarRelato("u1", seconds(45));
  EXPECT_EQ(relatoLiberadoEm("u1"), agora + 75000);
  EXPECT_EQ(relatoLiberadoEm("u2"), std::nullopt);
  EXPECT_EQ(esperaRestante(relogio.agoraMs(), relatoLiberadoEm("u1")), milliseconds(45000));
  dados::prefsLocais()->descarregar();

  // Another run of the program reads the same key.
  dados::definirPrefsLocais(std::make_unique<ArmazemArquivo>(caminho));
  EXPECT_EQ(relatoLiberadoEm("u1"), agora + 75000);
  EXPECT_EQ(dados::prefsLocais()->numero("disc:relato-liberado-em:u1"), double(agora + 75000));
  // A value that is not a number reads as none.
  dados::prefsLocais()->gravar("disc:relato-liberado-em:u3", QStringLiteral("amanhã"));
  EXPECT_EQ(relatoLiberadoEm("u3"), std::nullopt);
  dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
}

}  // namespace
