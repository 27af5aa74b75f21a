/*
 * Turns preferences and device lists into menu rows, and opens those rows as a menu at a control's
 * chevron. Each selectable row carries an action that writes one preference key, so the builders
 * themselves change nothing. The three device menus wait for the device list first, then check the
 * chevron, and build their rows last, so the ticks show the preferences as they are after the
 * wait. The screen menu needs no device list and opens at once.
 */
#include "app/room/menus_da_barra.h"

#include "app/foundation/prefs.h"

namespace room::menus {

namespace {

ItemMenu marcada(QString rotulo, bool marcado, std::function<void()> f) {
  ItemMenu i = ItemMenu::item(std::move(rotulo), std::move(f));
  i.marcado = marcado;
  return i;
}

// Key and value are captured by copy because the action runs when the row is chosen, long after
// the builder has returned.
std::function<void()> gravar(QString chave, QJsonValue valor) {
  return [chave, valor] { Prefs::i().definir(chave, valor); };
}

// Here only the key is fixed beforehand; the number comes from the slider at the time it moves.
std::function<void(int)> gravarNumero(QString chave) {
  return [chave](int v) { Prefs::i().definir(chave, v); };
}

// The tick goes to the device whose id equals the saved one. If the saved device is not in the
// list, no row is ticked and the preference stays as it was.
void aparelhos(QVector<ItemMenu>& r, const QList<Dispositivo>& lista, const QString& chave) {
  const QString atual = Prefs::i().s(chave);
  for (const auto& d : lista) r << marcada(d.rotulo, d.id == atual, gravar(chave, d.id));
}

// The QPointer turns null when the widget is destroyed, and isVisible() is also false when one of
// its ancestors is hidden.
bool aindaAli(const QPointer<QWidget>& w) { return w && w->isVisible(); }

// A failing enumeration still gives the system default.
QCoro::Task<QList<Dispositivo>> listarOuPadrao(ListarDispositivos listar, QString tipo, QString rotulo) {
  QList<Dispositivo> lista;
  try {
    // Calling listar is inside the try as well, so a failure before the first suspension is caught
    // like one during the wait. The named task stays alive until the await ends.
    auto pedido = listar(tipo, rotulo);
    lista = co_await pedido;
  } catch (...) {
    lista.clear();
  }
  // An empty list and a failure end the same way, so the menu has at least one device row.
  if (lista.isEmpty()) lista = {{QString(), QStringLiteral("Padrão do sistema")}};
  co_return lista;
}

}  // namespace

QVector<ItemMenu> linhasCamera(const QList<Dispositivo>& cameras) {
  QVector<ItemMenu> r{ItemMenu::cabecalho(QStringLiteral("Câmera"))};
  aparelhos(r, cameras, QStringLiteral("cameraId"));
  return r;
}

QVector<ItemMenu> linhasMic(const QList<Dispositivo>& microfones) {
  QVector<ItemMenu> r{ItemMenu::cabecalho(QStringLiteral("Microfone"))};
  aparelhos(r, microfones, QStringLiteral("micId"));
  r << ItemMenu::separadorLinha() << ItemMenu::cabecalho(QStringLiteral("Redução de ruído"));
  // A missing or unknown value equals none of the ids below, which leaves all three levels
  // unticked.
  const QString reducao = Prefs::i().todas().value(QStringLiteral("reducaoRuido")).toString();
  const QList<std::pair<QString, QString>> niveis = {
      {QStringLiteral("desligado"), QStringLiteral("Nenhuma")},
      {QStringLiteral("padrao"), QStringLiteral("Padrão — corta o barulho entre as falas")},
      {QStringLiteral("isolamento"), QStringLiteral("Isolamento de voz (IA) — limpa até durante a fala")}};
  for (const auto& [id, rotulo] : niveis) r << marcada(rotulo, reducao == id, gravar(QStringLiteral("reducaoRuido"), id));
  r << ItemMenu::separadorLinha()
    << ItemMenu::controleDeslizante(QStringLiteral("Volume do microfone"), Prefs::i().n(QStringLiteral("volumeMic")),
                                    gravarNumero(QStringLiteral("volumeMic")), 100, 100);
  return r;
}

QVector<ItemMenu> linhasSaida(const QList<Dispositivo>& saidas) {
  QVector<ItemMenu> r{ItemMenu::cabecalho(QStringLiteral("Alto-falante"))};
  aparelhos(r, saidas, QStringLiteral("saidaId"));
  r << ItemMenu::separadorLinha()
    << ItemMenu::controleDeslizante(QStringLiteral("Volume do alto-falante"), Prefs::i().n(QStringLiteral("volumeSaida")),
                                    gravarNumero(QStringLiteral("volumeSaida")), 200, 100);
  return r;
}

QVector<ItemMenu> linhasTela(bool compartilhando) {
  QVector<ItemMenu> r{ItemMenu::cabecalho(QStringLiteral("Resolução"))};
  const QString atual = Prefs::i().nomeDoPresetDaTela();
  // Presets that are not available here get no row; if the saved one is among them, no resolution
  // is ticked.
  for (const auto& [chave, preset] : Prefs::presets())
    if (presetDisponivel(chave)) r << marcada(preset.rotulo, chave == atual, gravar(QStringLiteral("qualidadeTela"), chave));
  // One boolean drives two rows that behave as a pair of radio buttons: each writes its own fixed
  // value, so choosing the ticked one again changes nothing.
  const bool fluidez = Prefs::i().b(QStringLiteral("fluidezTela"));
  r << ItemMenu::separadorLinha() << ItemMenu::cabecalho(QStringLiteral("Quando faltar CPU ou internet"))
    << marcada(QStringLiteral("Manter nitidez (texto, código, sites)"), !fluidez, gravar(QStringLiteral("fluidezTela"), false))
    << marcada(QStringLiteral("Manter fluidez (jogos, vídeos)"), fluidez, gravar(QStringLiteral("fluidezTela"), true))
    << ItemMenu::separadorLinha() << ItemMenu::cabecalho(QStringLiteral("Áudio"));
  const bool audio = Prefs::i().b(QStringLiteral("audioTela"));
  // Unlike the pair above, this row is a switch: it writes the opposite of the value read when the
  // menu was built.
  r << marcada(compartilhando ? QStringLiteral("Incluir áudio da tela (no próximo)") : QStringLiteral("Incluir áudio da tela"),
               audio, gravar(QStringLiteral("audioTela"), !audio));
  return r;
}

QCoro::Task<> abrirCamera(QPointer<QWidget> chevron, ListarDispositivos listar) {
  auto pedido = listarOuPadrao(listar, QStringLiteral("videoinput"), QStringLiteral("Câmera"));
  const QList<Dispositivo> lista = co_await pedido;
  // The bar may have been closed or hidden during the wait, and a menu needs a visible widget to
  // stand at.
  if (!aindaAli(chevron)) co_return;
  MenuContexto::abrir(chevron, linhasCamera(lista), kCamera, OpcoesMenu{false, 240});
}

QCoro::Task<> abrirMic(QPointer<QWidget> chevron, ListarDispositivos listar) {
  auto pedido = listarOuPadrao(listar, QStringLiteral("audioinput"), QStringLiteral("Microfone"));
  const QList<Dispositivo> lista = co_await pedido;
  if (!aindaAli(chevron)) co_return;
  MenuContexto::abrir(chevron, linhasMic(lista), kMic, OpcoesMenu{false, 280});
}

QCoro::Task<> abrirSaida(QPointer<QWidget> chevron, ListarDispositivos listar) {
  auto pedido = listarOuPadrao(listar, QStringLiteral("audiooutput"), QStringLiteral("Alto-falante"));
  const QList<Dispositivo> lista = co_await pedido;
  if (!aindaAli(chevron)) co_return;
  MenuContexto::abrir(chevron, linhasSaida(lista), kSaida, OpcoesMenu{false, 240});
}

// Nothing is awaited between the caller's check and the opening, so a plain pointer is enough
// here.
void abrirTela(QWidget* chevron, bool compartilhando) {
  MenuContexto::abrir(chevron, linhasTela(compartilhando), kTela, OpcoesMenu{false, 260});
}

}  // namespace room::menus
