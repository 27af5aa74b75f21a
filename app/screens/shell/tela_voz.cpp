/*
 * Shows the open voice channel with its occupancy and a join button. atualizar() rereads
 * everything from the lobby and the presence source, and runs at construction and on each presence
 * change; other changes, such as another channel being opened, need a call from the owner. The
 * centre block and the drawer button sit outside any layout and are placed by hand in
 * resizeEvent().
 */
#include "app/screens/shell/tela_voz.h"

#include <QVBoxLayout>

#include "app/screens/shell/botao_gaveta.h"
#include "app/screens/shell/janela.h"
#include "app/screens/shell/presenca_do_shell.h"
#include "app/state/lobby.h"
#include "app/ui/botao.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace shell {

QString textoOcupacao(int pessoas) {
  // Zero and negative counts share the empty-room sentence.
  if (pessoas <= 0) return QStringLiteral("Ninguém na chamada agora.");
  return QString::number(pessoas) + (pessoas == 1 ? QStringLiteral(" pessoa") : QStringLiteral(" pessoas")) +
         QStringLiteral(" na chamada agora");
}

TelaVoz::TelaVoz(Lobby* lobby, PresencaDoShell* presenca, QWidget* pai) : QWidget(pai), _lobby(lobby), _presenca(presenca) {
  setObjectName(QStringLiteral("TelaVoz"));
  _centro = new QWidget(this);
  auto* l = new QVBoxLayout(_centro);
  l->setContentsMargins(32, 32, 32, 32);
  l->setSpacing(0);
  l->addStretch(1);
  _icone = new Icone(QStringLiteral("volume"), 48, T::roxo(), 2, false, _centro);
  l->addWidget(_icone, 0, Qt::AlignHCenter);
  l->addSpacing(10);
  _nome = new Rotulo(QString(), [] { return Tx::cartaz(22.4); }, _centro);
  _nome->definirAlinhamento(Qt::AlignHCenter);
  _nome->definirMaxLinhas(2);
  l->addWidget(_nome);
  l->addSpacing(5);
  _ocupacao = new Rotulo(QString(), [] { return Tx::corpo(13.6, T::tinta70()); }, _centro);
  _ocupacao->definirAlinhamento(Qt::AlignHCenter);
  l->addWidget(_ocupacao);
  l->addSpacing(19);
  OpcoesBotao op = opcoesBotao(QStringLiteral("Entrar na conversa de voz"), TipoBotao::primario, 40);
  op.largura = 240;
  // The channel is read at the click, so the button joins the one open at that moment; with none
  // open it does nothing.
  _entrar = new Botao(op, [this] {
    Lobby* lb = _lobby;
    if (lb && lb->canalAberto()) lb->entrarNaChamada(*lb->canalAberto());
  }, _centro);
  _entrar->setAccessibleName(QStringLiteral("Entrar na conversa de voz"));
  l->addWidget(_entrar, 0, Qt::AlignHCenter);
  l->addStretch(1);
  _gaveta = novoBotaoGaveta(this);
  _gaveta->hide();
  // Presence is optional: without it the count stays at 0.
  if (presenca) connect(presenca, &PresencaDoShell::mudou, this, &TelaVoz::atualizar);
  atualizar();
}

void TelaVoz::definirLarguraDaJanela(int largura) {
  _gaveta->setVisible(estreita(largura));
  // The centre block covers the whole page, so the button is lifted above it to stay visible and
  // clickable.
  _gaveta->raise();
}

void TelaVoz::resizeEvent(QResizeEvent*) {
  _centro->setGeometry(rect());
  _gaveta->setGeometry(14, 8, 40, 40);
}

void TelaVoz::atualizar() {
  Lobby* l = _lobby;
  const bool ha = l && l->canalAberto();
  // With no open channel the centre is hidden and the old texts stay in place unseen.
  _centro->setVisible(ha);
  if (!ha) return;
  const QJsonObject& c = *l->canalAberto();
  _nome->definirTexto(c.value(QLatin1String("nome")).toString().toUpper());
  const QString slug = c.value(QLatin1String("sala_slug")).toString();
  int n = 0;
  // A channel without a room slug counts as empty and presence is not asked.
  if (_presenca && !slug.isEmpty()) n = int(_presenca->midiaPorSala().valor(slug).size());
  _ocupacao->definirTexto(textoOcupacao(n));
}

}  // namespace shell
