#pragma once
// The dialog shown when the site refuses a further group with the same people: it names the
// groups that exist and opens the one the user picks instead.
#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class Lobby;

namespace social {

// The line's title: the group's name, else "Grupo " and its place counted from 1.
QString tituloDoGrupoDuplicado(const QJsonObject& grupo, int indice);
// The text form of "grupo_id" (a number gives "5", not "5.0"); empty when missing.
QString idDoGrupoDuplicado(const QJsonObject& grupo);

// Shows the dialog; after a pick, awaits `Lobby::abrirGrupo` with that group's id.
QCoro::Task<void> mostrarGruposDuplicados(Lobby* lobby, QList<QJsonObject> grupos, QString membrosTexto);

}  // namespace social
