# Finds the gallery's buttons, a field and a menu item through AT-SPI by their accessible names,
# as a screen reader would, and presses them.
import sys
import time

import pyatspi


def aplicacao(nome, prazo=30):
    fim = time.time() + prazo
    while time.time() < fim:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == nome:
                return app
        time.sleep(0.2)
    sys.exit("the application %r never showed on the accessibility bus" % nome)


def achar(raiz, papel, nome, prazo=10):
    fim = time.time() + prazo
    while time.time() < fim:
        achado = pyatspi.findDescendant(raiz, lambda n: n is not None and n.getRoleName() == papel and n.name == nome)
        if achado is not None:
            return achado
        time.sleep(0.2)
    sys.exit("no %s named %r" % (papel, nome))


def pressionar(no):
    acoes = no.queryAction()
    for i in range(acoes.nActions):
        if acoes.getName(i) in ("Press", "press", "click"):
            acoes.doAction(i)
            return
    sys.exit("%r offers no press action" % no.name)


app = aplicacao("ondrel-kit")
for nome in ("Diálogo", "Toast", "Entrar", "Abrir menu"):
    achar(app, "push button", nome)
achar(app, "text", "Seu apelido")
pressionar(achar(app, "push button", "Abrir menu"))
item = achar(app, "push button", "Configurações")
pressionar(item)
print("ok: buttons, a field and a menu item found by name; the menu opened and its item was pressed")
