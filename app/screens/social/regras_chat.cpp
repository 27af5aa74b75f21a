/*
 * Computes what the chat screens show from message rows: day labels, text pieces, permitted
 * actions, picture sizes, captions and mention candidates. Most functions depend just on their
 * arguments, the clock and the local time zone. State that outlives a call sits in two places: the
 * nickname map behind formatarConteudo, rebuilt when the profile cache changes, and the day caches
 * inside a RotulosDeDia object. Unreadable dates and sizes are treated as absent, and each rule
 * picks its own fallback for them.
 */
#include "app/screens/social/regras_chat.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "app/foundation/anexos.h"
#include "app/foundation/cargos.h"
#include "app/foundation/dados.h"
#include "app/foundation/datas.h"
#include "app/foundation/imagem_anexo.h"
#include "app/foundation/mensagens.h"
#include "app/foundation/relogio.h"

namespace chat {

namespace {

const QLatin1String kCriadoEm("criado_em");

std::optional<QDateTime> local(const std::optional<QString>& iso) {
  if (!iso) return std::nullopt;
  const std::optional<QDateTime> d = datas::instante(*iso);
  if (!d) return std::nullopt;
  return d->toLocalTime();
}

// Lower-cased nickname → profile, the later profile winning. The profile cache only grows and
// announces its reads, so the map is rebuilt when its size or its announcements change.
const QHash<QString, QJsonObject>& apelidos() {
  // The starting values of tamanho and vistos cannot match a real cache, so the first call builds
  // the map. The returned reference is to this static map, and a later call may refill it, which
  // invalidates iterators kept from an earlier one.
  static QHash<QString, QJsonObject> mapa;
  static qsizetype tamanho = -1;
  static quint64 avisos = 0, vistos = ~0ULL;
  // A static initialiser runs once, so the signal is connected a single time however often the map
  // is asked for.
  static const bool ligado = [] {
    QObject::connect(&dados::perfisMudaram(), &AvisoPerfis::mudou, [] { ++avisos; });
    return true;
  }();
  (void)ligado;
  const QHash<QString, QJsonObject>& cache = dados::cachePerfis();
  // Size alone would miss a profile rewritten in place, such as a changed nickname; the
  // announcement counter covers that case.
  if (cache.size() == tamanho && avisos == vistos) return mapa;
  mapa.clear();
  for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
    const QString apelido = it->value(QLatin1String("apelido")).toString();
    if (!apelido.isEmpty()) mapa.insert(apelido.toLower(), *it);
  }
  tamanho = cache.size();
  vistos = avisos;
  return mapa;
}

// A usable picture dimension: a JSON number, finite and above zero. A size sent as text, such as
// "320", counts as absent.
std::optional<double> numero(const QJsonValue& v) {
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  if (!std::isfinite(d) || d <= 0) return std::nullopt;
  return d;
}

}  // namespace

QString diaDe(const std::optional<QString>& iso) {
  const std::optional<QDateTime> d = local(iso);
  if (!d) return {};
  const QDateTime agora = Relogio::i().agoraUtc().toLocalTime();
  if (d->date() == agora.date()) return QStringLiteral("Hoje");
  if (d->date() == agora.addSecs(-24 * 3600).date()) return QStringLiteral("Ontem");
  return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(d->date(), QStringLiteral("dd 'de' MMMM 'de' yyyy"));
}

