/*
 * Shows administrators the user reports of one status and lets them move a report to another
 * status, with an internal note when it is resolved or discarded. The constructor draws the
 * section and starts the first load; picking a filter starts another. The coroutines carregar and
 * tratar wait for the site, store the outcome in _linhas, _erroTexto and _ocupados, and have
 * reconstruir redraw every row from those fields, so a change to one of them shows only after a
 * rebuild. Both hold the section through a QPointer because it can close during a wait.
 */
#include "app/screens/community/admin_denuncias.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/foundation/denuncias.h"
#include "app/screens/community/blocos_config.h"
#include "app/screens/community/cartao_perfil.h"
#include "app/screens/community/corpo_dialogo.h"
#include "app/ui/avatar.h"
#include "app/ui/botao.h"
#include "app/ui/caixa_pintada.h"
#include "app/ui/campo.h"
#include "app/ui/controles.h"
#include "app/ui/esvaziar.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace configuracoes {

namespace {
// A missing key or a value that is not a string gives an empty string, so callers need no check of
// their own.
QString texto(const QJsonObject& o, const char* chave) { return o.value(QLatin1String(chave)).toString(); }

// Built on the first call and shared afterwards. A status without an entry is not an error: linha
// then shows the raw code.
const QHash<QString, QString>& rotulosStatus() {
  static const QHash<QString, QString> t{{QStringLiteral("aberta"), QStringLiteral("Aberta")},
                                         {QStringLiteral("em_analise"), QStringLiteral("Em análise")},
                                         {QStringLiteral("resolvida"), QStringLiteral("Resolvida")},
                                         {QStringLiteral("descartada"), QStringLiteral("Descartada")}};
  return t;
}

// Walks the code and label pairs in order; a code that is not among them comes back unchanged, so
// the badge still has a text.
QString rotuloCategoria(const QString& codigo) {
  for (const auto& [c, r] : perfil::categoriasDenuncia())
    if (c == codigo) return r;
  return codigo;
}

// A badge: a label whose margins leave room for the rounded background that paintEvent puts behind
// the text.
class Selo : public Rotulo {
 public:
  Selo(const QString& t, QWidget* pai) : Rotulo(t, [] { return Tx::corpo(11.5, T::tinta()); }, pai) {
    setAccessibleName(t);
    setContentsMargins(8, 2, 8, 2);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(T::mudo());
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    // Ended before the base class paints, because a widget takes only one active painter at a
    // time. The background goes first so that the text lands on top of it.
    p.end();
    Rotulo::paintEvent(e);
  }
};

// The note dialog: the trimmed text, or nothing when it closes without confirming.
QCoro::Task<std::optional<QString>> pedirNota(QString confirmar, QString pergunta, QString titulo, QString inicial) {
  OpcoesModal op;
  op.titulo = titulo;
  // The texts are captured by copy because the builder is handed over to the dialog. Calling
  // fechar ends the wait below: no value for cancel, the trimmed text for confirm. Confirming an
  // empty field gives an empty string, which tratar must keep apart from a cancel.
  std::function<QWidget*(QWidget*, std::function<void(std::optional<QString>)>)> construtor =
      [confirmar, pergunta, inicial](QWidget* pai, std::function<void(std::optional<QString>)> fechar) {
        auto* w = new QWidget(pai);
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(12);
        l->addWidget(new Rotulo(pergunta, [] { return Tx::corpo(14.08, OpcoesCorpo{1.5, std::nullopt, 400}); }, w));
        OpcoesCampo o;
        o.placeholder = QStringLiteral("Opcional");
        o.linhas = 2;
        o.maxLinhas = 4;
        o.maxLength = 500;
        o.autofoco = true;
        Campo* c = modais_comunidade::campo(QStringLiteral("Nota"), o, w);
        c->definirTexto(inicial);
        l->addWidget(c);
        auto* cancelar = new Botao(opcoesBotao(QStringLiteral("Cancelar")), [fechar] { fechar(std::nullopt); });
        cancelar->setAccessibleName(QStringLiteral("Cancelar"));
        auto* ok = new Botao(opcoesBotao(confirmar, TipoBotao::primario), [fechar, c] { fechar(c->texto().trimmed()); });
        ok->setAccessibleName(confirmar);
        l->addWidget(new AcoesModal({cancelar, ok}, w));
        return w;
      };
  auto tarefa = abrirModal<QString>(std::move(construtor), std::move(op));
  co_return co_await std::move(tarefa);
}
}  // namespace

// Leaves out the status the report already has: "em_analise" offers Resolver and Descartar, while
// "aberta" or an unknown status offers all three. The texts double as lookup keys in linha, so a
// change here must be made there too.
QStringList botoesDaDenuncia(const QString& status) {
  QStringList r;
  if (status != QLatin1String("em_analise")) r << QStringLiteral("Em análise");
  if (status != QLatin1String("resolvida")) r << QStringLiteral("Resolver");
  if (status != QLatin1String("descartada")) r << QStringLiteral("Descartar");
  return r;
}

