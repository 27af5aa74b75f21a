#pragma once
// Named method channels between the host and the application, both in this process.
// A call carries one standard-codec value and gets exactly one answer: a value, or
// "not implemented". Never an error: a handler that fails answers a value of its choosing.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace engine {

struct RespostaCanal {
  bool implementado = false;
  QVariant valor;

  static RespostaCanal naoImplementado() { return {}; }
  static RespostaCanal com(QVariant v) { return {true, std::move(v)}; }
};

// One answer slot. The first `responder` wins; later ones are ignored. A slot dropped
// without an answer answers "not implemented", so a caller is never left waiting.
class Resposta {
 public:
  using Destino = std::function<void(RespostaCanal)>;
  explicit Resposta(Destino destino);
  void responder(QVariant valor) const;
  void naoImplementado() const;

 private:
  struct Estado;
  std::shared_ptr<Estado> _estado;
};

using ManipuladorCanal = std::function<void(const QString& metodo, const QVariant& argumento, Resposta resposta)>;

// A channel has a handler on each side: the host answers the application's calls, the
// application answers the host's (such as "ptt" on "ondrel/audio").
enum class Lado { host, app };

class Mensageiro : public QObject {
  Q_OBJECT
 public:
  explicit Mensageiro(QObject* pai = nullptr);

  // Replaces the handler of one side of the channel; an empty function removes it.
  void definirManipulador(const QString& canal, ManipuladorCanal manipulador, Lado lado = Lado::host);
  bool temManipulador(const QString& canal, Lado lado = Lado::host) const;

  // Calls `metodo` on the `destino` side of `canal`. The answer arrives once, on the UI thread,
  // never synchronously inside this call. An argument outside the codec's types is answered
  // "not implemented".
  void enviar(const QString& canal, const QString& metodo, const QVariant& argumento,
              Resposta::Destino aoResponder, Lado destino = Lado::host);
  QCoro::Task<RespostaCanal> invocar(QString canal, QString metodo, QVariant argumento, Lado destino = Lado::host);

 private:
  static QString chave(const QString& canal, Lado lado);
  QHash<QString, ManipuladorCanal> _manipuladores;
};

// A named channel as one side holds it: its handler answers the other side, and its calls go
// to the other side.
class CanalMetodo {
 public:
  CanalMetodo(Mensageiro* mensageiro, QString nome, Lado local = Lado::app);
  const QString& nome() const { return _nome; }
  void definirManipulador(ManipuladorCanal manipulador);
  QCoro::Task<RespostaCanal> invocar(QString metodo, QVariant argumento = {});

 private:
  QPointer<Mensageiro> _mensageiro;
  QString _nome;
  Lado _local;
};

}  // namespace engine