namespace {

// Reads n ASCII digits starting at de. It clears ok on a bad character and never sets it back, so
// several reads can share one flag and be checked once at the end. The caller must make sure de +
// n lies within the text.
int digitos(const QString& t, int de, int n, bool* ok) {
  int v = 0;
  for (int i = de; i < de + n; ++i) {
    const char16_t c = t.at(i).unicode();
    if (c < u'0' || c > u'9') {
      *ok = false;
      return 0;
    }
    v = v * 10 + (c - u'0');
  }
  return v;
}

// The backend's usual form read by hand ("yyyy-MM-ddTHH:mm:ss[.f…][Z|±hh[:mm]]"); anything
// else goes through the full reader.
std::optional<qint64> segundosUtc(const QString& t) {
  // The length check comes first because the at() calls after it need those positions to exist; 19
  // is the length of "yyyy-MM-ddTHH:mm:ss".
  bool ok = t.size() >= 19 && t.at(4) == u'-' && t.at(7) == u'-' && (t.at(10) == u'T' || t.at(10) == u' ') && t.at(13) == u':' &&
            t.at(16) == u':';
  if (ok) {
    const int y = digitos(t, 0, 4, &ok), mo = digitos(t, 5, 2, &ok), d = digitos(t, 8, 2, &ok);
    const int h = digitos(t, 11, 2, &ok), mi = digitos(t, 14, 2, &ok), s = digitos(t, 17, 2, &ok);
    int i = 19;
    // Fractions of a second are skipped, since day labels need whole seconds.
    if (ok && i < t.size() && t.at(i) == u'.') {
      ++i;
      while (i < t.size() && t.at(i).isDigit()) ++i;
    }
    // Stays zero for "Z" and also when the text names no zone, so such a time is read as UTC.
    int zona = 0;
    if (ok && i < t.size()) {
      const QChar z = t.at(i);
      if ((z == u'Z' || z == u'z') && i + 1 == t.size()) {
      } else if ((z == u'+' || z == u'-') && (t.size() == i + 3 || t.size() == i + 6) && (t.size() == i + 3 || t.at(i + 3) == u':')) {
        // The size test above leaves exactly two or five characters after the sign, which keeps
        // these reads in range. "-03:00" gives -10800, and subtracting it below moves 10:00 local
        // to 13:00 UTC.
        const int zh = digitos(t, i + 1, 2, &ok), zm = t.size() == i + 6 ? digitos(t, i + 4, 2, &ok) : 0;
        zona = (zh * 3600 + zm * 60) * (z == u'-' ? -1 : 1);
        ok = ok && zh < 24 && zm < 60;
      } else {
        ok = false;
      }
    }
    // The ranges are checked here because digitos accepts values such as month 13. A failed check
    // falls through to the full reader instead of rejecting the text. Subtracting 2440588 from the
    // Julian day counts days from 1970-01-01, so 1970-01-02T00:00:00Z gives 86400.
    const QDate dia(y, mo, d);
    if (ok && dia.isValid() && h < 24 && mi < 60 && s < 60)
      return (dia.toJulianDay() - 2440588) * 86400 + h * 3600 + mi * 60 + s - zona;
  }
  const std::optional<QDateTime> d = datas::instante(t);
  if (!d) return std::nullopt;
  return d->toSecsSinceEpoch();
}

// Division rounded down for a positive b. C++ rounds toward zero, which would put -1 / 3600 in
// hour 0; this gives -1, so times before 1970 land in the right hour and day.
qint64 divPiso(qint64 a, qint64 b) { return a / b - ((a % b) < 0 ? 1 : 0); }

}  // namespace

// Works in three steps: text to UTC seconds, seconds plus the cached offset to a local day, and
// day to a cached label. An unreadable time returns empty text before any cache is touched.
QString RotulosDeDia::rotulo(const QString& iso) {
  const std::optional<qint64> s = segundosUtc(iso);
  if (!s) return {};
  // Local time costs a zone lookup: the present day is looked at again only after a second.
  const qint64 agoraMs = Relogio::i().agoraMs();
  // A clock that moved backwards also forces a refresh; otherwise the old day could stay until the
  // clock caught up.
  if (!_hoje.isValid() || agoraMs < _vistoMs || agoraMs - _vistoMs > 1000) {
    _vistoMs = agoraMs;
    const QDateTime agora = Relogio::i().agoraUtc().toLocalTime();
    // Cached labels include "Hoje" and "Ontem", which go stale when the date changes. The
    // comparison must come before _hoje and _ontem are overwritten, or the change would go
    // unnoticed. Offsets are kept, as they do not depend on the present day.
    if (agora.date() != _hoje || agora.addSecs(-24 * 3600).date() != _ontem) _porDia.clear();
    _hoje = agora.date();
    _ontem = agora.addSecs(-24 * 3600).date();
  }
  const qint64 hora = divPiso(*s, 3600);
  auto d = _deslocamentos.constFind(hora);
  if (d == _deslocamentos.cend())
    d = _deslocamentos.insert(hora, QDateTime::fromSecsSinceEpoch(hora * 3600, Qt::UTC).toLocalTime().offsetFromUtc());
  // With an offset of -10800, 1970-01-01T01:00:00Z becomes -7200 seconds, which rounds down to day
  // -1, so the label is for 31 December 1969.
  const qint64 dia = divPiso(*s + *d, 86400) + 2440588;
  auto r = _porDia.constFind(dia);
  if (r != _porDia.cend()) return *r;
  const QDate data = QDate::fromJulianDay(dia);
  QString rotulo;
  if (data == _hoje) rotulo = QStringLiteral("Hoje");
  else if (data == _ontem) rotulo = QStringLiteral("Ontem");
  else rotulo = QLocale(QLocale::Portuguese, QLocale::Brazil).toString(data, QStringLiteral("dd 'de' MMMM 'de' yyyy"));
  return *_porDia.insert(dia, rotulo);
}

