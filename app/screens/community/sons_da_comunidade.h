#pragma once
// The community sounds dialog: the community's sounds with a preview and removal, and a new sound
// from an audio file. WAV files are read here and the user picks the piece to keep on the
// waveform (re-encoded before sending); other formats are sent unchanged when short and small.
// The dialog checks no role: the site accepts or refuses each change.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVector>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/screens/community/trecho_wav.h"
#include "app/ui/botao.h"

class Botao;
class Campo;
class Deslizante;
class Erro;
class Lobby;
class QVBoxLayout;

namespace plugins {
class TocadorAudio;
}

namespace modais_comunidade {

inline constexpr qint64 kMaiorArquivoLido = 26214400;

struct ServicosSons {
  // The file-open dialog; empty: nothing chosen.
  std::function<QString()> escolherArquivo;
  // The file's whole content, read off the UI thread; none on failure.
  std::function<QCoro::Task<std::optional<QByteArray>>(QString caminho)> lerArquivo;
  // Milliseconds of a file that is not read here (0: unreadable).
  std::function<QCoro::Task<int>(QByteArray bytes)> duracao;
  // The preview player; none: previews are silent.
  std::function<std::unique_ptr<plugins::TocadorAudio>()> tocador;
  static ServicosSons& padrao();
};

// "2,5 s".
QString textoSegundos(double segundos);

// The waveform with the selected band.
class OndaDoTrecho : public QWidget {
  Q_OBJECT
 public:
  explicit OndaDoTrecho(std::function<void(qreal x)> posicionar, QWidget* pai = nullptr);
  void definir(const QVector<float>& picos, double inicio, double fim);
  QSize sizeHint() const override { return {360, 64}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;

 private:
  std::function<void(qreal)> _posicionar;
  QVector<float> _picos;
  double _inicio = 0, _fim = 0;
};

class SonsDaComunidade : public QWidget {
  Q_OBJECT
 public:
  explicit SonsDaComunidade(QJsonObject comunidade, ServicosSons servicos = ServicosSons::padrao(), QWidget* pai = nullptr);
  ~SonsDaComunidade() override;

  // Steps of the dialog, also for tests.
  QCoro::Task<> escolherArquivo();
  QCoro::Task<> adicionar();
  QCoro::Task<> remover(QJsonObject som);
  void aplicarTrecho();
  void posicionarPelaOnda(qreal x);
  void definirInicio(double s);
  void definirDuracao(double s);

  const std::optional<QJsonArray>& sons() const { return _sons; }
  int limite() const { return _limite; }
  const std::optional<QString>& erro() const { return _erro; }
  bool enviando() const { return _enviando; }
  const std::optional<trecho::Pcm>& pcm() const { return _pcm; }
  double inicio() const { return _inicio; }
  double duracao() const { return _duracao; }
  double total() const { return _pcm ? _pcm->segundos() : 0; }
  int duracaoMs() const { return _duracaoMs; }
  const QVector<float>& picos() const { return _picos; }
  Campo* campoNome() const { return _nome; }
  Campo* campoEmojiLivre() const { return _emojiLivre; }
  OndaDoTrecho* onda() const { return _onda; }
  Botao* botaoAdicionar() const { return _botaoAdicionar; }
  // What is on screen now, top to bottom (hints, rows, errors): for tests and accessibility.
  QStringList textos() const;

 private:
  void reconstruir();
  QWidget* linhaDoSom(const QJsonObject& som, int i);
  QWidget* blocoDoTrecho();
  QCoro::Task<> tocar(QByteArray bytes, QString url);
  void pararPrevia();

  QString _cid;
  ServicosSons _servicos;
  std::optional<QJsonArray> _sons;
  int _limite = 3;
  Campo* _nome;
  QString _emoji = QStringLiteral("🔊");
  Campo* _emojiLivre;
  std::optional<QString> _erro;
  bool _enviando = false;
  std::unique_ptr<plugins::TocadorAudio> _tocador;
  QSet<QString> _removendo;
  std::optional<QString> _arquivo;
  std::optional<QByteArray> _bytes;
  std::optional<trecho::Pcm> _pcm;
  int _duracaoMs = 0;
  QVector<float> _picos;
  double _inicio = 0;
  double _duracao = 5;
  quint64 _escolha = 0;
  QVBoxLayout* _corpo;
  QPointer<OndaDoTrecho> _onda;
  QPointer<Botao> _botaoAdicionar;
  QStringList _textos;
};

// Opens the dialog over the window; completes when it closes.
QCoro::Task<void> abrirGerenciarSons(QJsonObject comunidade);
// The active community's sounds; nothing without one.
QCoro::Task<void> abrirSonsDaComunidade(QPointer<Lobby> lobby);

}  // namespace modais_comunidade
