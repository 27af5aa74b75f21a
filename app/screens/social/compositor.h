#pragma once
// The input area under the chat: the reply bar, the chat state's error line, the card of a
// picked or pasted picture, the field with the attach and send buttons, and the "@" completion
// list, which floats over the messages (a child of the chat view).
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/imagem_anexo.h"

class Campo;
class ChatEstado;
class Erro;
class IconeBtn;
class Rotulo;
class ListaMencoes;
struct ServicosChat;

class Compositor : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxTexto = 2000;

  // `camadaMencoes`: the widget the mention list floats in (the chat view).
  Compositor(ChatEstado* estado, bool compacto, ServicosChat* servicos, QWidget* camadaMencoes, QWidget* pai = nullptr);
  ~Compositor() override;
  // The same chat reopened with a fresh state: the text, the mention list and the image go.
  void definirEstado(ChatEstado* estado);
  // After every notification of the chat state.
  void atualizar();

  Campo* campo() const { return _campo; }
  IconeBtn* botaoAnexar() const { return _anexar; }
  IconeBtn* botaoEnviar() const { return _enviarB; }
  IconeBtn* botaoRemoverImagem() const { return _remover; }
  bool mencoesAbertas() const { return _inicioMencao >= 0 && !_candidatos.isEmpty(); }
  const QList<QJsonObject>& candidatos() const { return _candidatos; }
  int selecionado() const { return _selecionado; }
  ListaMencoes* listaMencoes() const { return _lista; }
  const std::optional<AnexoImagem>& anexo() const { return _anexo; }
  const std::optional<QString>& erroImagem() const { return _erroImagem; }
  bool lendo() const { return _lendo; }
  // The card's lines as shown (tests).
  QStringList textosDoCartao() const;
  QString textoResposta() const;
  const Rotulo* autorResposta() const { return _autorResposta; }
  const Rotulo* detalheDoCartao() const { return _linhaCartao2; }
  QString textoErro() const;

  QCoro::Task<void> enviar();
  QCoro::Task<void> escolherImagem();
  // A picture from the clipboard goes through the same checks as a picked file.
  bool colarImagem();
  void limparAnexo();
  void aplicarMencao(int i);
  void fecharMencoes();

  // The list jumps to its newest end.
  std::function<void()> irParaFim;

 Q_SIGNALS:
  void alturaMudou();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void moveEvent(QMoveEvent*) override;

 private:
  QString nomeDoAlvo() const;
  bool tecla(QKeyEvent* e);
  void atualizarMencoes();
  void posicionarLista();
  void montarCartao();
  QRect caixaEntrada() const;

  QPointer<ChatEstado> _estado;
  bool _compacto;
  ServicosChat* _servicos;
  QWidget* _camada;
  QWidget* _barraResposta;
  Rotulo* _textoResposta;
  Rotulo* _autorResposta;
  Erro* _erro;
  QWidget* _cartao;
  QWidget* _miniatura;
  Rotulo* _linhaCartao1;
  Rotulo* _linhaCartao2;
  Rotulo* _linhaCartao3;
  IconeBtn* _remover;
  QWidget* _entrada;
  IconeBtn* _anexar;
  Campo* _campo;
  IconeBtn* _enviarB;
  ListaMencoes* _lista;

  QList<QJsonObject> _candidatos;
  int _selecionado = 0;
  qsizetype _inicioMencao = -1;
  std::optional<AnexoImagem> _anexo;
  std::optional<QString> _erroImagem;
  bool _lendo = false;
  qint64 _geracao = 0;
  bool _enviando = false;  // a send with a picture runs (key repeat must not start a second)
};

class ListaMencoes : public QWidget {
  Q_OBJECT
 public:
  explicit ListaMencoes(QWidget* pai);
  void definir(const QList<QJsonObject>& candidatos, int selecionado);
  std::function<void(int)> aoEscolher;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;

 private:
  QList<QJsonObject> _candidatos;
  int _selecionado = 0;
};
