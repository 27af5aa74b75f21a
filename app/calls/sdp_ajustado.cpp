/*
 * Cuts a session description into lines and media sections, rewrites selected format lines and
 * joins everything again with one separator. comSdpAjustado drives the work: it first gathers the
 * Opus payload numbers of the whole text, then either hands a section to comStartBitrate or merges
 * one of the parameter sets into its Opus lines. Both routes merge through fmtpAjustado, which
 * overrides the listed names and leaves the others as they were. Nothing is carried from one call
 * to the next except patterns and tables built on first use.
 */
#include "app/calls/sdp_ajustado.h"

#include <QRegularExpression>
#include <QSet>

namespace sdp {

namespace {

// Captures 111 from "a=rtpmap:111 opus/48000/2". The pattern is a local static, so it is compiled
// once and not for every line.
const QRegularExpression& reOpus() {
  static const QRegularExpression r(QStringLiteral("^a=rtpmap:(\\d+) opus/"), QRegularExpression::CaseInsensitiveOption);
  return r;
}
const QRegularExpression& reMid() {
  static const QRegularExpression r(QStringLiteral("^a=mid:(\\S+)"), QRegularExpression::CaseInsensitiveOption);
  return r;
}
const QRegularExpression& reFmtp() {
  static const QRegularExpression r(QStringLiteral("^a=fmtp:(\\d+) (.*)$"), QRegularExpression::CaseInsensitiveOption);
  return r;
}
// Matches the start of a format line even where reFmtp is not needed for its parameters: it only
// answers which payload numbers have such a line.
const QRegularExpression& reFmtpInicio() {
  static const QRegularExpression r(QStringLiteral("^a=fmtp:(\\d+) "), QRegularExpression::CaseInsensitiveOption);
  return r;
}
const QRegularExpression& reRtpmap() {
  static const QRegularExpression r(QStringLiteral("^a=rtpmap:(\\d+) ([^/]+)/"), QRegularExpression::CaseInsensitiveOption);
  return r;
}

// The set is in upper case, hence toUpper. Formats outside it, such as rtx, keep their lines
// unchanged.
bool ehCodecDeVideo(const QString& nome) {
  static const QSet<QString> codecs{QStringLiteral("VP8"), QStringLiteral("VP9"), QStringLiteral("H264"),
                                    QStringLiteral("H265"), QStringLiteral("AV1")};
  return codecs.contains(nome.toUpper());
}

}  // namespace

// This set has no maxaveragebitrate, so a value already present in a voice line survives; the
// music set overrides it.
const Ajustes& ajustesVoz() {
  static const Ajustes a{{QStringLiteral("usedtx"), QStringLiteral("1")},
                         {QStringLiteral("useinbandfec"), QStringLiteral("1")},
                         {QStringLiteral("stereo"), QStringLiteral("0")}};
  return a;
}
const Ajustes& ajustesMusica() {
  static const Ajustes a{{QStringLiteral("usedtx"), QStringLiteral("0")},
                         {QStringLiteral("useinbandfec"), QStringLiteral("1")},
                         {QStringLiteral("stereo"), QStringLiteral("1")},
                         {QStringLiteral("maxaveragebitrate"), QStringLiteral("128000")}};
  return a;
}
const Ajustes& ajustesTelaVideo() {
  static const Ajustes a{{QStringLiteral("x-google-start-bitrate"), QStringLiteral("2500")}};
  return a;
}

// "minptime=10; useinbandfec=0" with the voice set gives
// "minptime=10;useinbandfec=1;usedtx=1;stereo=0": the known name keeps its place and the new ones
// go to the end.
QString fmtpAjustado(const QString& parametros, const Ajustes& ajustes) {
  // Ordered map: names in first-seen order; a flag has no value.
  QStringList nomes;
  QHash<QString, std::optional<QString>> valores;
  auto por = [&](const QString& nome, std::optional<QString> valor) {
    if (!valores.contains(nome)) nomes << nome;
    valores.insert(nome, std::move(valor));
  };
  for (const QString& bruto : parametros.split(QLatin1Char(';'))) {
    const QString item = bruto.trimmed();
    if (item.isEmpty()) continue;
    // Only the first "=" divides, so a value that itself contains "=" stays whole.
    const qsizetype ig = item.indexOf(QLatin1Char('='));
    if (ig < 0)
      por(item, std::nullopt);
    else
      por(item.left(ig), item.mid(ig + 1));
  }
  for (const auto& [nome, valor] : ajustes) por(nome, valor);
  QStringList itens;
  for (const QString& n : nomes) {
    const std::optional<QString>& v = valores.value(n);
    itens << (v ? n + QLatin1Char('=') + *v : n);
  }
  return itens.join(QLatin1Char(';'));
}

// Needs two passes, because a format line can be rewritten only once the codec of its payload
// number is known, wherever the rtpmap line stands.
QStringList comStartBitrate(const QStringList& linhas) {
  QSet<QString> video, comFmtp;
  for (const QString& l : linhas) {
    const auto m = reRtpmap().match(l);
    if (m.hasMatch() && ehCodecDeVideo(m.captured(2))) video.insert(m.captured(1));
    const auto f = reFmtpInicio().match(l);
    if (f.hasMatch()) comFmtp.insert(f.captured(1));
  }
  QStringList saida;
  for (const QString& l : linhas) {
    const auto f = reFmtp().match(l);
    if (f.hasMatch() && video.contains(f.captured(1))) {
      saida << QStringLiteral("a=fmtp:") + f.captured(1) + QLatin1Char(' ') + fmtpAjustado(f.captured(2), ajustesTelaVideo());
      continue;
    }
    saida << l;
    const auto m = reRtpmap().match(l);
    // A video codec with no format line gets one right after its rtpmap line: "a=rtpmap:96
    // VP8/90000" is followed by "a=fmtp:96 x-google-start-bitrate=2500". The comFmtp test prevents
    // a second line for the same number.
    if (m.hasMatch() && video.contains(m.captured(1)) && !comFmtp.contains(m.captured(1)))
      saida << QStringLiteral("a=fmtp:") + m.captured(1) + QStringLiteral(" x-google-start-bitrate=2500");
  }
  return saida;
}

QString comSdpAjustado(const QString& texto, const std::optional<QString>& midMusica, const std::optional<QString>& midTela) {
  if (texto.isEmpty()) return texto;
  static const QRegularExpression quebra(QStringLiteral("\r\n|\n"));
  const QString separador = texto.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
  const QStringList linhas = texto.split(quebra);
  QSet<QString> opus;
  for (const QString& l : linhas) {
    const auto m = reOpus().match(l);
    if (m.hasMatch()) opus.insert(m.captured(1));
  }
  // The list starts with one empty section, which takes the session lines that come before the
  // first "m=".
  QList<QStringList> secoes{{}};
  for (const QString& l : linhas) {
    if (l.startsWith(QLatin1String("m="))) secoes.append(QStringList{});
    secoes.last() << l;
  }
  QStringList saida;
  for (const QStringList& secao : secoes) {
    std::optional<QString> mid;
    for (const QString& l : secao) {
      const auto m = reMid().match(l);
      if (m.hasMatch()) {
        mid = m.captured(1);
        break;
      }
    }
    // midTela is tested for presence first because two empty optionals compare equal: without
    // that, a section with no mid would count as the screen when nothing is shared.
    if (midTela && mid == midTela) {
      saida << comStartBitrate(secao);
      continue;
    }
    const Ajustes& ajustes = midMusica && mid == midMusica ? ajustesMusica() : ajustesVoz();
    for (const QString& l : secao) {
      const auto f = reFmtp().match(l);
      if (f.hasMatch() && opus.contains(f.captured(1)))
        saida << QStringLiteral("a=fmtp:") + f.captured(1) + QLatin1Char(' ') + fmtpAjustado(f.captured(2), ajustes);
      else
        saida << l;
    }
  }
  return saida.join(separador);
}

}  // namespace sdp
