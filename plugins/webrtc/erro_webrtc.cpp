/*
 * Builds the UTF-8 text once, at construction, so what() returns a pointer valid for the object's
 * lifetime.
 */
#include "plugins/webrtc/erro_webrtc.h"

namespace webrtc {

ErroWebrtc::ErroWebrtc(QString nome, QString mensagem)
    : _nome(std::move(nome)), _mensagem(std::move(mensagem)), _utf8(texto().toUtf8()) {}

QString ErroWebrtc::texto() const {
  return _mensagem.isEmpty() ? _nome : _nome + QStringLiteral(": ") + _mensagem;
}

}  // namespace webrtc
