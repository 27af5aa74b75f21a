// The SFU's SDP rewriting: an offer from the media server masked for the client, the client's
// answer unmasked, and an answer made to a client's offer. The first line names the mids.
#include <QSet>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "site/sfu/sdp_janus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  const QString texto = QString::fromUtf8(reinterpret_cast<const char*>(dados), qsizetype(n));
  const qsizetype quebra = texto.indexOf(QLatin1Char('\n'));
  const QStringList ids = texto.left(quebra < 0 ? 0 : quebra).split(QLatin1Char(','), Qt::SkipEmptyParts);
  const QSet<QString> mids(ids.begin(), ids.end());
  const QString sdp = quebra < 0 ? texto : texto.mid(quebra + 1);
  (void)sfu::sdp::mascararOferta(sdp, mids);
  (void)sfu::sdp::desmascararResposta(sdp, mids);
  (void)sfu::sdp::respostaAOfertaDoCliente(sdp, sdp);
  return 0;
}