QString horaDe(const std::optional<QString>& iso) {
  const std::optional<QDateTime> d = local(iso);
  return d ? d->toString(QStringLiteral("HH:mm")) : QString();
}

// Drops zero-width characters, direction marks and overrides, the byte order mark and the soft
// hyphen. The first range includes U+200D, which joins emoji sequences, so applying this to
// ordinary message text would split them; formatarConteudo uses it on links alone.
QString semControlesInvisiveis(const QString& texto) {
  QString r;
  r.reserve(texto.size());
  for (QChar c : texto) {
    const char16_t u = c.unicode();
    const bool invisivel = (u >= 0x200B && u <= 0x200F) || (u >= 0x202A && u <= 0x202E) || (u >= 0x2060 && u <= 0x2069) ||
                           u == 0xFEFF || u == 0x00AD || u == 0x061C;
    if (!invisivel) r += c;
  }
  return r;
}

std::optional<QUrl> urlSegura(const QString& texto) {
  // The controls go before the parse, so the address that is checked is the one that is returned.
  const QUrl u(semControlesInvisiveis(texto), QUrl::StrictMode);
  if (!u.isValid() || u.host().isEmpty()) return std::nullopt;
  const QString esquema = u.scheme().toLower();
  if (esquema != QLatin1String("http") && esquema != QLatin1String("https")) return std::nullopt;
  return u;
}

// p marks the end of what has already been turned into pieces, and texto_ emits the plain text
// between p and a given position. "oi @Ana!" with a known Ana gives text "oi ", mention "Ana" and
// text "!".
QList<Pedaco> formatarConteudo(const QString& texto, const QString& meuId) {
  // Group 1 is a link, group 3 the character before the "@" (empty at the start) and group 4 the
  // nickname. Requiring a non-word character before "@" keeps the tail of an e-mail address from
  // becoming a mention.
  static const QRegularExpression padrao(QStringLiteral(R"((https?://[^\s<]+)|((^|[^\p{L}\p{N}_])@([\p{L}\p{N}_.\-]{2,20})))"),
                                         QRegularExpression::UseUnicodePropertiesOption);
  QList<Pedaco> r;
  const QHash<QString, QJsonObject>& mapa = apelidos();
  qsizetype p = 0;
  auto texto_ = [&](qsizetype ate) {
    if (ate > p) r.append(Pedaco{Pedaco::Tipo::texto, texto.mid(p, ate - p), {}, {}, false});
  };
  QRegularExpressionMatchIterator it = padrao.globalMatch(texto);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    if (m.capturedLength(1) > 0) {
      texto_(m.capturedStart(0));
      Pedaco l;
      l.tipo = Pedaco::Tipo::link;
      l.texto = semControlesInvisiveis(m.captured(1));
      // A refused address still yields a link piece, with an empty url, so its text stays visible.
      l.url = urlSegura(m.captured(1)).value_or(QUrl());
      r.append(l);
      p = m.capturedEnd(0);
      continue;
    }
    const auto perfil = mapa.constFind(m.captured(4).toLower());
    // p is left where it was, so the unmatched "@name" goes out with the next plain text.
    if (perfil == mapa.cend()) continue;
    // The character before "@" was part of the match but belongs to the plain text, so it is added
    // back here.
    texto_(m.capturedStart(0) + m.capturedLength(3));
    Pedaco c;
    c.tipo = Pedaco::Tipo::mencao;
    // Shows the nickname as the profile spells it, not as the sender typed it.
    c.texto = perfil->value(QLatin1String("apelido")).toString();
    c.perfilId = perfil->value(QLatin1String("id")).toString();
    c.minha = !meuId.isEmpty() && c.perfilId == meuId;
    r.append(c);
    p = m.capturedEnd(0);
  }
  texto_(texto.size());
  return r;
}

