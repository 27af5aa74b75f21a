#pragma once
// The dialogs that make and run communities from the app: create and edit (with the members
// tab), leave and delete, the channel and category dialogs, and invitations. Each writes
// through the data layer, then changes the Lobby's rows in place and notifies; an answer that
// arrives after its dialog closed changes nothing.
#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

class Lobby;

namespace modais_comunidade {

QCoro::Task<void> abrirCriarComunidade(QPointer<Lobby> lobby);
// Nothing without an active community.
QCoro::Task<void> abrirEditarComunidade(QPointer<Lobby> lobby);
QCoro::Task<void> confirmarSairDaComunidade(QPointer<Lobby> lobby);
QCoro::Task<void> confirmarExcluirComunidade(QPointer<Lobby> lobby);

// `categoria` empty: none; `tipoInicial` "texto" or "voz".
QCoro::Task<void> abrirCriarCanal(QPointer<Lobby> lobby, QString categoria, QString tipoInicial);
QCoro::Task<void> abrirEditarCanal(QPointer<Lobby> lobby, QJsonObject canal);
QCoro::Task<void> confirmarExcluirCanal(QPointer<Lobby> lobby, QJsonObject canal);
QCoro::Task<void> confirmarExcluirCategoria(QPointer<Lobby> lobby, QString categoria);
// The confirmation's text for a category holding `n` channels.
QString textoExcluirCategoria(const QString& nome, int n);

QCoro::Task<void> abrirConvidar(QPointer<Lobby> lobby);

}  // namespace modais_comunidade
