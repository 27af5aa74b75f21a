/*
 * Adapts the portal shortcut object to the key source interface. Installing turns the key code
 * into a keysym name and binds it; the shortcut's signals are then forwarded to whichever
 * callbacks the owner has set.
 */
#include "host/tecla_falar_portal.h"

#include <QObject>
#include <X11/Xlib.h>

#include "host/tecla_falar_x11.h"
#include "plugins/hotkeys/atalho_portal.h"

namespace tecla_falar {

bool sessaoWayland() { return plugins::AtalhoPortal::sessaoWayland(); }

namespace {

// The trigger named as the shortcuts format writes keys (X keysym names).
QString gatilhoDe(int codigo) {
  // A table lookup inside Xlib that needs no display connection, so it works without an X server.
  const char* nome = XKeysymToString(keysymDe(codigo));
  return nome ? QString::fromLatin1(nome) : QStringLiteral("k");
}

class FontePortal final : public FonteTeclas {
 public:
  explicit FontePortal(QDBusConnection barramento)
      : _bus(barramento), _atalho(std::move(barramento), QStringLiteral("falar"), QStringLiteral("Apertar para falar")) {
    QObject::connect(&_atalho, &plugins::AtalhoPortal::mudou, &_atalho, [this](bool a) {
      // Tested at each signal, since the callbacks are assigned after construction.
      if (aoMudar) aoMudar(a);
    });
    QObject::connect(&_atalho, &plugins::AtalhoPortal::falhou, &_atalho, [this] {
      if (aoFalhar) aoFalhar();
    });
  }

  bool instalar(int codigo) override {
    if (!plugins::AtalhoPortal::existe(_bus)) return false;
    _atalho.vincular(gatilhoDe(codigo));
    // True means only that the portal exists and binding was started; a refusal arrives later
    // through falhou.
    return true;
  }
  void remover() override { _atalho.fechar(); }
  // The portal offers no query of the key; its last report stands.
  bool apertada() override { return _atalho.apertado(); }

 private:
  // Must stay declared before _atalho: members initialise in this order, and the constructor
  // copies the connection here before moving it on.
  QDBusConnection _bus;
  plugins::AtalhoPortal _atalho;
};

}  // namespace

std::unique_ptr<FonteTeclas> criarFontePortal(QDBusConnection barramento) {
  return std::make_unique<FontePortal>(std::move(barramento));
}

}  // namespace tecla_falar
