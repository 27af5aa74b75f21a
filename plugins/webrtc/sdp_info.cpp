/*
 * Treats session descriptions as plain text: some functions read facts out of it, others return an
 * altered copy and leave the argument alone. `ler` walks the lines once and keeps a pointer to the
 * current m-line, so an attribute lands in the section it follows, or at session level before the
 * first "m=". The helpers for setup, ICE credentials and H.264 parameters work on the raw text and
 * do not need a Descricao. No state passes from one call to the next, apart from compiled patterns
 * that never change.
 */
#include "plugins/webrtc/sdp_info.h"

#include <QRegularExpression>

namespace webrtc::sdp {

// An index out of range, such as the -1 that indiceDoMid returns for an unknown mid, gets the
// session value instead of failing, just like an m-line without a fragment of its own.
QString Descricao::ufrag(int i) const {
  if (i >= 0 && i < midias.size() && !midias[i].ufrag.isEmpty()) return midias[i].ufrag;
  return ufragSessao;
}

int Descricao::indiceDoMid(const QString& mid) const {
  for (int i = 0; i < midias.size(); ++i)
    if (midias[i].mid == mid) return i;
  return -1;
}

namespace {

void adicionarStream(Midia& m, const QString& msid) {
  // "<stream> <track>"; "-" means no stream.
  const QStringList partes = msid.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (partes.isEmpty()) return;
  // The same stream may come from the media-level line and again from several ssrc lines, so
  // repeats are dropped. "- cam1" adds no stream, yet still gives the track id "cam1" below, where
  // the first one found stays.
  if (partes[0] != QLatin1String("-") && !m.streams.contains(partes[0])) m.streams << partes[0];
  if (m.trilha.isEmpty() && partes.size() > 1) m.trilha = partes[1];
}

// The result points into `m.codecs`, so it holds only until that list changes. It is null for a
// payload the "m=" line did not list.
Codec* codecDe(Midia& m, int pt) {
  for (Codec& c : m.codecs)
    if (c.payload == pt) return &c;
  return nullptr;
}

}  // namespace

Descricao ler(const QString& texto) {
  Descricao d;
  Midia* atual = nullptr;
  const QStringList linhas = texto.split(QLatin1Char('\n'));
  for (QString linha : linhas) {
    if (linha.endsWith(QLatin1Char('\r'))) linha.chop(1);
    if (linha.startsWith(QLatin1String("m="))) {
      d.midias.append(Midia{});
      // Appending may move the list's elements, so the pointer is taken anew after each append and
      // no earlier one is used again.
      atual = &d.midias.last();
      const QStringList partes = linha.mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
      if (!partes.isEmpty()) atual->tipo = partes[0];
      atual->recusada = partes.value(1) == QLatin1String("0");
      // In "m=audio 9 UDP/TLS/RTP/SAVPF 111 0" the fields 0 to 2 are type, port and protocol, so
      // the formats 111 and 0 start at index 3. A format that is no number, as in a data channel
      // section, makes no codec.
      for (int i = 3; i < partes.size(); ++i) {
        bool ok = false;
        const int pt = partes[i].toInt(&ok);
        if (ok) atual->codecs.append(Codec{pt, {}, 0, 0, {}});
      }
      continue;
    }
    if (!linha.startsWith(QLatin1String("a="))) continue;
    const QString a = linha.mid(2);
    // Only the first colon splits, so a fingerprint keeps the colons of its own value. A flag such
    // as "sendrecv" has none and becomes a name with an empty value.
    const int doisPontos = a.indexOf(QLatin1Char(':'));
    const QString nome = doisPontos < 0 ? a : a.left(doisPontos);
    const QString valor = doisPontos < 0 ? QString() : a.mid(doisPontos + 1);
    // The fragment and the fingerprint may stand at session level, so they are tested before the
    // branch that skips everything lacking an m-line.
    if (nome == QLatin1String("ice-ufrag")) {
      (atual ? atual->ufrag : d.ufragSessao) = valor.trimmed();
    } else if (nome == QLatin1String("fingerprint")) {
      if (d.fingerprint.isEmpty()) d.fingerprint = valor.trimmed();
    } else if (!atual) {
      continue;
    } else if (nome == QLatin1String("bundle-only")) {
      atual->recusada = false;
    } else if (nome == QLatin1String("mid")) {
      atual->mid = valor.trimmed();
    } else if (nome == QLatin1String("sendrecv") || nome == QLatin1String("sendonly") ||
               nome == QLatin1String("recvonly") || nome == QLatin1String("inactive")) {
      atual->direcao = nome;
    } else if (nome == QLatin1String("msid")) {
      adicionarStream(*atual, valor);
    } else if (nome == QLatin1String("ssrc")) {
      // "<ssrc> msid:<stream> <track>" or "<ssrc> cname:..."
      const int espaco = valor.indexOf(QLatin1Char(' '));
      bool ok = false;
      // One ssrc usually spans several lines (cname, msid), hence the check for duplicates.
      // Without a space `left(-1)` returns the whole value, so a bare number is still read.
      const quint32 ssrc = valor.left(espaco).toUInt(&ok);
      if (ok && !atual->ssrcs.contains(ssrc)) atual->ssrcs << ssrc;
      const QString resto = espaco < 0 ? QString() : valor.mid(espaco + 1);
      if (resto.startsWith(QLatin1String("msid:"))) adicionarStream(*atual, resto.mid(5));
    } else if (nome == QLatin1String("rtpmap")) {
      // "<pt> <name>/<rate>[/<channels>]"
      const int espaco = valor.indexOf(QLatin1Char(' '));
      bool ok = false;
      const int pt = valor.left(espaco).toInt(&ok);
      if (!ok) continue;
      // "111 opus/48000/2" gives "opus", 48000 and 2. With "96 H264/90000" the third part is
      // missing, and `value(2)` yields an empty text that converts to 0 channels.
      const QStringList enc = valor.mid(espaco + 1).trimmed().split(QLatin1Char('/'));
      Codec* c = codecDe(*atual, pt);
      if (!c) continue;
      c->nome = enc.value(0);
      c->clockRate = enc.value(1).toInt();
      c->canais = enc.value(2).toInt();
    } else if (nome == QLatin1String("fmtp")) {
      const int espaco = valor.indexOf(QLatin1Char(' '));
      bool ok = false;
      const int pt = valor.left(espaco).toInt(&ok);
      if (Codec* c = ok ? codecDe(*atual, pt) : nullptr) c->fmtp = valor.mid(espaco + 1).trimmed();
    }
  }
  return d;
}

QString setup(const QString& texto) {
  static const QRegularExpression linha(QStringLiteral(R"(^a=setup:(\S+))"), QRegularExpression::MultilineOption);
  return linha.match(texto).captured(1);
}

QString comSetup(const QString& texto, const QString& papel) {
  // The pattern stops before "\r" as well as "\n", which is what keeps CRLF line ends whole. A
  // text without a setup line comes back unchanged.
  static const QRegularExpression linha(QStringLiteral(R"(^a=setup:[^\r\n]*)"), QRegularExpression::MultilineOption);
  QString r = texto;
  return r.replace(linha, QStringLiteral("a=setup:") + papel);
}

std::pair<QString, QString> credenciaisIce(const QString& texto) {
  struct Secao {
    QString mid, ufrag, pwd;
  };
  // Since entry 0 exists from the start, `secoes.last()` is valid even before the first "m=" line.
  QList<Secao> secoes{{}};  // the first one is the session level
  QString lider;
  for (QString linha : texto.split(QLatin1Char('\n'))) {
    if (linha.endsWith(QLatin1Char('\r'))) linha.chop(1);
    // The prefix "a=group:BUNDLE " is 15 characters long, so "a=group:BUNDLE 0 1" leaves "0 1" and
    // the leader is "0". Only the first such group counts.
    if (linha.startsWith(QLatin1String("m="))) secoes.append(Secao{});
    else if (linha.startsWith(QLatin1String("a=group:BUNDLE ")) && lider.isEmpty())
      lider = linha.mid(15).section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    else if (linha.startsWith(QLatin1String("a=mid:"))) secoes.last().mid = linha.mid(6).trimmed();
    else if (linha.startsWith(QLatin1String("a=ice-ufrag:"))) secoes.last().ufrag = linha.mid(12).trimmed();
    else if (linha.startsWith(QLatin1String("a=ice-pwd:"))) secoes.last().pwd = linha.mid(10).trimmed();
  }
  // Each half falls back by itself: a section with its own fragment but no password takes the
  // session's password.
  const auto de = [&](const Secao& x) { return std::pair{x.ufrag.isEmpty() ? secoes[0].ufrag : x.ufrag, x.pwd.isEmpty() ? secoes[0].pwd : x.pwd}; };
  // Bundled m-lines share the transport of the leader, so its section is asked first, and is final
  // even if both values come from the session. Both loops start at 1 to pass over the session
  // entry.
  for (qsizetype i = 1; i < secoes.size(); ++i)
    if (!lider.isEmpty() && secoes[i].mid == lider) return de(secoes[i]);
  for (qsizetype i = 1; i < secoes.size(); ++i)
    if (!secoes[i].ufrag.isEmpty()) return de(secoes[i]);
  return de(secoes[0]);
}

QString comCredenciaisIce(const QString& texto, const QString& ufrag, const QString& pwd) {
  static const QRegularExpression u(QStringLiteral(R"(^a=ice-ufrag:[^\r\n]*)"), QRegularExpression::MultilineOption);
  static const QRegularExpression p(QStringLiteral(R"(^a=ice-pwd:[^\r\n]*)"), QRegularExpression::MultilineOption);
  QString r = texto;
  r.replace(u, QStringLiteral("a=ice-ufrag:") + ufrag);
  return r.replace(p, QStringLiteral("a=ice-pwd:") + pwd);
}

QString semParametrosH264(const QString& texto) {
  QStringList linhas = texto.split(QLatin1Char('\n'));
  for (QString& linha : linhas) {
    if (!linha.startsWith(QLatin1String("a=fmtp:")) || !linha.contains(QLatin1String("sprop-parameter-sets="))) continue;
    const bool cr = linha.endsWith(QLatin1Char('\r'));
    // The "\r" comes off first, or it would stick to the last parameter and vanish with it; it is
    // put back after the join.
    if (cr) linha.chop(1);
    const int espaco = linha.indexOf(QLatin1Char(' '));
    if (espaco < 0) continue;
    // "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=X" becomes "a=fmtp:96
    // packetization-mode=1".
    QStringList parametros = linha.mid(espaco + 1).split(QLatin1Char(';'));
    parametros.removeIf([](const QString& p) { return p.trimmed().startsWith(QLatin1String("sprop-parameter-sets=")); });
    // An fmtp line left with nothing goes altogether.
    linha = parametros.isEmpty() ? QString() : linha.left(espaco + 1) + parametros.join(QLatin1Char(';')) + (cr ? QStringLiteral("\r") : QString());
  }
  // A null string marks a line to drop. Testing `isNull` and not `isEmpty` spares the empty piece
  // that split leaves after the final line break, so the text still ends in one.
  linhas.removeIf([](const QString& l) { return l.isNull(); });
  return linhas.join(QLatin1Char('\n'));
}

QString direcaoFinal(const QString& local, const QString& remota) {
  const auto envia = [](const QString& d) { return d.isEmpty() || d == QLatin1String("sendrecv") || d == QLatin1String("sendonly"); };
  const auto recebe = [](const QString& d) { return d.isEmpty() || d == QLatin1String("sendrecv") || d == QLatin1String("recvonly"); };
  // Media flows one way only if one side sends and the other receives. Local "sendrecv" against
  // remote "sendonly": `manda` is false as the remote does not receive, `ouve` is true, so the
  // result is "recvonly".
  const bool manda = envia(local) && recebe(remota), ouve = recebe(local) && envia(remota);
  return manda && ouve ? QStringLiteral("sendrecv")
         : manda       ? QStringLiteral("sendonly")
         : ouve        ? QStringLiteral("recvonly")
                       : QStringLiteral("inactive");
}

}  // namespace webrtc::sdp
