/*
 * Turns webrtcbin's statistics structure into a map of reports keyed by id, then merges in what
 * the adapter measured itself. converterEstatisticas() does the plain translation, field by field.
 * completarEstatisticas() takes that result with one FonteEstatistica per transceiver, matches
 * them to RTP reports by SSRC, drops the reports of streams not asked for and last adds the
 * media-source reports. In between, after the drops, corrigirReferencias() repairs codec
 * references and candidate types. No state is kept between calls: everything travels in the report
 * passed in and returned.
 */
#include "plugins/webrtc/estatisticas.h"

#include <gst/webrtc/webrtc.h>

#include "plugins/webrtc/fonte_video.h"
#include "plugins/webrtc/media_stream.h"

namespace webrtc::detalhe {

namespace {

// Drops each '-' or '_' and upper-cases the character after it: "round-trip-time" becomes
// "roundTripTime". Capitals already there stay, so a name in camel case passes unchanged.
QString camelo(const char* nome) {
  QString r;
  bool maiuscula = false;
  for (const char* p = nome; *p; ++p) {
    if (*p == '-' || *p == '_') {
      maiuscula = true;
      continue;
    }
    r += maiuscula ? QChar::fromLatin1(*p).toUpper() : QChar::fromLatin1(*p);
    maiuscula = false;
  }
  return r;
}

// Spelled out because valor() would give the enum's GLib nick, which need not be the standard's
// spelling; a value without a case becomes "unknown".
QString nomeDoTipo(int t) {
  switch (t) {
    case GST_WEBRTC_STATS_CODEC: return QStringLiteral("codec");
    case GST_WEBRTC_STATS_INBOUND_RTP: return QStringLiteral("inbound-rtp");
    case GST_WEBRTC_STATS_OUTBOUND_RTP: return QStringLiteral("outbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP: return QStringLiteral("remote-inbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP: return QStringLiteral("remote-outbound-rtp");
    case GST_WEBRTC_STATS_CSRC: return QStringLiteral("csrc");
    case GST_WEBRTC_STATS_PEER_CONNECTION: return QStringLiteral("peer-connection");
    case GST_WEBRTC_STATS_DATA_CHANNEL: return QStringLiteral("data-channel");
    case GST_WEBRTC_STATS_STREAM: return QStringLiteral("stream");
    case GST_WEBRTC_STATS_TRANSPORT: return QStringLiteral("transport");
    case GST_WEBRTC_STATS_CANDIDATE_PAIR: return QStringLiteral("candidate-pair");
    case GST_WEBRTC_STATS_LOCAL_CANDIDATE: return QStringLiteral("local-candidate");
    case GST_WEBRTC_STATS_REMOTE_CANDIDATE: return QStringLiteral("remote-candidate");
    case GST_WEBRTC_STATS_CERTIFICATE: return QStringLiteral("certificate");
    default: return QStringLiteral("unknown");
  }
}

// Declared ahead because mapaDe() and valor() call each other: a structure inside a field becomes
// a map inside the map.
QVariant valor(const GValue* v);

QVariantMap mapaDe(const GstStructure* s) {
  QVariantMap m;
  const int n = gst_structure_n_fields(s);
  for (int i = 0; i < n; ++i) {
    const char* campo = gst_structure_nth_field_name(s, i);
    const GValue* v = gst_structure_get_value(s, campo);
    if (g_str_equal(campo, "type") && G_VALUE_HOLDS_ENUM(v)) {
      m.insert(QStringLiteral("type"), nomeDoTipo(g_value_get_enum(v)));
      continue;
    }
    const QVariant x = valor(v);
    // An invalid variant marks a GValue type that valor() does not translate; the field is left
    // out rather than stored empty.
    if (x.isValid()) m.insert(camelo(campo), x);
  }
  return m;
}

QVariant valor(const GValue* v) {
  switch (G_TYPE_FUNDAMENTAL(G_VALUE_TYPE(v))) {
    case G_TYPE_BOOLEAN: return bool(g_value_get_boolean(v));
    case G_TYPE_INT: return g_value_get_int(v);
    // Widened to 64 bits because an SSRC uses all 32: 4000000000 would turn negative in an int,
    // and completarEstatisticas() reads it back with toUInt().
    case G_TYPE_UINT: return qlonglong(g_value_get_uint(v));
    case G_TYPE_INT64: return qlonglong(g_value_get_int64(v));
    case G_TYPE_UINT64: return qlonglong(g_value_get_uint64(v));
    case G_TYPE_DOUBLE: return g_value_get_double(v);
    case G_TYPE_FLOAT: return double(g_value_get_float(v));
    case G_TYPE_STRING: return QString::fromUtf8(g_value_get_string(v));
    // g_type_class_ref() keeps the class, and so `e`, alive; the nick is copied into a QString
    // before the reference goes. A number outside the enum gives an empty string.
    case G_TYPE_ENUM: {
      GEnumClass* c = static_cast<GEnumClass*>(g_type_class_ref(G_VALUE_TYPE(v)));
      GEnumValue* e = g_enum_get_value(c, g_value_get_enum(v));
      QString nick = e ? QString::fromUtf8(e->value_nick) : QString();
      g_type_class_unref(c);
      return nick;
    }
    // GstStructure is a boxed type, not a fundamental one, so it cannot have a case of its own and
    // is tested here.
    default:
      if (GST_VALUE_HOLDS_STRUCTURE(v)) return mapaDe(gst_value_get_structure(v));
      return {};
  }
}

// webrtcbin 1.22.0 labels the pair's local candidate "remote-candidate" and the other way
// round, and points RTP reports at a codec report of the other pad (an empty one). The ids and
// the RTP reports' own fields tell the truth.
// Names the codec of an RTP report whose codec report webrtcbin left without one.
void preencherCodec(RTCStatsReport& r, const QVariantMap& rtp, const QString& mime, const QString& papel) {
  const QString id = rtp.value(QStringLiteral("codecId")).toString();
  if (mime.isEmpty() || !r.contains(id) || r.value(id).contains(QStringLiteral("mimeType"))) return;
  r[id].insert(QStringLiteral("mimeType"), mime);
  r[id].insert(QStringLiteral("clockRate"), 90000);
  r[id].insert(QStringLiteral("codecType"), papel);
}

// Overwrites fields of the same name that webrtcbin reported, so that these counts, times and
// freezes come from the adapter's receive branch together.
void inserirRecepcao(QVariantMap& m, const MedidaRecepcao& r) {
  const MedidaCodec& d = r.decodificador;
  m.insert(QStringLiteral("framesReceived"), qlonglong(r.recebidos));
  m.insert(QStringLiteral("framesDecoded"), qlonglong(d.quadros));
  m.insert(QStringLiteral("keyFramesDecoded"), qlonglong(d.chave));
  m.insert(QStringLiteral("framesDropped"), qlonglong(r.descartados));
  m.insert(QStringLiteral("totalDecodeTime"), d.tempoTotal);
  m.insert(QStringLiteral("framesPerSecond"), double(d.ultimoSegundo));
  m.insert(QStringLiteral("decoderImplementation"), d.implementacao);
  m.insert(QStringLiteral("powerEfficientDecoder"), false);
  const ContadorCongelamentos& c = r.fluidez;
  m.insert(QStringLiteral("freezeCount"), qlonglong(c.freezeCount()));
  m.insert(QStringLiteral("totalFreezesDuration"), c.totalFreezesDuration());
  m.insert(QStringLiteral("pauseCount"), qlonglong(c.pauseCount()));
  m.insert(QStringLiteral("totalPausesDuration"), c.totalPausesDuration());
  m.insert(QStringLiteral("totalInterFrameDelay"), c.totalInterFrameDelay());
  m.insert(QStringLiteral("totalSquaredInterFrameDelay"), c.totalSquaredInterFrameDelay());
}

// Three passes: candidate types from the pairs, codec references of RTP reports, then the spelling
// of the codec reports. They change values in place and add no key to `r`, which keeps the
// iterators usable. Call it after preencherCodec(), whose mimeType makes the second pass accept a
// video report's codec as it is.
void corrigirReferencias(RTCStatsReport& r) {
  for (auto it = r.begin(); it != r.end(); ++it) {
    QVariantMap& m = it.value();
    if (m.value(QStringLiteral("type")) != QLatin1String("candidate-pair")) continue;
    const QString local = m.value(QStringLiteral("localCandidateId")).toString();
    const QString remoto = m.value(QStringLiteral("remoteCandidateId")).toString();
    if (r.contains(local)) r[local].insert(QStringLiteral("type"), QStringLiteral("local-candidate"));
    if (r.contains(remoto)) r[remoto].insert(QStringLiteral("type"), QStringLiteral("remote-candidate"));
  }
  for (auto it = r.begin(); it != r.end(); ++it) {
    QVariantMap& m = it.value();
    const QString tipo = m.value(QStringLiteral("type")).toString();
    if (tipo != QLatin1String("outbound-rtp") && tipo != QLatin1String("inbound-rtp")) continue;
    const QString id = m.value(QStringLiteral("codecId")).toString();
    // An id missing from `r` gives an empty map here, so a dangling reference is searched for like
    // an empty codec report.
    if (r.value(id).contains(QStringLiteral("mimeType"))) continue;
    const QString papel = tipo == QLatin1String("outbound-rtp") ? QStringLiteral("encode") : QStringLiteral("decode");
    const qlonglong ssrc = m.value(QStringLiteral("ssrc")).toLongLong();
    QString achado;
    // A codec report that names an SSRC must name this stream's; one without an SSRC fits by role
    // alone. For an inbound SSRC 222, a "decode" report with 111 is passed over. If several fit,
    // the last one visited wins.
    for (auto c = r.cbegin(); c != r.cend(); ++c) {
      const QVariantMap& x = c.value();
      if (x.value(QStringLiteral("type")) == QLatin1String("codec") && x.contains(QStringLiteral("mimeType")) &&
          x.value(QStringLiteral("codecType")) == papel &&
          (!x.contains(QStringLiteral("ssrc")) || x.value(QStringLiteral("ssrc")).toLongLong() == ssrc))
        achado = c.key();
    }
    if (!achado.isEmpty()) {
      m.insert(QStringLiteral("codecId"), achado);
    } else if (r.contains(id) && m.value(QStringLiteral("kind")) == QLatin1String("audio")) {
      // Opus is the only audio codec the adapter negotiates.
      QVariantMap& c = r[id];
      // webrtcbin's own report is filled in place, so codecId stays valid. SDP declares Opus as
      // 48000 Hz with two channels even when the sound is mono.
      c.insert(QStringLiteral("mimeType"), QStringLiteral("audio/opus"));
      c.insert(QStringLiteral("clockRate"), 48000);
      c.insert(QStringLiteral("channels"), 2);
      c.insert(QStringLiteral("payloadType"), 111);
      c.insert(QStringLiteral("codecType"), papel);
    }
  }
  for (auto it = r.begin(); it != r.end(); ++it) {
    QVariantMap& m = it.value();
    if (m.value(QStringLiteral("type")) != QLatin1String("codec")) continue;
    const QString mime = m.value(QStringLiteral("mimeType")).toString();
    if (mime.compare(QLatin1String("audio/opus"), Qt::CaseInsensitive) == 0)
      m.insert(QStringLiteral("mimeType"), QStringLiteral("audio/opus"));
    // "111 a=b;c=d": the standard's line has no payload type in front.
    QString fmtp = m.value(QStringLiteral("sdpFmtpLine")).toString();
    // "111 minptime=10" gives espaco 3 and the number 111, so the line becomes "minptime=10". In
    // "a=b; c=d" the part before the space is no number and the line stays whole.
    const int espaco = fmtp.indexOf(QLatin1Char(' '));
    if (espaco > 0 && fmtp.left(espaco).toInt() > 0) m.insert(QStringLiteral("sdpFmtpLine"), fmtp.mid(espaco + 1));
  }
}

}  // namespace

RTCStatsReport converterEstatisticas(const GstStructure* s) {
  RTCStatsReport r;
  if (!s) return r;
  const int n = gst_structure_n_fields(s);
  for (int i = 0; i < n; ++i) {
    const GValue* v = gst_structure_get_value(s, gst_structure_nth_field_name(s, i));
    if (!GST_VALUE_HOLDS_STRUCTURE(v)) continue;
    QVariantMap m = mapaDe(gst_value_get_structure(v));
    // Keyed by the report's own id because codecId and the candidate ids are looked up as keys
    // later; the field name stands in when there is none. Of two reports with the same id, the
    // later one stays.
    const QString id = m.value(QStringLiteral("id"), QString::fromUtf8(gst_structure_nth_field_name(s, i))).toString();
    m.insert(QStringLiteral("id"), id);
    r.insert(id, m);
  }
  return r;
}

// Both flags false keeps all reports; both true would remove every outbound, inbound and
// remote-inbound one. The order matters: fill and mark, remove, repair references, then add the
// media sources.
RTCStatsReport completarEstatisticas(RTCStatsReport r, const QList<FonteEstatistica>& fontes,
                                     bool soSender, bool soReceiver) {
  double timestamp = 0;
  // -1 stands for not measured, so a true 0 still counts. With several remote-inbound reports, the
  // last one visited gives the pair its value.
  double rtt = -1;
  for (const QVariantMap& m : std::as_const(r)) {
    timestamp = std::max(timestamp, m.value(QStringLiteral("timestamp")).toDouble());
    if (m.value(QStringLiteral("type")) == QLatin1String("remote-inbound-rtp") &&
        m.contains(QStringLiteral("roundTripTime")))
      rtt = m.value(QStringLiteral("roundTripTime")).toDouble();
  }
  QStringList remover;
  for (auto it = r.begin(); it != r.end(); ++it) {
    QVariantMap& m = it.value();
    const QString tipo = m.value(QStringLiteral("type")).toString();
    if (tipo == QLatin1String("candidate-pair")) {
      // webrtcbin reports only the selected pair.
      m.insert(QStringLiteral("state"), QStringLiteral("succeeded"));
      m.insert(QStringLiteral("nominated"), true);
      if (rtt >= 0) m.insert(QStringLiteral("currentRoundTripTime"), rtt);
    } else if (tipo == QLatin1String("outbound-rtp")) {
      const quint32 ssrc = m.value(QStringLiteral("ssrc")).toUInt();
      const FonteEstatistica* f = nullptr;
      // SSRC 0 means unset; without the first test such a source would match a report with no ssrc
      // field, which reads as 0.
      for (const auto& x : fontes)
        if (x.ssrcEnvio && x.ssrcEnvio == ssrc) f = &x;
      if (f) {
        m.insert(QStringLiteral("kind"), f->kind);
        m.insert(QStringLiteral("mediaType"), f->kind);
        m.insert(QStringLiteral("mid"), f->mid);
        m.insert(QStringLiteral("mediaSourceId"), QStringLiteral("media-source-") + f->idSender);
        m.insert(QStringLiteral("encoderImplementation"), f->codificador);
        m.insert(QStringLiteral("powerEfficientEncoder"), false);
        m.insert(QStringLiteral("targetBitrate"), f->bitrateAlvo);
        m.insert(QStringLiteral("qualityLimitationReason"), f->limitacao);
        m.insert(QStringLiteral("qualityLimitationDurations"), f->duracoesLimitacao);
        m.insert(QStringLiteral("active"), true);
        if (f->medidaEnvio) {
          const MedidaCodec& e = *f->medidaEnvio;
          m.insert(QStringLiteral("framesEncoded"), qlonglong(e.quadros));
          m.insert(QStringLiteral("keyFramesEncoded"), qlonglong(e.chave));
          m.insert(QStringLiteral("totalEncodeTime"), e.tempoTotal);
          m.insert(QStringLiteral("framesPerSecond"), double(e.ultimoSegundo));
        }
        // The size of the last frame encoded, else the size the encoder is about to be fed.
        const QSize tamanho = f->medidaEnvio && !f->medidaEnvio->tamanho.isEmpty()
                                  ? f->medidaEnvio->tamanho
                                  : QSize(f->larguraEnvio, f->alturaEnvio);
        // isEmpty() is true when either side is 0 or less, so an unknown size leaves the fields
        // out. Before the first encoded frame, with the encoder fed 1280x720, the report says 1280
        // and 720.
        if (f->kind == QLatin1String("video") && !tamanho.isEmpty()) {
          m.insert(QStringLiteral("frameWidth"), tamanho.width());
          m.insert(QStringLiteral("frameHeight"), tamanho.height());
        }
        preencherCodec(r, m, f->mimeEnvio, QStringLiteral("encode"));
      }
      // With `soSender`, a report that matched no source goes too: it cannot be shown to belong to
      // the chosen sender.
      if (soReceiver || (soSender && (!f || !f->ehDoSender))) remover << it.key();
    } else if (tipo == QLatin1String("remote-inbound-rtp")) {
      const quint32 ssrc = m.value(QStringLiteral("ssrc")).toUInt();
      bool meu = false;
      for (const auto& x : fontes)
        if (x.ehDoSender && x.ssrcEnvio == ssrc) meu = true;
      if (soReceiver || (soSender && !meu)) remover << it.key();
    } else if (tipo == QLatin1String("inbound-rtp")) {
      const quint32 ssrc = m.value(QStringLiteral("ssrc")).toUInt();
      const FonteEstatistica* f = nullptr;
      for (const auto& x : fontes)
        if (x.ssrcsRecepcao.contains(ssrc)) f = &x;
      if (!f) {
        // Without ssrc lines in the remote description, match by kind when it is unambiguous.
        const QString kind = m.value(QStringLiteral("kind")).toString();
        // Two live video tracks give n = 2 and the report stays unmatched, since a guess could put
        // one track's numbers under the other; exactly one is taken.
        int n = 0;
        for (const auto& x : fontes)
          if (x.kind == kind && x.trilhaRecebida && x.trilhaRecebida->readyState() == QLatin1String("live")) {
            f = &x;
            ++n;
          }
        if (n != 1) f = nullptr;
      }
      if (f) {
        m.insert(QStringLiteral("mid"), f->mid);
        QSize tamanho;
        if (f->trilhaRecebida) {
          m.insert(QStringLiteral("trackIdentifier"), f->trilhaRecebida->id());
          if (f->kind == QLatin1String("audio"))
            m.insert(QStringLiteral("audioLevel"), f->trilhaRecebida->audioLevel());
          if (FonteVideo* v = f->trilhaRecebida->fonteVideo()) tamanho = v->tamanho();
        }
        if (f->medidaRecepcao) inserirRecepcao(m, *f->medidaRecepcao);
        // The size of the last frame decoded, else of the last one shown.
        if (f->medidaRecepcao && !f->medidaRecepcao->decodificador.tamanho.isEmpty())
          tamanho = f->medidaRecepcao->decodificador.tamanho;
        if (!tamanho.isEmpty()) {
          m.insert(QStringLiteral("frameWidth"), tamanho.width());
          m.insert(QStringLiteral("frameHeight"), tamanho.height());
        }
        preencherCodec(r, m, f->mimeRecepcao, QStringLiteral("decode"));
      }
      if (soSender || (soReceiver && (!f || !f->ehDoReceiver))) remover << it.key();
    }
  }
  for (const QString& k : remover) r.remove(k);
  corrigirReferencias(r);
  for (const auto& f : fontes) {
    if (!f.trilhaEnviada || (soReceiver) || (soSender && !f.ehDoSender)) continue;
    // The same id as mediaSourceId above; both must change together or the outbound report points
    // nowhere.
    const QString id = QStringLiteral("media-source-") + f.idSender;
    QVariantMap m{{QStringLiteral("id"), id},
                  {QStringLiteral("type"), QStringLiteral("media-source")},
                  {QStringLiteral("timestamp"), timestamp},
                  {QStringLiteral("kind"), f.kind},
                  {QStringLiteral("trackIdentifier"), f.trilhaEnviada->id()}};
    if (f.kind == QLatin1String("audio")) m.insert(QStringLiteral("audioLevel"), f.trilhaEnviada->audioLevel());
    r.insert(id, m);
  }
  return r;
}

}  // namespace webrtc::detalhe
