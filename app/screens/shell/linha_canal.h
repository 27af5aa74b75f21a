#pragma once
// One channel of the channel list: the line (icon, name, unread marker and bubble, occupant
// count, the voice channel's chat button, the edit button) and, under a voice channel, the
// people in its room with their media badges. Updated in place from the Lobby and presence.
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include "app/calls/presenca_tipos.h"
#include "app/foundation/nao_lidos.h"
#include "app/ui/clicavel.h"
#include "app/ui/texto.h"

class Lobby;
class SalaDoLobby;
class IconeBtn;
class BolinhaContagem;
class Avatar;
class AvatarFalando;

namespace shell {

struct ServicosShell;
class SelosDeMidia;

// What a row shows besides the channel, derived by the list at each refresh.
struct EstadoLinha {
  bool ativo = false;
  NaoLido naoLido;
  bool badges = true;
  bool podeEditar = false;
  bool chatDeVoz = true;  // a voice channel offers its chat
  bool operator==(const EstadoLinha& o) const {
    return ativo == o.ativo && naoLido.qtd == o.naoLido.qtd && naoLido.mencao == o.naoLido.mencao && badges == o.badges &&
           podeEditar == o.podeEditar && chatDeVoz == o.chatDeVoz;
  }
};

// The main, clickable part of the line: icon, name, bubble, count.
class PrincipalDaLinha : public Clicavel {
  Q_OBJECT
 public:
  explicit PrincipalDaLinha(QWidget* pai);
  void definir(const QJsonObject& canal, bool forte, bool naoLido, std::optional<NaoLido> bolinha, int ocupantes);
  BolinhaContagem* bolinha() const { return _bolinha; }
  QString textoContagem() const { return _ocupantes > 0 ? QString::number(_ocupantes) : QString(); }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void posicionarBolinha();
  QString _icone;
  QString _nome;
  bool _forte = false, _naoLido = false;
  int _ocupantes = 0;
  BolinhaContagem* _bolinha = nullptr;
  LinhaPronta _rotulo, _contagem;
};

class PessoaNoCanal : public Clicavel {
  Q_OBJECT
 public:
  PessoaNoCanal(Lobby* lobby, const ServicosShell* servicos, QWidget* pai);
  void definir(const OcupanteSala& o, const QString& salaSlug);
  const OcupanteSala& ocupante() const { return _o; }
  SelosDeMidia* selos() const { return _selos; }
  bool comAnel() const { return _anel != nullptr; }
  bool falando() const;
  const QString& nomeExibido() const { return _nome; }
  // The secondary click's menu (tests call it with a point).
  void abrirMenu(QPointF global);

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QJsonObject perfil() const;
  void abrirCard();
  void dispor();
  QPointer<Lobby> _lobby;
  const ServicosShell* _servicos;
  OcupanteSala _o;
  QString _slug, _nome, _avatarFeito = QStringLiteral("\x01");
  QWidget* _avatar = nullptr;
  AvatarFalando* _anel = nullptr;
  QPointer<SalaDoLobby> _salaOuvida;
  QMetaObject::Connection _escutaFala;
  SelosDeMidia* _selos = nullptr;
  LinhaPronta _rotulo;
};

class LinhaCanal : public QWidget {
  Q_OBJECT
 public:
  LinhaCanal(Lobby* lobby, const ServicosShell* servicos, QWidget* pai = nullptr);
  void definir(const QJsonObject& canal, const QList<OcupanteSala>& ocupantes, const EstadoLinha& estado);
  const QJsonObject& canal() const { return _canal; }
  PrincipalDaLinha* principal() const { return _principal; }
  IconeBtn* balao() const { return _balao; }
  Clicavel* editar() const { return _editar; }
  QList<PessoaNoCanal*> pessoas() const;
  bool marcada() const { return _estado.naoLido.qtd >= 1 && !_estado.ativo; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
  // The edit button's menu.
  void abrirMenu();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  void dispor();
  void aplicar();
  QPointer<Lobby> _lobby;
  const ServicosShell* _servicos;
  QJsonObject _canal;
  EstadoLinha _estado;
  bool _hover = false;
  PrincipalDaLinha* _principal;
  IconeBtn* _balao = nullptr;
  Clicavel* _editar = nullptr;
  QList<QString> _ordemPessoas;
  QHash<QString, PessoaNoCanal*> _pessoas;
  QList<OcupanteSala> _ocupantes;
};

}  // namespace shell
