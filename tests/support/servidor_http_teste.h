#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: fixed answers per path, and a log of requests.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

struct RespostaHttpTeste {
  int status = 200;
  QByteArray corpo;
  QByteArray tipo = "application/octet-stream";
  bool silenciar = false;  // accept, read, never answer (a time-out fixture)
};

class ServidorHttpTeste : public QObject {
  Q_OBJECT
 public:
  explicit ServidorHttpTeste(QObject* pai = nullptr);
  // Listens on a free port of 127.0.0.1.
  bool iniciar();
  void parar();
  QString origem() const;  // "http://127.0.0.1:<port>"

  void definir(const QString& caminho, RespostaHttpTeste resposta);
  // Paths requested so far (with the query), in order.
  const QStringList& pedidos() const { return _pedidos; }
  int contagem(const QString& caminho) const;

 private:
  QTcpServer _servidor;
  QHash<QString, RespostaHttpTeste> _respostas;
  QStringList _pedidos;
};
