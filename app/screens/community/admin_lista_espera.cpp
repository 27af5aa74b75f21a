/*
 * Lets administrators decide on waiting list requests, release rejected ones early, and remove
 * profile pictures of an account found by name. The constructor builds three cards and starts one
 * load for each list. The lists run through carregar and agir into reconstruirListas, while the
 * picture card runs through aoDigitar, buscar and remover into reconstruirBusca; both rebuild
 * functions redraw their part from the stored fields. Coroutines check that the section is still
 * open after a wait before they write to it, and _geracaoBusca decides which search may still
 * store its answer.
 */
#include "app/screens/community/admin_lista_espera.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/foundation/datas.h"
#include "app/foundation/dados.h"
#include "app/foundation/denuncias.h"
#include "app/foundation/perfis.h"
#include "app/foundation/relogio.h"
#include "app/foundation/waitlist_dados.h"
#include "app/screens/community/blocos_config.h"
#include "app/screens/community/corpo_dialogo.h"
#include "app/ui/avatar.h"
#include "app/ui/botao.h"
#include "app/ui/caixa_pintada.h"
#include "app/ui/campo.h"
#include "app/ui/clicavel.h"
#include "app/ui/esvaziar.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace configuracoes {

namespace {

// Upper limit of rows drawn for one search, applied after sorting.
constexpr int kMaxResultados = 30;

QString texto(const QJsonObject& o, const char* chave) { return o.value(QLatin1String(chave)).toString(); }
// Keeps "no time given" apart from a text: a missing key, null or number gives no value, while an
// empty string still counts as a string.
std::optional<QString> textoOpcional(const QJsonObject& o, const char* chave) {
  const QJsonValue v = o.value(QLatin1String(chave));
  return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}
// True only for a string that is not empty, so null and "" both mean there is no picture to
// remove.
bool presente(const QJsonObject& o, const char* chave) {
  const QJsonValue v = o.value(QLatin1String(chave));
  return v.isString() && !v.toString().isEmpty();
}

Dica* dica(const QString& t, QWidget* pai = nullptr) {
  auto* d = new Dica(t, pai);
  d->setAccessibleName(t);
  return d;
}

// With maxLinhas at 0 no line limit is set. The accessible name holds the full text even where the
// drawn text is limited.
Rotulo* linhaDeTexto(const QString& t, std::function<EstiloTexto()> estilo, QWidget* pai, int maxLinhas = 0) {
  auto* r = new Rotulo(t, std::move(estilo), pai);
  r->setAccessibleName(t);
  if (maxLinhas > 0) r->definirMaxLinhas(maxLinhas);
  return r;
}


QVBoxLayout* coluna(QWidget* w, int espaco) {
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(espaco);
  return l;
}

// One search result: the whole row is the control; its border takes the accent under the pointer.
class LinhaResultado : public Clicavel {
 public:
  LinhaResultado(const QJsonObject& p, std::function<void()> escolher, QWidget* pai) : Clicavel(pai) {
    const QString apelido = texto(p, "apelido");
    setAccessibleName(QStringLiteral("@") + apelido);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(10, 6, 10, 6);
    l->setSpacing(8);
    auto* a = new Avatar(p, 20, false, this);
    // The avatar and both labels let the mouse through, so a click anywhere on them reaches the
    // row itself. A new child widget needs the same attribute.
    a->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(a);
    auto* nome = new Rotulo(QStringLiteral("@") + apelido, [] { return Tx::corpo(13.6, T::tinta(), 600); }, this);
    nome->definirMaxLinhas(1);
    nome->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(nome);
    const QString exibido = texto(p, "nome_exibido");
    // The display name appears only when it adds something to the apelido; otherwise a stretch
    // takes its place and keeps the name on the left.
    if (!exibido.isEmpty() && exibido != apelido) {
      auto* e = new Rotulo(exibido, [] { return Tx::corpo(12, T::tinta70()); }, this);
      e->definirMaxLinhas(1);
      e->setAttribute(Qt::WA_TransparentForMouseEvents);
      l->addWidget(e, 1);
    } else {
      l->addStretch(1);
    }
    definirOnTap(std::move(escolher));
  }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    p.setPen(QPen(e.hover || e.foco ? T::acento() : T::regra(), 1));
    p.setBrush(T::noite());
    // Moved in by half a pixel so that the one pixel border lies fully inside the widget and is
    // drawn sharp.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }
};

}  // namespace

