#pragma once
// The content area: the screen `Lobby.tela` names, made again only when its key changes (a new
// chat, another engine), with a short entrance for every screen but the call and a plug-in.
#include <QPointer>
#include <QWidget>

class Lobby;
class QVariantAnimation;

namespace shell {

struct ServicosShell;
class TelaInicio;
class TelaVoz;

enum class Rota { inicio, chat, voz, chamada, amigos, plugins, pluginsPessoais, plugin };
// By exact comparison; anything unknown is the home page.
Rota rotaDe(const QString& tela);

class Conteudo : public QWidget {
  Q_OBJECT
 public:
  Conteudo(Lobby* lobby, const ServicosShell* servicos, QWidget* pai = nullptr);
  void atualizar();
  void definirLarguraDaJanela(int largura);
  // The screen shown now (null: an empty area).
  QWidget* tela() const { return _tela; }
  const QString& chave() const { return _chave; }
  Rota rota() const { return _rota; }
  bool animando() const;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QWidget* criar(Rota r);
  void entrar();
  QPointer<Lobby> _lobby;
  const ServicosShell* _servicos;
  Rota _rota = Rota::inicio;
  QString _chave = QStringLiteral("\x01");
  QPointer<QWidget> _tela;
  QVariantAnimation* _entrada = nullptr;
  int _deslocamento = 0;
  int _larguraJanela = 0;
};

}  // namespace shell
