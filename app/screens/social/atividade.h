#pragma once
// Activity invitations: the host of an open plug-in page invites friends to its roles (one row
// of `atividade_convites` and one direct message each); an invitee gets an in-app notice with
// "Aceitar" / "Recusar", and the message shows as an invitation card in the chat.
//
// The site decides who may send, read and answer an invitation; this unit only words it. A
// card shows only a state the site stored. UI thread only.
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class Lobby;
class Botao;
class Campo;
class Erro;
class Rotulo;
class QVBoxLayout;

namespace atividade {

// Role keys in their order, and their labels; the host's own role.
const QList<QPair<QString, QString>>& papeis();
QString rotuloDoPapel(const QString& chave);
inline constexpr auto kAnfitriao = "Anfitrião";

// The invitation id of the first "[[atividade:<36 hex digits or hyphens>]]" in a message.
std::optional<QString> conviteDaMensagem(const QString& texto);
QString textoDoConvite(const QString& nomePlugin, const QString& papel, const QString& id);

// A link a friend may be sent: parses, at most 600 characters, no white space, https; plain
// http only to this computer, and only while the site itself runs here.
bool urlValida(const QString& texto);

// What invitations ask of the signed-in state's activities; `padrao()` is what the process uses.
struct ServicosAtividade {
  std::function<void(Lobby*, QString pluginId, QString url, QString papel)> entrarNaAtividade;
  std::function<QCoro::Task<void>(Lobby*, QJsonObject convite, std::optional<QString> anfitriao)> abrirAtividade;
  std::function<void(Lobby*)> recarregarConvites;
  static ServicosAtividade& padrao();
};

// A chosen friend for a role, in the order the roles got their friend.
struct Escolha {
  QString papel;  // role key
  QString amigo;  // profile id
};

// Inserts one row per chosen role with a link, sends each invitee the message, joins as host.
// None once the rows are stored (later failures are logged); else the text to show.
QCoro::Task<std::optional<QString>> enviarConvitesDeAtividade(QList<Escolha> escolhas, QPointer<Lobby> lobby,
                                                             QHash<QString, QString> links, QString nomePlugin,
                                                             QString pluginId);

// The invitation dialog for the open plug-in; completes when it closes.
QCoro::Task<void> chamarAmigosParaAtividade(QPointer<Lobby> lobby, QMap<QString, QString> linksPorPapel);
// The in-app notice of a new invitation row (a later one with the same id replaces it).
QCoro::Task<void> mostrarConviteDeAtividade(QPointer<Lobby> lobby, QJsonObject convite);

// One role's friend: the chosen friend with "Tirar", or a search over the friends not chosen
// for another role (at most four matches).
class BuscaAmigo : public QWidget {
  Q_OBJECT
 public:
  BuscaAmigo(QString papel, QWidget* pai = nullptr);
  void definir(const QList<QJsonObject>& amigos, const std::optional<QString>& escolhido, const QStringList& outros);
  Campo* busca() const { return _busca; }
  // The names listed for the current search ("Ninguém encontrado." alone when none).
  QStringList resultados() const;
  void escolher(const QString& id);
  std::function<void(std::optional<QString>)> aoEscolher;

 private:
  void _redesenhar();
  QString _papel;
  QList<QJsonObject> _amigos;
  std::optional<QString> _escolhido;
  QStringList _outros;
  Campo* _busca;
  QWidget* _caixa;
  Rotulo* _nome;
  QWidget* _lista;
  QVBoxLayout* _linhas;
  QStringList _resultados;
};

// The dialog's content.
class ChamarAmigos : public QWidget {
  Q_OBJECT
 public:
  ChamarAmigos(QPointer<Lobby> lobby, QString pluginId, QMap<QString, QString> links, QList<QJsonObject> amigos,
               std::function<void()> fechar, QWidget* pai = nullptr);
  Campo* campo(const QString& papel) const { return _campos.value(papel); }
  BuscaAmigo* busca(const QString& papel) const { return _buscas.value(papel); }
  Botao* enviar() const { return _enviar; }
  const QList<Escolha>& escolhas() const { return _escolhas; }
  QString erro() const;
  bool enviado() const { return _enviado; }
  QCoro::Task<void> enviarAgora();

 private:
  void _escolher(const QString& papel, const std::optional<QString>& amigo);
  void _atualizar();
  QPointer<Lobby> _lobby;
  QString _pluginId;
  QList<QJsonObject> _amigos;
  std::function<void()> _fechar;
  QHash<QString, Campo*> _campos;
  QHash<QString, BuscaAmigo*> _buscas;
  QList<Escolha> _escolhas;
  bool _enviando = false, _enviado = false;
  QWidget* _formulario;
  QWidget* _feito;
  Erro* _erro;
  Botao* _enviar;
};

// In a chat row in place of the message's text: the invitation as the site has it.
class CartaoConviteAtividade : public QWidget {
  Q_OBJECT
 public:
  CartaoConviteAtividade(QString conviteId, QString meuId, QWidget* pai = nullptr);
  bool carregado() const { return _carregado; }
  const std::optional<QJsonObject>& convite() const { return _convite; }
  // The lines shown, top to bottom (title, plug-in and role, host, state).
  QStringList textos() const;
  Botao* aceitar() const { return _aceitar; }
  Botao* recusar() const { return _recusar; }
  Botao* entrarDeNovo() const { return _entrarDeNovo; }
  QCoro::Task<void> responder(QString resposta);
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;

 Q_SIGNALS:
  void alturaMudou();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QRect dentro(int largura) const;
  QCoro::Task<void> _carregar();
  void _montar();
  QString _id, _meuId;
  std::optional<QJsonObject> _convite, _de, _para;
  bool _carregado = false, _ocupado = false;
  std::optional<QString> _erro;
  QWidget* _conteudo = nullptr;
  Botao* _aceitar = nullptr;
  Botao* _recusar = nullptr;
  Botao* _entrarDeNovo = nullptr;
  QStringList _textos;
};

}  // namespace atividade
