#pragma once
// One global shortcut through the desktop portal's GlobalShortcuts (Wayland, where XWayland
// only sees the keys of X11 clients): a session of its own holding one shortcut, which the
// desktop reports held (Activated) and released (Deactivated). The desktop picks the trigger,
// starting from the one we prefer, and may ask the user first.
#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace plugins {

class AtalhoPortal : public QObject {
  Q_OBJECT
 public:
  AtalhoPortal(QDBusConnection barramento, QString id, QString descricao, QObject* pai = nullptr);
  ~AtalhoPortal() override;

  // Whether the bus has a GlobalShortcuts portal (a short blocking call).
  static bool existe(QDBusConnection barramento);
  // Whether this process runs in a Wayland session.
  static bool sessaoWayland();
  // A trigger in the shortcuts format ("CTRL+SHIFT+m") from X keysym names.
  static QString gatilho(const QString& tecla, bool ctrl, bool shift, bool alt);

  // Opens the session and binds the shortcut; ends in `vinculado` or `falhou`.
  void vincular(const QString& gatilho);
  // Closes the session; nothing more is reported.
  void fechar();
  bool apertado() const { return _apertado; }

 Q_SIGNALS:
  void vinculado();
  void falhou();
  // Either of the two above, as one awaitable signal.
  void terminou(bool vinculado);
  void mudou(bool apertado);

 private Q_SLOTS:
  void _ativado(const QDBusMessage& m) { _sinal(m, true); }
  void _desativado(const QDBusMessage& m) { _sinal(m, false); }
  void _resposta(const QDBusMessage& m);

 private:
  void _pedido(const QString& token);
  void _soltarPedido();
  void _chamar(const QDBusMessage& m);
  void _vincularNaSessao();
  void _sinal(const QDBusMessage& m, bool apertado);
  void _falhou();

  enum class Etapa { parado, sessao, vinculo, pronto };
  QDBusConnection _bus;
  QString _id, _descricao, _gatilho, _sessao, _pedidoAtual;
  Etapa _etapa = Etapa::parado;
  bool _apertado = false;
  int _geracao = 0;
};

}  // namespace plugins
