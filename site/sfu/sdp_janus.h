#pragma once
// Session descriptions the site rewrites between the client and Janus (pure functions).
#include <QSet>
#include <QString>

namespace sfu::sdp {

// Janus offers a subscriber m-line whose publisher left as inactive; answered inactive, a later
// reuse of that m-line by Janus can never be accepted by the client. Such m-lines go to the
// client as sendonly, and the client's recvonly answer for them goes back to Janus as inactive.
QString mascararOferta(const QString& ofertaJanus, const QSet<QString>& mids);
QString desmascararResposta(const QString& resposta, const QSet<QString>& mids);

// The answer to the receive connection's own offer on closing tracks (Janus never answers a
// subscriber's offer): one m-line per offered one, same mid, kind and proto; directions
// mirrored; transport, codecs and sources from Janus's latest offer on that handle; only the
// header extensions the client offered. Empty when the offer cannot be read.
QString respostaAOfertaDoCliente(const QString& ofertaCliente, const QString& ultimaOfertaJanus);

}  // namespace sfu::sdp
