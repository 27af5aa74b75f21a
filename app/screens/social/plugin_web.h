#pragma once
// The one embedded browser web plug-ins run in. It keeps the page alive while the user moves
// between screens (frozen while its screen is away), prepares every page with the session and
// bridge scripts, asks the site for a plug-in session for activity addresses, answers the
// page's copies and activity links, and pushes refreshed tokens into the page.
//
// Its pages live on the sign-in's web storage, in memory only: `encerrarSessao` (sign-out)
// drops it, so no token or user record survives the sign-in. `abrir`, `suspender`,
// `encerrar`, `encerrarSessao` and `aoRenovarToken` run one at a time in call order; a failing
// one never holds up the next. UI thread only.
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "plugins/browser/navegador.h"

class FilaDeMidia;
class QWidget;

class PluginWeb : public QObject {
  Q_OBJECT
 public:
  static PluginWeb& i();

  const std::optional<QString>& id() const { return _id; }
  // The activity address of the last open; none for the plug-in's own page.
  const std::optional<QString>& url() const { return _url; }
  const std::optional<QString>& erro() const { return _erro; }
  // The page's address has been handed to the browser.
  bool carregado() const { return _carregado; }
  bool podeVoltar() const { return _podeVoltar; }
  // Activity links by role ("azul", "vermelho", "espectador") the page reported.
  const QMap<QString, QString>& linksPorPapel() const { return _links; }
  plugins::VistaWeb* navegador() const { return _navegador; }

  // `plugin` is its catalogue row (only "id" and "pagina" are read); `url` an activity address.
  QCoro::Task<void> abrir(QJsonObject plugin, std::optional<QString> url);
  QCoro::Task<void> suspender();
  // Closes the browser; every field but `erro` goes back to its start.
  QCoro::Task<void> encerrar();
  // Closes it and drops the sign-in's web storage (sign-out).
  QCoro::Task<void> encerrarSessao();
  QCoro::Task<void> aoRenovarToken();
  // Not chained: the current page goes back in its history, if it can.
  void voltar();

  // For the sign-in's other browser (the customization window): a view on the same storage,
  // owned by `pai`; null when the browser cannot run.
  plugins::VistaWeb* criarVista(QWidget* pai);
  // Hands the shared view back when a screen that showed it goes away (before its children
  // are deleted), hidden.
  void devolver(plugins::VistaWeb* vista);

  // The address to load for an activity: `url` with "#t=<token>" when the site gives this user
  // a plug-in session whose address holds it; `url` unchanged on any refusal or failure.
  static QCoro::Task<QString> comToken(QString pluginId, QString url);
  // The plug-in's own page: the site origin + "/" + `pagina` as one URI component + "?embutido=1".
  static QString enderecoDaPagina(const QString& pagina);
  static bool idValido(const QString& id);

  // Where the browser service comes from (tests give their own); the engine's by default.
  std::function<plugins::Navegador*()> servico;
  // Copies are accepted within this time of a real press in the view.
  static constexpr int kGestoMs = 5000;

 Q_SIGNALS:
  void mudou();

 private:
  PluginWeb();
  QCoro::Task<void> _abrir(QJsonObject plugin, std::optional<QString> url);
  void _renovarToken();
  void _preparar(plugins::VistaWeb* vista);
  void _descartar();
  void _aoReceberMensagem(const QString& texto);
  QObject* _perfilDaSessao(plugins::Navegador* n);
  QWidget* _guarda();

  FilaDeMidia* _fila;
  std::optional<QString> _id, _url, _erro;
  bool _carregado = false;
  bool _podeVoltar = false;
  QMap<QString, QString> _links;
  QPointer<plugins::VistaWeb> _navegador;
  std::optional<QString> _scriptDeSessao;
  QPointer<QObject> _perfil;
  QPointer<QWidget> _guardaDeVistas;
};

namespace plugins {
// For the rest of the process: a refreshed token reaches the open page, a sign-out closes it.
void ouvirRenovacaoDoTokenDoPlugin();
}  // namespace plugins
