/*
 * Binds the service struct to the running application; callbacks not set here stay empty, so a
 * caller must fill or test them before calling.
 */
#include "app/room/servicos_tela_sala.h"

#include <QClipboard>
#include <QGuiApplication>

#include "app/ui/toast.h"

namespace room {

ServicosTelaSala ServicosTelaSala::doProcesso() {
  ServicosTelaSala s;
  s.copiar = [](QString texto) {
    if (auto* c = QGuiApplication::clipboard()) c->setText(texto);
  };
  s.toast = [](QString titulo, QString detalhe, bool erro) { mostrarToast(titulo, OpcoesToast{detalhe, erro}); };
  s.listarDispositivos = listarDispositivosDoProcesso();
  return s;
}

}  // namespace room
