#pragma once
// The root view: owns the phase of the whole application (loading, offline, sign-in, app),
// starts the backend client once, decides the first screen and retries while the site is away.
#include <QPointer>
#include <QStackedLayout>
#include <QUrl>
#include <QWidget>
#include <optional>

#include "app/raiz/servicos_raiz.h"

class Temporizador;

enum class Fase { carregando, offline, entrada, app };
enum class PassoEntrada { login, cadastro, cadastroApelido, waitlist };

class RaizOndrel : public QWidget {
  Q_OBJECT
 public:
  explicit RaizOndrel(ServicosRaiz servicos, QWidget* pai = nullptr);
  ~RaizOndrel() override;

  Fase fase() const { return _fase; }
  PassoEntrada passo() const { return _passo; }
  bool iniciado() const { return _iniciado; }
  // The widget of the current phase.
  QWidget* telaAtual() const;

  // A deep link from the receiver. Held while the backend client is not started yet.
  void receberLink(const QUrl& link);

 Q_SIGNALS:
  void faseMudou(Fase fase);

 protected:
  bool eventFilter(QObject* alvo, QEvent* evento) override;

 private:
  QCoro::Task<> _subir();
  QCoro::Task<> _decidir();
  QCoro::Task<> _aoLink(QUrl link);
  void _entrarNoApp(std::optional<QJsonObject> perfil = std::nullopt);
  void _irParaEntrada(PassoEntrada passo);
  void _ficarOffline();
  void _tentarDeNovo();
  void _mostrar(Fase fase);

  ServicosRaiz _servicos;
  Fase _fase = Fase::carregando;
  PassoEntrada _passo = PassoEntrada::login;
  bool _iniciado = false;
  bool _subindo = false;
  std::optional<QUrl> _linkPendente;
  QPointer<Temporizador> _tentativa;
  QStackedLayout* _pilha = nullptr;
  QWidget* _telas[4] = {};
};
