#pragma once
// The frame of the signed-in app. Medium and wide windows: rail, channel column with its
// divider, content, and the members column or its tab. Narrow windows: a 60 px rail, the
// content and the members column, with the channel column in a drawer over them. Notices and the incoming-call card lie on top;
// a strip saying the connection is lost pushes everything down while it shows. Rebuilt from
// the Lobby on every change by updating its pieces in place.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/screens/shell/janela.h"

class Lobby;
class Divisoria;
class IconeBtn;
class PilhaDeAvisos;
class QVariantAnimation;
class SombraLateral;

namespace shell {

struct ServicosShell;
class Trilho;
class ColunaCanais;
class Conteudo;
class FaixaSemConexao;

// What identifies the place the user is at: screen, open channel, conversation and plug-in.
QString assinaturaDoLugar(const Lobby& lobby);

class AppOndrel : public QWidget {
  Q_OBJECT
 public:
  // `sair`: the root's sign-out from the rail's user menu.
  AppOndrel(Lobby* lobby, std::function<QCoro::Task<void>()> sair, const ServicosShell* servicos = nullptr,
            QWidget* pai = nullptr);
  ~AppOndrel() override;

  void atualizar();
  ClasseJanela classe() const { return classeDaLargura(width()); }
  Trilho* trilho() const { return _trilho; }
  ColunaCanais* colunaCanais() const { return _coluna; }
  Conteudo* conteudo() const { return _conteudo; }
  QWidget* colunaMembros() const { return _membros; }
  QWidget* abaMembros() const { return _aba; }
  QWidget* veu() const { return _veu; }
  SombraLateral* sombraDaGaveta() const { return _sombraGaveta; }
  bool gavetaVisivel() const;
  // The lost-connection strip; hidden while the socket is up.
  FaixaSemConexao* faixaSemConexao() const { return _semConexao; }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* alvo, QEvent* evento) override;

 private:
  void dispor();
  void atualizarMembros();
  void acompanharGaveta();
  void ordenarTab();
  QPointer<Lobby> _lobby;
  const ServicosShell* _servicos;
  Trilho* _trilho;
  ColunaCanais* _coluna;
  SombraLateral* _sombraGaveta;  // the drawer's, in narrow windows
  Divisoria* _divisoriaCanais;
  Conteudo* _conteudo;
  QWidget* _membros = nullptr;
  Divisoria* _divisoriaMembros = nullptr;
  QWidget* _aba = nullptr;
  QWidget* _veu;
  PilhaDeAvisos* _avisos;
  FaixaSemConexao* _semConexao;
  QWidget* _cartaoChamada = nullptr;
  QVariantAnimation* _deslize;
  qreal _xGaveta = -284;
  std::optional<QString> _assinatura;  // the drawer's place, while the narrow layout shows
  bool _estreitaAntes = false;
  bool _gavetaAntes = false;
  bool _tabPendente = false;
};

}  // namespace shell
