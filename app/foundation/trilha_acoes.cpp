/*
 * Keeps a short rolling trail of user steps and renders it as JSON or as one line of text for
 * problem reports. Each recorded step is scrubbed of secrets, compared with the last one and
 * appended, and the oldest steps fall off past the maximum. The helpers at the end supply
 * Portuguese wording for media changes and screen names.
 */
#include "app/foundation/trilha_acoes.h"

#include <QHash>
#include <QJsonObject>

#include "app/foundation/registro_eventos.h"
#include "app/foundation/relogio.h"

namespace {
QDateTime agoraLocal() { return Relogio::i().agoraUtc().toLocalTime(); }
}  // namespace

TrilhaAcoes::TrilhaAcoes() { _passos.append({agoraLocal(), QStringLiteral("Abriu o app")}); }

// Steps carry names the user typed (channels, people): scrubbed like the log, since both go
// into problem reports verbatim.
void TrilhaAcoes::registrar(const QString& acaoOriginal) {
  const QString acao = registro::semSegredos(acaoOriginal);
  // Compares scrubbed text with scrubbed text, so steps differing only in a removed secret count
  // as a repeat. Only the last step matters: A, B, A keeps all three.
  if (!_passos.isEmpty() && _passos.last().acao == acao) return;
  _passos.append({agoraLocal(), acao});
  while (_passos.size() > kMaximo) _passos.removeFirst();
}

QJsonArray TrilhaAcoes::paraContexto() const {
  QJsonArray r;
  for (const PassoTrilha& p : _passos)
    r.append(QJsonObject{{QLatin1String("t"), p.hora.time().toString(QStringLiteral("HH:mm:ss"))},
                         {QLatin1String("a"), p.acao}});
  return r;
}

QString TrilhaAcoes::comoTexto() const {
  QStringList textos;
  for (const PassoTrilha& p : _passos) textos << p.acao;
  const QString t = textos.join(QStringLiteral(" > "));
  // Cuts from the front, because the newest steps are at the end; the first step left may start
  // mid-word.
  return t.size() > 480 ? t.right(480) : t;
}

TrilhaAcoes& trilhaAcoes() {
  static TrilhaAcoes t;
  return t;
}

namespace trilha_acoes {

QStringList passosDeMidia(bool camera, bool cameraAntes, bool mic, bool micAntes, bool surdo, bool surdoAntes,
                          bool tela, bool telaAntes) {
  QStringList r;
  // One call can give several steps: muting and deafening together yields "Desligou o microfone",
  // then "Ensurdeceu".
  if (mic != micAntes) r << (mic ? QStringLiteral("Ligou o microfone") : QStringLiteral("Desligou o microfone"));
  if (surdo != surdoAntes) r << (surdo ? QStringLiteral("Ensurdeceu") : QStringLiteral("Desativou a surdez"));
  if (camera != cameraAntes) r << (camera ? QStringLiteral("Ligou a câmera") : QStringLiteral("Desligou a câmera"));
  if (tela != telaAntes)
    r << (tela ? QStringLiteral("Começou a compartilhar a tela") : QStringLiteral("Parou de compartilhar a tela"));
  return r;
}

QString nomeDaTela(const QString& tela) {
  static const QHash<QString, QString> nomes{
      {QStringLiteral("inicio"), QStringLiteral("Início")},     {QStringLiteral("chat"), QStringLiteral("Chat")},
      {QStringLiteral("voz"), QStringLiteral("Canal de voz")},  {QStringLiteral("chamada"), QStringLiteral("Chamada")},
      {QStringLiteral("amigos"), QStringLiteral("Amigos")},     {QStringLiteral("plugins"), QStringLiteral("Plugins")},
      {QStringLiteral("plugins-pessoais"), QStringLiteral("Plugins")}, {QStringLiteral("plugin"), QStringLiteral("Plugin")},
  };
  return nomes.value(tela, tela);
}

}  // namespace trilha_acoes
