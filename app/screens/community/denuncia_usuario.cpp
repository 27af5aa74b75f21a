// Reporting a user to the platform's administrators.
#include <QVBoxLayout>

#include "app/foundation/denuncias.h"
#include "app/screens/community/cartao_perfil.h"
#include "app/screens/community/corpo_dialogo.h"
#include "app/ui/botao.h"
#include "app/ui/campo.h"
#include "app/ui/controles.h"
#include "app/ui/modal.h"
#include "app/ui/rotulo.h"
#include "app/ui/toast.h"

namespace perfil {

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The first half of a pair is what the report sends, the second is what the dropdown shows.
const QVector<QPair<QString, QString>>& categoriasDenuncia() {
  static const QVector<QPair<QString, QString>> c{
      {QStringLiteral("assedio"), QStringLiteral("Assédio ou ofensas")},
      {QStringLiteral("ameaca"), QStringLiteral("Ameaça ou violência")},
      {QStringLiteral("spam"), QStringLiteral("Spam ou propaganda")},
      {QStringLiteral("golpe"), QStringLiteral("Golpe ou link malicioso")},
      {QStringLiteral("conteudo_improprio"), QStringLiteral("Conteúdo impróprio")},
      {QStringLiteral("personificacao"), QStringLiteral("Se passa por outra pessoa")},
      {QStringLiteral("outro"), QStringLiteral("Outro motivo")},
  };
  return c;
}

namespace {

// The body of the report dialog. It ends through _fechar: with no value on cancel, with the result
// once the report is accepted. A failed report keeps the dialog open with the text intact, ready
// for another try.
class CorpoDenuncia : public QWidget {
 public:
  CorpoDenuncia(QJsonObject perfil, std::optional<QString> comunidadeId, std::function<void(std::optional<ResultadoDenuncia>)> fechar,
                QWidget* pai)
      : QWidget(pai), _perfil(std::move(perfil)), _comunidadeId(std::move(comunidadeId)), _fechar(std::move(fechar)) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(new Dica(QStringLiteral("A denúncia chega aos administradores do Ondrel. O denunciado não é avisado."), this));
    l->addSpacing(16);
    // The dropdown writes each choice into _categoria, which enviar reads at the moment of
    // sending.
    auto* motivo = new Seletor<QString>(_categoria, categoriasDenuncia(), [this](const QString& v) { _categoria = v; });
    motivo->setAccessibleName(QStringLiteral("Motivo"));
    l->addWidget(new Rotulado(QStringLiteral("Motivo"), motivo, 16, this));
    OpcoesCampo op;
    op.placeholder = QStringLiteral("Conte em poucas palavras");
    op.linhas = 4;
    op.maxLinhas = 7;
    op.maxLength = 1000;
    op.autofoco = true;
    _descricao = modais_comunidade::campoRotulado(l, QStringLiteral("O que aconteceu"), op, this, 0);
    _erro = new Erro(QString(), this);
    _erro->setContentsMargins(0, 12, 0, 0);
    l->addWidget(_erro);
    auto* cancelar = new Botao(opcoesBotao(QStringLiteral("Cancelar")), [this] { _fechar(std::nullopt); });
    cancelar->setAccessibleName(QStringLiteral("Cancelar"));
    // The raw pointer becomes a QPointer on entering enviar, so the coroutine can tell when the
    // body is gone.
    _enviar = new Botao(opcoesBotao(QStringLiteral("Enviar denúncia"), TipoBotao::perigo), [this] { enviar(this); });
    _enviar->setAccessibleName(QStringLiteral("Enviar denúncia"));
    l->addWidget(new AcoesModal({cancelar, _enviar}, this));
  }

 private:
  // Static and working through a QPointer because the body may be destroyed while the request
  // runs; a member coroutine would resume on a dangling this.
  static QCoro::Task<void> enviar(QPointer<CorpoDenuncia> eu) {
    if (!eu || eu->_enviando) co_return;
    const QString descricao = eu->_descricao->texto().trimmed();
    // Counted after trimming, so "  oi  " has length 2 and is refused before any request is made.
    if (descricao.size() < 5) {
      eu->_erro->definirTexto(QStringLiteral("Conte em poucas palavras o que aconteceu."));
      co_return;
    }
    // Set before the first suspension, so a second press during the request returns at the top.
    eu->_enviando = true;
    eu->_enviar->definirOcupado(true);
    eu->_erro->definirTexto(QString());
    auto pedido = dados::denunciarUsuario(eu->_perfil.value(QLatin1String("id")).toString(), eu->_categoria, eu->_comunidadeId, descricao);
    const ResultadoDenuncia r = co_await std::move(pedido);
    // Nothing in the body may be touched before this check, as the dialog can be dismissed during
    // the wait.
    if (!modais_comunidade::aindaAberto(eu)) co_return;
    if (!r.erro) {
      eu->_fechar(r);
      co_return;
    }
    // Only a failure unlocks the button again; on success the dialog has already been told to
    // close.
    eu->_enviando = false;
    eu->_enviar->definirOcupado(false);
    eu->_erro->definirTexto(*r.erro);
  }

  QJsonObject _perfil;
  std::optional<QString> _comunidadeId;
  std::function<void(std::optional<ResultadoDenuncia>)> _fechar;
  // Has to be one of the codes in categoriasDenuncia, since it is also the dropdown's starting
  // value and is sent as is if the user never changes it.
  QString _categoria = QStringLiteral("assedio");
  Campo* _descricao;
  Erro* _erro;
  Botao* _enviar;
  bool _enviando = false;
};

}  // namespace

QCoro::Task<void> abrirDenunciaUsuario(QJsonObject perfil, std::optional<QString> comunidadeId) {
  OpcoesModal op;
  op.titulo = QStringLiteral("Denunciar @") + perfil.value(QLatin1String("apelido")).toString();
  op.largura = 440;
  // The modal supplies the parent and the closing function; the profile and community id are
  // captured by value because the body is built from this callable.
  std::function<QWidget*(QWidget*, std::function<void(std::optional<ResultadoDenuncia>)>)> construtor =
      [perfil, comunidadeId](QWidget* pai, std::function<void(std::optional<ResultadoDenuncia>)> fechar) {
        return new CorpoDenuncia(perfil, comunidadeId, std::move(fechar), pai);
      };
  auto tarefa = abrirModal<ResultadoDenuncia>(std::move(construtor), std::move(op));
  const std::optional<ResultadoDenuncia> r = co_await std::move(tarefa);
  // Cancelling yields no result and therefore no toast.
  if (!r) co_return;
  // A duplicate arrives without an error, so it closes the dialog like a new report and differs
  // only in the message.
  mostrarToast(r->duplicado ? QStringLiteral("Você já denunciou isso. Os admins vão analisar.")
                            : QStringLiteral("Denúncia enviada aos administradores. Obrigado!"));
}

}  // namespace perfil