// Text for a moment ahead, in the largest fitting unit; a time that cannot be read gives an empty
// text. Minutes and hours are rounded down: 119 minutes reads "em 1 h".
QString relativoAte(const std::optional<QString>& iso) {
  const std::optional<QDateTime> quando = datas::instante(iso.value_or(QString()));
  if (!quando) return {};
  // Truncated towards zero, so 59 s ahead is still "a qualquer momento".
  const qint64 minutos = (quando->toMSecsSinceEpoch() - Relogio::i().agoraMs()) / 60000;
  if (minutos <= 0) return QStringLiteral("a qualquer momento");
  if (minutos < 60) return QStringLiteral("em %1 min").arg(minutos);
  const qint64 horas = minutos / 60;
  if (horas < 24) return QStringLiteral("em %1 h").arg(horas);
  // Days are rounded up, unlike the smaller units, so the wait is not shown as shorter than it is:
  // 24 h gives 47 / 24 = 1 day, 25 h gives 48 / 24 = 2 days.
  return QStringLiteral("em %1 d").arg((horas + 23) / 24);
}

SecaoAdmin::SecaoAdmin(QWidget* pai) : QWidget(pai) {
  setAccessibleName(QStringLiteral("Administração"));
  QVBoxLayout* col = colunaDaSecao(this, QStringLiteral("Administração"));

  auto* espera = new CartaoConfig({}, this);
  espera->adicionar(tituloCartao(QStringLiteral("Lista de espera")));
  espera->adicionar(dica(QStringLiteral("Pedidos com e-mail confirmado, aguardando aprovação.")));
  _linhasPendentes = new QWidget;
  coluna(_linhasPendentes, 8);
  espera->adicionar(_linhasPendentes);
  _erroP = new Erro(QString());
  espera->adicionar(_erroP);
  col->addWidget(espera);

  auto* rejeitados = new CartaoConfig({}, this);
  rejeitados->adicionar(tituloCartao(QStringLiteral("Rejeitados recentemente")));
  rejeitados->adicionar(
      dica(QStringLiteral("Ficam bloqueados por 7 dias depois da rejeição, e liberam sozinhos passado esse prazo.")));
  _linhasRejeitados = new QWidget;
  coluna(_linhasRejeitados, 8);
  rejeitados->adicionar(_linhasRejeitados);
  _erroR = new Erro(QString());
  rejeitados->adicionar(_erroR);
  col->addWidget(rejeitados);

  auto* imagens = new CartaoConfig({}, this);
  imagens->adicionar(tituloCartao(QStringLiteral("Imagens de perfil")));
  imagens->adicionar(dica(QStringLiteral("Busque por apelido para remover o avatar ou a capa de qualquer conta.")));
  auto* campoCol = new QWidget;
  auto* lc = coluna(campoCol, 0);
  OpcoesCampo o;
  o.placeholder = QStringLiteral("Digite para buscar...");
  o.maxLength = 20;
  _busca = modais_comunidade::campoRotulado(lc, QStringLiteral("Apelido"), o, campoCol, 0);
  _busca->definirAoMudar([this](const QString& t) { aoDigitar(t); });
  imagens->adicionar(campoCol);
  _rolagemResultados = new QScrollArea;
  _rolagemResultados->setFrameShape(QFrame::NoFrame);
  _rolagemResultados->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _rolagemResultados->setWidgetResizable(true);
  _rolagemResultados->viewport()->setAutoFillBackground(false);
  // The height is fixed because reconstruirBusca sets it from the rows on each rebuild.
  _rolagemResultados->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  _resultados = new QWidget;
  coluna(_resultados, 6);
  _resultados->setAutoFillBackground(false);
  _rolagemResultados->setWidget(_resultados);
  imagens->adicionar(_rolagemResultados);
  _painelSelecionado = new CaixaPintada(&T::regra, &T::noite, 12);
  imagens->adicionar(_painelSelecionado);
  col->addWidget(imagens);
  col->addStretch();

  // Both rebuilds run before the loads so that the error texts, the hidden result area and the
  // hidden selection panel are in place from the start.
  reconstruirListas();
  reconstruirBusca();
  // The two loads run side by side, and each fills only its own list.
  carregar(this, Lista::pendentes);
  carregar(this, Lista::rejeitados);
}

