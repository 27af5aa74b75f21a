// The host program: hands a link to a running instance, or starts the application.
#include <QApplication>
#include <QPointer>
#include <cstdio>

#include "engine/motor.h"
#include "host/aquecimento_fontes.h"
#include "host/argumentos.h"
#include "host/canal_audio.h"
#include "host/carregador_app.h"
#include "host/janela_principal.h"
#include "host/plugins_registrados.h"
#include "host/primeiro_quadro.h"
#include "host/tema_sistema.h"
#include "plugins/deeplinks/instancia_unica.h"

int main(int argc, char** argv) {
  const QStringList argumentos = hospedeiro::argumentosDoPrograma(argc, argv);
  if (plugins::instancia::entregarAInstanciaEmExecucao(argumentos)) return 0;
  const hospedeiro::AquecimentoFontes fontes;

  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("com.morvik"));
  QApplication::setApplicationName(QStringLiteral("Ondrel"));
  QApplication::setApplicationVersion(QStringLiteral("0.9.11+12"));
  // The window lives hidden in the tray; closing a dialog must not end the process.
  QApplication::setQuitOnLastWindowClosed(false);

  // Closing destroys the window and ends the loop, unless the application keeps it (tray).
  QPointer<hospedeiro::JanelaPrincipal> janela = new hospedeiro::JanelaPrincipal;
  janela->setAttribute(Qt::WA_DeleteOnClose, true);
  QObject::connect(janela.data(), &QObject::destroyed, &app, &QCoreApplication::quit);
  hospedeiro::TemaSistema tema(janela);
  hospedeiro::avisarPrimeiroQuadro(janela);

  engine::Motor motor(argumentos, janela->areaConteudo());
  hospedeiro::registrarPlugins(motor.plugins(), engine::ContextoPlugin{janela, &motor});
  hospedeiro::abrirCanalAudio(&motor);
  // Opt out of communications ducking once; the count it answers is not needed.
  motor.mensageiro()->enviar(QStringLiteral("ondrel/audio"), QStringLiteral("sairDoDucking"), {}, {});

  const QString erro = hospedeiro::iniciarApp(QCoreApplication::applicationDirPath(), &motor);
  if (!erro.isEmpty()) {
    std::fprintf(stderr, "%s\n", erro.toLocal8Bit().constData());
    delete janela.data();
    return 1;
  }
  const int codigo = app.exec();
  Q_EMIT motor.encerrando();
  hospedeiro::fecharCanalAudio(&motor);
  delete janela.data();
  return codigo;
}
