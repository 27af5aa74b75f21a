#pragma once
// The client log: console (except "info"), a ring of the last 40 lines for problem reports, and a
// row in `eventos_cliente`, inserted in the background. Safe to call before the backend client
// exists (console and ring only). Secrets never reach any of the three.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Levels: "info", "warn", "error".
void registrarEvento(const QString& nivel, const QString& mensagem, const QJsonObject& contexto = {});

namespace registro {
// The room slug of the current call (set by the signed-in state) and the page path
// ("/app/<tela>", set by the shell); both go into every record.
extern std::optional<QString> salaAtual;
extern std::optional<QString> paginaAtual;
// The ring, oldest first.
const QStringList& eventosRecentes();

// The row `registrarEvento` inserts (tests).
QJsonObject registro(const QString& nivel, const QString& mensagem, const QJsonObject& contexto,
                     const std::optional<QString>& usuarioId);
// A map in its console form: "{chave: valor, chave: valor}".
QString textoDoMapa(const QJsonObject& mapa);
// `texto` with tokens, passwords, keys and Authorization values masked.
QString semSegredos(QString texto);
// The operating system's version text.
const QString& versaoDoSo();
// Where console lines go (tests); stderr by default.
void definirSaida(std::function<void(const QString&)> saida);
}  // namespace registro
