#pragma once
// The problem report of test builds: a snapshot of the application's state (page, call and its
// room diagnostics, window, memory, noise summary, recent log lines) taken when the user asks,
// the user's description and the action trail, sent as one row of `eventos_cliente` within the
// site's limits. One report is sent at a time in the whole process; after one, the dialog waits
// out a per-user hold that survives restarts.
#include <QJsonObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QVector>
#include <functional>

#include <qcoro/qcorotask.h>

class Lobby;

namespace reportar {

// (key, label), in the dialog's order; the first is the default.
const QVector<QPair<QString, QString>>& categorias();
const QVector<QPair<QString, QString>>& momentos();

// Test builds: a version "dev" or one containing "(beta)".
bool relatoDisponivelPara(const QString& versao);
bool relatoDisponivel();

// What the user typed, as the dialog hands it on.
struct CamposRelato {
  QString categoria = QStringLiteral("chamada");
  QString quando = QStringLiteral("agora");
  QString descricao, esperado, passos;
};

// Typed text without the control characters a database text cannot hold or a reader would not
// see (NUL and the other C0 codes but tab and line breaks).
QString semControles(const QString& texto);
// "Relato do beta [<categoria>]: " + the description trimmed, on one line, cut to 200 + "...".
QString mensagemDoRelato(const QString& categoria, const QString& descricao);
// The context before fitting: the fields, the trail, the app's version and system, `estado`.
QJsonObject contextoDoRelato(const CamposRelato& campos, const QJsonObject& estado);
// The state snapshot: page, screen, community, the call (with the engine's diagnostics when
// there is an engine), site origin, window size in physical pixels, resident memory in MiB,
// `ruido`, and the log's recent lines.
QJsonObject estadoAgora(const Lobby* lobby, const QJsonObject& ruido);
// The call map alone; none outside a call.
std::optional<QJsonObject> chamadaAgora(const Lobby* lobby);

// The process's microphone statistics; replaced in tests.
struct ServicosRelato {
  std::function<QCoro::Task<QVariantMap>()> estatisticasMic;
  int limiteEstatisticasMs = 2000;
  static ServicosRelato& padrao();
};
// The noise summary from the statistics (at most `limiteEstatisticasMs`; a late or failed
// answer gives the summary's error form) and the preferences.
QCoro::Task<QJsonObject> estadoDoRuido();

// Set while a report's insert runs, across dialogs.
bool relatoEmEnvio();

// Awaits the noise summary, takes the snapshot and shows the dialog until it closes.
QCoro::Task<void> abrirReportarProblema(QPointer<Lobby> lobby);

}  // namespace reportar
