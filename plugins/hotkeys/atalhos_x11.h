#pragma once
// Hotkeys on X11: key grabs on the root window (with the Lock and NumLock variants, so the
// keys work whatever those locks say); a grab refused with BadAccess means "in use".
#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <QObject>

#include "plugins/hotkeys/atalhos_globais.h"

struct xcb_connection_t;

namespace plugins {

class AtalhosX11 : public QObject, public AtalhosGlobais, public QAbstractNativeEventFilter {
  Q_OBJECT
  Q_INTERFACES(plugins::AtalhosGlobais)
 public:
  explicit AtalhosX11(QObject* pai = nullptr);
  ~AtalhosX11() override;

  // Whether the X server is reachable (the xcb platform is in use).
  bool disponivel() const { return _conexao != nullptr; }

  QCoro::Task<bool> registrar(QString id, Qt::Key tecla, Qt::KeyboardModifiers modificadores,
                              std::function<void()> aoPressionar) override;
  QCoro::Task<> cancelar(QString id) override;

  bool nativeEventFilter(const QByteArray& tipo, void* mensagem, qintptr* resultado) override;

 private:
  struct Registro {
    quint8 codigo = 0;
    quint16 mods = 0;
    std::function<void()> aoPressionar;
  };
  bool _agarrar(quint8 codigo, quint16 mods);
  void _soltar(quint8 codigo, quint16 mods);

  xcb_connection_t* _conexao = nullptr;
  void* _display = nullptr;
  quint32 _raiz = 0;
  QHash<QString, Registro> _registros;
};

}  // namespace plugins
