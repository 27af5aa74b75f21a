#pragma once
// The header's call-more panel of a direct call: the friends the engine prepared, each called
// into the call with a tap, within the call's capacity and the friend's status.
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include "app/foundation/ligacoes_dados.h"
#include "app/room/sala_vista.h"
#include "app/room/servicos_tela_sala.h"
#include "app/ui/clicavel.h"

class Rotulo;
class QVBoxLayout;

namespace room {

// One friend's row: enabled or not, the right-hand text and the tooltip.
struct EstadoLinhaChamar {
  bool habilitada = true;
  QString texto;
  QString tooltip;
};
// `estado`: the friend's participant row's "estado" ("" without one); `lotada`: the call holds
// as many as it can; `chamandoDaqui`: this panel is calling them right now.
EstadoLinhaChamar estadoDaLinhaChamar(const QString& estado, const LigacaoPorStatus& permissao, bool lotada, bool chamandoDaqui,
                                      const QString& nome);

class LinhaChamar : public Clicavel {
  Q_OBJECT
 public:
  LinhaChamar(QJsonObject perfil, QWidget* pai = nullptr);
  void definir(const EstadoLinhaChamar& estado);
  const EstadoLinhaChamar& estado() const { return _estado; }
  QString nome() const;
  QSize sizeHint() const override { return {260, 33}; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QWidget* _avatar;
  Rotulo* _nome;
  EstadoLinhaChamar _estado;
};

class PainelChamar : public QWidget {
  Q_OBJECT
 public:
  PainelChamar(SalaVista* sala, ServicosTelaSala servicos, QWidget* pai = nullptr);
  void atualizar();
  // In the list's order.
  QList<LinhaChamar*> linhas() const;
  LinhaChamar* linha(const QString& perfilId) const { return _linhas.value(perfilId); }
  bool vazio() const;
  const QSet<QString>& chamandoDaqui() const { return _chamandoDaqui; }

 private:
  friend QCoro::Task<> chamarDoPainel(QPointer<PainelChamar> painel, QPointer<SalaVista> sala, ServicosTelaSala servicos, QString id);
  QPointer<SalaVista> _sala;
  ServicosTelaSala _servicos;
  QVBoxLayout* _lista;
  Rotulo* _vazio;
  QHash<QString, LinhaChamar*> _linhas;
  QStringList _ordem;
  QSet<QString> _chamandoDaqui;
};

// The panel in its box, for the header's factory.
QWidget* criarPainelChamar(SalaVista* sala, const ServicosTelaSala& servicos, QWidget* pai);

}  // namespace room
