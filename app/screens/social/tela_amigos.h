#pragma once
// The friends page ("amigos"): the tabs Online, Todos and Pendentes over one virtualised list,
// and the form that sends a friend request by exact nickname. It reads friendships through the
// data layer, rebuilds on every Lobby notification with fresh presence, and keeps the Lobby's
// friend lists in step after each change it makes.
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/resultado.h"
#include "app/ui/clicavel.h"

class Lobby;
class Botao;
class Campo;
class ListaVirtual;
class Rotulo;

namespace social {

struct ServicosAmigos {
  // The profile card: `aoMudar` runs after it changed something, `aoMensagem` writes to the person.
  std::function<void(Lobby*, QJsonObject perfil, bool conectado, std::function<void(QJsonObject)> aoMudar,
                     std::function<void(QJsonObject)> aoMensagem)>
      abrirCardPerfil;
};

class AbaAmigos;

class TelaAmigos : public QWidget {
  Q_OBJECT
 public:
  explicit TelaAmigos(Lobby* lobby, ServicosAmigos servicos = {}, QWidget* pai = nullptr);

  const QString& aba() const { return _aba; }
  void abrirAba(const QString& chave);
  // Rows as last loaded, newest first.
  const QList<QJsonObject>& amizades() const { return _lista; }
  bool carregou() const { return _carregou; }
  bool enviandoPedido() const { return _enviando; }
  const QSet<QString>& ocupados() const { return _ocupados; }
  // The add form's last message and whether it was a success.
  const std::optional<QPair<QString, bool>>& retorno() const { return _retorno; }

  // A tab's button; its accessible description is its count while the count shows.
  Clicavel* botaoAba(const QString& chave) const;
  Botao* botaoAdicionar() const { return _adicionar; }
  Campo* campoApelido() const { return _apelido; }
  Botao* botaoEnviar() const { return _enviar; }
  ListaVirtual* lista() const { return _linhas; }
  QWidget* formulario() const { return _form; }

  // Sends a request from the nickname field (Enter and the button).
  void adicionar();
  QCoro::Task<void> carregar();

 private:
  void reconstruir();
  QWidget* criarLinha(const QString& tipo, QWidget* pai);
  void preencher(QWidget* w, int indice);
  void acao(QJsonObject linha, std::function<QCoro::Task<Resultado>()> operacao);
  static QCoro::Task<void> executarAcao(QPointer<TelaAmigos> eu, QString id, std::function<QCoro::Task<Resultado>()> operacao);
  static QCoro::Task<void> executarAdicionar(QPointer<TelaAmigos> eu, QString texto);
  QCoro::Task<void> depoisDeMudar();
  void abrirPerfil(const QJsonObject& perfil, bool conectado);

  QPointer<Lobby> _lobby;
  ServicosAmigos _servicos;
  QString _aba = QStringLiteral("online");
  QList<QJsonObject> _lista;
  bool _carregou = false;
  QSet<QString> _ocupados;
  std::optional<QPair<QString, bool>> _retorno;
  bool _enviando = false;
  quint64 _geracao = 0;

  QHash<QString, AbaAmigos*> _abas;
  Botao* _adicionar;
  ListaVirtual* _linhas;
  QWidget* _form;
  Campo* _apelido;
  Rotulo* _mensagem;
  Botao* _enviar;
  // What the rows in view read: key → (row, list kind).
  QHash<QString, QPair<QJsonObject, QString>> _porChave;
  QHash<QString, QString> _textos;  // heading and hint rows
};

}  // namespace social
