#pragma once
// The platform administrators' settings section "Administração": the waiting list's pending and
// recently rejected requests, and the removal of any profile's avatar or cover. The site checks
// the administrator in every procedure; this section only lists and calls them.
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/resultado.h"

class Campo;
class Erro;
class QScrollArea;
class QVBoxLayout;

namespace configuracoes {

// The time left until an ISO time: "a qualquer momento", "em N min", "em N h", "em N d";
// "" for a missing or unreadable time.
QString relativoAte(const std::optional<QString>& iso);

class SecaoAdmin : public QWidget {
  Q_OBJECT
 public:
  explicit SecaoAdmin(QWidget* pai = nullptr);

  // Rows as shown (tests).
  const std::optional<QJsonArray>& pendentes() const { return _pendentes; }
  const std::optional<QJsonArray>& rejeitados() const { return _rejeitados; }
  const QSet<QString>& emAndamento() const { return _emAndamento; }
  const std::optional<QJsonObject>& selecionado() const { return _selecionado; }
  // The search results drawn for the field's text now.
  QJsonArray resultados() const;
  Campo* campoBusca() const { return _busca; }

 private:
  enum class Lista { pendentes, rejeitados };
  static QCoro::Task<void> carregar(QPointer<SecaoAdmin> eu, Lista qual);
  static QCoro::Task<void> agir(QPointer<SecaoAdmin> eu, Lista qual, QString id, QString acao);
  static QCoro::Task<void> buscar(QPointer<SecaoAdmin> eu, QString consulta);
  static QCoro::Task<void> remover(QPointer<SecaoAdmin> eu, QString tipo);
  void aoDigitar(const QString& texto);
  void reconstruirListas();
  void reconstruirBusca();
  QWidget* item(const QJsonObject& linha, const QString& subtitulo, const QList<QWidget*>& botoes, QWidget* pai);
  QWidget* botaoDaLinha(Lista qual, const QString& id, const QString& email, const QString& rotulo, bool perigo, QWidget* pai);

  std::optional<QJsonArray> _pendentes, _rejeitados;
  QString _erroPendentes, _erroRejeitados;
  QSet<QString> _emAndamento;
  // The last answered search and what it asked; absent until then and after a removal.
  std::optional<QJsonArray> _perfis;
  QString _consultaRespondida;
  int _geracaoBusca = 0;
  std::optional<QJsonObject> _selecionado;

  QWidget* _linhasPendentes;
  QWidget* _linhasRejeitados;
  Erro* _erroP;
  Erro* _erroR;
  Campo* _busca;
  QScrollArea* _rolagemResultados;
  QWidget* _resultados;
  QWidget* _painelSelecionado;
};

}  // namespace configuracoes
