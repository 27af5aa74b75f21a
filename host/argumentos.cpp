/*
 * Turns argv into Qt strings, keeping one entry per argument so positions hold even when one fails
 * to decode.
 */
#include "host/argumentos.h"

#include <QStringDecoder>

namespace hospedeiro {

QStringList argumentosDoPrograma(int argc, char** argv) {
  constexpr qsizetype kMaxUnidades = 32767;
  QStringList r;
  for (int k = 1; k < argc; ++k) {
    // A fresh decoder keeps one argument's error from marking the next.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = dec.decode(QByteArrayView(argv[k]));
    if (dec.hasError()) s.clear();
    if (s.size() > kMaxUnidades) s.truncate(kMaxUnidades);
    r << s;
  }
  return r;
}

}  // namespace hospedeiro
