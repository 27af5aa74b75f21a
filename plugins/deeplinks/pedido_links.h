#pragma once
// What a later launch hands over on the single-instance socket: its arguments, one per line,
// ended by a blank line. Only valid "ondrel://" links are taken from it.
#include <QByteArray>
#include <QList>
#include <QUrl>

namespace plugins {

bool ehLinkOndrel(const QString& texto);
QList<QUrl> linksDoPedido(const QByteArray& pedido);

}  // namespace plugins
