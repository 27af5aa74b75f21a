#pragma once
// The members column of a community's chat and voice screens: "Membros" (grouped by presence,
// role badges, level, the manage menu for those allowed) and "Ranking" (the 20 with most XP),
// over one virtualised list, so a community of thousands builds a screenful of rows.
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app/ui/clicavel.h"

class Lobby;
class ListaVirtual;

namespace shell {

struct ServicosShell;

// The roles the member menu offers to make of a member: below my level, never "dono", not the
// member's own; in the order dono, admin, moderador, membro.
QStringList cargosOferecidos(const QString& meuCargo, const QString& cargoDoMembro);

class AbaColuna : public Clicavel {
  Q_OBJECT
 public:
  AbaColuna(QString rotulo, QWidget* pai = nullptr);
  void definirEscolhida(bool e);
  bool escolhida() const { return _escolhida; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;

 private:
  QString _rotulo;
  bool _escolhida = false;
};

class ColunaMembros : public QWidget {
  Q_OBJECT
 public:
  ColunaMembros(Lobby* lobby, const ServicosShell* servicos, QWidget* pai = nullptr);
  void atualizar();
  const QString& aba() const { return _aba; }
  void escolherAba(const QString& aba);
  AbaColuna* botaoAba(const QString& aba) const { return aba == QLatin1String("ranking") ? _ranking : _membros; }
  ListaVirtual* lista() const { return _lista; }
  // The member menu of a row (its manage button as anchor).
  void abrirMenu(const QString& perfilId, QWidget* ancora);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QWidget* criarLinha(const QString& tipo, QWidget* pai);
  void preencher(QWidget* w, int indice);
  void abrirPerfil(const QJsonObject& linha, bool soPerfil);
  static QCoro::Task<void> mudarCargo(QPointer<Lobby> lobby, QString comunidade, QString perfilId, QString cargo);
  static QCoro::Task<void> remover(QPointer<Lobby> lobby, QString comunidade, QString perfilId);

  QPointer<Lobby> _lobby;
  const ServicosShell* _servicos;
  QString _aba = QStringLiteral("membros");
  AbaColuna* _membros;
  AbaColuna* _ranking;
  ListaVirtual* _lista;
  QHash<QString, QJsonObject> _linhas;  // key → member row (with "perfil" and "efetivo")
  QHash<QString, QString> _textos;      // key → heading or hint
  QHash<QString, int> _posicoes;        // ranking key → place from 1
};

}  // namespace shell
