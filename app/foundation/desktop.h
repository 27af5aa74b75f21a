#pragma once
// The application's place on the desktop: the main window (size, saved bounds, close to the
// tray), the tray icon and its menu, the two call hotkeys, desktop notices, autostart, the
// URL scheme and the one orderly way of quitting.
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/atualizador.h"
#include "app/foundation/observavel.h"

class QMenu;
class QSystemTrayIcon;
namespace plugins {
class GerenciadorJanela;
class AtalhosGlobais;
class Notificacoes;
}  // namespace plugins

struct JanelaSalva {
  QRectF retangulo;
  bool max = false;
};

namespace desktop {
// Whether a saved window rectangle (logical pixels) can be used on the desktop.
bool janelaPlausivel(const QRectF& r);
// The record under "nativo:janela", or none when missing, malformed or implausible.
std::optional<JanelaSalva> lerJanela(const QString& texto);
}  // namespace desktop

class Desktop : public QObject {
  Q_OBJECT
 public:
  static Desktop& i();
  explicit Desktop(QObject* pai = nullptr);
  ~Desktop() override;

  // Prepares the window, the tray, autostart migration and the URL scheme; with `oculto`
  // the window stays hidden and only the tray icon shows.
  QCoro::Task<> iniciar(bool oculto);
  QCoro::Task<> notificar(QString titulo, QString corpo, std::function<void()> aoClicar = {},
                          bool forcar = false);
  QCoro::Task<> mostrar();
  // Not visible, minimised, or without the focus.
  bool escondida() const;
  QCoro::Task<> estadoDaChamada(bool emChamada, bool micLigado, bool surdo);
  bool iniciaComWindows() const;
  void definirIniciarComWindows(bool ligar);
  // Saves, runs `aoFechar` (2 s at most), applies a waiting installer, releases the hotkeys,
  // removes the tray icon and ends the process with code 0. Runs once.
  QCoro::Task<> sair();

  // Work to finish before the process ends (a ringing call reported as missed...).
  std::function<QCoro::Task<>()> aoFechar;
  // The main window has the focus.
  Observavel<bool> focada{true};

  // Settings: the program the autostart and URL-scheme entries start, the version shown in
  // the menu, the updater consulted at quit, and the process's end (tests replace it).
  QString executavel;
  std::function<QString()> versaoDoApp;
  QPointer<Atualizador> atualizador;
  std::function<void(int codigo)> encerrar;

  // For the tray and for tests.
  QMenu* menu() const { return _menu.get(); }
  QSystemTrayIcon* bandeja() const { return _bandeja.get(); }
  const QStringList& atalhosEmUso() const { return _atalhosEmUso; }
  int atalhosRegistrados() const { return int(_atalhos.size()); }
  bool saindo() const { return _saindo; }
  int menusMontados() const { return _menusMontados; }
  int passosDeAtalhos() const { return _passosDeAtalhos; }

 Q_SIGNALS:
  // A tray or hotkey command: "mutar" or "ensurdecer".
  void comando(const QString& nome);
  void filaDeAtalhosAndou();

 private:
  plugins::GerenciadorJanela* _janela() const;
  plugins::AtalhosGlobais* _servicoAtalhos() const;
  plugins::Notificacoes* _servicoNotificacoes() const;
  std::optional<JanelaSalva> _janelaSalva() const;
  void _gravarJanela();
  void _aoFecharJanela();
  void _iniciarBandeja();
  void _montarMenu();
  void _aoClicarMenu(const QString& chave);
  QCoro::Task<> _acertarAtalhos();
  QCoro::Task<> _ligarAtalhos();
  QCoro::Task<> _desligarAtalhos();
  void _descarregar();

  bool _saindo = false;
  bool _emChamada = false;
  bool _micLigado = false;
  bool _surdo = false;
  QStringList _atalhosEmUso;
  QStringList _atalhos;
  bool _filaOcupada = false;
  int _menusMontados = 0;
  int _passosDeAtalhos = 0;
  QPointer<plugins::GerenciadorJanela> _gerenciador;
  std::unique_ptr<QSystemTrayIcon> _bandeja;
  std::unique_ptr<QMenu> _menu;
  std::function<void()> _cliqueDaBandeja;
};
