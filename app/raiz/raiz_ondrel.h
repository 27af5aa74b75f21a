#pragma once
// The root view: owns the phase of the whole application (loading, offline, sign-in, app),
// starts the backend client once, decides the first screen and retries while the site is away.
#include <QPointer>
#include <QStackedLayout>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/raiz/servicos_raiz.h"
#include "app/screens/entrada/passos_entrada.h"

class Lobby;
class Telefone;
class Temporizador;
class TelaEntrada;

using Fase = FaseRaiz;

class RaizOndrel : public QWidget {
  Q_OBJECT
 public:
  explicit RaizOndrel(ServicosRaiz servicos, QWidget* pai = nullptr);
  ~RaizOndrel() override;

  Fase fase() const { return _fase; }
  // The sign-in screen's step (the last one asked for while it is not shown).
  PassoEntrada passo() const;
  TelaEntrada* telaEntrada() const;
  bool iniciado() const { return _iniciado; }
  Lobby* lobby() const { return _lobby.get(); }
  Telefone* telefone() const;
  // The widget of the current phase.
  QWidget* telaAtual() const;

  // A deep link from the receiver. Held while the backend client is not started yet.
  void receberLink(const QUrl& link);
  // What the sign-in screen calls once the user has a session: enter the app (or the nickname step).
  void entrar();

 Q_SIGNALS:
  void faseMudou(Fase fase);

 protected:
  bool eventFilter(QObject* alvo, QEvent* evento) override;
  void paintEvent(QPaintEvent* evento) override;

 private:
  QCoro::Task<> _subir();
  QCoro::Task<> _decidir();
  QCoro::Task<> _aoLink(QUrl link);
  QCoro::Task<> _entrarNoApp(std::optional<QJsonObject> perfil = std::nullopt);
  void _aoSair();
  void _ligarLobby(Lobby* lobby);
  void _ligarTelefone(Lobby* lobby);
  static void _avisarDaSala(QString titulo, QString texto, bool erro);
  // `imediato`: the shell is deleted at once and no placeholder is made (at quit, when the window
  // tree is being torn down and nothing of the old shell can be on the stack).
  void _encerrarLobby(bool imediato = false);
  void _trocarTelaDoApp(QWidget* tela);
  // The rail's sign-out: asks while in a call, then signs out of this computer.
  std::function<QCoro::Task<void>()> _sairPeloTrilho();
  static QCoro::Task<void> _sairPeloTrilhoAgora(QPointer<RaizOndrel> alvo);
  std::function<void()> _aoSairDaSessao();
  void _armarGanchoDeSaida();
  void _depoisDoQuadro(const AcaoLink& acao);
  void _avisarErroDeVinculo(const QString& detalhe);
  // Joins through an invitation link now when signed in, else once the app is entered.
  void _receberConvite(const QString& codigo);
  QCoro::Task<> _aplicarConvite();
  void _irPara(const Destino& destino);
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
  // An invitation link's code that waits for a signed-in state (only the latest one).
  std::optional<QString> _convitePendente;
  std::unique_ptr<Lobby> _lobby;
  QPointer<Telefone> _telefone;
  QPointer<Temporizador> _tentativa;
  QStackedLayout* _pilha = nullptr;
  QWidget* _telas[4] = {};
  QPointer<TelaEntrada> _entrada;
};
