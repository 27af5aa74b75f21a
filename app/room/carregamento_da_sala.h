#pragma once
// Covers the room screen until the join has an outcome: the skeleton while the engine walks its
// join steps; on the entry verdict a notice (unless all is well), a fade and the engine's loaded
// mark; on a join-failure code the failure card with its steps, retry and leave.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/room/sala_vista.h"

class Animacao;
class Botao;
class QVBoxLayout;

namespace room {

class Esqueleto;

class CartaoDeFalha : public QWidget {
  Q_OBJECT
 public:
  CartaoDeFalha(SalaVista* sala, QString codigo, std::function<void()> tentarDeNovo, std::function<void()> sair,
                QWidget* pai = nullptr);
  QString titulo() const;
  QString mensagem() const;
  QString linhaDoCodigo() const;
  // (label, status) per step as shown.
  QList<std::pair<QString, QString>> passos() const;
  Botao* tentarDeNovo() const { return _tentar; }
  Botao* voltar() const { return _voltar; }

 private:
  void montarPassos();
  QPointer<SalaVista> _sala;
  QString _codigo;
  QWidget* _passos;
  QVBoxLayout* _listaPassos;
  Botao* _tentar = nullptr;
  Botao* _voltar = nullptr;
};

class CarregamentoDaSala : public QWidget {
  Q_OBJECT
 public:
  // `tentarDeNovo` is absent for a direct call; `sair` leaves with the failure code.
  CarregamentoDaSala(SalaVista* sala, std::function<void()> tentarDeNovo, std::function<void(QString codigo)> sair,
                     QWidget* pai = nullptr);

  Esqueleto* esqueleto() const { return _esqueleto; }
  CartaoDeFalha* cartao() const { return _cartao; }
  bool sumindo() const { return _sumindo; }
  // Nothing is shown once the engine is marked loaded.
  bool vazio() const;

 protected:
  void showEvent(QShowEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void conferir();
  void reconstruir();

  QPointer<SalaVista> _sala;
  std::function<void()> _tentarDeNovo;
  std::function<void(QString)> _sair;
  Esqueleto* _esqueleto = nullptr;
  CartaoDeFalha* _cartao = nullptr;
  QWidget* _capaCartao = nullptr;
  std::optional<QString> _falha;
  bool _sumindo = false;
  bool _primeiroQuadro = false;
  Animacao* _fade = nullptr;
};

}  // namespace room
