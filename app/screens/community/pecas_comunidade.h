#pragma once
// Pieces the community dialogs share: the icon field (an emoji or an uploaded image, with the
// clean-up of uploads), the icon grid, the colour field, the small button and section titles,
// and the file picker seam.
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/ui/botao.h"

class QVBoxLayout;

namespace modais_comunidade {

inline const QString kIconePadrao = QStringLiteral("🎮");
inline const QString kCorPadrao = QStringLiteral("#9B80EC");
inline constexpr qint64 kMaxImagem = 2 * 1024 * 1024;
const QStringList& iconesComunidade();
// Prefills the rules field; the site posts the same text when the rules arrive blank.
const QString& regrasPadrao();

// The platform pieces the dialogs use; tests replace them.
struct ServicosComunidade {
  // The file-open dialog for one image: its path, or empty.
  std::function<QString()> escolherImagem;
  // The public URL of an uploaded community image, or none.
  std::function<QCoro::Task<std::optional<QString>>(QString pasta, QString arquivo)> subirImagem;
  // Deletes stored images of the bucket; failures ignored.
  std::function<void(QStringList caminhos)> removerImagens;
  // The system clipboard (invite links).
  std::function<void(QString)> copiar;
  static ServicosComunidade& padrao();
};

// One icon choice during one dialog. The current image is none, the initial one, or one of
// this field's uploads; every upload is deleted again unless the saved state keeps it.
class CampoIcone {
 public:
  CampoIcone(std::optional<QString> imagemInicial, QString icone, QString dono);
  QJsonObject ler() const;
  const QString& icone() const { return _icone; }
  const std::optional<QString>& imagem() const { return _imagem; }
  bool enviando() const { return _enviando; }
  const QStringList& enviados() const { return _enviados; }
  void escolherEmoji(const QString& emoji);
  void removerImagem() { _imagem.reset(); }
  // None when an image went up or nothing was chosen; else the text to show.
  // Kept alive by `campo` while the upload runs.
  static QCoro::Task<std::optional<QString>> escolherImagem(std::shared_ptr<CampoIcone> campo);
  // After a save: deletes what the saved state no longer uses (never awaited).
  void confirmar();
  // After a dismissal: deletes this field's uploads, never the initial image.
  void descartar();

 private:
  QString _icone;
  std::optional<QString> _imagem;
  std::optional<QString> _inicial;
  QString _dono;
  QStringList _enviados;
  bool _enviando = false;
};

// The compact button of these dialogs; no action: disabled.
Botao* botaoPequeno(const QString& rotulo, std::function<void()> acao, QWidget* pai, qreal altura = 32,
                    TipoBotao tipo = TipoBotao::comum);
// A section title: upper case, 12.5 px, weight 600, letter spacing 0.5, muted.
QWidget* rotuloMaiusculo(const QString& texto, QWidget* pai);
// A heading of a dialog body ("Ícone").
QWidget* titulo(const QString& texto, QWidget* pai);

// The emoji squares and, with an icon field, the image square and the "Remover" line. Tell it
// `atualizar()` after the field changed elsewhere.
class GradeIcones : public QWidget {
  Q_OBJECT
 public:
  GradeIcones(QStringList opcoes, std::function<QString()> selecionado, std::function<void(QString)> escolher,
              std::shared_ptr<CampoIcone> campo, std::function<void()> aoMudar, std::function<void(std::optional<QString>)> aoErro,
              QWidget* pai = nullptr);
  void atualizar();

 private:
  static QCoro::Task<void> enviar(QPointer<GradeIcones> g, std::shared_ptr<CampoIcone> c);
  QStringList _opcoes;
  std::function<QString()> _selecionado;
  std::function<void(QString)> _escolher;
  std::shared_ptr<CampoIcone> _campo;
  std::function<void()> _aoMudar;
  std::function<void(std::optional<QString>)> _aoErro;
  QList<class QuadradoIcone*> _quadrados;
  class QuadradoIcone* _imagem = nullptr;
  QWidget* _linhaRemover = nullptr;
};

// "Cor" and a swatch that opens the colour picker.
class CampoCor : public QWidget {
  Q_OBJECT
 public:
  CampoCor(QString cor, std::function<void(QString)> aoMudar, QWidget* pai = nullptr);
  const QString& cor() const { return _cor; }
  QWidget* amostra() const { return _amostra; }

 private:
  QCoro::Task<void> escolher();
  QString _cor;
  std::function<void(QString)> _aoMudar;
  QWidget* _amostra;
};

}  // namespace modais_comunidade
