#pragma once
// Unread counts, computed by the site from the read marks, and the read marks themselves.
#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

struct NaoLido {
  int qtd = 0;
  bool mencao = false;  // an unread message mentions me
  bool operator==(const NaoLido&) const = default;
};

namespace dados {

// Channel id → count, for the channels of one community.
QCoro::Task<QHash<QString, NaoLido>> naoLidosDoCanal(QString comunidadeId);
// Community id → count, for my communities.
QCoro::Task<QHash<QString, NaoLido>> naoLidosPorComunidade();
// Channel id → count, for my conversations and groups.
QCoro::Task<QHash<QString, int>> naoLidosDasConversas();

// The site stamps the mark with its own clock, so counts never compare two clocks; the time
// sent is only the shape the table expects. Failures are ignored.
QCoro::Task<void> marcarLido(QString canalId, QString meuId);
// One request for all (repeats dropped); true without a request for none.
QCoro::Task<bool> marcarCanaisLidos(QStringList canalIds, QString meuId);

// Rows of a count procedure's answer keyed by `chave` (tests).
QHash<QString, NaoLido> contagensDe(const QJsonValue& resposta, const QString& chave);

}  // namespace dados
