#pragma once
// Failures of the engine, named like the browser's DOMException names so that callers can match
// them by text ("NotFoundError: ...").
#include <QByteArray>
#include <QString>
#include <exception>

namespace webrtc {

class ErroWebrtc : public std::exception {
 public:
  ErroWebrtc(QString nome, QString mensagem);
  const QString& nome() const { return _nome; }
  const QString& mensagem() const { return _mensagem; }
  // "<nome>: <mensagem>"
  QString texto() const;
  const char* what() const noexcept override { return _utf8.constData(); }

 private:
  QString _nome;
  QString _mensagem;
  QByteArray _utf8;
};

// The names used.
namespace erros {
inline const QString naoPermitido = QStringLiteral("NotAllowedError");
inline const QString naoEncontrado = QStringLiteral("NotFoundError");
inline const QString ilegivel = QStringLiteral("NotReadableError");
inline const QString restricao = QStringLiteral("OverconstrainedError");
inline const QString abortado = QStringLiteral("AbortError");
inline const QString estadoInvalido = QStringLiteral("InvalidStateError");
inline const QString acessoInvalido = QStringLiteral("InvalidAccessError");
inline const QString modificacaoInvalida = QStringLiteral("InvalidModificationError");
inline const QString operacao = QStringLiteral("OperationError");
inline const QString sintaxe = QStringLiteral("SyntaxError");
}  // namespace erros

}  // namespace webrtc
