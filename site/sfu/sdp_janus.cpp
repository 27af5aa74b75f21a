/*
 * Parses session descriptions into session lines plus one section per m= line, changes them and
 * writes them back as text. The masking pair goes through trocarDirecao, which edits direction
 * lines in place, while respostaAOfertaDoCliente builds a new description from two parsed ones,
 * matching their sections by mid. Nothing is kept between calls, so the caller must hold on to the
 * set of masked mids and to Janus's latest offer.
 */
#include "site/sfu/sdp_janus.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace sfu::sdp {

namespace {

struct Secao {
  QStringList linhas;  // the m= line first
  QString mid() const {
    for (const QString& l : linhas)
      if (l.startsWith(QLatin1String("a=mid:"))) return l.mid(6).trimmed();
    return {};
  }
  // "m=audio 9 UDP/TLS/RTP/SAVPF 111 0" becomes audio, 9, UDP/TLS/RTP/SAVPF, 111, 0: index 1 is
  // the port and the payload types start at index 3.
  QStringList campos() const { return linhas.value(0).mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts); }
  bool tem(const QString& a) const { return linhas.contains(a); }
  QString direcao() const {
    for (const char* d : {"sendrecv", "sendonly", "recvonly", "inactive"})
      if (tem(QLatin1String("a=") + QLatin1String(d))) return QLatin1String(d);
    // A section without a direction line counts as sendrecv, the SDP default.
    return QStringLiteral("sendrecv");
  }
  QStringList comPrefixo(const QString& p) const {
    QStringList r;
    for (const QString& l : linhas)
      if (l.startsWith(p)) r << l;
    return r;
  }
};

struct Sdp {
  QStringList sessao;
  QList<Secao> secoes;
  // Session lines win over sections, because ICE and DTLS attributes may stand at either level.
  QString primeiro(const QString& prefixo) const {
    for (const QString& l : sessao)
      if (l.startsWith(prefixo)) return l;
    for (const Secao& s : secoes)
      for (const QString& l : s.linhas)
        if (l.startsWith(prefixo)) return l;
    return {};
  }
};

Sdp ler(const QString& texto) {
  Sdp r;
  // Takes both line endings and drops blank lines. Lines before the first m= line belong to the
  // session, later ones to the latest section.
  for (const QString& l : texto.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts)) {
    if (l.startsWith(QLatin1String("m="))) r.secoes.append(Secao{{l}});
    else if (r.secoes.isEmpty()) r.sessao << l;
    else r.secoes.last().linhas << l;
  }
  return r;
}

QString escrever(const Sdp& s) {
  QStringList l = s.sessao;
  for (const Secao& m : s.secoes) l << m.linhas;
  return l.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString trocarDirecao(const QString& texto, const QSet<QString>& mids, const QString& de, const QString& para) {
  // With no mids the text comes back exactly as it was; otherwise it is split and joined again,
  // with CRLF endings.
  if (mids.isEmpty()) return texto;
  Sdp s = ler(texto);
  for (Secao& m : s.secoes)
    if (mids.contains(m.mid()))
      for (QString& l : m.linhas)
        if (l == de) l = para;
  return escrever(s);
}

// The payload type an a=rtpmap/fmtp/rtcp-fb line is about ("*" for rtcp-fb of all).
QString tipoDaLinha(const QString& l) {
  // For "a=rtpmap:96 VP8/90000" the colon is at 8 and the space at 11, so the two characters from
  // 9 on give "96".
  const qsizetype dp = l.indexOf(QLatin1Char(':'));
  return l.mid(dp + 1, l.indexOf(QLatin1Char(' '), dp) - dp - 1);
}

}  // namespace

QString mascararOferta(const QString& ofertaJanus, const QSet<QString>& mids) {
  return trocarDirecao(ofertaJanus, mids, QStringLiteral("a=inactive"), QStringLiteral("a=sendonly"));
}

QString desmascararResposta(const QString& resposta, const QSet<QString>& mids) {
  return trocarDirecao(resposta, mids, QStringLiteral("a=recvonly"), QStringLiteral("a=inactive"));
}

