#pragma once
// The message list: a column anchored at its newest end whose rows exist only for the part on
// screen and a fixed look-ahead on each side, keyed by message id. Offsets are measured from
// the newest end, so pages prepended above leave what is on screen where it is. Heights of rows
// never built are estimates until they are built once.
#include <QAbstractScrollArea>
#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

#include "app/screens/social/linha_mensagem.h"

class ChatEstado;
class BarraAcoes;
class Botao;
class QVariantAnimation;
class Temporizador;

class ListaMensagens : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // How far past each edge of the viewport rows are still built (and can be jumped to); those
  // above it once the event loop has had its turn.
  static constexpr int kAntecipacao = 600;
  static constexpr int kDestaqueMs = 1600;

  ListaMensagens(ContextoLinhas* ctx, QWidget* pai = nullptr);
  // From the chat state, after every notification.
  void reconstruir();
  // Offset of the viewport's bottom from the newest end.
  int deslocamento() const { return _d; }
  void definirDeslocamento(int d);
  void irParaFim() { definirDeslocamento(0); }
  // Centres a built row (300 ms) and highlights it for 1600 ms; false when the row is not built.
  bool irPara(const QString& id);
  const std::optional<QString>& destacado() const { return _destacado; }

  LinhaMensagem* linha(const QString& id) const;
  QList<LinhaMensagem*> linhasConstruidas() const;
  int alturaTotal() const { return _total; }
  BarraAcoes* barra() const { return _barra; }
  Botao* botaoCarregarMais() const;
  // The day separators built now, top to bottom (tests).
  QStringList separadoresVisiveis() const;
  // The text shown instead of the list ("Carregando mensagens…", the empty chat), or empty.
  QString textoVazio() const { return _vazio; }

 Q_SIGNALS:
  void deslocamentoMudou(int d);

 protected:
  void resizeEvent(QResizeEvent*) override;
  void scrollContentsBy(int dx, int dy) override;
  void paintEvent(QPaintEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  bool viewportEvent(QEvent*) override;

 private:
  enum class Tipo { botao, separador, mensagem };
  struct Item {
    Tipo tipo;
    QString chave;
    int indice = -1;    // in the chat state's rows
    int anterior = -1;  // the predecessor on the same day
    QString rotulo;     // separators
    int estimada = 48;  // until built once
  };
  // The items a chat state's rows make, with where each message and key sits. Kept per state
  // and reused while its rows and reactions are the same ones: a chat opened again over a long
  // history walks none of its messages.
  struct Plano {
    QList<MensagemChat> mensagens;       // shared with the state's while they are the same
    ReacoesChat reacoes;                 // likewise
    bool fim = false;
    QDate hoje;
    qreal margem = 0;
    QVector<Item> itens;  // oldest first
    QHash<QString, int> indicePorId;
    QHash<QString, int> porChave;
  };
  std::shared_ptr<const Plano> planoDe(ChatEstado* c);
  const QVector<Item>& itens() const { return _plano->itens; }
  void dispor();
  void atualizarBarraDeRolagem();
  int estimativa(const Item& it) const;
  int altura(int i) const;
  void recalcularBases();
  QWidget* construir(const Item& it);
  void aoHover(LinhaMensagem* l, bool h);
  void mostrarBarra(LinhaMensagem* l);
  void conferirHover();
  QString rotuloDe(const QString& criadoEm);

  ContextoLinhas* _ctx;
  std::shared_ptr<const Plano> _plano;
  QVector<int> _medidas;                // of each item, measured at the current width; -1 before
  QHash<QString, int> _alturas;         // measured heights by key, at _larguraMedida
  int _larguraMedida = -1;
  QVector<int> _base;                   // offset of each item's bottom from the newest end
  int _total = 0;
  int _d = 0;
  QHash<QString, QWidget*> _construidos;  // by key
  chat::RotulosDeDia _rotulos;
  std::optional<QString> _destacado;
  quint64 _geracaoDestaque = 0;
  QVariantAnimation* _animacao = nullptr;
  BarraAcoes* _barra;
  QPointer<LinhaMensagem> _linhaDaBarra;
  QString _vazio;
  bool _ajustando = false;
  bool _adiado = false;  // a pass for the rest of the look-ahead is queued
};