// Until the answer arrives the list has no value, which reconstruirListas draws as nothing at all;
// an empty answer is what brings up the "Ninguém" hint.
QCoro::Task<void> SecaoAdmin::carregar(QPointer<SecaoAdmin> eu, Lista qual) {
  auto pedido = qual == Lista::pendentes ? dados::listarWaitlistPendentes() : dados::listarWaitlistRejeitados();
  const QJsonArray linhas = co_await std::move(pedido);
  if (!modais_comunidade::aindaAberto(eu)) co_return;
  (qual == Lista::pendentes ? eu->_pendentes : eu->_rejeitados) = linhas;
  eu->reconstruirListas();
}

QCoro::Task<void> SecaoAdmin::agir(QPointer<SecaoAdmin> eu, Lista qual, QString id, QString acao) {
  // _emAndamento is keyed by id, so a second click on the same row, also on its other button, ends
  // here.
  if (!eu || eu->_emAndamento.contains(id)) co_return;
  eu->_emAndamento.insert(id);
  // Rebuilt before the request so that the buttons of this row lose their action while it runs.
  eu->reconstruirListas();
  // Anything other than "aceitar" and "rejeitar" counts as a release, so a new action needs its
  // own branch here.
  auto pedido = acao == QLatin1String("aceitar")    ? dados::aceitarWaitlist(id)
                : acao == QLatin1String("rejeitar") ? dados::rejeitarWaitlist(id)
                                                    : dados::liberarWaitlistRejeitado(id);
  const Resultado r = co_await std::move(pedido);
  if (!modais_comunidade::aindaAberto(eu)) co_return;
  eu->_emAndamento.remove(id);
  if (!r.ok) {
    // Kept until the section opens again, also past later successes.
    (qual == Lista::pendentes ? eu->_erroPendentes : eu->_erroRejeitados) = r.erro.value_or(QString());
  } else if (auto& lista = qual == Lista::pendentes ? eu->_pendentes : eu->_rejeitados) {
    // After a success the row is dropped from the stored list without asking the site again. The
    // ids are compared on the current list, so a row removed meanwhile by another action does not
    // come back.
    QJsonArray resto;
    for (const QJsonValue& v : *lista)
      if (texto(v.toObject(), "id") != id) resto.append(v);
    lista = resto;
  }
  eu->reconstruirListas();
}

