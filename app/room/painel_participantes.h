#pragma once
// The header's participants panel: who is connected (speaking ring, latency, profile, the volume
// menu on a secondary click) and, in a direct call, the people still being called, faded.
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/room/sala_vista.h"
#include "app/ui/clicavel.h"

class AvatarFalando;
class Rotulo;
class QScrollArea;
class QVBoxLayout;

namespace room {

// The latency column: "—" for the user alone, "medindo…" until measured, else "N ms" in the
// accent colour below 100, the warning colour below 250, the destructive colour from 250.
struct TextoLatencia {
  QString texto;
  enum class Cor { apagada, acento, aviso, destrutiva } cor = Cor::apagada;
};
TextoLatencia textoDaLatencia(bool propria, int pares, std::optional<int> ms);
QColor corDaLatencia(TextoLatencia::Cor c);

// The box both header panels sit in: a width kept within the window, a card with a hard shadow,
// the content scrolling inside the inset when taller than the maximum height.
class CaixaPainel : public QWidget {
  Q_OBJECT
 public:
  CaixaPainel(double largura, double inset, std::optional<double> alturaMax, QWidget* conteudo, QWidget* pai = nullptr);
  QWidget* conteudo() const { return _conteudo; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QSize tamanho() const;
  double _largura, _inset;
  std::optional<double> _alturaMax;
  QWidget* _conteudo;
  QScrollArea* _rolagem;
};

class LinhaParticipante : public Clicavel {
  Q_OBJECT
 public:
  LinhaParticipante(SalaVista* sala, QString id, std::function<void(QString)> abrirPerfil, QWidget* pai = nullptr);
  void atualizar();
  const QString& id() const { return _id; }
  QString nome() const;
  const TextoLatencia& latencia() const { return _latencia; }
  bool falando() const { return _falando; }
  QSize sizeHint() const override { return {240, 46}; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QPointer<SalaVista> _sala;
  QString _id;
  std::function<void(QString)> _abrirPerfil;
  QWidget* _avatar = nullptr;
  AvatarFalando* _anel = nullptr;
  QString _chaveAvatar;
  Rotulo* _nome;
  TextoLatencia _latencia;
  bool _falando = false;
};

class PainelParticipantes : public QWidget {
  Q_OBJECT
 public:
  PainelParticipantes(SalaVista* sala, std::function<void(QString)> abrirPerfil, QWidget* pai = nullptr);
  void atualizar();
  QList<LinhaParticipante*> linhas() const;
  // The faded rows' user ids, in order.
  const QStringList& chamando() const { return _chamando; }

 private:
  QPointer<SalaVista> _sala;
  std::function<void(QString)> _abrirPerfil;
  QVBoxLayout* _lista;
  QHash<QString, LinhaParticipante*> _linhas;
  QHash<QString, QWidget*> _chamandoLinhas;
  QStringList _chamando;
  QSet<QString> _fora;  // taken when built: the user and the connected peers' accounts
};

// The panel in its box, for the header's factory.
QWidget* criarPainelParticipantes(SalaVista* sala, std::function<void(QString)> abrirPerfil, QWidget* pai);

}  // namespace room
