#pragma once
// The user's own avatar at the bottom of the rail: a preview of the own profile after 350 ms of
// hover, and the user menu (status, profile, settings, problem report, sign out).
#include <QPointer>
#include <functional>

#include <qcoro/qcorotask.h>

#include "app/ui/clicavel.h"
#include "app/ui/menu_contexto.h"

class Lobby;
class AvatarComStatus;
class Temporizador;

namespace shell {

struct ServicosShell;

// "online", "ausente", "ocupado", "invisivel" with their labels, in menu order.
const QList<QPair<QString, QString>>& statusDoMenu();
// The current status of a profile ("online" when missing).
QString statusAtual(const QJsonObject& perfil);

class PainelUsuario : public QWidget {
  Q_OBJECT
 public:
  PainelUsuario(Lobby* lobby, const ServicosShell* servicos, std::function<QCoro::Task<void>()> sair, QWidget* pai = nullptr);
  ~PainelUsuario() override;
  void atualizar();
  Clicavel* avatar() const { return _clicavel; }
  AvatarComStatus* avatarComStatus() const { return _avatar; }
  QWidget* preview() const { return _preview; }
  QVector<ItemMenu> itensMenu();
  void abrirMenu();
  // Sends the status unless it is the current one; then a toast.
  QCoro::Task<void> escolherStatus(QString status);
  QSize sizeHint() const override { return {72, 53}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  void mostrarPreview();
  void fecharPreview();
  QPointer<Lobby> _lobby;
  const ServicosShell* _servicos;
  std::function<QCoro::Task<void>()> _sair;
  Clicavel* _clicavel;
  AvatarComStatus* _avatar = nullptr;
  QString _feito;
  QPointer<Temporizador> _espera;
  QPointer<QWidget> _preview;
};

}  // namespace shell