SecaoAdminDenuncias::SecaoAdminDenuncias(QWidget* pai) : QWidget(pai) {
  setAccessibleName(QStringLiteral("Denúncias"));
  QVBoxLayout* col = colunaDaSecao(this, QStringLiteral("Denúncias"));
  auto* cartao = new CartaoConfig({}, this);
  cartao->adicionar(tituloCartao(QStringLiteral("Denúncias de usuários")));
  cartao->adicionar(new Dica(QStringLiteral("Chegam pelo botão “Denunciar usuário” do card de perfil. O denunciado não é avisado.")));
  auto* filtro = new Seletor<QString>(_filtro,
                                      {{QStringLiteral("aberta"), QStringLiteral("Abertas")},
                                       {QStringLiteral("em_analise"), QStringLiteral("Em análise")},
                                       {QStringLiteral("resolvida"), QStringLiteral("Resolvidas")},
                                       {QStringLiteral("descartada"), QStringLiteral("Descartadas")},
                                       {QStringLiteral("todas"), QStringLiteral("Todas")}},
                                      [this](const QString& v) { escolherFiltro(v); });
  filtro->setAccessibleName(QStringLiteral("Filtro"));
  cartao->adicionar(filtro, 12);
  _lista = new QWidget;
  new QVBoxLayout(_lista);
  _lista->layout()->setContentsMargins(0, 0, 0, 0);
  _lista->layout()->setSpacing(12);
  cartao->adicionar(_lista, 6);
  _erro = new Erro(QString());
  cartao->adicionar(_erro, 12);
  col->addWidget(cartao);
  col->addStretch();
  // Drawn before the first load so that "Carregando..." is on screen while _linhas has no value.
  reconstruir();
  carregar(this);
}

// The old rows stay visible until the new answer arrives, since only carregar replaces _linhas.
void SecaoAdminDenuncias::escolherFiltro(const QString& filtro) {
  _filtro = filtro;
  carregar(this);
}

QCoro::Task<void> SecaoAdminDenuncias::carregar(QPointer<SecaoAdminDenuncias> eu) {
  if (!eu) co_return;
  // Each load takes the next number. If load 1 is still waiting when a filter change starts load
  // 2, _carga is 2, so the answer to load 1 no longer matches and is dropped, whichever arrives
  // first.
  const int minha = ++eu->_carga;
  auto pedido = dados::adminDenunciasListar(eu->_filtro);
  const std::optional<QJsonArray> r = co_await std::move(pedido);
  // Only the newest load reaches the screen.
  if (!modais_comunidade::aindaAberto(eu) || eu->_carga != minha) co_return;
  // A failed load stores an empty list, not "no value", so the section leaves the loading state;
  // the error text set next keeps the "Nenhuma denúncia" hint away.
  eu->_linhas = r.value_or(QJsonArray{});
  eu->_erroTexto = r ? std::nullopt : std::optional<QString>(QStringLiteral("Não foi possível carregar as denúncias."));
  eu->reconstruir();
}

QCoro::Task<void> SecaoAdminDenuncias::tratar(QPointer<SecaoAdminDenuncias> eu, QJsonObject d, QString status) {
  const QString id = texto(d, "id");
  // One change per report at a time; other reports can still be handled meanwhile.
  if (!eu || eu->_ocupados.contains(id)) co_return;
  std::optional<QString> nota;
  // Only resolving and discarding ask for a note. Moving to "em_analise" goes straight to the
  // request with no note.
  if (status != QLatin1String("em_analise")) {
    const bool resolver = status == QLatin1String("resolvida");
    auto pergunta = pedirNota(resolver ? QStringLiteral("Resolver") : QStringLiteral("Descartar"),
                              QStringLiteral("Nota interna sobre a denúncia contra @") + texto(d, "alvo_apelido") + QStringLiteral(" (opcional):"),
                              resolver ? QStringLiteral("Resolver denúncia") : QStringLiteral("Descartar denúncia"), texto(d, "nota_admin"));
    const std::optional<QString> escrita = co_await std::move(pergunta);
    // No value means the dialog was cancelled, so the report stays as it is. An empty text goes
    // on, but is sent as no note.
    if (!escrita || !modais_comunidade::aindaAberto(eu)) co_return;
    if (!escrita->isEmpty()) nota = escrita;
  }
  eu->_ocupados.insert(id);
  eu->_erroTexto.reset();
  // Redraws the buttons of this report without an action while the request runs.
  eu->reconstruir();
  auto pedido = dados::adminDenunciaTratar(id, status, nota);
  const Resultado r = co_await std::move(pedido);
  // The section may be gone after the wait, so nothing in it is touched before this check.
  if (!modais_comunidade::aindaAberto(eu)) co_return;
  eu->_ocupados.remove(id);
  if (!r.ok) {
    eu->_erroTexto = r.erro.value_or(QStringLiteral("Não foi possível atualizar a denúncia."));
    eu->reconstruir();
    co_return;
  }
  // Reads the list again instead of editing the row, because the new status can take the report
  // out of the current filter. The reload also rebuilds, which gives the buttons their action
  // back.
  co_await carregar(eu);
}

