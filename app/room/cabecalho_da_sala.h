#pragma once
// The strip at the top of the room screen: status line and title, and the call's actions (invite
// link, call chat, call more people, participants), plus the drawer button in narrow windows.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/room/painel_ancorado.h"
#include "app/room/sala_vista.h"
#include "app/room/servicos_tela_sala.h"
#include "app/ui/clicavel.h"
#include "app/ui/texto.h"

class IconeBtn;
class Icone;
class Temporizador;

namespace room {

class BotaoConvite : public Clicavel {
  Q_OBJECT
 public:
  BotaoConvite(SalaVista* sala, ServicosTelaSala servicos, QWidget* pai = nullptr);
  void definirCompacto(bool compacto);
  bool copiado() const { return _copiado; }
  bool ocupado() const { return _ocupado; }
  QSize sizeHint() const override;

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;

 private:
  QCoro::Task<> _copiar();
  QPointer<SalaVista> _sala;
  ServicosTelaSala _servicos;
  bool _compacto = false;
  bool _copiado = false;
  bool _ocupado = false;
  Temporizador* _reinicio = nullptr;
  LinhaPronta _texto;
};

class BotaoChat : public Clicavel {
  Q_OBJECT
 public:
  explicit BotaoChat(QWidget* pai = nullptr);
  void definir(bool mostrado, bool naoVisto);
  bool pontoVisivel() const { return _naoVisto && !_mostrado; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;

 private:
  bool _mostrado = false, _naoVisto = false;
};

// The participants pill ("pessoas" and the count) and the call-more circle share this look.
class BotaoContagem : public Clicavel {
  Q_OBJECT
 public:
  BotaoContagem(QString icone, QString tooltip, QWidget* pai = nullptr);
  void definir(std::optional<int> contagem, bool ativo);
  QString texto() const { return _contagem ? QString::number(*_contagem) : QString(); }
  QSize sizeHint() const override;

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;

 private:
  QString _icone;
  std::optional<int> _contagem;
  bool _ativo = false;
  LinhaPronta _texto;
};

class CabecalhoDaSala : public QWidget {
  Q_OBJECT
 public:
  CabecalhoDaSala(SalaVista* sala, ServicosTelaSala servicos, QWidget* pai = nullptr);
  // The room screen's title, its compact flag (width ≤ 640) and the window's width.
  void definir(const QString& titulo, bool compacto, int larguraJanela);
  void atualizar();

  // "chamar", "participantes" or empty.
  const QString& painelAberto() const { return _painel; }
  void alternar(const QString& painel);
  void fecharPainel(const QString& painel);

  BotaoConvite* convite() const { return _convite; }
  BotaoChat* chat() const { return _chat; }
  BotaoContagem* chamar() const { return _chamar; }
  BotaoContagem* participantes() const { return _participantes; }
  IconeBtn* gaveta() const { return _gaveta; }
  PainelAncorado* painelParticipantes() const { return _painelParticipantes; }
  PainelAncorado* painelChamar() const { return _painelChamar; }
  QString status() const { return _status; }
  const QString& titulo() const { return _titulo; }

  // The contents of the two panels, built elsewhere; without them an open panel is empty.
  using FabricaPainel = std::function<QWidget*(SalaVista* sala, std::function<void(QString)> abrirPerfil, QWidget* pai)>;
  static void definirFabricaParticipantes(FabricaPainel f);
  using FabricaChamar = std::function<QWidget*(SalaVista* sala, const ServicosTelaSala& servicos, QWidget* pai)>;
  static void definirFabricaChamar(FabricaChamar f);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void dispor();
  QPointer<SalaVista> _sala;
  ServicosTelaSala _servicos;
  QString _titulo;
  QString _status;
  bool _compacto = false;
  int _larguraJanela = 1280;
  QString _painel;
  IconeBtn* _gaveta;
  Icone* _wifi;
  BotaoConvite* _convite;
  BotaoChat* _chat;
  BotaoContagem* _chamar;
  BotaoContagem* _participantes;
  PainelAncorado* _painelChamar;
  PainelAncorado* _painelParticipantes;
  LinhaPronta _linhaStatus, _linhaTitulo;
};

}  // namespace room
