#include "plugins/webrtc/adaptacao_qualidade.h"

#include <algorithm>

namespace webrtc::detalhe {

namespace {

constexpr int niveis = 4;
constexpr double escalas[niveis + 1] = {1.0, 1.5, 2.0, 3.0, 4.0};
constexpr double quadros[niveis + 1] = {1.0, 2.0 / 3.0, 0.5, 1.0 / 3.0, 0.25};
// balanced: the frame rate gives first, then the size, and so on.
constexpr AjusteEnvio equilibrado[niveis + 1] = {
    {1.0, 1.0, 1.0}, {1.0, 2.0 / 3.0, 1.0}, {1.5, 2.0 / 3.0, 1.0}, {1.5, 0.5, 1.0}, {2.0, 0.5, 1.0}};

constexpr double perdaAlta = 0.10;
constexpr double perdaBaixa = 0.02;
constexpr double bitrateMinimo = 0.25;
constexpr double descarteAlto = 0.05;
constexpr int limpasParaVoltar = 3;
// A processor that lagged only for a moment (another program's burst) is no limit: three
// measures in a row (6 s) make one step.
constexpr int atrasosParaDescer = 3;

int indice(const QString& motivo) {
  if (motivo == QLatin1String("cpu")) return 1;
  if (motivo == QLatin1String("bandwidth")) return 2;
  return 0;
}

}  // namespace

bool AdaptacaoQualidade::preferenciaValida(const QString& p) {
  return p == QLatin1String("balanced") || p == QLatin1String("maintain-framerate") ||
         p == QLatin1String("maintain-resolution");
}

void AdaptacaoQualidade::definirPreferencia(const QString& p) {
  if (preferenciaValida(p)) _preferencia = p;
}

AjusteEnvio AdaptacaoQualidade::medir(const MedidaEnvio& m) {
  // The interval belongs to the state it was spent in.
  _segundos[indice(_motivo)] += std::max(0.0, m.segundos);

  const bool atrasou = m.quadros > 0 && double(m.quadrosDescartados) / m.quadros > descarteAlto;
  _atrasos = atrasou ? _atrasos + 1 : 0;
  const bool cpu = _atrasos >= atrasosParaDescer;
  if (cpu) _atrasos = 0;
  const bool rede = m.fracaoPerdida > perdaAlta;
  if (rede)
    _fracaoBitrate = std::max(bitrateMinimo, _fracaoBitrate * (1.0 - 0.5 * m.fracaoPerdida));
  else if (m.fracaoPerdida >= 0 && m.fracaoPerdida < perdaBaixa)
    _fracaoBitrate = std::min(1.0, _fracaoBitrate * 1.08);

  // Without a new report a network limit is neither confirmed nor lifted.
  const bool semNoticia = m.fracaoPerdida < 0 && _motivo == QLatin1String("bandwidth");
  if (cpu || rede) {
    _nivel = std::min(niveis, _nivel + 1);
    _limpas = 0;
    _motivo = cpu ? QStringLiteral("cpu") : QStringLiteral("bandwidth");
  } else if (semNoticia || atrasou) {
  } else if (++_limpas >= limpasParaVoltar && _nivel > 0) {
    --_nivel;
    _limpas = 0;
  }
  if (!cpu && !rede && _nivel == 0 && _fracaoBitrate >= 1.0) _motivo = QStringLiteral("none");
  return ajuste();
}

AjusteEnvio AdaptacaoQualidade::ajuste() const {
  AjusteEnvio a;
  if (_preferencia == QLatin1String("maintain-framerate"))
    a.escala = escalas[_nivel];
  else if (_preferencia == QLatin1String("maintain-resolution"))
    a.fracaoQuadros = quadros[_nivel];
  else
    a = equilibrado[_nivel];
  a.fracaoBitrate = _fracaoBitrate;
  return a;
}

QVariantMap AdaptacaoQualidade::duracoes() const {
  return {{QStringLiteral("none"), _segundos[0]},
          {QStringLiteral("cpu"), _segundos[1]},
          {QStringLiteral("bandwidth"), _segundos[2]},
          {QStringLiteral("other"), 0.0}};
}

}  // namespace webrtc::detalhe