QWidget* SecaoAdmin::botaoDaLinha(Lista qual, const QString& id, const QString& email, const QString& rotulo, bool perigo,
                                  QWidget* pai) {
  OpcoesBotao o = opcoesBotao(rotulo, perigo ? TipoBotao::perigo : TipoBotao::comum, 34);
  o.tamanhoFonte = 13.1;
  o.margem = 14;
  // The action is derived from the button text. If a label is reworded, this comparison must
  // follow, or the button falls through to "liberar".
  const QString acao = rotulo == QLatin1String("Aceitar")    ? QStringLiteral("aceitar")
                       : rotulo == QLatin1String("Rejeitar") ? QStringLiteral("rejeitar")
                                                             : QStringLiteral("liberar");
  // While the row is busy the button gets an empty function and does nothing. The id is captured,
  // not the row, because rows are destroyed at every rebuild.
  auto* b = new Botao(o, _emAndamento.contains(id) ? std::function<void()>()
                                                   : std::function<void()>([this, qual, id, acao] { agir(this, qual, id, acao); }),
                      pai);
  // The e-mail is added so that screen readers can tell apart buttons with the same text in
  // different rows.
  b->setAccessibleName(rotulo + QLatin1Char(' ') + email);
  return b;
}

QWidget* SecaoAdmin::item(const QJsonObject& linha, const QString& subtitulo, const QList<QWidget*>& botoes, QWidget* pai) {
  auto* w = new CaixaPintada(&T::regra, &T::noite, 10, pai);
  const QString email = texto(linha, "email");
  w->setAccessibleName(email);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(12, 8, 8, 8);
  l->setSpacing(8);
  auto* textos = new QVBoxLayout;
  textos->setSpacing(2);
  textos->addWidget(linhaDeTexto(email, [] { return Tx::corpo(13.6, T::tinta(), 600); }, w, 1));
  textos->addWidget(linhaDeTexto(subtitulo, [] { return Tx::corpo(12, T::tinta70()); }, w, 1));
  l->addLayout(textos, 1);
  for (QWidget* b : botoes) {
    // The buttons were created without a parent; from here on the row owns them and they are
    // destroyed with it.
    b->setParent(w);
    l->addWidget(b, 0, Qt::AlignVCenter);
  }
  return w;
}

// Redraws both lists even when only one changed, so pointers to rows or buttons must not be kept
// across a call.
void SecaoAdmin::reconstruirListas() {
  esvaziar(_linhasPendentes->layout());
  esvaziar(_linhasRejeitados->layout());
  auto por = [](QWidget* lista, QWidget* w) {
    lista->layout()->addWidget(w);
    w->show();
  };
  if (_pendentes && _pendentes->isEmpty()) por(_linhasPendentes, dica(QStringLiteral("Ninguém esperando por enquanto."), _linhasPendentes));
  if (_pendentes)
    for (const QJsonValue& v : *_pendentes) {
      const QJsonObject o = v.toObject();
      const QString id = texto(o, "id"), email = texto(o, "email");
      por(_linhasPendentes,
          item(o, QStringLiteral("confirmou ") + relativoDesde(textoOpcional(o, "confirmado_em")),
               {botaoDaLinha(Lista::pendentes, id, email, QStringLiteral("Aceitar"), false, nullptr),
                botaoDaLinha(Lista::pendentes, id, email, QStringLiteral("Rejeitar"), true, nullptr)},
               _linhasPendentes));
    }
  if (_rejeitados && _rejeitados->isEmpty())
    por(_linhasRejeitados, dica(QStringLiteral("Ninguém bloqueado no momento."), _linhasRejeitados));
  if (_rejeitados)
    for (const QJsonValue& v : *_rejeitados) {
      const QJsonObject o = v.toObject();
      const QString id = texto(o, "id"), email = texto(o, "email");
      por(_linhasRejeitados, item(o, QStringLiteral("libera ") + relativoAte(textoOpcional(o, "libera_em")),
                                  {botaoDaLinha(Lista::rejeitados, id, email, QStringLiteral("Liberar agora"), false, nullptr)},
                                  _linhasRejeitados));
    }
  _erroP->definirTexto(_erroPendentes);
  _erroR->definirTexto(_erroRejeitados);
}

// ---- Profile pictures

