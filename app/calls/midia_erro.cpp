/*
 * Turns the text of a failed camera, microphone or screen capture into a Portuguese message for
 * the user. The text is searched for known fragments in a fixed order, permission first, then
 * missing device, then device in use, and a generic sentence covers the rest. The exception
 * overload only extracts the text and hands it to the string one.
 */
#include "app/calls/midia_erro.h"

#include <initializer_list>

#include "plugins/webrtc/erro_webrtc.h"

namespace {

// Matches fragments anywhere in the text and in any case, so "Permission" also finds "permission
// denied by system".
bool contemAlguma(const QString& texto, std::initializer_list<QLatin1String> palavras) {
  for (const QLatin1String& p : palavras)
    if (texto.contains(p, Qt::CaseInsensitive)) return true;
  return false;
}

// The settings path names the system the user is on.
QString dicaDePermissao(bool camera) {
  const QString item = camera ? QStringLiteral("Câmera") : QStringLiteral("Microfone");
#ifdef Q_OS_WIN
  return QStringLiteral("No Windows, abra Configurações → Privacidade e segurança → %1 e libere o acesso dos "
                        "aplicativos da área de trabalho.")
      .arg(item);
#else
  return QStringLiteral("Nas configurações do sistema, abra Privacidade → %1 e libere o acesso dos aplicativos.").arg(item);
#endif
}

}  // namespace

QString midiaErroTexto(const QString& erro, const QString& tipo) {
  const bool camera = tipo == QLatin1String("camera");
  const bool tela = tipo == QLatin1String("tela");
  // Any `tipo` other than "camera" or "tela" is worded as the microphone.
  const QString nome = camera ? QStringLiteral("câmera") : tela ? QStringLiteral("compartilhamento de tela") : QStringLiteral("microfone");
  const QString artigo = camera ? QStringLiteral("a") : QStringLiteral("o");
  const QString objeto = artigo + QLatin1Char(' ') + nome;

  // The order of the groups decides mixed texts: "device not found: permission denied" is reported
  // as a permission problem.
  if (contemAlguma(erro, {QLatin1String("NotAllowed"), QLatin1String("Permission"), QLatin1String("denied"),
                          QLatin1String("SecurityError")})) {
    // A refused screen share is told as the user's own cancellation, without the settings hint.
    if (tela) return QStringLiteral("Você cancelou o compartilhamento de tela.");
    // Both values go in through one arg call, so a percent sign inside them is not taken for a
    // placeholder.
    return QStringLiteral("Permissão negada para %1. %2").arg(objeto, dicaDePermissao(camera));
  }
  if (contemAlguma(erro, {QLatin1String("NotFound"), QLatin1String("Overconstrained"), QLatin1String("no device"),
                          QLatin1String("not found")})) {
    const QString a = camera ? QStringLiteral("a") : QString();
    const QString o = camera ? QStringLiteral("a") : QStringLiteral("o");
    // The endings carry the gender, with %3 used twice: "Nenhuma câmera encontrada. Confira se
    // está conectada." against "Nenhum microfone encontrado. Confira se está conectado."
    return QStringLiteral("Nenhum%1 %2 encontrad%3. Confira se está conectad%3.").arg(a, nome, o);
  }
  if (contemAlguma(erro, {QLatin1String("NotReadable"), QLatin1String("Abort"), QLatin1String("in use"), QLatin1String("busy")}))
    return QStringLiteral("Não deu para usar %1: outro programa pode estar com %2.")
        .arg(objeto, camera ? QStringLiteral("ela") : QStringLiteral("ele"));
  return QStringLiteral("Não foi possível ligar %1.").arg(objeto);
}

QString midiaErroTexto(const std::exception& erro, const QString& tipo) {
  // The pointer form of dynamic_cast gives null for other exception types instead of throwing;
  // those fall through to what(), read as UTF-8.
  if (const auto* w = dynamic_cast<const webrtc::ErroWebrtc*>(&erro)) return midiaErroTexto(w->texto(), tipo);
  return midiaErroTexto(QString::fromUtf8(erro.what()), tipo);
}
