#pragma once
// Internal. What a video sender gives up when the network or the processor cannot carry what
// its parameters ask. webrtcbin estimates no bandwidth, so the adapter does the least a sender
// needs: a loss-based bit rate (the receiver's reports: above 10 % lost the rate falls by half
// the loss, below 2 % it climbs back 8 % a step) and, while the loss or the encoder's dropped
// input persist (the latter for three measures in a row), steps of degradation chosen by the
// sender's degradationPreference:
//   "maintain-framerate"  the size falls (÷1.5, ÷2, ÷3, ÷4);
//   "maintain-resolution" the frame rate falls (⅔, ½, ⅓, ¼);
//   "balanced"            both in turn.
// Three clean measures in a row undo one step. The time spent limited is kept per reason for
// the statistics ("none", "cpu", "bandwidth").
#include <QString>
#include <QVariantMap>

namespace webrtc::detalhe {

struct MedidaEnvio {
  double segundos = 0;         // since the previous measure
  double fracaoPerdida = -1;   // of the packets the new receiver reports cover; below 0: no new report
  int quadros = 0;             // frames offered to the encoder meanwhile
  int quadrosDescartados = 0;  // of those, dropped before the encoder (it could not keep up)
};

struct AjusteEnvio {
  double escala = 1.0;         // multiplies scaleResolutionDownBy
  double fracaoQuadros = 1.0;  // of the track's frame rate
  double fracaoBitrate = 1.0;  // of the bit rate the parameters allow
  bool operator==(const AjusteEnvio&) const = default;
};

class AdaptacaoQualidade {
 public:
  // The standard's three values; anything else is refused.
  static bool preferenciaValida(const QString& p);
  void definirPreferencia(const QString& p);

  AjusteEnvio medir(const MedidaEnvio& m);
  AjusteEnvio ajuste() const;
  // "none", "cpu" or "bandwidth".
  QString limitacao() const { return _motivo; }
  // Seconds per reason, every reason present.
  QVariantMap duracoes() const;

 private:
  QString _preferencia = QStringLiteral("balanced");
  int _nivel = 0;
  int _limpas = 0;
  int _atrasos = 0;  // measures in a row whose encoder dropped input
  double _fracaoBitrate = 1.0;
  QString _motivo = QStringLiteral("none");
  double _segundos[3] = {};
};

}  // namespace webrtc::detalhe
