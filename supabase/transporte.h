#pragma once
// The HTTP seam of the client. Everything the client sends goes through one `Transporte`, so
// tests can record requests and script answers without a server.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace supabase {

using Cabecalhos = QList<QPair<QByteArray, QByteArray>>;

struct PedidoHttp {
  QByteArray metodo = "GET";
  QUrl url;
  Cabecalhos cabecalhos;
  QByteArray corpo;
  int limiteMs = 0;  // 0: no limit of its own

  QByteArray cabecalho(const QByteArray& nome) const;
  void definirCabecalho(const QByteArray& nome, const QByteArray& valor);
};

struct RespostaHttp {
  int status = 0;  // 0: no HTTP answer (network failure, time-out)
  Cabecalhos cabecalhos;
  QByteArray corpo;
  QString erroRede;

  QByteArray cabecalho(const QByteArray& nome) const;
};

class Transporte {
 public:
  virtual ~Transporte() = default;
  virtual QCoro::Task<RespostaHttp> enviar(PedidoHttp pedido) = 0;
};

// QNetworkAccessManager; redirects are not followed (the backend never redirects API calls).
class TransporteQt : public Transporte {
 public:
  TransporteQt();
  ~TransporteQt() override;
  QCoro::Task<RespostaHttp> enviar(PedidoHttp pedido) override;

 private:
  std::unique_ptr<QNetworkAccessManager> _rede;
};

// Records every request and its answer. The script answers first; where it gives nothing the
// request goes on to `repassar` (a real transport), else it gets 200 with "[]".
class TransporteGravador : public Transporte {
 public:
  using Roteiro = std::function<std::optional<RespostaHttp>(const PedidoHttp&)>;
  explicit TransporteGravador(Roteiro roteiro = {}, std::shared_ptr<Transporte> repassar = {});
  QCoro::Task<RespostaHttp> enviar(PedidoHttp pedido) override;

  void definirRoteiro(Roteiro roteiro) { _roteiro = std::move(roteiro); }
  // Scripted answers arrive on a later event-loop turn, as real ones do.
  bool assincrono = false;
  QList<PedidoHttp> pedidos;
  QList<RespostaHttp> respostas;

  // The encoded query string of request `i` (after "?"), for wire assertions.
  QString consulta(int i) const;
  // The path of request `i`.
  QString caminho(int i) const;

  static RespostaHttp json(int status, const QByteArray& corpo, Cabecalhos extra = {});

 private:
  Roteiro _roteiro;
  std::shared_ptr<Transporte> _repassar;
};

}  // namespace supabase