QString respostaAOfertaDoCliente(const QString& ofertaCliente, const QString& ultimaOfertaJanus) {
  const Sdp oferta = ler(ofertaCliente);
  const Sdp janus = ler(ultimaOfertaJanus);
  if (oferta.secoes.isEmpty() || janus.secoes.isEmpty()) return {};
  // The hash points into janus.secoes, so janus must stay alive and unchanged while it is used.
  QHash<QString, const Secao*> janusPorMid;
  for (const Secao& m : janus.secoes) janusPorMid.insert(m.mid(), &m);

  QStringList transporte;
  for (const QString& p : {QStringLiteral("a=ice-ufrag:"), QStringLiteral("a=ice-pwd:"), QStringLiteral("a=fingerprint:")})
    if (const QString l = janus.primeiro(p); !l.isEmpty()) transporte << l;
  const QStringList candidatos = janus.secoes.first().comPrefixo(QStringLiteral("a=candidate:"));

  Sdp r;
  QStringList o = janus.primeiro(QStringLiteral("o=")).split(QLatin1Char(' '));
  if (o.size() >= 6) o[2] = QString::number(o[2].toULongLong() + 1);
  else o = QStringList{QStringLiteral("o=-"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("IN"),
                       QStringLiteral("IP4"), QStringLiteral("0.0.0.0")};
  QStringList agrupados;
  for (const Secao& m : oferta.secoes) {
    const QStringList c = m.campos();
    // Port 0 normally marks a rejected m-line, but together with a=bundle-only it means a line
    // that lives only inside the bundle. Rejected mids must stay out of the BUNDLE group.
    const bool recusada = c.value(1) == QLatin1String("0") && !m.tem(QStringLiteral("a=bundle-only"));
    if (!recusada) agrupados << m.mid();
  }
  r.sessao << QStringLiteral("v=0") << o.join(QLatin1Char(' ')) << QStringLiteral("s=-") << QStringLiteral("t=0 0");
  if (!agrupados.isEmpty()) r.sessao << QStringLiteral("a=group:BUNDLE ") + agrupados.join(QLatin1Char(' '));
  r.sessao << QStringLiteral("a=msid-semantic: WMS *");

  for (const Secao& m : oferta.secoes) {
    const QStringList c = m.campos();
    const QString mid = m.mid();
    const Secao* j = janusPorMid.value(mid);
    const bool recusada = c.value(1) == QLatin1String("0") && !m.tem(QStringLiteral("a=bundle-only"));
    QStringList tipos;
    // Keeps the client's order and only the types Janus has too: 96 97 111 offered against Janus's
    // 111 96 gives 96 111. An m-line needs at least one type, so the first offered one stands in
    // when none match.
    for (qsizetype i = 3; i < c.size(); ++i)
      if (j && j->campos().mid(3).contains(c[i])) tipos << c[i];
    if (tipos.isEmpty()) tipos = c.mid(3, 1);
    Secao s;
    s.linhas << QStringLiteral("m=%1 %2 %3 %4").arg(c.value(0), recusada ? QStringLiteral("0") : QStringLiteral("9"), c.value(2),
                                                    tipos.join(QLatin1Char(' ')));
    s.linhas << QStringLiteral("c=IN IP4 ") + (j ? j->comPrefixo(QStringLiteral("c=")).value(0).section(QLatin1Char(' '), 2)
                                                 : QStringLiteral("0.0.0.0"));
    if (recusada) {
      // A rejected line still gets its section, because an answer must have the offer's m-lines in
      // the same number and order.
      s.linhas << QStringLiteral("a=mid:") + mid << QStringLiteral("a=inactive");
      r.secoes << s;
      continue;
    }
    s.linhas << transporte << QStringLiteral("a=setup:passive") << QStringLiteral("a=mid:") + mid;
    const QString d = m.direcao();
    const QString direcao = d == QLatin1String("recvonly")   ? QStringLiteral("sendonly")
                            : d == QLatin1String("sendonly") ? QStringLiteral("recvonly")
                                                             : d;
    s.linhas << QStringLiteral("a=") + direcao << QStringLiteral("a=rtcp-mux");
    if (j) {
      const QStringList extOfertadas = m.comPrefixo(QStringLiteral("a=extmap:"));
      for (const QString& l : j->comPrefixo(QStringLiteral("a=extmap:"))) {
        // Extensions are matched by URI, not by number, and the line written is Janus's own.
        const QString uri = l.section(QLatin1Char(' '), 1, 1);
        for (const QString& e : extOfertadas)
          if (e.section(QLatin1Char(' '), 1, 1) == uri) s.linhas << l;
      }
      for (const QString& l : j->linhas)
        if ((l.startsWith(QLatin1String("a=rtpmap:")) || l.startsWith(QLatin1String("a=fmtp:")) ||
             l.startsWith(QLatin1String("a=rtcp-fb:"))) &&
            (tipos.contains(tipoDaLinha(l)) || tipoDaLinha(l) == QLatin1String("*")))
          s.linhas << l;
      // Sources and stream ids describe what the answering side sends, so a section that only
      // receives or is inactive goes without them.
      if (direcao == QLatin1String("sendonly") || direcao == QLatin1String("sendrecv"))
        for (const QString& l : j->linhas)
          if (l.startsWith(QLatin1String("a=ssrc")) || l.startsWith(QLatin1String("a=msid:"))) s.linhas << l;
    } else {
      s.linhas << m.comPrefixo(QStringLiteral("a=rtpmap:"));
    }
    if (&m == &oferta.secoes.first()) s.linhas << candidatos << QStringLiteral("a=end-of-candidates");
    r.secoes << s;
  }
  return escrever(r);
}

}  // namespace sfu::sdp
