// The quality adaptation of a video sender: what each preference gives up, and when it comes back.
#include <gtest/gtest.h>

#include "plugins/webrtc/adaptacao_qualidade.h"

using webrtc::detalhe::AdaptacaoQualidade;
using webrtc::detalhe::AjusteEnvio;
using webrtc::detalhe::MedidaEnvio;

namespace {

const MedidaEnvio perda20{2, 0.20, 48, 0};
const MedidaEnvio perda5{2, 0.05, 48, 0};
const MedidaEnvio limpa{2, 0.0, 48, 0};
const MedidaEnvio semRelatorio{2, -1, 48, 0};
const MedidaEnvio codificadorAtrasado{2, 0.0, 48, 6};

struct Caso {
  const char* nome;
  const char* preferencia;
  QList<MedidaEnvio> medidas;
  AjusteEnvio esperado;
  const char* limitacao;
};

void PrintTo(const Caso& c, std::ostream* os) { *os << c.nome; }

class Adaptacao : public ::testing::TestWithParam<Caso> {};

TEST_P(Adaptacao, AjusteDepoisDasMedidas) {
  const Caso& c = GetParam();
  AdaptacaoQualidade a;
  a.definirPreferencia(QString::fromLatin1(c.preferencia));
  AjusteEnvio r;
  for (const MedidaEnvio& m : c.medidas) r = a.medir(m);
  EXPECT_DOUBLE_EQ(r.escala, c.esperado.escala);
  EXPECT_DOUBLE_EQ(r.fracaoQuadros, c.esperado.fracaoQuadros);
  EXPECT_NEAR(r.fracaoBitrate, c.esperado.fracaoBitrate, 1e-9);
  EXPECT_EQ(a.limitacao(), QLatin1String(c.limitacao));
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Adaptacao,
    ::testing::Values(
        // Loss lowers the rate by half of it each time and the size step by step.
        Caso{"resolucaoCaiComPerda", "maintain-framerate", {perda20, perda20, perda20}, {3.0, 1.0, 0.729}, "bandwidth"},
        Caso{"quadrosCaemComPerda", "maintain-resolution", {perda20, perda20}, {1.0, 0.5, 0.81}, "bandwidth"},
        // balanced gives the frame rate first, then the size, and stops at the last step.
        Caso{"equilibradoAlterna", "balanced", {perda20, perda20, perda20}, {1.5, 0.5, 0.729}, "bandwidth"},
        Caso{"equilibradoParaNoUltimo",
             "balanced",
             {perda20, perda20, perda20, perda20, perda20, perda20},
             {2.0, 0.5, 0.531441},
             "bandwidth"},
        // Moderate loss neither degrades nor raises the rate.
        Caso{"perdaModeradaNadaMuda", "maintain-framerate", {perda5, perda5}, {1.0, 1.0, 1.0}, "none"},
        Caso{"semRelatorioNadaMuda", "maintain-framerate", {semRelatorio, semRelatorio}, {1.0, 1.0, 1.0}, "none"},
        // An encoder dropping its input for three measures in a row is a processor limit: the
        // size or rate falls, not the bit rate; a shorter lag is none.
        Caso{"codificadorAtrasadoEhCpu",
             "maintain-resolution",
             {codificadorAtrasado, codificadorAtrasado, codificadorAtrasado},
             {1.0, 2.0 / 3.0, 1.0},
             "cpu"},
        Caso{"atrasoCurtoNaoLimita",
             "maintain-resolution",
             {codificadorAtrasado, codificadorAtrasado, limpa, codificadorAtrasado},
             {1.0, 1.0, 1.0},
             "none"},
        // The rate climbs back 8 % a clean measure, up to what the parameters allow; three clean
        // measures undo one step.
        Caso{"taxaSobeOitoPorCento", "maintain-framerate", {perda20, perda20, limpa, limpa}, {2.0, 1.0, 0.81 * 1.08 * 1.08}, "bandwidth"},
        Caso{"voltaUmPassoACadaTresLimpas", "maintain-framerate", {perda20, perda20, limpa, limpa, limpa}, {1.5, 1.0, 1.0}, "bandwidth"},
        // Between two reports a network limit holds: no news is not a clean measure.
        Caso{"semNoticiaMantemOLimite",
             "maintain-framerate",
             {perda20, semRelatorio, semRelatorio, semRelatorio},
             {1.5, 1.0, 0.9},
             "bandwidth"},
        Caso{"recuperaTudo",
             "maintain-framerate",
             {perda20, limpa, limpa, limpa, limpa, limpa},
             {1.0, 1.0, 1.0},
             "none"}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(AdaptacaoQualidade, TempoLimitadoContaPeloEstadoEmQueOIntervaloPassou) {
  AdaptacaoQualidade a;
  a.medir(limpa);    // 2 s unlimited
  a.medir(perda20);  // those 2 s were still unlimited; from now on limited
  a.medir(perda20);  // 2 s limited by the network
  const QVariantMap d = a.duracoes();
  EXPECT_DOUBLE_EQ(d.value(QStringLiteral("none")).toDouble(), 4.0);
  EXPECT_DOUBLE_EQ(d.value(QStringLiteral("bandwidth")).toDouble(), 2.0);
  EXPECT_DOUBLE_EQ(d.value(QStringLiteral("cpu")).toDouble(), 0.0);
  EXPECT_TRUE(d.contains(QStringLiteral("other")));
}

TEST(AdaptacaoQualidade, MudarDePreferenciaReinterpretaOMesmoNivel) {
  AdaptacaoQualidade a;
  a.definirPreferencia(QStringLiteral("maintain-framerate"));
  a.medir(perda20);
  a.medir(perda20);
  EXPECT_DOUBLE_EQ(a.ajuste().escala, 2.0);
  a.definirPreferencia(QStringLiteral("maintain-resolution"));
  EXPECT_DOUBLE_EQ(a.ajuste().escala, 1.0);
  EXPECT_DOUBLE_EQ(a.ajuste().fracaoQuadros, 0.5);
  // What the standard does not name is refused and changes nothing.
  EXPECT_FALSE(AdaptacaoQualidade::preferenciaValida(QStringLiteral("disabled")));
  a.definirPreferencia(QStringLiteral("disabled"));
  EXPECT_DOUBLE_EQ(a.ajuste().fracaoQuadros, 0.5);
}

}  // namespace
