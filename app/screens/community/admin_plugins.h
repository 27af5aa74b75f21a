#pragma once
// The platform administrators' settings section "Acesso a plugins": the people granted web
// plug-ins, filtered locally, with their rights ("Utilizar", "Gerenciar") changed from a tick
// menu, hidden or shown, or withdrawn. Rights are written optimistically and put back when the
// site refuses; the site checks the administrator in every procedure.
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/resultado.h"

class Campo;
class Erro;

namespace configuracoes {

// The site's calls (the process's: the data layer).
struct ServicosAcessoPlugins {
  std::function<QCoro::Task<std::optional<QList<QJsonObject>>>(bool ocultos)> listar;
  std::function<QCoro::Task<Resultado>(QString perfil, bool usar, bool gerenciar)> definir;
  std::function<QCoro::Task<Resultado>(QString perfil)> revogar;
  std::function<QCoro::Task<Resultado>(QString perfil, bool oculto)> ocultar;
  static ServicosAcessoPlugins& padrao();
};

// What the menu's choice ("usar" or "gerenciar") writes for a row: {use, manage}.
std::pair<bool, bool> novasPermissoes(const QJsonObject& linha, const QString& opcao);
// The ticks the menu shows for a row: {Utilizar, Gerenciar}.
std::pair<bool, bool> marcasDoMenu(const QJsonObject& linha);

class SecaoAcessoPlugins : public QWidget {
  Q_OBJECT
 public:
  explicit SecaoAcessoPlugins(QWidget* pai = nullptr, ServicosAcessoPlugins* servicos = &ServicosAcessoPlugins::padrao());

  const std::optional<QList<QJsonObject>>& linhas() const { return _linhas; }
  const QSet<QString>& emAndamento() const { return _emAndamento; }
  const std::optional<QString>& filtroComunidade() const { return _comunidade; }
  QString erro() const { return _erroTexto; }
  bool mostrarOcultos() const { return _ocultos; }
  int geracao() const { return _geracao; }
  // The rows that pass the filters, as drawn.
  QList<QJsonObject> visiveis() const;

  // The menu's choice, as picking the item would.
  void alterarPermissoes(const QString& perfilId, const QString& opcao);

 private:
  static QCoro::Task<void> carregar(QPointer<SecaoAcessoPlugins> eu, std::optional<QString> atualizado);
  static QCoro::Task<void> alterar(QPointer<SecaoAcessoPlugins> eu, QJsonObject linha, QString opcao);
  static QCoro::Task<std::optional<QString>> salvar(QPointer<SecaoAcessoPlugins> eu, QString perfilId, bool usar, bool gerenciar);
  static QCoro::Task<void> retirar(QPointer<SecaoAcessoPlugins> eu, QJsonObject linha);
  static QCoro::Task<void> agir(QPointer<SecaoAcessoPlugins> eu, QJsonObject linha);
  QJsonObject* linhaDe(const QString& perfilId);
  void definirOcultos(bool v);
  void reconstruir();
  QWidget* cartao(const QJsonObject& linha, QWidget* pai);
  void abrirMenu(QWidget* botao, const QString& perfilId);

  ServicosAcessoPlugins* _servicos;
  std::optional<QList<QJsonObject>> _linhas;
  bool _ocultos = false;
  QString _erroTexto;
  std::optional<QString> _comunidade;
  QSet<QString> _emAndamento;
  int _geracao = 0;

  Campo* _filtro;
  QWidget* _chips;
  QWidget* _lista;
  Erro* _erro;
};

}  // namespace configuracoes