QJsonArray SecaoAdmin::resultados() const {
  // Trimmed and lower-cased in the same way as in aoDigitar, so both see the same query.
  const QString consulta = _busca->texto().trimmed().toLower();
  QJsonArray r;
  if (consulta.isEmpty() || !_perfis) return r;
  // The last answer, narrowed to what is typed now while a newer one is on its way.
  QList<QJsonObject> achados;
  for (const QJsonValue& v : *_perfis) {
    const QJsonObject p = v.toObject();
    // Matches only the start of the name and ignores case: "jo" keeps "Joana" but not "banjo".
    if (texto(p, "apelido").toLower().startsWith(consulta)) achados << p;
  }
  // Sorted before the cut, so the rows kept are the first ones by name and not the first ones in
  // the answer.
  std::stable_sort(achados.begin(), achados.end(), [](const QJsonObject& a, const QJsonObject& b) {
    return texto(a, "apelido").toLower() < texto(b, "apelido").toLower();
  });
  for (const QJsonObject& p : achados.mid(0, kMaxResultados)) r.append(p);
  return r;
}

// Decides whether the typed text needs a request. An empty text starts none, and text that differs
// from the last answered query starts a search. The rebuild at the end runs in all cases, so
// stored profiles are narrowed at once, before the new answer.
void SecaoAdmin::aoDigitar(const QString& t) {
  const QString consulta = t.trimmed().toLower();
  if (consulta.isEmpty()) {
  } else if (consulta != _consultaRespondida) {
    buscar(this, consulta);
  } else {
    ++_geracaoBusca;  // back to the answered text: a search still on its way is for another one
  }
  reconstruirBusca();
}

QCoro::Task<void> SecaoAdmin::buscar(QPointer<SecaoAdmin> eu, QString consulta) {
  // A newer search, a return to the answered text or a removed picture raises the counter. If this
  // search took 4 and the counter reads 5 when its answer arrives, the answer is dropped.
  const int minha = ++eu->_geracaoBusca;
  auto pedido = dados::adminBuscarPerfis(consulta);
  const std::optional<QJsonArray> r = co_await std::move(pedido);
  // Only the newest search reaches the list.
  if (!modais_comunidade::aindaAberto(eu) || eu->_geracaoBusca != minha) co_return;
  eu->_perfis = r.value_or(QJsonArray{});
  // Set together with _perfis: aoDigitar skips the request when the typed text equals this one,
  // which is right only while both come from the same answer.
  eu->_consultaRespondida = consulta;
  eu->reconstruirBusca();
}

QCoro::Task<void> SecaoAdmin::remover(QPointer<SecaoAdmin> eu, QString tipo) {
  if (!eu || !eu->_selecionado) co_return;
  // Copied because the selection can change while the dialog is open; the question and the request
  // must name the same account.
  const QJsonObject p = *eu->_selecionado;
  const QString id = texto(p, "id");
  const bool avatar = tipo == QLatin1String("avatar");
  const QString pergunta = QStringLiteral("Remover ") + (avatar ? QStringLiteral("o avatar") : QStringLiteral("a capa")) +
                           QStringLiteral(" de @") + texto(p, "apelido") +
                           QStringLiteral("? Isso apaga o arquivo e não pode ser desfeito.");
  // The outcome is turned around for the dialog: no value means success, a text is the message of
  // a failure.
  AcaoConfirmar acao = [id, tipo]() -> QCoro::Task<std::optional<QString>> {
    auto pedido = dados::adminRemoverImagemPerfil(id, tipo);
    const Resultado r = co_await std::move(pedido);
    co_return r.ok ? std::nullopt : std::optional<QString>(r.erro.value_or(QStringLiteral("Não foi possível remover essa imagem.")));
  };
  auto confirmacao = confirmar(std::move(acao), QStringLiteral("Remover"), pergunta, QStringLiteral("Remover imagem"));
  const bool removida = co_await std::move(confirmacao);
  // Reached without a removal, for instance when the dialog is closed; the stored search and the
  // selection stay as they are.
  if (!removida) co_return;
  auto releitura = dados::buscarPerfil(id);
  const ResultadoPerfil novo = co_await std::move(releitura);
  if (!modais_comunidade::aindaAberto(eu)) co_return;
  // The next search asks the site again.
  eu->_perfis.reset();
  eu->_consultaRespondida.clear();
  // Also drops a search still on its way, since it may have been answered before the removal and
  // would bring back the old picture address.
  ++eu->_geracaoBusca;
  // The account is read again so that the avatar and the remove buttons in the panel follow its
  // current pictures.
  eu->_selecionado = novo.perfil;
  eu->reconstruirBusca();
}

