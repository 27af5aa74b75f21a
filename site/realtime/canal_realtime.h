#pragma once
// One channel joined on one socket: its options, the identity its token gives, its row feeds
// and its presence entry.
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

#include "site/contexto.h"
#include "site/realtime/filtro.h"

namespace realtime {

class ConexaoRealtime;

// One postgres_changes binding of a join.
struct LigacaoMudancas {
  QJsonObject pedido;  // as the client sent it; the join reply echoes it with the id
  qint64 id = 0;
  QString evento;  // "*", "INSERT", "UPDATE" or "DELETE"
  QString esquema;
  QString tabela;
  Filtro filtro;
};

struct Canal {
  quint64 numero = 0;  // unique in the service; async steps find the channel by it
  ConexaoRealtime* conexao = nullptr;
  QString topico;      // "realtime:sala:x"
  QString subTopico;   // "sala:x", what the rules see
  QJsonValue joinRef;     // ref of its phx_join: phx_close carries it
  QJsonValue refEntrada;  // ref of the join push: the reply carries it
  bool privado = false;
  bool self = false;
  bool ack = false;
  bool presenca = true;  // receives presence state and diffs
  QString chave;         // presence key
  QList<LigacaoMudancas> ligacoes;
  Identidade id;
  QByteArray token;
  qint64 expira = 0;  // epoch s, 0 = never
  bool escrever = true;
  bool pronto = false;          // the join was answered ok
  QList<QJsonObject> espera;    // frames that arrived before that, or while suspenso
  // Its right is being checked again (a change touched its user): what it sends waits in
  // `espera`, what is sent to it in `retidos`, until the answer lets them through or closes it.
  bool suspenso = false;
  QList<QByteArray> retidos;
  std::optional<QJsonObject> meta;  // tracked presence entry, with its phx_ref

  // Broadcast and presence are shared per sub-topic; private and public channels of one name
  // never mix.
  QString grupo() const { return (privado ? QStringLiteral("p:") : QStringLiteral("u:")) + subTopico; }
};

}  // namespace realtime
