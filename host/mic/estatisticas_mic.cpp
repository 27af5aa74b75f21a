#include "host/mic/estatisticas_mic.h"

#include "host/mic/politica_eco.h"

namespace processador_mic {

QVariantMap mapaEstatisticas(const Configuracao& c) {
  const EstatisticasMic e = c.processador().estatisticas();
  return {
      {QStringLiteral("instalado"), c.anexado()},
      {QStringLiteral("nivel"), QString::fromStdString(c.nivel())},
      {QStringLiteral("porta"), e.porta},
      {QStringLiteral("ganho"), e.ganho},
      {QStringLiteral("taxa"), e.taxa},
      {QStringLiteral("bandas"), e.bandas},
      {QStringLiteral("quadros"), e.quadros},
      {QStringLiteral("tamanho"), e.tamanho},
      {QStringLiteral("canaisApm"), e.canais},
      {QStringLiteral("blocos"), qlonglong(e.blocos)},
      {QStringLiteral("rmsEntrada"), e.rmsEntrada},
      {QStringLiteral("rmsSaida"), e.rmsSaida},
      {QStringLiteral("picoSaida"), e.picoSaida},
      {QStringLiteral("fechada"), e.fechada},
      {QStringLiteral("ruidoDb"), e.ruidoDb},
      {QStringLiteral("limiarDb"), e.limiarDb},
      {QStringLiteral("vozMaxDb"), e.vozMaxDb},
      {QStringLiteral("aberturas"), e.aberturas},
      {QStringLiteral("atrasoMs"), e.atrasoMs},
      {QStringLiteral("rnnoiseQuadros"), e.rnnoiseQuadros},
      {QStringLiteral("vadMedio"), e.vadMedio},
      {QStringLiteral("rnnoiseUs"), e.rnnoiseUs},
      {QStringLiteral("ganhoAuto"), e.ganhoAuto},
      {QStringLiteral("vozDb"), e.vozDb},
      {QStringLiteral("aecWindowsRegistro"), qlonglong(politica_eco::registro())},
      {QStringLiteral("aecWindowsRecusas"), politica_eco::recusas()},
  };
}

}  // namespace processador_mic
