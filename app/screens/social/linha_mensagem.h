#pragma once
// One message of the list: avatar and header (or, continuing a group, a time on hover), the
// quote of the replied message, the text, the activity card in its place or the inline editor,
// the picture, the reactions and the pin marker. The hover action bar is the list's (it floats
// over the row above), told through `ContextoLinhas::aoHover`.
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/screens/social/regras_chat.h"
#include "app/ui/foco.h"
#include "app/state/chat_estado.h"

class Avatar;
class ArteAnimada;
class Campo;
class Clicavel;
class ImagemAnexada;
class Icone;
class NivelPill;
class Reacoes;
class TextoMensagem;
struct ServicosChat;
class LinhaMensagem;
class QGraphicsOpacityEffect;

// What every row of one list shares.
struct ContextoLinhas {
  QPointer<ChatEstado> estado;
  qreal margem = 19.2;  // 12 in the compact chat
  std::function<void(QString perfilId)> abrirPerfil;
  ServicosChat* servicos = nullptr;
  // The inline editor's text per message id, so it outlives the row.
  QHash<QString, QString> textosEdicao;
  std::function<void(LinhaMensagem*, bool hover)> aoHover;
  std::function<void(QWidget* ancora, QString mensagemId)> abrirEmojis;
  // The slot of an activity card: a widget shown in place of the text, or null for the text.
  std::function<QWidget*(QJsonObject mensagem, QWidget* pai)> cartaoAtividade;
  // The loaded message with that id (quotes), kept by the list.
  std::function<const MensagemChat*(QString id)> mensagemPorId;
};

class EditorMensagem : public QWidget {
  Q_OBJECT
 public:
  EditorMensagem(ContextoLinhas* ctx, QWidget* pai = nullptr);
  void definir(const MensagemChat& mensagem);
  Campo* campo() const { return _campo; }
  int alturaPara(int largura) const;
  void salvar();
  void cancelar();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  bool tecla(QKeyEvent* e);
  ContextoLinhas* _ctx;
  MensagemChat _mensagem;
  Campo* _campo;
  QWidget* _rodape;
};

class LinhaMensagem : public QWidget {
  Q_OBJECT
 public:
  LinhaMensagem(ContextoLinhas* ctx, QWidget* pai = nullptr);
  // Returns whether anything that is drawn changed.
  bool definir(const MensagemChat& mensagem, const MensagemChat* anterior, bool destaque);
  // Lays the children out for a width; the row's height.
  int dispor(int largura);
  // The row as an object, for the parts that read rows so (built once per change).
  const QJsonObject& mensagem() const { return _mensagem; }
  QString id() const;
  bool continuacao() const { return _continuacao; }
  bool destaque() const { return _destaque; }
  bool mencionado() const { return _mencionado; }
  bool hover() const { return _hover; }
  // The hover's look, eased in and out over 150 ms (0..1): the row's tint and a continuation's time.
  double realce() const;
  void definirHover(bool h);

  TextoMensagem* texto() const { return _texto; }
  Clicavel* citacao() const { return _citacao; }
  Reacoes* reacoes() const { return _reacoes; }
  ImagemAnexada* imagem() const { return _imagem; }
  EditorMensagem* editor() const { return _editor; }
  QWidget* cartao() const { return _cartao; }
  Clicavel* nome() const { return _nome; }
  QString textoCitacao() const { return _textoCitacao; }
  bool fixada() const { return _fixada; }
  QRectF caixaPino() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  void montarCabecalho(const std::optional<QJsonObject>& autor);
  void montarCitacao();
  qreal acima() const { return _continuacao ? 0 : 10.4; }

  ContextoLinhas* _ctx;
  MensagemChat _linha;
  QJsonObject _mensagem;
  std::optional<MensagemChat> _anterior;
  QJsonObject _autorMostrado;
  bool _destaque = false, _continuacao = false, _mencionado = false, _fixada = false, _editando = false,
       _pendente = false, _hover = false;
  AnimacaoSobDemanda _realce{this, 150};
  qreal _fator = 1;
  qreal _horaX = 0, _horaY = 0;
  QString _hora;
  QString _textoCitacao;
  QList<ReacaoChat> _reacoesMostradas;
  ArteAnimada* _arte;
  Avatar* _avatar = nullptr;
  Clicavel* _nome = nullptr;
  NivelPill* _nivel = nullptr;
  Clicavel* _citacao = nullptr;
  TextoMensagem* _texto = nullptr;
  QWidget* _cartao = nullptr;
  std::optional<QString> _textoDoCartao;  // the text the card slot was last asked for
  EditorMensagem* _editor = nullptr;
  ImagemAnexada* _imagem = nullptr;
  Reacoes* _reacoes = nullptr;
  QGraphicsOpacityEffect* _efeitoTexto = nullptr;
  QGraphicsOpacityEffect* _efeitoImagem = nullptr;
};
