/*
 * Routes calls between two sides of named channels through one handler table, with a shared answer
 * slot per call. A call looks up the other side's handler and hands it the slot; the first answer,
 * or the slot's destruction, queues the caller's callback on the event loop. The coroutine form
 * wraps the same path, storing the answer and then resuming the waiting caller. Delivery therefore
 * needs a running event loop in the thread that answers.
 */
#include "engine/mensageiro.h"

#include <QTimer>
#include <coroutine>
#include <optional>
#include <utility>

#include "engine/codec_padrao.h"

namespace engine {

struct Resposta::Estado {
  Destino destino;
  bool respondida = false;
  void entregar(RespostaCanal r) {
    // Later answers stop here, as does the destructor's after a real answer.
    if (respondida) return;
    respondida = true;
    // Always asynchronous, so a caller sees the same order whether the handler answered at once or later.
    auto d = std::move(destino);
    QTimer::singleShot(0, [d = std::move(d), r = std::move(r)]() mutable { if (d) d(std::move(r)); });
  }
  // Runs when the last copy of the Resposta goes, so a handler may keep a copy and answer later.
  ~Estado() { entregar(RespostaCanal::naoImplementado()); }
};

Resposta::Resposta(Destino destino) : _estado(std::make_shared<Estado>()) { _estado->destino = std::move(destino); }

void Resposta::responder(QVariant valor) const {
  // An unsupported value still counts as an answer: the caller gets implementado true with a null
  // valor.
  if (!codec::valido(valor)) valor = QVariant();
  _estado->entregar(RespostaCanal::com(std::move(valor)));
}

void Resposta::naoImplementado() const { _estado->entregar(RespostaCanal::naoImplementado()); }

Mensageiro::Mensageiro(QObject* pai) : QObject(pai) {}

QString Mensageiro::chave(const QString& canal, Lado lado) {
  // The prefix lets both sides share one table: channel "x" is "h:x" for the host and "a:x" for
  // the application.
  return (lado == Lado::host ? QStringLiteral("h:") : QStringLiteral("a:")) + canal;
}

void Mensageiro::definirManipulador(const QString& canal, ManipuladorCanal manipulador, Lado lado) {
  if (manipulador)
    _manipuladores.insert(chave(canal, lado), std::move(manipulador));
  else
    _manipuladores.remove(chave(canal, lado));
}

bool Mensageiro::temManipulador(const QString& canal, Lado lado) const { return _manipuladores.contains(chave(canal, lado)); }

void Mensageiro::enviar(const QString& canal, const QString& metodo, const QVariant& argumento,
                        Resposta::Destino aoResponder, Lado destino) {
  Resposta resposta(std::move(aoResponder));
  auto it = _manipuladores.constFind(chave(canal, destino));
  if (it == _manipuladores.cend() || !codec::valido(argumento)) return;  // slot dropped: not implemented
  // A copy, so a handler may replace itself while running.
  ManipuladorCanal m = it.value();
  // The handler's copy shares this slot. If it keeps no copy and gives no answer, the slot closes
  // when this call ends.
  m(metodo, argumento, resposta);
}

namespace {
// Resumes the caller once the answer arrives (always later, from the event loop).
struct EsperaResposta {
  // Shared with the answer callback, which holds its own references to the result and the handle.
  std::shared_ptr<std::optional<RespostaCanal>> resultado = std::make_shared<std::optional<RespostaCanal>>();
  std::shared_ptr<std::coroutine_handle<>> retomar = std::make_shared<std::coroutine_handle<>>();
  bool await_ready() const noexcept { return resultado->has_value(); }
  void await_suspend(std::coroutine_handle<> h) noexcept { *retomar = h; }
  RespostaCanal await_resume() { return std::move(**resultado); }
};
}  // namespace

QCoro::Task<RespostaCanal> Mensageiro::invocar(QString canal, QString metodo, QVariant argumento, Lado destino) {
  // Named, not built inside the co_await: GCC 12 destroys such temporaries twice.
  EsperaResposta espera;
  enviar(
      canal, metodo, argumento,
      [resultado = espera.resultado, retomar = espera.retomar](RespostaCanal r) {
        *resultado = std::move(r);
        // The handle is cleared before resuming, so it can't be resumed twice. It is empty if
        // nobody is suspended yet; await_ready then finds the stored result.
        if (*retomar) std::exchange(*retomar, {}).resume();
      },
      destino);
  co_return co_await espera;
}

CanalMetodo::CanalMetodo(Mensageiro* mensageiro, QString nome, Lado local)
    : _mensageiro(mensageiro), _nome(std::move(nome)), _local(local) {}

void CanalMetodo::definirManipulador(ManipuladorCanal manipulador) {
  if (_mensageiro) _mensageiro->definirManipulador(_nome, std::move(manipulador), _local);
}

QCoro::Task<RespostaCanal> CanalMetodo::invocar(QString metodo, QVariant argumento) {
  // The QPointer turns null once the messenger is destroyed, so a channel may outlive it.
  if (!_mensageiro) co_return RespostaCanal::naoImplementado();
  // Handlers register under the local side, but calls go to the opposite one.
  const Lado outro = _local == Lado::host ? Lado::app : Lado::host;
  co_return co_await _mensageiro->invocar(_nome, std::move(metodo), std::move(argumento), outro);
}

}  // namespace engine
