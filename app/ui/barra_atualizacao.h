#pragma once
// Wraps the whole application view: a strip above it when an update is ready, and a screen over
// it when the running version is refused (stepping aside while a call runs).
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/atualizador.h"

class Botao;

// What the bar reads and asks; the default is Atualizador::i() and Desktop::i(). Notifies
// `mudou` on every change of the checker (a call starting or ending included).
class FonteAtualizacao : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual EstadoAtualizacao estado() const = 0;
  virtual std::optional<QString> versao() const = 0;
  // A downloaded, verified installer is at hand.
  virtual bool pronta() const = 0;
  virtual bool emChamada() const = 0;
  // Installs with reopening; true when the installer started.
  virtual QCoro::Task<bool> aplicar() = 0;
  virtual void sair() = 0;
  static std::unique_ptr<FonteAtualizacao> padrao();

 Q_SIGNALS:
  void mudou();
};

class BarraAtualizacao : public QWidget {
  Q_OBJECT
 public:
  explicit BarraAtualizacao(QWidget* filho, std::unique_ptr<FonteAtualizacao> fonte = FonteAtualizacao::padrao(),
                            QWidget* pai = nullptr);
  ~BarraAtualizacao() override;
  QWidget* faixa() const { return _faixa; }
  QWidget* tela() const { return _tela; }
  // "Reiniciar agora" or "Atualizar e reiniciar", whichever shows; null otherwise.
  Botao* botaoReiniciar() const;
  QString textoFaixa() const;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void montar();
  void reiniciar();
  std::unique_ptr<FonteAtualizacao> _fonte;
  QWidget* _filho;
  QWidget* _faixa = nullptr;
  QWidget* _tela = nullptr;
  bool _aplicando = false;
};
