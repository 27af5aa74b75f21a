/*
 * Splits the received bytes at newlines and keeps, in their order, the lines that start with the
 * scheme in either letter case and parse as a valid QUrl.
 */
#include "plugins/deeplinks/pedido_links.h"

namespace plugins {

bool ehLinkOndrel(const QString& texto) { return texto.startsWith(QLatin1String("ondrel://"), Qt::CaseInsensitive); }

QList<QUrl> linksDoPedido(const QByteArray& pedido) {
  QList<QUrl> links;
  for (const QByteArray& linha : pedido.split('\n')) {
    const QString t = QString::fromUtf8(linha);
    if (!ehLinkOndrel(t)) continue;
    const QUrl u(t);
    if (u.isValid()) links << u;
  }
  return links;
}

}  // namespace plugins
