#pragma once
// The wire format of the room channel "sala:<slug>", shared with the web client: the presence
// entry, the envelope and the message kinds. Pure functions.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace protocolo {

inline const QString kEstado = QStringLiteral("estado");
inline const QString kPedirEstado = QStringLiteral("pedir-estado");
inline const QString kFalando = QStringLiteral("falando");
inline const QString kLatencia = QStringLiteral("latencia");
inline const QString kSom = QStringLiteral("som");
inline const QString kSinal = QStringLiteral("sinal");

// {"payload": campos}: what the channel's broadcast is given; the transport adds "type" and
// "event" beside it, so the wire reads {"type": "broadcast", "event": kind, "payload": campos}.
QJsonObject envelope(const QJsonObject& campos);
// The fields of a received message (the whole message as the channel delivers it): its
// payload's "payload" when that is a map (a sender that wraps once more), else the payload itself.
QJsonObject campos(const QJsonObject& mensagem);

QJsonObject entradaDePresenca(const QString& userId, const QString& nome, qint64 entrouEm, const QString& conexao);

struct MeuEstado {
  QString from;
  bool sharing = false;
  bool cameraOn = false;
  bool micOn = false;
  bool deafened = false;
  std::optional<QString> telaStreamId;
  std::optional<QString> cameraStreamId;
  std::optional<QString> assistindo;
  std::optional<QString> sfuSessao;
  QStringList sfuTrilhas;
  bool sfu = false;
};
QJsonObject estado(const MeuEstado& e);
QJsonObject falando(const QString& from, bool on);

// "to", "from", "dePc", "paraPc" and then `conteudo` ("descricao", "candidatos" or "reiniciar";
// a key of `conteudo` replaces one of the four).
QJsonObject sinal(const QString& to, const QString& from, const std::optional<QString>& dePc,
                  const std::optional<QString>& paraPc, const QJsonObject& conteudo);

// Text, or nothing for anything else (null, missing, numbers).
std::optional<QString> textoOuNada(const QJsonValue& v);

}  // namespace protocolo
