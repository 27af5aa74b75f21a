#pragma once
// The "perfil" settings section: the public profile's form (name, pronouns, about, status,
// avatar, banner colour or picture) beside a live preview, one save for all, and the account's
// login methods with the Google link. Pictures upload at once; the ones this editor uploaded
// and did not save are removed again when it saves or closes.
#include <QFileInfo>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/screens/community/painel_config.h"

class Botao;
class Campo;
class Rotulo;
class Erro;
class QBoxLayout;
class Animacao;

namespace configuracoes {

// "ele/dele" → ("ele", "dele"); the rest after the first "/" joined again.
QPair<QString, QString> dividirPronomes(const QString& guardado);
// The non-empty parts joined with " / "; none when both are empty.
std::optional<QString> juntarPronomes(const QString& a, const QString& b);
// The refusal of a picture of `bytes` (over 2 MiB), or none.
std::optional<QString> erroDoTamanho(qint64 bytes, bool banner);
// Paths in the bucket of the saved pictures a save replaces.
QStringList substituidas(const std::optional<QString>& avatarSalvo, const std::optional<QString>& avatarNovo,
                         const std::optional<QString>& bannerSalvo, const std::optional<QString>& bannerNovo);
// "Métodos de login: E-mail e senha, Google."
QString textoMetodosLogin(const QStringList& provedores);

inline const QString kCorBannerPadrao = QStringLiteral("#9B80EC");

struct ServicosEditorPerfil {
  std::function<QCoro::Task<std::optional<QString>>(QWidget* pai)> escolherArquivo;  // a path, none: cancelled
  std::function<QCoro::Task<std::optional<QString>>(QString meuId, QString arquivo, bool banner)> subirImagem;
  std::function<QCoro::Task<std::optional<QString>>(QString meuId, QJsonObject campos)> atualizarPerfil;
  std::function<QCoro::Task<void>(QStringList caminhos)> removerDoBucket;
  // The account's login providers read fresh from the server; none on failure.
  std::function<QCoro::Task<std::optional<QStringList>>()> provedores;
  // The link URL, or the service's own error text (empty for another failure).
  std::function<QCoro::Task<std::pair<QUrl, std::optional<QString>>>()> urlVincularGoogle;
  std::function<void(QUrl)> abrirNoNavegador;
  std::function<QCoro::Task<std::optional<QString>>(QPointer<QWidget> ancora, QString inicial)> escolherCor;
  // The customization window at the user's items; empty: the button is not shown.
  std::function<void()> abrirMeusItens;
  // The preview card of a profile (the profile card's body); empty: a plain one.
  std::function<QWidget*(QJsonObject perfil, QString status, QWidget* pai)> criarPrevia;
  static ServicosEditorPerfil& padrao();
};

class EditorPerfil : public QWidget {
  Q_OBJECT
 public:
  EditorPerfil(QJsonObject perfilInicial, QString meuId, std::function<void(QJsonObject)> aoSalvar,
               ServicosEditorPerfil* servicos = &ServicosEditorPerfil::padrao(), QWidget* pai = nullptr);
  ~EditorPerfil() override;

  // What the preview shows (the form's values laid over the working copy).
  QJsonObject doFormulario() const;
  const QJsonObject& perfil() const { return _perfil; }
  QString status() const { return _status; }
  QString corBanner() const { return _corBanner; }
  QString erro() const;
  QString metodosLogin() const;
  bool temBotaoVincular() const;
  bool ladoALado() const { return _ladoALado; }
  int salvamentos() const { return _salvamentos; }
  bool salvando() const { return _salvando; }

  QCoro::Task<> salvar();
  QCoro::Task<> escolherImagem(bool banner);
  void escolherCorBanner(const QString& cor);
  void removerAvatar();
  void escolherStatus(const QString& status);

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  static QCoro::Task<> carregarIdentidades(QPointer<EditorPerfil> eu);
  static QCoro::Task<> vincularGoogle(QPointer<EditorPerfil> eu);
  void montarPrevia();
  void atualizar();
  // The save button's content from _salvando and _salvoAgora, cross-faded.
  void mostrarEstadoDoSalvar();
  void dispor();

  ServicosEditorPerfil* _servicos;
  QString _meuId;
  std::function<void(QJsonObject)> _aoSalvar;
  QJsonObject _perfil;
  std::optional<QString> _avatarSalvo, _bannerSalvo;
  QString _status, _corBanner;
  QSet<QString> _enviadas;  // bucket paths this editor uploaded and no save references yet
  bool _salvando = false, _salvoAgora = false, _temGoogle = true, _vinculando = false, _ladoALado = true;
  int _salvamentos = 0;

  Campo* _nome;
  Campo* _pronA;
  Campo* _pronB;
  Campo* _sobre;
  Rotulo* _contagem;
  Rotulo* _dicaNome;
  QWidget* _barraBanner;
  QList<QWidget*> _amostras;
  QList<QWidget*> _status4;
  Rotulo* _metodos;
  Botao* _vincular;
  Erro* _erroVinculo;
  Erro* _erro;
  Botao* _botaoSalvar;
  QWidget* _formulario;
  QWidget* _colunaPrevia;
  QWidget* _cartaoPrevia = nullptr;
  QWidget* _previa = nullptr;
  QWidget* _conteudo;
  QBoxLayout* _disposicao;
  ::Animacao* _brilho;
};

}  // namespace configuracoes