void SecaoAdminDenuncias::reconstruir() {
  esvaziar(_lista->layout());
  auto por = [this](QWidget* w) {
    _lista->layout()->addWidget(w);
    // A widget added to a parent that is already on screen starts hidden, so it is shown
    // explicitly.
    w->show();
  };
  if (!_linhas && !_erroTexto) por(new Dica(QStringLiteral("Carregando..."), _lista));
  else if (_linhas && _linhas->isEmpty() && !_erroTexto) por(new Dica(QStringLiteral("Nenhuma denúncia nesse filtro."), _lista));
  // Drawn even when there is an error text: after a failed status change the loaded rows stay and
  // the message appears below them.
  if (_linhas)
    for (const QJsonValue& v : *_linhas) por(linha(v.toObject()));
  _erro->definirTexto(_erroTexto.value_or(QString()));
}

QWidget* SecaoAdminDenuncias::linha(const QJsonObject& d) {
  auto* w = new CaixaPintada(&T::regra, &T::noite, 12, _lista);
  const QString alvo = texto(d, "alvo_apelido");
  w->setAccessibleName(QStringLiteral("Denúncia contra @") + alvo);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(12, 12, 12, 12);
  col->setSpacing(10);
  auto* topo = new QHBoxLayout;
  topo->setSpacing(12);
  // The report holds the reported account under "alvo_" keys; they are copied here to the profile
  // keys that Avatar is given.
  const QJsonObject minimo{{"id", texto(d, "alvo_id")}, {"apelido", alvo}, {"avatar_url", d.value(QLatin1String("alvo_avatar"))}};
  topo->addWidget(new Avatar(minimo, 36), 0, Qt::AlignTop);
  auto* linhas = new QVBoxLayout;
  linhas->setSpacing(4);
  auto* cab = new QHBoxLayout;
  cab->setSpacing(6);
  cab->addWidget(new Rotulo(QStringLiteral("@") + alvo, [] { return Tx::corpo(14.4, T::tinta(), 600); }, w));
  const QString status = texto(d, "status");
  cab->addWidget(new Selo(rotuloCategoria(texto(d, "categoria")), w));
  cab->addWidget(new Selo(rotulosStatus().value(status, status), w));
  cab->addStretch();
  linhas->addLayout(cab);
  const QJsonValue abertas = d.value(QLatin1String("alvo_abertas"));
  // The count arrives as a JSON number and is cut to an integer, so 3.0 reads "3" and a missing
  // value reads "0". A creation time that is not a string is passed on as no value.
  linhas->addWidget(new Rotulo(QStringLiteral("Por @") + texto(d, "autor_apelido") + QLatin1Char(' ') +
                                   relativoDesde(d.value(QLatin1String("criado_em")).isString()
                                                     ? std::optional<QString>(texto(d, "criado_em"))
                                                     : std::nullopt) +
                                   QStringLiteral(" · ") + QString::number(qint64(abertas.toDouble())) +
                                   QStringLiteral(" denúncia(s) aberta(s) contra essa conta"),
                               [] { return Tx::corpo(12, T::p().tinta70); }, w));
  auto* descricao = new Rotulo(texto(d, "descricao"), [] { return Tx::corpo(13.1, T::tinta()); }, w);
  descricao->setAccessibleName(texto(d, "descricao"));
  linhas->addWidget(descricao);
  if (const QString nota = texto(d, "nota_admin"); !nota.isEmpty()) {
    auto* n = new Rotulo(QStringLiteral("Nota: ") + nota, [] { return Tx::corpo(12, T::p().tinta70); }, w);
    n->setAccessibleName(n->texto());
    linhas->addWidget(n);
  }
  topo->addLayout(linhas, 1);
  col->addLayout(topo);
  auto* botoes = new QHBoxLayout;
  botoes->setSpacing(8);
  botoes->addStretch();
  const QString id = texto(d, "id");
  const bool ocupado = _ocupados.contains(id);
  // Maps each button text to the status it sends and its style. The keys must match
  // botoesDaDenuncia exactly, as a text not found here would give an empty status.
  const QHash<QString, QPair<QString, TipoBotao>> alvos{{QStringLiteral("Em análise"), {QStringLiteral("em_analise"), TipoBotao::comum}},
                                                       {QStringLiteral("Resolver"), {QStringLiteral("resolvida"), TipoBotao::primario}},
                                                       {QStringLiteral("Descartar"), {QStringLiteral("descartada"), TipoBotao::comum}}};
  for (const QString& b : botoesDaDenuncia(status)) {
    OpcoesBotao o = opcoesBotao(b, alvos.value(b).second, 36);
    o.tamanhoFonte = 13.1;
    o.margem = 14.4;
    const QString novo = alvos.value(b).first;
    // A busy report gets an empty function, so its buttons do nothing. Otherwise the whole report
    // is captured by copy, because _linhas may be replaced before the click and tratar needs its
    // id, name and note.
    auto* botao = new Botao(o, ocupado ? std::function<void()>() : std::function<void()>([this, d, novo] { tratar(this, d, novo); }), w);
    botao->setAccessibleName(b + QStringLiteral(" @") + alvo);
    botoes->addWidget(botao);
  }
  col->addLayout(botoes);
  return w;
}

}  // namespace configuracoes
