/*
 * Turns a snapshot of channel states into answers about people, rooms, activities and the user's
 * other call. porPessoa merges the valid entries of each account into one record, and the views by
 * room, by activity and by profile version are derived from that merged map. The midiaRapida table
 * sits beside the snapshot: receberMidiaRapida fills it from broadcasts, and porPessoa reads it
 * and retires what presence has caught up with. estaConectado and outraChamadaMinha skip the merge
 * and scan the raw entries.
 */
#include "app/calls/presenca_consultas.h"

#include <QJsonValue>
#include <QRegularExpression>

namespace presenca {

namespace {

const QString kTopicoUsuario = QStringLiteral("presenca:user:");

std::optional<QString> texto(const QJsonObject& o, const QString& chave) {
  const QJsonValue v = o.value(chave);
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

std::optional<QJsonObject> mapa(const QJsonObject& o, const QString& chave) {
  const QJsonValue v = o.value(chave);
  if (!v.isObject()) return std::nullopt;
  return v.toObject();
}

// What a session shows of its media: the entry's, unless a newer broadcast for the same account
// and room came since; a broadcast the entry has caught up with is dropped.
std::optional<QJsonObject> midiaMaisNova(const QString& chave, const QString& u, const std::optional<QString>& sala,
                                         const std::optional<QJsonObject>& daEntrada,
                                         QHash<QString, MidiaRapida>& midiaRapida) {
  auto it = midiaRapida.find(chave);
  // A broadcast stored under this key for another account or room says nothing about this entry,
  // so it is ignored here but stays stored.
  if (it == midiaRapida.end() || it->id != u || !sala || it->sala != *sala) return daEntrada;
  const QJsonValue nEntrada = daEntrada ? daEntrada->value(QStringLiteral("n")) : QJsonValue();
  // With a stored n of 7, an entry at 5 still shows the broadcast, while an entry at 7 or more
  // erases it and shows its own media. An entry without a numeric n cannot retire the broadcast.
  if (nEntrada.isDouble() && nEntrada.toDouble() >= it->midia.value(QStringLiteral("n")).toDouble()) {
    midiaRapida.erase(it);
    return daEntrada;
  }
  return it->midia;
}

// Only a JSON true counts: a missing map, a missing key, 1 or "true" all give false.
bool verdade(const std::optional<QJsonObject>& m, const char* chave) {
  return m && m->value(QLatin1String(chave)) == QJsonValue(true);
}

}  // namespace

QString contaDoTopico(const QString& topico) {
  return topico.startsWith(kTopicoUsuario) ? topico.mid(kTopicoUsuario.size()) : QString();
}

bool entradaValida(const QString& topico, const QJsonObject& entrada) {
  const std::optional<QString> id = texto(entrada, QStringLiteral("id"));
  if (!id || id->isEmpty()) return false;
  const QString conta = contaDoTopico(topico);
  return conta.isEmpty() || conta == *id;
}

// Entries are merged in iteration order. Each one builds a fresh record in which its own fields
// win and its gaps are filled from the record already held for that account, so a session that
// announces no room does not erase the room announced by an earlier one.
MapaOrdenado<PresencaPessoa> porPessoa(const Vista& v, QHash<QString, MidiaRapida>& midiaRapida) {
  MapaOrdenado<PresencaPessoa> r;
  for (const auto& [topico, estado] : v.canais) {
    for (auto it = estado.cbegin(); it != estado.cend(); ++it) {
      for (const QJsonObject& e : it.value()) {
        if (!entradaValida(topico, e)) continue;
        const QString u = e.value(QStringLiteral("id")).toString();
        // Points into r, so every read of it must come before r[u] below, where an insertion or
        // assignment would invalidate or overwrite what it shows.
        const PresencaPessoa* p = r.achar(u);
        PresencaPessoa n;
        const std::optional<QString> sala = texto(e, QStringLiteral("sala"));
        n.midia = midiaMaisNova(it.key(), u, sala, mapa(e, QStringLiteral("midia")), midiaRapida);
        if (!n.midia && p) n.midia = p->midia;
        n.nome = texto(e, QStringLiteral("nome"));
        if (!n.nome && p) n.nome = p->nome;
        n.sala = sala;
        if (!n.sala && p) n.sala = p->sala;
        n.atividade = mapa(e, QStringLiteral("atividade"));
        if (!n.atividade && p) n.atividade = p->atividade;
        if (auto s = texto(e, QStringLiteral("status")))
          n.status = *s;
        else if (p)
          n.status = p->status;
        // Three cases: an absent key keeps the earlier avatar, a non-empty text replaces it, and a
        // key holding null or empty text clears it.
        if (!e.contains(QStringLiteral("avatar"))) {
          if (p) n.avatar = p->avatar;
        } else if (auto a = texto(e, QStringLiteral("avatar")); a && !a->isEmpty()) {
          n.avatar = *a;
        }
        const QJsonValue pv = e.value(QStringLiteral("pv"));
        if (pv.isDouble()) {
          n.pv = qint64(pv.toDouble());
          // The highest version wins whatever the order: 100 followed by 90 stays 100.
          if (p && p->pv && *p->pv > *n.pv) n.pv = p->pv;
        } else if (p) {
          n.pv = p->pv;
        }
        r[u] = std::move(n);
      }
    }
  }
  return r;
}

bool estaConectado(const Vista& v, const QString& userId) {
  for (const auto& [topico, estado] : v.canais)
    for (const QList<QJsonObject>& entradas : estado)
      for (const QJsonObject& e : entradas)
        if (entradaValida(topico, e) && e.value(QStringLiteral("id")).toString() == userId) return true;
  return false;
}

// Occupants follow the order in which people first appeared in the merge, and rooms the order of
// their first occupant. People without a room are left out.
MapaOrdenado<QStringList> ocupantesPorSala(const MapaOrdenado<PresencaPessoa>& pessoas) {
  MapaOrdenado<QStringList> r;
  for (const QString& u : pessoas.chaves())
    if (const auto& sala = pessoas.achar(u)->sala) r[*sala] << u;
  return r;
}

MapaOrdenado<QList<OcupanteSala>> midiaPorSala(const Vista& v, const MapaOrdenado<PresencaPessoa>& pessoas) {
  MapaOrdenado<QList<OcupanteSala>> r;
  // The user's own media shows as announced here, without waiting for the round trip.
  std::optional<QString> minhaSala;
  std::optional<QJsonObject> minhaMidia;
  if (v.meuPayload) {
    minhaSala = texto(*v.meuPayload, QStringLiteral("sala"));
    minhaMidia = mapa(*v.meuPayload, QStringLiteral("midia"));
  }
  for (const QString& u : pessoas.chaves()) {
    const PresencaPessoa& p = *pessoas.achar(u);
    if (!p.sala) continue;
    // p.sala is set at this point, so equality also proves that the own payload names a room. If
    // the merge settled on another room, the merged media is used instead.
    const bool propria = u == v.meuId && minhaSala == p.sala && minhaMidia;
    const std::optional<QJsonObject> m = propria ? minhaMidia : p.midia;
    r[*p.sala] << OcupanteSala{u, p.nome, p.avatar, verdade(m, "voz"), verdade(m, "camera"), verdade(m, "tela"),
                               verdade(m, "surdo")};
  }
  return r;
}

MapaOrdenado<QList<AtividadeAtiva>> atividadesAtivas(const MapaOrdenado<PresencaPessoa>& pessoas) {
  MapaOrdenado<QList<AtividadeAtiva>> r;
  for (const QString& u : pessoas.chaves()) {
    const PresencaPessoa& p = *pessoas.achar(u);
    if (!p.atividade) continue;
    const std::optional<QString> chave = texto(*p.atividade, QStringLiteral("chave"));
    if (!chave) continue;
    // The values are matched to the struct by position, so they must stay in the order of its
    // fields.
    r[*chave] << AtividadeAtiva{p.avatar, u, p.nome, texto(*p.atividade, QStringLiteral("papel")).value_or(QString()),
                                texto(*p.atividade, QStringLiteral("plugin_id")).value_or(QString())};
  }
  return r;
}

// Looks only at the user's own topic and picks the entry with the latest start. This process's
// key, entries marked "app" and entries lacking a room or a numeric start are passed over. With
// starts 1000 and 2000 the second is returned; on a tie the first one met stays.
std::optional<ChamadaNoSite> outraChamadaMinha(const Vista& v) {
  const QString meuTopico = kTopicoUsuario + v.meuId;
  for (const auto& [topico, estado] : v.canais) {
    // Without the empty check, a missing account would make meuTopico the bare prefix.
    if (topico != meuTopico || v.meuId.isEmpty()) continue;
    std::optional<ChamadaNoSite> melhor;
    for (auto it = estado.cbegin(); it != estado.cend(); ++it) {
      if (it.key() == v.meuPeer) continue;
      for (const QJsonObject& e : it.value()) {
        if (e.value(QStringLiteral("id")).toString() != v.meuId) continue;
        if (e.value(QStringLiteral("cliente")) == QJsonValue(QStringLiteral("app"))) continue;
        const std::optional<QString> sala = texto(e, QStringLiteral("sala"));
        const QJsonValue desde = e.value(QStringLiteral("desde"));
        if (!sala || !desde.isDouble()) continue;
        const qint64 d = qint64(desde.toDouble());
        if (!melhor || d > melhor->desde) melhor = ChamadaNoSite{it.key(), d, *sala};
      }
    }
    return melhor;
  }
  return std::nullopt;
}

// An account is listed when its version differs from the recorded one, including the first time it
// is seen: 5 is reported once, a repeated 5 is not, and 6 is reported again. People without a
// version leave the record untouched.
QStringList perfisMudados(const MapaOrdenado<PresencaPessoa>& pessoas, QHash<QString, qint64>& pvVisto) {
  QStringList r;
  for (const QString& u : pessoas.chaves()) {
    const std::optional<qint64>& pv = pessoas.achar(u)->pv;
    if (!pv) continue;
    auto it = pvVisto.constFind(u);
    if (it != pvVisto.cend() && *it == *pv) continue;
    pvVisto.insert(u, *pv);
    r << u;
  }
  return r;
}

bool receberMidiaRapida(const QString& topico, const supabase::EstadoPresenca& estado, const QJsonObject& payload,
                        QHash<QString, MidiaRapida>& midiaRapida) {
  const std::optional<QString> id = texto(payload, QStringLiteral("id"));
  const std::optional<QString> peer = texto(payload, QStringLiteral("peer"));
  const std::optional<QString> sala = texto(payload, QStringLiteral("sala"));
  const std::optional<QJsonObject> midia = mapa(payload, QStringLiteral("midia"));
  if (!id || !peer || !sala || !midia || !midia->value(QStringLiteral("n")).isDouble()) return false;
  // "id" and "peer" are the sender's word: believe them only as far as presence backs them.
  bool presente = false;
  for (const QJsonObject& e : estado.value(*peer))
    if (entradaValida(topico, e) && e.value(QStringLiteral("id")).toString() == *id) presente = true;
  if (!presente) return false;
  const double n = midia->value(QStringLiteral("n")).toDouble();
  auto it = midiaRapida.constFind(*peer);
  // The comparison is per session key, whatever the room: after 7, another 7 or a 6 is refused and
  // 8 replaces the stored broadcast.
  if (it != midiaRapida.cend() && it->midia.value(QStringLiteral("n")).toDouble() >= n) return false;
  midiaRapida.insert(*peer, MidiaRapida{*id, *midia, *sala});
  return true;
}

// Matches any of the words anywhere in the text, in either case. One text can satisfy both this
// test and erroDeAuthRealtime, for example "socket closed: jwt expired", so the order in which a
// caller asks matters.
bool quedaDoRealtime(const QString& texto) {
  static const QRegularExpression re(QStringLiteral("transport|socket|closed|timeout|channel_crash"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re.match(texto).hasMatch();
}

bool erroDeAuthRealtime(const QString& texto) {
  static const QRegularExpression re(QStringLiteral("unauthorized|do not have permissions|invalidjwt|token has expired|jwt"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re.match(texto).hasMatch();
}

}  // namespace presenca
