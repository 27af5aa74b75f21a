#pragma once
// The "conta" settings section: the account's e-mail, the nickname, the password (asked
// with the current one) and signing out here or everywhere.
#include <QPointer>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/screens/community/painel_config.h"
#include "app/ui/rotulo.h"

class Campo;
class Botao;

namespace configuracoes {

// A result line under a form: accent when ok, destructive otherwise; nothing while empty.
struct MensagemLinha {
  QString texto;
  bool ok = false;
  bool operator==(const MensagemLinha&) const = default;
};

class LinhaResultado : public Rotulo {
  Q_OBJECT
 public:
  explicit LinhaResultado(QWidget* pai = nullptr);
  void definir(std::optional<MensagemLinha> m);
  const std::optional<MensagemLinha>& mensagem() const { return _m; }

 private:
  std::optional<MensagemLinha> _m;
};

// The nickname as it would be sent: none with `erro` set when it is refused here, none
// without `erro` when it equals the current one (nothing is sent).
struct ApelidoAEnviar {
  std::optional<QString> apelido;
  std::optional<MensagemLinha> erro;
};
ApelidoAEnviar apelidoAEnviar(const QString& digitado, const QString& atual);
// The line for the site's answer to a nickname save (null: saved).
MensagemLinha mensagemDoApelido(const std::optional<QString>& codigo);
// The password refused before sending, or none.
std::optional<MensagemLinha> senhaRecusada(const QString& senha, const QString& repetir);
// The line for the auth service's refusal of a new password.
MensagemLinha mensagemDaSenha(const QString& codigo, const QString& mensagemDoServico);
// The confirmation's title and text.
QPair<QString, QString> textoDaSaida(bool todos, bool emChamada);

class SecaoConta : public QWidget {
  Q_OBJECT
 public:
  SecaoConta(const ContextoSecao& contexto, QWidget* pai = nullptr);
  Campo* campoApelido() const { return _apelido; }
  Campo* campoSenhaAtual() const { return _atual; }
  Campo* campoSenha() const { return _senha; }
  Campo* campoRepetir() const { return _repetir; }
  LinhaResultado* linhaApelido() const { return _msgApelido; }
  LinhaResultado* linhaSenha() const { return _msgSenha; }

 private:
  static QCoro::Task<> salvarApelido(QPointer<SecaoConta> eu);
  static QCoro::Task<> trocarSenha(QPointer<SecaoConta> eu);
  static QCoro::Task<> sair(QPointer<SecaoConta> eu, bool todos);

  ContextoSecao _ctx;
  Campo* _apelido;
  Campo* _atual;
  Campo* _senha;
  Campo* _repetir;
  LinhaResultado* _msgApelido;
  LinhaResultado* _msgSenha;
};

}  // namespace configuracoes
