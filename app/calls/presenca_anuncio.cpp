// The user's entry: built by the announcements, tracked at most once per topic every 7 s, and
// media changes sent at once as the "midia" broadcast.
#include <QJsonDocument>

#include "app/calls/presenca.h"
#include "app/foundation/registro_eventos.h"

namespace {

constexpr qint64 kIntervaloTrackMs = 7000;
constexpr int kDebounceMidiaMs = 120;
const char* const kMidias[] = {"voz", "camera", "tela", "surdo"};

// Serves as the comparison key for "already sent". QJsonObject keeps its keys sorted, so the order
// of insertion doesn't matter.
QString json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

QJsonValue ouNulo(const std::optional<QString>& t) { return t ? QJsonValue(*t) : QJsonValue(QJsonValue::Null); }

// Undoes ouNulo: a JSON null, like a missing key or any value that isn't a string, reads back as
// nothing.
std::optional<QString> texto(const std::optional<QJsonObject>& o, const char* chave) {
  if (!o) return std::nullopt;
  const QJsonValue v = o->value(QLatin1String(chave));
  return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

}  // namespace

// Builds the entry afresh: a field missing from the argument becomes null or is left out instead
// of being inherited. Only the activity, the profile version and an unchanged media number carry
// over.
void Presenca::anunciar(const AnuncioPresenca& a) {
  QJsonObject p{{QStringLiteral("id"), ouNulo(_meuId)},
                {QStringLiteral("nome"), ouNulo(a.nome)},
                {QStringLiteral("sala"), ouNulo(a.sala)},
                {QStringLiteral("status"), a.status.value_or(QStringLiteral("online"))},
                {QStringLiteral("avatar"), ouNulo(a.avatar)},
                {QStringLiteral("cliente"), QStringLiteral("app")}};
  if (_atividade) p.insert(QStringLiteral("atividade"), *_atividade);
  if (_pv) p.insert(QStringLiteral("pv"), double(*_pv));
  if (a.sala && a.desde && *a.desde > 0) p.insert(QStringLiteral("desde"), double(*a.desde));
  if (a.sala && a.midia) {
    const QJsonObject antes = _meuPayload ? _meuPayload->value(QStringLiteral("midia")).toObject() : QJsonObject();
    // Separates "no media before" from "all four off before", so the first announcement in a room
    // counts as a change even when everything is off.
    const bool tinha = _meuPayload && _meuPayload->value(QStringLiteral("midia")).isObject();
    QJsonObject m;
    bool igual = tinha;
    for (const char* k : kMidias) {
      // Only a JSON true counts as on; a missing key, a number or text is off.
      const bool v = a.midia->value(QLatin1String(k)) == QJsonValue(true);
      m.insert(QLatin1String(k), v);
      if ((antes.value(QLatin1String(k)) == QJsonValue(true)) != v) igual = false;
    }
    const QJsonValue nAntes = antes.value(QStringLiteral("n"));
    const bool nInteiro = nAntes.isDouble() && nAntes.toDouble() == double(qint64(nAntes.toDouble()));
    // Unchanged media keeps its number, so repeating an announcement yields the same text and no
    // new track. A change takes a higher one.
    m.insert(QStringLiteral("n"), igual && nInteiro ? nAntes.toDouble() : double(proximoSeqMidia()));
    p.insert(QStringLiteral("midia"), m);
    // Stored before the signal, so a slot of aoMudar that reads meuPayload sees the new media.
    _meuPayload = p;
    if (!igual) {
      enviarMidiaRapida();
      Q_EMIT aoMudar();
    }
  }
  _meuPayload = p;
  for (const QString& t : topicos()) anunciarEm(t);
}

void Presenca::anunciarSala() {
  anunciar({texto(_meuPayload, "nome"), std::nullopt, texto(_meuPayload, "status"), texto(_meuPayload, "avatar"),
            std::nullopt, std::nullopt});
}

void Presenca::anunciarMidia(const QJsonObject& midia) {
  const std::optional<QString> sala = texto(_meuPayload, "sala");
  // A room can only come from an existing entry, so this test also protects the dereference below.
  if (!sala) return;
  const QJsonValue desde = _meuPayload->value(QStringLiteral("desde"));
  anunciar({texto(_meuPayload, "nome"), sala, texto(_meuPayload, "status"), texto(_meuPayload, "avatar"), midia,
            desde.isDouble() ? std::optional<qint64>(qint64(desde.toDouble())) : std::nullopt});
}

void Presenca::anunciarAtividade(const std::optional<QJsonObject>& atividade) {
  _atividade = atividade;
  // Before the first anunciar the activity is just remembered, and that call then includes it.
  if (!_meuPayload) return;
  if (atividade)
    _meuPayload->insert(QStringLiteral("atividade"), *atividade);
  else
    _meuPayload->remove(QStringLiteral("atividade"));
  for (const QString& t : topicos()) anunciarEm(t);
}

void Presenca::perfilMudou() {
  _pv = relogio().agoraMs();
  // Marks the own version as seen, which keeps the user's own change out of perfisMudados. The
  // version goes out with the next anunciar.
  if (_meuId) _pvVisto.insert(*_meuId, *_pv);
}

void Presenca::anunciarEm(const QString& topico) {
  const Topico* t = achar(topico);
  if (!t || !t->canal || !_meuPayload || _recuperando.contains(topico) || topicoDeOutro(topico)) return;
  if (json(*_meuPayload) == _ultimoEnviado.value(topico) || _timersDeTrack.value(topico)) return;
  // Sent at 10000 and asked again at 12000, the topic waits 5000 ms. A topic without a record
  // counts as sent at 0, so it goes at once when the clock is past 7000.
  const qint64 espera = _enviadoEm.value(topico, 0) + kIntervaloTrackMs - relogio().agoraMs();
  if (espera <= 0) return enviarTrack(topico);
  // The timer sends whatever the entry is when it fires: the latest announcement wins.
  _timersDeTrack.insert(topico, depois(int(espera), [this, topico] {
                          _timersDeTrack.remove(topico);
                          // The entry may have returned to what was last sent, such as a camera
                          // turned on and off again within the wait; then nothing goes out.
                          if (_meuPayload && json(*_meuPayload) != _ultimoEnviado.value(topico)) enviarTrack(topico);
                        }));
}

void Presenca::enviarTrack(const QString& topico) {
  const Topico* t = achar(topico);
  if (!t || !t->canal || !_meuPayload || _recuperando.contains(topico)) return;
  // Recorded before the answer arrives, so announcements made meanwhile don't repeat the track. If
  // it fails, rastrear erases the text but not the time, so failed attempts are spaced by 7 s as
  // well.
  _ultimoEnviado.insert(topico, json(*_meuPayload));
  _enviadoEm.insert(topico, relogio().agoraMs());
  rastrear(topico, t->serie, *_meuPayload);
}

// The arguments are taken by value because the coroutine goes on after its caller has returned.
QCoro::Task<void> Presenca::rastrear(QString topico, quint64 serie, QJsonObject entrada) {
  const Topico* t = achar(topico);
  QPointer<supabase::CanalRealtime> canal = t ? t->canal : nullptr;
  if (!canal) co_return;
  QPointer<Presenca> eu(this);
  auto tarefa = canal->rastrear(entrada, 10000);
  const supabase::ResultadoEnvio r = co_await std::move(tarefa);
  if (!eu || r == supabase::ResultadoEnvio::ok) co_return;
  // Checked by serie, since a channel created during the wait has its own record, which this
  // failure must not erase.
  if (registrado(topico, serie)) _ultimoEnviado.remove(topico);
  registrarEvento(QStringLiteral("warn"), QStringLiteral("Falha ao anunciar presenca"),
                  {{QStringLiteral("topico"), topico},
                   {QStringLiteral("erro"), r == supabase::ResultadoEnvio::timedOut ? QStringLiteral("timedOut")
                                                                                   : QStringLiteral("error")}});
}

qint64 Presenca::proximoSeqMidia() {
  // Follows the clock but strictly rises: after 5000, a second change in the same millisecond gets
  // 5001, and so does one made after the clock went back.
  _seqMidia = qMax(relogio().agoraMs(), _seqMidia + 1);
  return _seqMidia;
}

void Presenca::enviarMidiaRapida() {
  // A running timer is not restarted, so a burst of changes leaves as one broadcast 120 ms after
  // the first, with the media current at that moment.
  if (_timerMidia) return;
  _timerMidia = depois(kDebounceMidiaMs, [this] { difundirMidia(); });
}

void Presenca::difundirMidia() {
  _timerMidia = nullptr;
  const std::optional<QString> sala = texto(_meuPayload, "sala");
  // The user may have left the room during the delay, in which case there is nothing to send.
  if (!sala || !_meuPayload->value(QStringLiteral("midia")).isObject()) return;
  const QJsonObject m{{QStringLiteral("id"), ouNulo(_meuId)},
                      {QStringLiteral("peer"), _ctx.peerId},
                      {QStringLiteral("sala"), *sala},
                      {QStringLiteral("midia"), _meuPayload->value(QStringLiteral("midia"))}};
  for (const Topico& t : _canais)
    if (t.canal && !topicoDeOutro(t.nome)) t.canal->enviarBroadcast(QStringLiteral("midia"), m);
}

void Presenca::receberMidiaRapida(const QString& topico, quint64 serie, const QJsonObject& payload) {
  const Topico* t = achar(topico);
  if (!t || t->serie != serie || !t->canal) return;
  if (presenca::receberMidiaRapida(topico, t->canal->estadoPresenca(), payload, _midiaRapida)) Q_EMIT aoMudar();
}

void Presenca::aoSairPresenca(const QString& chave) {
  // A session gone from every topic takes its fast media along, so the table stays bounded.
  bool presente = false;
  for (const Topico& t : _canais)
    if (t.canal && t.canal->estadoPresenca().contains(chave)) presente = true;
  if (!presente) _midiaRapida.remove(chave);
  Q_EMIT aoMudar();
}
