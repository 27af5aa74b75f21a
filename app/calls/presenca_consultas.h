#pragma once
// Answers over a snapshot of presence: pure, so any presence state can be judged without a
// socket. The service builds the snapshot from its channels on every question.
#include <QHash>
#include <QList>
#include <QPair>

#include "app/calls/presenca_tipos.h"
#include "supabase/realtime/canal_realtime.h"

namespace presenca {

struct Vista {
  // Every followed topic with its presence state, in the order its channel was created.
  QList<QPair<QString, supabase::EstadoPresenca>> canais;
  QString meuId;
  QString meuPeer;
  std::optional<QJsonObject> meuPayload;
};

// The account a topic's rules let announce on it: "<id>" for "presenca:user:<id>" (only that
// user writes there), empty for community topics (any member, each under its own token).
QString contaDoTopico(const QString& topico);
// Whether an entry may be believed on that topic: a text "id" that the topic's rules allow.
bool entradaValida(const QString& topico, const QJsonObject& entrada);

// Drops from `midiaRapida` what an entry has caught up with (its "n" is at least as new).
MapaOrdenado<PresencaPessoa> porPessoa(const Vista& v, QHash<QString, MidiaRapida>& midiaRapida);
bool estaConectado(const Vista& v, const QString& userId);
MapaOrdenado<QStringList> ocupantesPorSala(const MapaOrdenado<PresencaPessoa>& pessoas);
MapaOrdenado<QList<OcupanteSala>> midiaPorSala(const Vista& v, const MapaOrdenado<PresencaPessoa>& pessoas);
MapaOrdenado<QList<AtividadeAtiva>> atividadesAtivas(const MapaOrdenado<PresencaPessoa>& pessoas);
std::optional<ChamadaNoSite> outraChamadaMinha(const Vista& v);
// Records the versions in `pvVisto`.
QStringList perfisMudados(const MapaOrdenado<PresencaPessoa>& pessoas, QHash<QString, qint64>& pvVisto);

// A received "midia" broadcast (fields flat) on a topic with presence state `estado`: stored in
// `midiaRapida` when well formed, sent by a session present there under that account, and newer
// than what that session sent before. Returns whether it was stored.
bool receberMidiaRapida(const QString& topico, const supabase::EstadoPresenca& estado, const QJsonObject& payload,
                        QHash<QString, MidiaRapida>& midiaRapida);

// Error texts of a channel: the connection dropped / the access token was refused.
bool quedaDoRealtime(const QString& texto);
bool erroDeAuthRealtime(const QString& texto);

}  // namespace presenca