QString cortar(const QString& texto, int n) {
  if (texto.size() <= n) return texto;
  int corte = n;
  // With n = 120, a high surrogate at index 119 would lose its partner, so the cut moves to 119.
  // The "…" is added on top of n.
  if (corte > 0 && texto.at(corte - 1).isHighSurrogate()) --corte;
  return texto.left(corte) + QStringLiteral("…");
}

bool continua(const QJsonObject& mensagem, const std::optional<QJsonObject>& anterior) {
  if (!anterior) return false;
  if (anterior->value(QLatin1String("autor")).toString() != mensagem.value(QLatin1String("autor")).toString()) return false;
  const QJsonValue resposta = mensagem.value(QLatin1String("responde_a"));
  if (!resposta.isNull() && !resposta.isUndefined() && !resposta.toString().isEmpty()) return false;
  const std::optional<QDateTime> este = datas::instante(mensagem.value(kCriadoEm).toString());
  if (!este) return false;
  // An unreadable time on the predecessor counts as 1970, so a present-day row after it starts a
  // new group. The limit is strict: 299999 ms continues, 300000 ms does not.
  const qint64 antes = datas::instante(anterior->value(kCriadoEm).toString()).value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)).toMSecsSinceEpoch();
  return este->toMSecsSinceEpoch() - antes < 300000;
}

AcoesPermitidas acoesDe(const QJsonObject& mensagem, const QString& meuId, const QString& meuCargo,
                        const std::optional<QString>& editandoId) {
  AcoesPermitidas a;
  const QString id = mensagem.value(QLatin1String("id")).toString();
  // All flags are false at this point, so a pending row or the one being edited offers no actions.
  if (mensagem.value(QLatin1String("pendente")).toBool() || (editandoId && *editandoId == id)) return a;
  // The empty check matters: without it, a row lacking an author would count as mine while my id
  // is unknown.
  const bool meu = !meuId.isEmpty() && mensagem.value(QLatin1String("autor")).toString() == meuId;
  const bool moderador = dados::pode(meuCargo.isEmpty() ? QStringLiteral("membro") : meuCargo, QStringLiteral("gerenciar-mensagens"));
  a.barra = true;
  a.fixar = moderador;
  // Moderators may pin and delete other people's messages, but editing stays with the author.
  a.editar = meu;
  a.apagar = meu || moderador;
  return a;
}

QSizeF caixaMiniatura(const QJsonObject& mensagem) {
  return caixaMiniatura(numero(mensagem.value(QLatin1String("anexo_largura"))).value_or(320),
                        numero(mensagem.value(QLatin1String("anexo_altura"))).value_or(280));
}

QSizeF caixaMiniatura(double largura, double altura) {
  const double w = std::isfinite(largura) && largura > 0 ? largura : 320;
  const double h = std::isfinite(altura) && altura > 0 ? altura : 280;
  // The 1.0 keeps small pictures from being enlarged. 1600×900 scales by 0.2 to 320×180; 1000×10
  // scales by 0.32 to 320×3.2, and the floor of 48 then raises the height, so very thin pictures
  // lose their proportions.
  const double escala = std::min({320 / w, 280 / h, 1.0});
  return {std::max(48.0, w * escala), std::max(48.0, h * escala)};
}

qreal alturaVisualizador(qreal larguraDisponivel, qreal alturaTela, const QJsonObject& mensagem) {
  // With both sizes missing the ratio is 1, a square as tall as the available width. For 800 wide
  // and a 1600×900 picture the height is 450, unless 70% of the screen height is less.
  const double w = numero(mensagem.value(QLatin1String("anexo_largura"))).value_or(1);
  const double h = numero(mensagem.value(QLatin1String("anexo_altura"))).value_or(1);
  return std::max<qreal>(1, std::min<qreal>(alturaTela * 0.7, larguraDisponivel * h / w));
}

QString nomeParaSalvar(const QJsonObject& mensagem, const QByteArray& bytes, bool miniatura) {
  // A row without a readable date takes the present time, so the name still has a timestamp.
  const QDateTime quando = local(mensagem.value(kCriadoEm).toString()).value_or(Relogio::i().agoraUtc().toLocalTime());
  const std::optional<FormatoImagem> f = imagem_anexo::detectarFormato(bytes);
  const QString ext = f ? infoFormato(*f).extensao : QStringLiteral("bin");
  return QStringLiteral("ondrel-") + quando.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
         (miniatura ? QStringLiteral("-miniatura") : QString()) + QLatin1Char('.') + ext;
}

