// The texts and waits of a refused problem report, as tables.
#include <QList>
#include <gtest/gtest.h>

#include "app/screens/community/limites_relato.h"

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

}  // namespace
