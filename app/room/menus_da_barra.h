#pragma once
// The rows of the control bar's four menus. A row only writes a preference; the running room
// reacts to the changed key. Rows are built from the preferences each time a menu opens.
#include <QPointer>
#include <QVector>
#include <QWidget>

#include "app/room/dispositivos.h"
#include "app/ui/menu_contexto.h"

namespace room::menus {

inline const QString kCamera = QStringLiteral("barra:camera");
inline const QString kTela = QStringLiteral("barra:tela");
inline const QString kMic = QStringLiteral("barra:mic");
inline const QString kSaida = QStringLiteral("barra:saida");

QVector<ItemMenu> linhasCamera(const QList<Dispositivo>& cameras);
QVector<ItemMenu> linhasMic(const QList<Dispositivo>& microfones);
QVector<ItemMenu> linhasSaida(const QList<Dispositivo>& saidas);
QVector<ItemMenu> linhasTela(bool compartilhando);

// Lists the devices, then opens the menu at `chevron` only if it still exists and is shown.
QCoro::Task<> abrirCamera(QPointer<QWidget> chevron, ListarDispositivos listar);
QCoro::Task<> abrirMic(QPointer<QWidget> chevron, ListarDispositivos listar);
QCoro::Task<> abrirSaida(QPointer<QWidget> chevron, ListarDispositivos listar);
void abrirTela(QWidget* chevron, bool compartilhando);

}  // namespace room::menus