QString legendaVisualizador(const QJsonObject& mensagem, EstadoOriginal estado, qint64 bytesOriginal) {
  switch (estado) {
    case EstadoOriginal::baixando:
      return QStringLiteral("Carregando a imagem original…");
    case EstadoOriginal::falhou:
      return QStringLiteral("Não foi possível baixar o original. Esta é a miniatura.");
    case EstadoOriginal::indisponivel:
      return QStringLiteral("O original expirou (fica guardado por 15 dias). Esta é a miniatura.");
    case EstadoOriginal::carregado:
      break;
  }
  // An absent or invalid side shows as "?", which leaves the rest of the caption intact.
  auto lado = [&](const char* chave) {
    const std::optional<double> n = numero(mensagem.value(QLatin1String(chave)));
    return n ? QString::number(qRound64(*n)) : QStringLiteral("?");
  };
  QString r = lado("anexo_largura") + QStringLiteral("×") + lado("anexo_altura") + QStringLiteral(" · ") +
              imagem_anexo::tamanhoLegivel(bytesOriginal);
  if (const std::optional<QDateTime> expira = local(mensagem.value(QLatin1String("anexo_expira_em")).toString()))
    r += QStringLiteral(" · original disponível até ") + expira->toString(QStringLiteral("dd/MM"));
  return r;
}

bool caminhoAnexoValido(const QString& caminho) {
  if (caminho.isEmpty() || caminho.contains(QLatin1Char('?')) || caminho.contains(QLatin1Char('#')) || caminho.contains(QLatin1Char('\\')))
    return false;
  // split keeps empty parts, so "/a", "a/" and "a//b" are refused while "a/b.png" passes.
  for (const QString& s : caminho.split(QLatin1Char('/')))
    if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..")) return false;
  return true;
}

QString textoFixada(const QJsonObject& mensagem) { return cortar(anexos::textoDaMensagem(mensagem), 120); }

std::optional<Mencoes> mencoesPara(const QString& antesDoCursor, const QJsonArray& membros) {
  const QRegularExpressionMatch m = dados::padraoMencaoDigitando().match(antesDoCursor);
  // "$" also matches before a final line break; the match must reach the caret itself.
  if (!m.hasMatch() || m.capturedEnd(0) != antesDoCursor.size()) return std::nullopt;
  const QString consulta = dados::semAcento(m.captured(1)).toLower();
  struct Candidato {
    int peso;
    QString apelido;
    QJsonObject perfil;
  };
  QList<Candidato> lista;
  QSet<QString> vistos;
  for (const QJsonValue& v : membros) {
    const QJsonObject p = v.toObject();
    const QString id = p.value(QLatin1String("id")).toString();
    const QString apelido = p.value(QLatin1String("apelido")).toString();
    // When an id appears twice among the members, the first usable entry is kept.
    if (id.isEmpty() || apelido.isEmpty() || vistos.contains(id)) continue;
    vistos.insert(id);
    const QString a = dados::semAcento(apelido).toLower(), n = dados::semAcento(dados::nomeDe(p)).toLower();
    int peso = -1;
    // Matches at the start of the nickname or the display name rank before matches further in. An
    // empty query, right after typing "@", accepts everyone at the same rank.
    if (consulta.isEmpty() || a.startsWith(consulta) || n.startsWith(consulta)) peso = 0;
    else if (a.contains(consulta) || n.contains(consulta)) peso = 1;
    if (peso >= 0) lista.append({peso, apelido, p});
  }
  std::stable_sort(lista.begin(), lista.end(), [](Candidato x, Candidato y) {
    return x.peso != y.peso ? x.peso < y.peso : QString::compare(x.apelido, y.apelido) < 0;
  });
  if (lista.isEmpty()) return std::nullopt;
  Mencoes r;
  // The capture ends at the caret, so stepping back over it and the "@" finds the start: "oi @an"
  // gives 6 - 2 - 1 = 3.
  r.inicio = antesDoCursor.size() - m.capturedLength(1) - 1;
  // The limit applies after sorting, so the eight kept are the best ranked and not the first
  // members read.
  for (qsizetype i = 0; i < lista.size() && i < 8; ++i) r.candidatos.append(lista[i].perfil);
  return r;
}

}  // namespace chat