// Redraws the result list and the selection panel. The two are independent: the panel stays while
// a new search is typed and changes only when _selecionado does.
void SecaoAdmin::reconstruirBusca() {
  esvaziar(_resultados->layout());
  const bool comConsulta = !_busca->texto().trimmed().isEmpty();
  _rolagemResultados->setVisible(comConsulta);
  if (comConsulta) {
    const QJsonArray r = resultados();
    if (r.isEmpty()) {
      auto* d = dica(QStringLiteral("Ninguém encontrado."), _resultados);
      _resultados->layout()->addWidget(d);
      d->show();
    }
    for (const QJsonValue& v : r) {
      const QJsonObject p = v.toObject();
      // The profile is captured by copy, so choosing a row does not depend on _perfis, which a
      // newer answer may have replaced.
      auto* linha = new LinhaResultado(p, [this, p] {
        _selecionado = p;
        _busca->definirTexto(QString());  // hides the results
        reconstruirBusca();
      }, _resultados);
      _resultados->layout()->addWidget(linha);
      linha->show();
    }
    // The layout is brought up to date first, because the size hint read next must include the
    // rows just added. The area grows with its rows from 1 up to 260 pixels and scrolls beyond
    // that: rows needing 400 give 260.
    _resultados->layout()->activate();
    _rolagemResultados->setFixedHeight(std::min(260, std::max(1, _resultados->layout()->sizeHint().height())));
  }

  if (QLayout* l = _painelSelecionado->layout()) {
    esvaziar(_painelSelecionado->layout());
    // A widget holds only one layout, so the old one must be emptied and deleted before the new
    // QHBoxLayout is set below.
    delete l;
  }
  _painelSelecionado->setVisible(_selecionado.has_value());
  if (!_selecionado) return;
  const QJsonObject p = *_selecionado;
  auto* l = new QHBoxLayout(_painelSelecionado);
  l->setContentsMargins(12, 10, 12, 10);
  l->setSpacing(10);
  l->addWidget(new Avatar(p, 36, false, _painelSelecionado));
  l->addWidget(linhaDeTexto(QStringLiteral("@") + texto(p, "apelido"), [] { return Tx::corpo(14.4, T::tinta(), 600); },
                            _painelSelecionado, 1),
               1);
  // Each entry ties the button text to the type sent to the site and to the profile field that
  // tells whether there is a picture. The cover is called "banner" in both of the latter.
  for (const auto& [rotulo, tipo, campo] : {std::tuple{QStringLiteral("Remover avatar"), QStringLiteral("avatar"), "avatar_url"},
                                            std::tuple{QStringLiteral("Remover capa"), QStringLiteral("banner"), "banner_url"}}) {
    OpcoesBotao o = opcoesBotao(rotulo, TipoBotao::perigo, 34);
    o.tamanhoFonte = 13.1;
    o.margem = 14;
    // A plain copy for the lambda, since capturing a structured binding directly is not allowed
    // before C++20.
    const QString t = tipo;
    // Without a picture in that field the button is still shown, but gets no action.
    auto* b = new Botao(o, presente(p, campo) ? std::function<void()>([this, t] { remover(this, t); }) : std::function<void()>(),
                        _painelSelecionado);
    b->setAccessibleName(rotulo);
    l->addWidget(b);
  }
}

}  // namespace configuracoes
