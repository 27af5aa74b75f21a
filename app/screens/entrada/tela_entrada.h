#pragma once
// The sign-in screen: one card per step (sign-in, sign-up with the invitation check, password,
// confirmation, nickname, done, and the waiting-list states) inside the entry frame. The
// state lives as long as the screen; every step change goes through `_ir`.
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/screens/entrada/controles_entrada.h"
#include "app/screens/entrada/passos_entrada.h"
#include "app/screens/entrada/servicos_entrada.h"

class CartaoEntrada;
class ControleCaptcha;
class FundoEntrada;

class TelaEntrada : public QWidget {
  Q_OBJECT
 public:
  // `aoEntrar`: the root's step into the app, once the user has a session and a profile.
  TelaEntrada(ServicosEntrada servicos, std::function<QCoro::Task<void>()> aoEntrar,
              PassoEntrada passoInicial = PassoEntrada::login, QWidget* pai = nullptr);
  ~TelaEntrada() override;

  PassoEntrada passo() const { return _passo; }
  const std::optional<QString>& erro() const { return _erro; }
  // The linked error as one text, when set.
  std::optional<QString> erroLigado() const;
  bool ocupado() const { return _ocupado; }
  bool googleWaitlist() const { return _googleWaitlist; }
  FundoEntrada* fundo() const { return _fundo; }
  CartaoEntrada* cartao() const;
  ControleCaptcha* captcha() const { return _captcha; }

  // Called by the root for the "ondrel://auth/login" deep link.
  QCoro::Task<void> concluirGoogle(QString codigo);
  void mostrarErro();
  void irParaWaitlistPorGoogle();

  // Tells when the first card has been painted (start-up measurement).
  static void definirAoPintarPrimeiro(std::function<void()> f);

 Q_SIGNALS:
  void mudou();

 private:
  void _ir(PassoEntrada passo);
  void _reconstruir();
  QList<QWidget*> _pecasDoPasso();
  QWidget* _peca(const QString& chave, const std::function<QWidget*()>& criar);
  void _ordenarFoco(const QList<QWidget*>& pecas);

  // Pieces of the cards.
  QWidget* _dica(const QString& texto);
  QWidget* _dicaComLinks(const QString& chave, std::vector<PecaDica> pecas, bool centrado);
  QWidget* _campo(const QString& chave, OpcoesCampoEntrada op, QString* alvo);
  QWidget* _primario(const QString& texto, std::function<void()> acao);
  QWidget* _secundario(const QString& chave, const QString& texto, std::function<void()> acao);
  QWidget* _linkLinha(const QString& texto, const QString& link, PassoEntrada destino);
  QWidget* _continuarConectado();
  QWidget* _captchaVista();
  void _erros(QList<QWidget*>& pecas);

  // The actions behind the buttons.
  QCoro::Task<void> _entrar();
  QCoro::Task<void> _continuarEmail();
  QCoro::Task<void> _criarConta();
  QCoro::Task<void> _finalizarApelido();
  void _google();
  QCoro::Task<void> _depoisDaSessao();
  bool _erroDeConvite(const supabase::Erro& erro);
  void _mostrarStatusWaitlist(const InscricaoWaitlist& w);
  void _definirOcupado(bool ocupado);
  void _definirErro(std::optional<QString> erro);
  void _ligadoEntre(const QString& depois);
  void _resetarCaptcha();

  ServicosEntrada _servicos;
  std::function<QCoro::Task<void>()> _aoEntrar;
  PassoEntrada _passo;
  QString _email, _senha, _confirmacao, _apelido;
  ControleCaptcha* _captcha;
  std::optional<QString> _erro;
  std::optional<std::vector<PecaDica>> _ligado;
  bool _ocupado = false;
  bool _noNavegador = false;
  bool _googleWaitlist = false;
  QString _emailLembrado;
  std::optional<QString> _liberaEm;

  FundoEntrada* _fundo;
  QHash<QString, QPointer<QWidget>> _pecas;
};
