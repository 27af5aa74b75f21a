/*
 * Boils a list of WebRTC statistics reports down to what one video stream cost over an interval.
 * resumo picks the stream's RTP report, reads its cumulative counters and subtracts those of the
 * previous sample to fill the log fields. Nothing is remembered between calls: the caller keeps
 * the returned contadores and passes them back as `anterior`, otherwise the figures cover the
 * whole stream so far. Numbers read through n0 count as 0 when missing, while fields read through
 * copiar are left out.
 */
#include "app/calls/metricas_video.h"

#include <QRegularExpression>
#include <cmath>

namespace metricas_video {

// Booleans and nulls fall to the default branch, although QVariant could convert a boolean to a
// double. Text is trimmed and parsed with a decimal point: " 12.5 " gives 12.5, "12,5" gives
// nothing.
std::optional<double> numero(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
      return v.toDouble();
    case QMetaType::QString: {
      bool ok = false;
      const double d = v.toString().trimmed().toDouble(&ok);
      return ok ? std::optional(d) : std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// Scales, rounds halves away from zero and scales back: with 2 places, 3.14159 becomes 314.159,
// then 314, then 3.14.
double arredondar(int casas, double valor) {
  const double f = std::pow(10.0, casas);
  return std::round(valor * f) / f;
}

QJsonObject diferenca(const QVariantMap& atual, const QVariantMap& anterior) {
  QJsonObject r;
  for (auto it = atual.cbegin(); it != atual.cend(); ++it) {
    // A reason absent from the previous sample counts from 0. The threshold applies before
    // rounding, so growth of 0.9 s is dropped while 1.4 s is written as 1; a duration that shrank
    // is negative and dropped too.
    const double d = numero(it.value()).value_or(0) - numero(anterior.value(it.key())).value_or(0);
    if (d >= 1) r.insert(it.key(), std::round(d));
  }
  return r;
}

namespace {

double n0(const QVariantMap& m, const char* chave) { return numero(m.value(QLatin1String(chave))).value_or(0); }

// `valor` as the statistics gave it; left out when they have none.
void copiar(QJsonObject& r, const char* campo, const QVariantMap& m, const char* chave) {
  const QVariant v = m.value(QLatin1String(chave));
  if (v.isValid() && !v.isNull()) r.insert(QLatin1String(campo), QJsonValue::fromVariant(v));
}

// The video report names its codec only by id, so the name is looked up in the report carrying
// that id. A mimeType of "video/H264" with "profile-level-id=42e01f" in its format line gives
// "H264 42e01f"; without a profile the name stands alone.
std::optional<QString> textoDoCodec(const QList<QVariantMap>& relatorios, const QVariantMap& video) {
  const QString id = video.value(QStringLiteral("codecId")).toString();
  const QVariantMap* codec = nullptr;
  for (const QVariantMap& r : relatorios)
    if (!id.isEmpty() && r.value(QStringLiteral("id")).toString() == id) codec = &r;
  if (!codec || !codec->contains(QStringLiteral("mimeType"))) return std::nullopt;
  QString t = codec->value(QStringLiteral("mimeType")).toString();
  if (t.startsWith(QLatin1String("video/"), Qt::CaseInsensitive)) t = t.mid(6);
  static const QRegularExpression perfil(QStringLiteral(R"(profile-level-id=(\w+))"), QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = perfil.match(codec->value(QStringLiteral("sdpFmtpLine")).toString());
  if (m.hasMatch()) t += QLatin1Char(' ') + m.captured(1);
  return t;
}

}  // namespace

std::optional<ResumoVideo> resumo(const QList<QVariantMap>& relatorios, const std::optional<ContadoresVideo>& anterior) {
  const QVariantMap* achado = nullptr;
  for (const QVariantMap& r : relatorios) {
    const QString tipo = r.value(QStringLiteral("type")).toString();
    if (tipo != QLatin1String("outbound-rtp") && tipo != QLatin1String("inbound-rtp")) continue;
    QVariant kind = r.value(QStringLiteral("kind"));
    if (!kind.isValid() || kind.isNull()) kind = r.value(QStringLiteral("mediaType"));
    // The loop does not stop at a match, so with several video reports the last one wins. The
    // pointer refers into `relatorios` and is valid only while that list is untouched.
    if (kind.toString() == QLatin1String("video")) achado = &r;
  }
  if (!achado) return std::nullopt;
  const QVariantMap& v = *achado;
  const bool envio = v.value(QStringLiteral("type")) == QLatin1String("outbound-rtp");

  ContadoresVideo c;
  c.quadros = n0(v, envio ? "framesEncoded" : "framesDecoded");
  c.tempo = n0(v, envio ? "totalEncodeTime" : "totalDecodeTime");
  c.descartados = n0(v, "framesDropped");
  c.bytes = n0(v, envio ? "bytesSent" : "bytesReceived");
  c.pacotes = n0(v, "packetsReceived");
  c.perdidos = n0(v, "packetsLost");
  c.travadas = n0(v, "freezeCount");
  c.tempoTravado = n0(v, "totalFreezesDuration");
  c.instante = n0(v, "timestamp");
  // Millisecond epoch times are around 1.7e12 and microsecond ones around 1.7e15, so anything
  // above 1e14 is scaled down. The kbps division below relies on milliseconds.
  if (c.instante > 1e14) c.instante /= 1000;  // µs
  const QVariant lim = v.value(QStringLiteral("qualityLimitationDurations"));
  if (lim.typeId() == QMetaType::QVariantMap) {
    const QVariantMap m = lim.toMap();
    for (auto it = m.cbegin(); it != m.cend(); ++it)
      if (const std::optional<double> s = numero(it.value())) c.limitacoes.insert(it.key(), *s);
  }

  const ContadoresVideo a = anterior.value_or(ContadoresVideo{});
  const double novos = c.quadros - (anterior ? a.quadros : 0);
  // Written as a negation so that NaN is caught along with zero and with a negative count after
  // the counters restart. It also keeps the division by `novos` below from hitting zero. The
  // counters are still returned, giving the next sample a base.
  if (!(novos > 0)) return ResumoVideo{c, std::nullopt};

  QJsonObject r;
  if (const std::optional<QString> codec = textoDoCodec(relatorios, v)) r.insert(QStringLiteral("codec"), *codec);
  copiar(r, "implementacao", v, envio ? "encoderImplementation" : "decoderImplementation");
  copiar(r, "naPlaca", v, envio ? "powerEfficientEncoder" : "powerEfficientDecoder");
  const double largura = std::round(n0(v, "frameWidth"));
  if (largura > 0) r.insert(QStringLiteral("resolucao"), QStringLiteral("%1x%2").arg(largura).arg(std::round(n0(v, "frameHeight"))));
  if (const std::optional<double> fps = numero(v.value(QStringLiteral("framesPerSecond")))) r.insert(QStringLiteral("fps"), *fps);
  r.insert(QStringLiteral("quadros"), std::round(novos));
  // Seconds to milliseconds per new frame: 0.6 s spent on 150 frames gives 4.
  r.insert(QStringLiteral("msPorQuadro"), arredondar(2, (c.tempo - a.tempo) * 1000 / novos));
  // Bits per millisecond equal kilobits per second: 250000 bytes over 2000 ms give 1000. The first
  // sample has no starting instant, so it gets no rate.
  if (anterior && a.instante > 0 && c.instante > a.instante)
    r.insert(QStringLiteral("kbps"), std::round((c.bytes - a.bytes) * 8 / (c.instante - a.instante)));
  if (envio) {
    copiar(r, "limitadoPor", v, "qualityLimitationReason");
    r.insert(QStringLiteral("segundosLimitado"), diferenca(c.limitacoes, a.limitacoes));
    const double alvo = n0(v, "targetBitrate");
    if (alvo != 0) r.insert(QStringLiteral("alvoKbps"), std::round(alvo / 1000));
  } else {
    r.insert(QStringLiteral("quadrosDescartados"), std::round(c.descartados - a.descartados));
    const double recebidos = c.pacotes - a.pacotes, perdidos = c.perdidos - a.perdidos;
    // Lost packets are not among the received ones, so the total is their sum: 95 received and 5
    // lost give 5. An interval with no packets has no percentage.
    if (recebidos + perdidos > 0) r.insert(QStringLiteral("perdaPct"), arredondar(2, perdidos * 100 / (recebidos + perdidos)));
    r.insert(QStringLiteral("travadas"), std::round(c.travadas - a.travadas));
    r.insert(QStringLiteral("segundosTravado"), arredondar(1, c.tempoTravado - a.tempoTravado));
  }
  return ResumoVideo{c, r};
}

}  // namespace metricas_video
