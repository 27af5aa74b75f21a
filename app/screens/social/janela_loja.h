#pragma once
// The customization window: the site's customization page ("loja.html") in a large dialog over
// the application, in a browser of its own on the sign-in's web storage (the plug-in
// browser's). The page says when the profile changed and which colour theme to use; those are
// taken only while the view shows a page of the site's origin.
//
// Entry points for the rail, the profile card's quick panel and the profile editor:
//   loja::abrirLoja();      // the shop
//   loja::abrirMeusItens(); // the user's own items; the profile is re-read when it closes
#include <QJsonObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "plugins/browser/navegador.h"

class Erro;

namespace loja {

// Complete when the window closes.
QCoro::Task<void> abrirLoja();
QCoro::Task<void> abrirMeusItens();
// The site origin + "/" + `pagina` (as it is) + "?embutido=1", or "&embutido=1" after a query.
QString endereco(const QString& pagina);
// Re-reads the user's profile: the signed-in state takes it when it changed; the profiles'
// change signal is raised in every case.
QCoro::Task<void> relerMeuPerfil();

enum class Efeito { nada, perfil, tema };
// What one page message does, with the page's current address: `ondrelPerfilMudou` exactly
// true re-reads the profile, else an `ondrelTema` of null or a text of at most 40 characters
// chooses the theme; nothing from another origin.
Efeito lerMensagem(const QString& texto, const QUrl& pagina, std::optional<QString>* tema);

class JanelaLoja : public QWidget {
  Q_OBJECT
 public:
  JanelaLoja(QString pagina, QWidget* pai = nullptr);
  ~JanelaLoja() override;
  bool iniciada() const { return _iniciada; }
  bool carregada() const { return _carregada; }
  const std::optional<QString>& erro() const { return _erro; }
  plugins::VistaWeb* vista() const { return _vista; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void _iniciar();
  void _marcarCarregada();
  void _aoMensagem(const QString& m);
  QString _pagina;
  bool _iniciada = false, _carregada = false;
  std::optional<QString> _erro;
  QPointer<plugins::VistaWeb> _vista;
  QWidget* _capa;
  Erro* _rotuloErro;
};

}  // namespace loja
