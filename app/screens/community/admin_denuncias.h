#pragma once
// The platform administrators' settings section "Denúncias": reports by status, with the
// status changes and internal notes. The site checks the administrator right in every call.
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

class Erro;
class Dica;
class QVBoxLayout;

namespace configuracoes {

// The status buttons a report in `status` offers, in order.
QStringList botoesDaDenuncia(const QString& status);

class SecaoAdminDenuncias : public QWidget {
  Q_OBJECT
 public:
  explicit SecaoAdminDenuncias(QWidget* pai = nullptr);
  const QString& filtro() const { return _filtro; }
  void escolherFiltro(const QString& filtro);

 private:
  static QCoro::Task<void> carregar(QPointer<SecaoAdminDenuncias> eu);
  static QCoro::Task<void> tratar(QPointer<SecaoAdminDenuncias> eu, QJsonObject linha, QString status);
  void reconstruir();
  QWidget* linha(const QJsonObject& d);

  QString _filtro = QStringLiteral("aberta");
  std::optional<QJsonArray> _linhas;
  std::optional<QString> _erroTexto;
  QSet<QString> _ocupados;
  int _carga = 0;
  QWidget* _lista;
  Erro* _erro;
};

}  // namespace configuracoes
