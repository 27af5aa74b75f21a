#pragma once
// The soundboard of a call: the control bar's sounds button opens it above itself. Search, a tab
// rail, the sections of the room engine's soundboard, the sounds volume (this user only), play
// for everyone or alone, favourites, and adding a sound to the room's community.
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/calls/sons_painel.h"

class Campo;
class Clicavel;
class Deslizante;
class QScrollArea;
class QLabel;
class Temporizador;
class MesaDeSons;

namespace room {

class SalaVista;
class SecaoSons;
class AbaSons;
class PainelAncorado;

class PainelSons : public QWidget {
  Q_OBJECT
 public:
  PainelSons(SalaVista* sala, QWidget* janela, std::function<void()> fechar, std::function<void()> adicionar,
             QWidget* pai = nullptr);
  ~PainelSons() override;

  Campo* busca() const { return _busca; }
  QList<AbaSons*> abas() const;
  QList<SecaoSons*> secoes() const;
  SecaoSons* secao(const QString& chave) const { return _secoes.value(chave); }
  bool vazio() const;  // "Nenhum som encontrado." shown
  Clicavel* botaoVolume() const { return _botaoVolume; }
  QWidget* caixaVolume() const { return _caixaVolume; }
  Deslizante* deslizanteVolume() const;
  const QString& abaAtual() const { return _abaAtual; }
  const std::optional<QString>& abaFixada() const { return _fixada; }
  const std::optional<QString>& destacada() const { return _destacada; }
  QScrollArea* lista() const { return _lista; }
  // Free slots given to the room community's section.
  int vagas() const;

  void irPara(const QString& chave);
  void reconstruir();

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void aoBuscar();
  void marcarAba();
  void alternarVolume();
  void tocar(const sons_painel::ItemDeSom& item);
  std::optional<QJsonObject> comunidadeDaSala() const;

  QPointer<SalaVista> _sala;
  QPointer<QWidget> _janela;
  std::function<void()> _fechar;
  std::function<void()> _adicionar;
  sons_painel::Uso _uso;  // read once per opening
  Campo* _busca;
  Clicavel* _botaoVolume;
  QWidget* _trilho;
  QScrollArea* _lista;
  QWidget* _coluna;
  QLabel* _nada;
  QPointer<QWidget> _caixaVolume;
  QHash<QString, SecaoSons*> _secoes;
  QHash<QString, AbaSons*> _abas;
  QStringList _chaves;
  QSet<QString> _recolhidas;
  QString _abaAtual;
  std::optional<QString> _fixada;
  std::optional<QString> _destacada;
  QPointer<Temporizador> _salto;
};

// The sounds button's side: opens and closes the panel above the button, reloads the sounds on
// opening, and runs the community-sounds dialog for "Adicionar som".
class ControlePainelSons : public QObject {
  Q_OBJECT
 public:
  using AbrirGerenciarSons = std::function<QCoro::Task<>(QString comunidadeId)>;
  ControlePainelSons(SalaVista* sala, QWidget* botao);
  static ControlePainelSons* de(SalaVista* sala, QWidget* botao);
  // The community-sounds dialog, given the room's community id (the shell's).
  static void definirAbrirGerenciarSons(AbrirGerenciarSons f);
  // Makes the bar's sounds button open the panel.
  static void instalar();

  void alternar();
  void fechar();
  QCoro::Task<> adicionar();
  bool aberto() const { return _aberto; }
  PainelSons* painel() const;

 private:
  QPointer<SalaVista> _sala;
  QPointer<QWidget> _botao;
  PainelAncorado* _ancorado;
  bool _aberto = false;
};

}  // namespace room
