#pragma once
// The "/sfu" wire format and the SFU client's pure rules: request bodies in their fixed key
// order, reading answers, connection state names and ranks, the diagnostic line. (The relay
// application of a session id is `appDaSessao`, modo_da_sala.h.)
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <stdexcept>

#include "plugins/webrtc/tipos.h"

// The failure of an SFU step.
struct ErroSfu : std::runtime_error {
  explicit ErroSfu(QString m, std::optional<int> s = std::nullopt, std::optional<QString> e = std::nullopt,
                   std::optional<QJsonObject> d = std::nullopt)
      : std::runtime_error(m.toStdString()), mensagem(std::move(m)), status(s), erro(std::move(e)), diag(std::move(d)) {}
  QString mensagem;
  std::optional<int> status;
  std::optional<QString> erro;
  std::optional<QJsonObject> diag;
  bool acaoDesconhecida() const { return status == 400 && erro == QStringLiteral("acao desconhecida"); }
};

// One SFU session as the site returned it.
struct SessaoSfu {
  QString id;
  QString assinatura;
  QDateTime criadaEm;
};

namespace sfu {

// Roles in the order every walk over them takes.
inline const QStringList kPapeis{QStringLiteral("mic"), QStringLiteral("cameraVideo"), QStringLiteral("screenVideo"),
                                 QStringLiteral("screenAudio")};
inline QString tipoDoPapel(const QString& papel) {
  return papel == QLatin1String("mic") || papel == QLatin1String("screenAudio") ? QStringLiteral("audio") : QStringLiteral("video");
}

using Campos = QList<QPair<QString, QJsonValue>>;

// "sessionId", "assinatura" (null without a session), then `campos` in their order.
QByteArray corpo(const std::optional<SessaoSfu>& sessao, const Campos& campos);
QJsonObject itemLocal(const std::optional<QString>& mid, const QString& papel);
QJsonObject itemRemoto(const QString& sessao, const QString& papel);
QJsonObject descricao(const QString& tipo, const QString& sdp);
// An answer's "sessionDescription" {"type", "sdp"}; none when it has none.
std::optional<webrtc::RTCSessionDescriptionInit> descricaoDaResposta(const QJsonObject& resposta);

// The answer as an object: unreadable or not an object counts as {}. Throws ErroSfu for a
// top-level "errorCode" ("/sfu <acao>: <code>") and for a non-success status
// ("/sfu <acao> respondeu <status>", with status and "erro").
QJsonObject lerResposta(const QString& acao, int status, const QByteArray& corpo);

QString nomeDoEstado(const QString& estadoDaConexao);
int rankDoEstado(const QString& nome);
// The worse of the send and receive states (each only when present); "new" with neither.
QString estadoCombinado(const std::optional<QString>& envio, const std::optional<QString>& recebimento);
QString diagnostico(const QString& estado, const QString& estadoEnvio, const QStringList& publicadas,
                    const QStringList& pausados, const QStringList& atuais, const std::optional<QString>& sessao);
// The text up to its first line break, at most 100 characters.
QString curto(const QString& texto);
// "trilhas recusadas: <role>=<code>, …"
QString textoDasRecusas(const QList<QPair<QString, QString>>& recusadas);

}  // namespace sfu
