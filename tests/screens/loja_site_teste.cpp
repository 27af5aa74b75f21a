// The customization window on the site's own customization page, in the real embedded browser
// (Qt WebEngine, under Xvfb): the page loads signed in, a theme chosen in it repaints the
// window, and an item equipped in it is stored in the profile and reaches the signed-in state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "app/foundation/perfis.h"
#include "app/screens/social/janela_loja.h"
#include "app/screens/social/plugin_web.h"
#include "app/state/lobby.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "app/ui/temas.h"
#include "engine/motor.h"
#include "plugins/browser/navegador_sob_demanda.h"
#include "tests/foundation/dados_site.h"
#include "tests/ui/suporte.h"

namespace {

using teste::SbNoSite;

void registrarNavegador() {
  static bool feito = [] {
    static engine::Motor motor({}, nullptr);
    auto* s = new plugins::NavegadorSobDemanda;
    motor.plugins()->registrar(QStringLiteral("browser"), s);
    engine::Motor::definirAtual(&motor);
    return true;
  }();
  Q_UNUSED(feito);
}

// The mean colour of a widget as drawn now.
QColor media(QWidget* w) {
  const QImage img = w->grab().toImage().scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return img.pixelColor(0, 0);
}

// Presses a control of the page once it is there (the page builds its lists as it loads).
void apertarNaPagina(plugins::VistaWeb* v, const QString& id) {
  v->executarScript(QStringLiteral("(function f(n){var b=document.getElementById(%1); if(b) b.click(); else if(n) setTimeout(function(){f(n-1);},50);})(400)")
                        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)));
}

TEST(LojaNoSite, PaginaDoSiteTemaRepintaEItemVaiAoPerfil) {
  registrarNavegador();
  SbNoSite site;
  const teste::Pessoa p = SbNoSite::pessoa(QStringLiteral("loja"));
  site.entrar(p);
  const ResultadoPerfil meu = teste::esperar(dados::buscarPerfil(p.id));
  ASSERT_TRUE(meu.perfil);
  Lobby lobby(p.id, *meu.perfil, ServicosLobby{});
  Lobby::i() = &lobby;
  temas::escolherTema(std::nullopt, lobby.meuPerfil());
  RaizDeTeste raiz;
  raiz.resize(1000, 760);
  raiz.show();

  loja::abrirLoja();
  loja::JanelaLoja* janela = nullptr;
  ASSERT_TRUE(teste::ate([&] { return (janela = raiz.findChild<loja::JanelaLoja*>()) != nullptr; }, 5000));
  ASSERT_TRUE(janela->vista());
  ASSERT_TRUE(teste::ate([&] { return janela->carregada(); }, 60000));
  EXPECT_FALSE(janela->erro());
  EXPECT_EQ(janela->vista()->url().path(), QStringLiteral("/loja.html"));
  ASSERT_FALSE(modal::abertos().isEmpty());
  QWidget* camada = modal::abertos().last();
  QCoreApplication::processEvents();
  const QColor antes = media(camada);
  const QColor fundoAntes = T::fundo();

  apertarNaPagina(janela->vista(), QStringLiteral("tema-oceano"));
  ASSERT_TRUE(teste::ate([&] {
    const TemaZumel* t = temas::vigente(lobby.meuPerfil());
    return t && t->codigo == QLatin1String("oceano");
  }, 30000));
  EXPECT_NE(T::fundo(), fundoAntes);
  QColor depois;
  EXPECT_TRUE(teste::ate([&] { return (depois = media(camada)) != antes; }, 5000))
      << "the window is drawn as before: " << antes.name().toStdString();

  // An item equipped on the page is the site's profile column, and the signed-in state re-reads it.
  apertarNaPagina(janela->vista(), QStringLiteral("loja_moldura-gatinho"));
  EXPECT_TRUE(teste::ate([&] { return lobby.meuPerfil().value(QLatin1String("loja_moldura")).toString() == QLatin1String("gatinho"); }, 30000));
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select loja_moldura from people.profiles where id = $1"), {p.id}), QStringLiteral("gatinho"));

  temas::escolherTema(std::nullopt, lobby.meuPerfil());
  for (QWidget* w : modal::abertos()) delete w;
  Lobby::i() = nullptr;
}

}  // namespace
