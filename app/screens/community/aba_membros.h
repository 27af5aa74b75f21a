#pragma once
// The "Membros" tab of the edit community dialog: search, paging, roles within the hierarchy,
// removal, and handing the community over after typing its exact name. The rules are plain
// functions; the site repeats every one of them.
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/resultado.h"

class Lobby;
class Campo;
class Erro;
class Botao;
class QVBoxLayout;
class Rotulo;

namespace modais_comunidade {

// Roles below `meuCargo` other than "dono", highest first.
QStringList cargosOferecidos(const QString& meuCargo);
// Not me, and a role below mine (a missing role is below every role).
bool abaixoDeMim(const QJsonObject& membro, const QString& meuId, const QString& meuCargo);
// Members whose "<display name> <apelido>" holds the trimmed, lower-case query; highest role
// first, then display name in plain character order.
QList<QJsonObject> membrosFiltrados(const QList<QJsonObject>& membros, const QString& busca);
// "Ver mais N de R  ▼" for R members not shown.
QString rotuloVerMais(int restantes);

class AbaMembros : public QWidget {
  Q_OBJECT
 public:
  AbaMembros(QPointer<Lobby> lobby, QJsonObject comunidade, std::function<QCoro::Task<void>()> depoisDeTransferir,
             QWidget* pai = nullptr);
  int mostrados() const { return _mostrados; }
  const QSet<QString>& ocupados() const { return _ocupados; }

 private:
  void reconstruir();
  QWidget* linha(const QJsonObject& membro);
  void escolherAlvo(std::optional<QJsonObject> alvo);
  // One action on a member (or the transfer): busy under `chave` while it runs, its failure shown;
  // true when it succeeded and the tab is still open.
  static QCoro::Task<bool> executar(QPointer<AbaMembros> eu, QString chave,
                                    std::function<QCoro::Task<Resultado>()> pedido, QString falha, bool textoDoSite);
  static QCoro::Task<void> mudarCargo(QPointer<AbaMembros> eu, QString perfilId, QString cargo);
  static QCoro::Task<void> remover(QPointer<AbaMembros> eu, QString perfilId);
  static QCoro::Task<void> transferir(QPointer<AbaMembros> eu);

  QPointer<Lobby> _lobby;
  QJsonObject _comunidade;
  std::function<QCoro::Task<void>()> _depoisDeTransferir;
  int _mostrados = 10;
  QSet<QString> _ocupados;
  std::optional<QJsonObject> _alvo;
  Campo* _busca;
  QWidget* _caixaTransferir;
  Rotulo* _tituloTransferir;
  Campo* _confirmacao;
  Botao* _transferir;
  QWidget* _lista;
  QVBoxLayout* _linhas;
  Erro* _erro;
};

}  // namespace modais_comunidade
