#pragma once
// Direct calls between friends and in groups: the site's procedures (the only way to change a
// call), the reads of the room engine and the incoming-call service, the translation of the
// site's refusals into user texts, and the exit request of a quit during a call.
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/resultado.h"
#include "supabase/erro.h"

namespace supabase {
class Cliente;
}

struct Ligacao {
  QString id;
  QString salaSlug;
};

// `erro` is a user text, or exactly "ocupado" when the person called is busy (callers build the
// sentence with the name).
struct ResultadoLigacao {
  std::optional<Ligacao> ligacao;
  std::optional<QString> erro;
};

// `grupos`: the groups with the same people, when that is why the invitation was refused.
struct ResultadoConvite : Resultado {
  QList<QJsonObject> grupos;
};

struct Pulso {
  bool ok = false;
  // Local clock minus the site's, from the middle of the round trip; positive = local ahead.
  std::optional<double> offsetMs;
};

struct Chamando {
  QString ligacaoId;
  QString salaSlug;
  std::optional<QString> convidadoPor;
  QString tipo;  // "voz" when the call has none
};

struct LigacaoPorStatus {
  bool podeLigar = true;
  bool toca = true;
  std::optional<QString> motivo;  // completes the person's name
};

namespace dados {

inline const QString kOcupado = QStringLiteral("ocupado");

// `tipo` "video" starts a video call, anything else a voice call.
QCoro::Task<ResultadoLigacao> iniciarLigacao(QString outroId, QString tipo);
QCoro::Task<ResultadoLigacao> iniciarLigacaoGrupo(QString grupoId);
QCoro::Task<ResultadoConvite> convidarParaLigacao(QString ligacaoId, QString perfilId);
// The same through another account's client (a room engine's).
QCoro::Task<ResultadoConvite> convidarParaLigacao(QPointer<supabase::Cliente> cliente, QString ligacaoId, QString perfilId);
// Declining gives `motivo` "recusado", "perdido" or "ocupado".
QCoro::Task<Resultado> responderLigacao(QString ligacaoId, bool aceitar, QString motivo = QStringLiteral("recusado"));
QCoro::Task<void> marcarTocandoLigacao(QString ligacaoId);
QCoro::Task<void> cancelarLigacao(std::optional<QString> ligacaoId);
QCoro::Task<void> sairDaLigacao(std::optional<QString> ligacaoId);
// Nothing on failure; ok false once I am no longer in a running call.
QCoro::Task<std::optional<Pulso>> pulsarLigacao(QString ligacaoId);
// Whether I am in a call other than `ignorar` (the site answers only about the caller).
QCoro::Task<bool> estouEmLigacao(QString perfilId, std::optional<QString> ignorar);

QCoro::Task<QList<Chamando>> ligacoesMeChamando(QString meuId);
// The same, with nothing when the read failed.
QCoro::Task<std::optional<QList<Chamando>>> ligacoesMeChamandoOuNada(QString meuId);
QCoro::Task<QJsonArray> participantesDaLigacao(QString ligacaoId);
QCoro::Task<std::optional<QJsonObject>> ligacaoPorId(QString ligacaoId);
QCoro::Task<std::optional<QJsonObject>> ligacaoDaSala(QString salaSlug);
// The channel of a community room, or a channel-like map of a running call ("lig-" slugs).
QCoro::Task<std::optional<QJsonObject>> buscarSalaDaChamada(QString salaSlug);

bool ehSalaDeLigacao(const std::optional<QString>& salaSlug);
const LigacaoPorStatus& ligacaoPorStatus(const std::optional<QString>& status);
// 8 with the SFU, else 4 (also before the site configuration is loaded).
int ligacaoMax();
QString erroDaLigacao(const supabase::Erro& erro, const QString& fallback);
bool ehErroDeOcupado(const supabase::Erro& erro);

// POST <origin>/ligacao/sair with my token, 2 s at most; nothing without a session. Failures
// are ignored.
QCoro::Task<void> saidaAoFechar(QString ligacaoId, bool perdida = false);

}  // namespace dados
