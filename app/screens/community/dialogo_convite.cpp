// The invite dialog: a person by nickname or a friend, pending invitations, and invite links
// for the community's administration.
#include "app/screens/community/dialogo_convite.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QJsonArray>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include "app/foundation/cargos.h"
#include "app/foundation/convites.h"
#include "app/foundation/dados.h"
#include "app/foundation/datas.h"
#include "app/foundation/perfis.h"
#include "app/foundation/relogio.h"
#include "app/screens/community/corpo_dialogo.h"
#include "app/screens/community/modais_comunidade.h"
#include "app/screens/community/pecas_comunidade.h"
#include "app/state/lobby.h"
#include "app/ui/avatar.h"
#include "app/ui/botao.h"
#include "app/ui/campo.h"
#include "app/ui/controles.h"
#include "app/ui/esvaziar.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace modais_comunidade {

namespace {
// A missing key or a value that isn't a string gives an empty string, so callers compare ids
// without checking first that the key exists.
QString texto(const QJsonObject& o, const char* chave) { return o.value(QLatin1String(chave)).toString(); }
// Indexed from zero, so callers pass the month number minus one: March is 3 and reads index 2,
// "mar".
const QStringList kMeses{QStringLiteral("jan"), QStringLiteral("fev"), QStringLiteral("mar"), QStringLiteral("abr"),
                         QStringLiteral("mai"), QStringLiteral("jun"), QStringLiteral("jul"), QStringLiteral("ago"),
                         QStringLiteral("set"), QStringLiteral("out"), QStringLiteral("nov"), QStringLiteral("dez")};
// Turns a selector value into an optional number. "24" gives 24, while the empty value behind "Sem
// validade" and "Usos ilimitados" fails to parse and gives nullopt, so those choices are sent as
// no limit.
std::optional<int> inteiroDe(const QString& v) {
  bool ok = false;
  const int n = v.toInt(&ok);
  return ok ? std::optional<int>(n) : std::nullopt;
}
}  // namespace

// Builds the small line under a link. An expiry on 5 March with 2 uses out of 5 gives "expira 05
// de mar. · 2 de 5 usos"; with neither limit set it gives "sem validade · 2 usos". The year isn't
// shown.
QString limitesDe(const QJsonObject& link) {
  QString validade = QStringLiteral("sem validade");
  const QJsonValue expira = link.value(QLatin1String("expira_em"));
  if (expira.isString())
    if (const std::optional<QDateTime> d = datas::instante(expira.toString())) {
      // The day is taken after converting to local time, because the date can differ near
      // midnight: 01:00 UTC on the 5th is still the 4th at UTC-3.
      const QDate dia = d->toLocalTime().date();
      validade = QStringLiteral("expira %1 de %2.").arg(dia.day(), 2, 10, QLatin1Char('0')).arg(kMeses.value(dia.month() - 1));
    }
  // JSON numbers are read as doubles, then cast so the text shows no decimals. A missing count
  // reads as 0.
  const qint64 usos = qint64(link.value(QLatin1String("usos")).toDouble());
  const QJsonValue max = link.value(QLatin1String("usos_max"));
  // A null or absent maximum isn't a double, and that is how a link with unlimited uses is
  // recognised.
  const QString u = max.isDouble() ? QStringLiteral("%1 de %2 usos").arg(usos).arg(qint64(max.toDouble())) : QStringLiteral("%1 usos").arg(usos);
  return validade + QStringLiteral(" · ") + u;
}

namespace {

// The thin rule between sections.
class Regua : public QWidget {
 public:
  // Nine pixels leave four above and four below the one-pixel line that paintEvent draws at y = 4.
  explicit Regua(QWidget* pai) : QWidget(pai) { setFixedHeight(9); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF(0, 4, width(), 1), T::regra());
  }
};

// The dialog's body. Actions change the state fields and then call reconstruir, which redraws the
// variable sections from them. The network operations are static coroutines that hold a QPointer
// instead of a bare this, since the dialog can be closed while a reply is pending. After each
// co_await they check aindaAberto before touching any field.
class CorpoConvidar : public QWidget {
 public:
  CorpoConvidar(QPointer<Lobby> lobby, QJsonObject comunidade, QWidget* pai)
      : QWidget(pai), _lobby(std::move(lobby)), _cid(texto(comunidade, "id")) {
    // Decided once, at construction. Without this permission the link section is never built, so
    // _gerar and _linksCaixa stay null and no links are loaded.
    _podeLink = _lobby && dados::pode(_lobby->meuCargo(), QStringLiteral("convidar-link"));
    // A snapshot of the member ids, taken when the dialog opens and not refreshed afterwards. It
    // decides who reads as "Já é membro" and who is left out of the friends list.
    if (_lobby)
      for (const QJsonObject& m : _lobby->membros()) _jaMembros.insert(texto(m, "perfil_id"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);

    l->addWidget(rotuloMaiusculo(QStringLiteral("Convidar por apelido"), this));
    auto* busca = new QHBoxLayout;
    busca->setSpacing(8);
    OpcoesCampo op;
    op.placeholder = QStringLiteral("ex: maria_silva");
    op.maxLength = 20;
    op.alturaMinima = 36;
    _apelido = campo(QStringLiteral("Apelido"), op, this);
    // Pressing enter in the field and clicking the button both start the same search.
    _apelido->definirAoEnviar([this](const QString&) { buscar(this); });
    busca->addWidget(_apelido, 1);
    busca->addWidget(botaoPequeno(QStringLiteral("Buscar"), [this] { buscar(this); }, this, 36, TipoBotao::primario));
    l->addLayout(busca);
    _achado = new QWidget(this);
    // A layout constructed with a widget installs itself on that widget, so the pointer isn't
    // kept; reconstruir reaches it again through layout().
    new QVBoxLayout(_achado);
    _achado->layout()->setContentsMargins(0, 0, 0, 0);
    l->addWidget(_achado);
    _erro = new Erro(QString(), this);
    l->addWidget(_erro);

    l->addWidget(new Regua(this));
    l->addWidget(rotuloMaiusculo(QStringLiteral("Seus amigos"), this));
    _amigos = new QWidget(this);
    new QVBoxLayout(_amigos);
    _amigos->layout()->setContentsMargins(0, 0, 0, 0);
    l->addWidget(_amigos);

    l->addWidget(new Regua(this));
    l->addWidget(rotuloMaiusculo(QStringLiteral("Convites pendentes"), this));
    _pendentesCaixa = new QWidget(this);
    new QVBoxLayout(_pendentesCaixa);
    _pendentesCaixa->layout()->setContentsMargins(0, 0, 0, 0);
    l->addWidget(_pendentesCaixa);

    if (_podeLink) {
      l->addWidget(new Regua(this));
      l->addWidget(rotuloMaiusculo(QStringLiteral("Link de convite"), this));
      l->addWidget(new Dica(QStringLiteral("Qualquer pessoa com o link entra — mesmo sem convite e sem ser sua amiga."), this));
      auto* opcoes = new QHBoxLayout;
      opcoes->setSpacing(8);
      // The values are hours as text: 168 is 7 × 24 and 720 is 30 × 24. The callback only stores
      // the choice, and gerar reads it when the button is pressed.
      auto* validade = new Seletor<QString>(_validade,
                                            {{QString(), QStringLiteral("Sem validade")}, {QStringLiteral("1"), QStringLiteral("1 hora")},
                                             {QStringLiteral("24"), QStringLiteral("1 dia")}, {QStringLiteral("168"), QStringLiteral("7 dias")},
                                             {QStringLiteral("720"), QStringLiteral("30 dias")}},
                                            [this](const QString& v) { _validade = v; }, 36);
      validade->setAccessibleName(QStringLiteral("Validade"));
      auto* usos = new Seletor<QString>(_usos,
                                        {{QString(), QStringLiteral("Usos ilimitados")}, {QStringLiteral("1"), QStringLiteral("1 uso")},
                                         {QStringLiteral("5"), QStringLiteral("5 usos")}, {QStringLiteral("25"), QStringLiteral("25 usos")},
                                         {QStringLiteral("100"), QStringLiteral("100 usos")}},
                                        [this](const QString& v) { _usos = v; }, 36);
      usos->setAccessibleName(QStringLiteral("Usos"));
      opcoes->addWidget(validade, 1);
      opcoes->addWidget(usos, 1);
      // Kept in a field because this button sits outside the rebuilt boxes: reconstruir swaps its
      // action instead of creating it again.
      _gerar = botaoPequeno(QStringLiteral("Gerar link"), [this] { gerar(this); }, this, 36, TipoBotao::primario);
      opcoes->addWidget(_gerar);
      l->addLayout(opcoes);
      _linksCaixa = new QWidget(this);
      new QVBoxLayout(_linksCaixa);
      _linksCaixa->layout()->setContentsMargins(0, 0, 0, 0);
      l->addWidget(_linksCaixa);
    }
    // Must come after the containers exist, since it fills their layouts. At this point _pendentes
    // and _links are still empty optionals, so this first pass shows "Carregando…" until the two
    // loads below finish and redraw.
    reconstruir();
    recarregarPendentes(this);
    if (_podeLink) carregarLinks(this);
  }

 private:

  // One row: avatar, name over subtitle, and an optional control on the right. Friends, the search
  // result and pending invitations share it. The row takes ownership of the control, which callers
  // may create without a parent.
  QWidget* linhaPessoa(const QJsonObject& perfil, const QString& subtitulo, QWidget* controle, QWidget* pai) {
    auto* w = new QWidget(pai);
    w->setAccessibleName(dados::nomeDe(perfil));
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 4, 0, 4);
    l->setSpacing(10);
    l->addWidget(new Avatar(perfil, 32));
    auto* col = new QVBoxLayout;
    col->setSpacing(1);
    auto* nome = new Rotulo(dados::nomeDe(perfil), [] { return Tx::corpo(14.08, T::tinta(), 600); }, w);
    nome->definirMaxLinhas(1);
    col->addWidget(nome);
    col->addWidget(new Rotulo(subtitulo, [] { return Tx::corpo(12.5, T::p().tinta70); }, w));
    l->addLayout(col, 1);
    if (controle) {
      controle->setParent(w);
      l->addWidget(controle);
    }
    return w;
  }

  // Picks what stands at the right of a person's row, in order of precedence: already a member,
  // already invited, or a button to invite. The widget has no parent yet; linhaPessoa adopts it.
  QWidget* estadoDe(const QJsonObject& perfil) {
    const QString id = texto(perfil, "id");
    auto mudo = [](const QString& t) {
      auto* r = new Rotulo(t, [] { return Tx::corpo(12.5, T::p().tinta70); });
      r->setAccessibleName(t);
      return r;
    };
    if (_jaMembros.contains(id)) return mudo(QStringLiteral("Já é membro"));
    // _convidados covers the gap between a successful invite and the arrival of the reloaded
    // pending list. The loop below adds the invitations that the server list already holds.
    bool pendente = _convidados.contains(id);
    if (_pendentes)
      for (const QJsonValue& v : *_pendentes) pendente = pendente || texto(v.toObject(), "para") == id;
    if (pendente) return mudo(QStringLiteral("Convidado"));
    // While a request for this person is running the button gets an empty action, so a click has
    // nothing to start. convidar checks the same set again.
    Botao* b = botaoPequeno(QStringLiteral("Convidar"),
                            _ocupados.contains(id) ? std::function<void()>() : std::function<void()>([this, id] { convidar(this, id); }),
                            nullptr, 32, TipoBotao::primario);
    b->setAccessibleName(QStringLiteral("Convidar ") + dados::nomeDe(perfil));
    return b;
  }

  // Redraws each variable section from the current state, so any change to those fields has to be
  // followed by a call to it. The nickname field, the error line and the selectors are outside the
  // emptied boxes, which is why typed text and messages survive a redraw.
  void reconstruir() {
    esvaziar(_achado->layout());
    if (_encontrado)
      _achado->layout()->addWidget(
          linhaPessoa(*_encontrado, QStringLiteral("@") + texto(*_encontrado, "apelido"), estadoDe(*_encontrado), _achado));

    esvaziar(_amigos->layout());
    QList<QJsonObject> amigos;
    // Counts friends whose profile is cached, members included, to choose between the two empty
    // messages. With three such friends who are all members, the list is empty but the count is 3,
    // so the text says they have all joined.
    int comPerfil = 0;
    if (_lobby)
      for (const QJsonObject& a : _lobby->amizades()) {
        // A friendship records who asked and who was asked, and the user may be on either side;
        // the friend is whichever id isn't the user's.
        const QString outro = texto(a, "solicitante") == _lobby->meuId() ? texto(a, "destinatario") : texto(a, "solicitante");
        const std::optional<QJsonObject> p = dados::perfilCache(outro);
        if (!p) continue;
        ++comPerfil;
        if (!_jaMembros.contains(outro)) amigos << *p;
      }
    if (amigos.isEmpty()) {
      _amigos->layout()->addWidget(new Dica(comPerfil > 0 ? QStringLiteral("Todos os seus amigos já estão nesta comunidade.")
                                                          : QStringLiteral("Você ainda não tem amigos aqui — use a busca por apelido acima, "
                                                                           "ou adicione gente em Amigos."),
                                            _amigos));
    } else {
      auto* area = new QScrollArea(_amigos);
      area->setFrameShape(QFrame::NoFrame);
      area->setWidgetResizable(true);
      area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      area->viewport()->setAutoFillBackground(false);
      auto* lista = new QWidget;
      auto* ll = new QVBoxLayout(lista);
      ll->setContentsMargins(0, 0, 0, 0);
      ll->setSpacing(0);
      for (const QJsonObject& p : std::as_const(amigos)) ll->addWidget(linhaPessoa(p, QStringLiteral("@") + texto(p, "apelido"), estadoDe(p), lista));
      // Set only once the list has its layout and rows, as QScrollArea expects. The area also
      // becomes the owner of the list, which was created without a parent.
      area->setWidget(lista);
      // Allows 44 pixels per row up to a ceiling of 340. Three friends give 132; eight would need
      // 352, so the area stays at 340 and scrolls.
      area->setFixedHeight(std::min(340, int(amigos.size()) * 44));
      _amigos->layout()->addWidget(area);
    }

    esvaziar(_pendentesCaixa->layout());
    // An empty optional means the list hasn't arrived yet, while an empty array means it arrived
    // with nothing in it. The two must stay distinct or loading would look like "no invitations".
    if (!_pendentes) {
      _pendentesCaixa->layout()->addWidget(new Dica(QStringLiteral("Carregando…"), _pendentesCaixa));
    } else if (_pendentes->isEmpty()) {
      _pendentesCaixa->layout()->addWidget(new Dica(QStringLiteral("Nenhum convite esperando resposta."), _pendentesCaixa));
    } else {
      for (const QJsonValue& v : *_pendentes) {
        const QJsonObject c = v.toObject();
        const QJsonValue quem = c.value(QLatin1String("quem"));
        // An invitation without the invited person's profile has no name or avatar to show, so it
        // gets no row.
        if (!quem.isObject()) continue;
        const QString porQuem = texto(c, "de") == (_lobby ? _lobby->meuId() : QString())
                                    ? QStringLiteral("por você")
                                    : QStringLiteral("por ") + (c.value(QLatin1String("porQuem")).isObject()
                                                                    ? dados::nomeDe(c.value(QLatin1String("porQuem")).toObject())
                                                                    : QStringLiteral("alguém"));
        const QString id = texto(c, "id");
        // The action captures the whole invitation by value, because retirar needs both its id and
        // the id of the invited person, and the loop variable is gone by the time of the click.
        Botao* cancelar = botaoPequeno(QStringLiteral("Cancelar"),
                                       _ocupados.contains(id) ? std::function<void()>() : std::function<void()>([this, c] { retirar(this, c); }),
                                       nullptr, 32, TipoBotao::perigo);
        cancelar->setAccessibleName(QStringLiteral("Cancelar convite de ") + dados::nomeDe(quem.toObject()));
        _pendentesCaixa->layout()->addWidget(linhaPessoa(
            quem.toObject(), QStringLiteral("@") + texto(quem.toObject(), "apelido") + QStringLiteral(" · ") + porQuem, cancelar, _pendentesCaixa));
      }
    }

    // Has to precede everything below, since _gerar and _linksCaixa are null without the
    // permission.
    if (!_podeLink) return;
    _gerar->definirAcao(_ocupados.contains(QStringLiteral("gerar")) ? std::function<void()>() : std::function<void()>([this] { gerar(this); }));
    esvaziar(_linksCaixa->layout());
    if (!_links) {
      _linksCaixa->layout()->addWidget(new Dica(QStringLiteral("Carregando…"), _linksCaixa));
      return;
    }
    if (_links->isEmpty()) {
      _linksCaixa->layout()->addWidget(new Dica(QStringLiteral("Nenhum link ativo."), _linksCaixa));
      return;
    }
    for (const QJsonObject& link : std::as_const(*_links)) _linksCaixa->layout()->addWidget(cartaoLink(link));
  }

  // One link with its address, copy and revoke buttons, and limits. The card holds no state: the
  // labels "Copiado" and "Confirmar?" come from sets keyed by link id, so they survive the card
  // being rebuilt.
  QWidget* cartaoLink(const QJsonObject& link) {
    const QString id = texto(link, "id");
    const QString url = dados::urlDoConvite(texto(link, "codigo"));
    auto* w = new QWidget(_linksCaixa);
    w->setAccessibleName(QStringLiteral("Link ") + url);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(4);
    auto* linha = new QHBoxLayout;
    linha->setSpacing(6);
    OpcoesCampo op;
    op.somenteLeitura = true;
    op.alturaMinima = 30;
    op.tamanhoFonte = 12.8;
    Campo* campoUrl = campo(QStringLiteral("Endereço do link"), op, w);
    campoUrl->definirTexto(url);
    linha->addWidget(campoUrl, 1);
    Botao* copiar = botaoPequeno(_copiados.contains(id) ? QStringLiteral("Copiado") : QStringLiteral("Copiar"), [this, id, url] {
      if (ServicosComunidade::padrao().copiar) ServicosComunidade::padrao().copiar(url);
      _copiados.insert(id);
      reconstruir();
      // Returns the label to "Copiar" after a second and a half. The callback finds the link by id
      // and redraws, as the button that was clicked has been replaced by then.
      depoisDe(this, 1500, [this, id] {
        _copiados.remove(id);
        reconstruir();
      });
    }, w, 30, TipoBotao::primario);
    copiar->setAccessibleName(QStringLiteral("Copiar link"));
    linha->addWidget(copiar);
    Botao* revogar = botaoPequeno(_confirmando.contains(id) ? QStringLiteral("Confirmar?") : QStringLiteral("Revogar"),
                                  _ocupados.contains(id) ? std::function<void()>() : std::function<void()>([this, id] { aoRevogar(id); }), w, 30,
                                  TipoBotao::perigo);
    revogar->setAccessibleName(QStringLiteral("Revogar link"));
    linha->addWidget(revogar);
    col->addLayout(linha);
    col->addWidget(new Rotulo(limitesDe(link), [] { return Tx::corpo(11.5, T::p().tinta70); }, w));
    return w;
  }

  // Revoking takes two clicks. The first arms the link and changes the label to "Confirmar?"; a
  // second within four seconds sends the request. After that the timer disarms it, and the next
  // click only arms it again.
  void aoRevogar(const QString& id) {
    if (!_confirmando.contains(id)) {
      _confirmando.insert(id);
      reconstruir();
      depoisDe(this, 4000, [this, id] {
        _confirmando.remove(id);
        reconstruir();
      });
      return;
    }
    revogar(this, id);
  }

  // Replaces the whole pending list with the server's. It runs at opening and again after each
  // successful invite or cancellation.
  static QCoro::Task<void> recarregarPendentes(QPointer<CorpoConvidar> eu) {
    if (!eu) co_return;
    const QJsonArray p = co_await dados::convitesPendentesDaComunidade(eu->_cid);
    if (!aindaAberto(eu)) co_return;
    eu->_pendentes = p;
    eu->reconstruir();
  }

  // Copies the array into a QList of objects, which gerar can prepend to and revogar can erase
  // from without another load.
  static QCoro::Task<void> carregarLinks(QPointer<CorpoConvidar> eu) {
    if (!eu) co_return;
    const QJsonArray links = co_await dados::listarConvitesLink(eu->_cid);
    if (!aindaAberto(eu)) co_return;
    QList<QJsonObject> l;
    for (const QJsonValue& v : links) l << v.toObject();
    eu->_links = l;
    eu->reconstruir();
  }

  static QCoro::Task<void> buscar(QPointer<CorpoConvidar> eu) {
    if (!eu) co_return;
    const QString q = eu->_apelido->texto().trimmed();
    // The previous result and error are cleared before anything is checked, so a rejected or
    // failed search doesn't leave an old person on screen.
    eu->_encontrado.reset();
    eu->_erro->definirTexto(QString());
    eu->reconstruir();
    // Checked before the comparison with the user's own nickname: without a lobby that nickname is
    // empty, and an empty search would match it and answer "Esse é você."
    if (q.isEmpty()) {
      eu->_erro->definirTexto(QStringLiteral("Digite o apelido de quem você quer convidar."));
      co_return;
    }
    const QString meu = eu->_lobby ? texto(eu->_lobby->meuPerfil(), "apelido") : QString();
    // Compared in lower case, so typing one's own nickname with different capitals is still caught
    // before any request is made.
    if (q.toLower() == meu.toLower()) {
      eu->_erro->definirTexto(QStringLiteral("Esse é você."));
      co_return;
    }
    const std::optional<QJsonObject> p = co_await dados::buscarPerfilPorApelido(q);
    if (!aindaAberto(eu)) co_return;
    if (!p) {
      eu->_erro->definirTexto(QStringLiteral("Não achamos ninguém com esse apelido."));
      co_return;
    }
    eu->_encontrado = p;
    eu->reconstruir();
  }

  // The person's id is the busy key: a second call for the same person returns at once, while
  // invites to different people can run side by side.
  static QCoro::Task<void> convidar(QPointer<CorpoConvidar> eu, QString para) {
    if (!eu || eu->_ocupados.contains(para) || !eu->_lobby) co_return;
    eu->_ocupados.insert(para);
    eu->_erro->definirTexto(QString());
    eu->reconstruir();
    Resultado r;
    // An exception becomes an ordinary failure, so the code below still runs. Otherwise the id
    // would stay in _ocupados and the person's button would keep its empty action.
    try {
      const QString de = eu->_lobby ? eu->_lobby->meuId() : QString();
      auto pedido = dados::convidarParaComunidade(eu->_cid, para, de);
      r = co_await std::move(pedido);
    } catch (const std::exception&) {
      r = Resultado::falha(QStringLiteral("Não foi possível enviar o convite. Tente de novo."));
    }
    if (!aindaAberto(eu)) co_return;
    eu->_ocupados.remove(para);
    if (!r.ok) {
      eu->_erro->definirTexto(r.erro.value_or(QString()));
      eu->reconstruir();
      co_return;
    }
    // Marks the person before the reload, so the row reads "Convidado" at once. The reload then
    // brings the invitation's own record, which the pending section needs for its row and cancel
    // button.
    eu->_convidados.insert(para);
    eu->reconstruir();
    co_await recarregarPendentes(eu);
  }

  // Here the busy key is the invitation's id, not the person's, matching the check reconstruir
  // makes for the cancel button.
  static QCoro::Task<void> retirar(QPointer<CorpoConvidar> eu, QJsonObject convite) {
    const QString id = texto(convite, "id");
    if (!eu || eu->_ocupados.contains(id)) co_return;
    eu->_ocupados.insert(id);
    eu->_erro->definirTexto(QString());
    eu->reconstruir();
    const Resultado r = co_await dados::cancelarConvite(id);
    if (!aindaAberto(eu)) co_return;
    eu->_ocupados.remove(id);
    if (!r.ok) {
      eu->_erro->definirTexto(r.erro.value_or(QString()));
      eu->reconstruir();
      co_return;
    }
    // Without this, someone invited during this session would keep reading "Convidado" after the
    // cancellation. The old _pendentes still names them until the reload below replaces it, and
    // only then does the invite button return.
    eu->_convidados.remove(texto(convite.value(QLatin1String("quem")).toObject(), "id"));
    eu->reconstruir();
    co_await recarregarPendentes(eu);
  }

  // Uses one fixed busy key, so only one link is generated at a time. With the initial choices it
  // asks for 24 hours and no limit on uses.
  static QCoro::Task<void> gerar(QPointer<CorpoConvidar> eu) {
    const QString chave = QStringLiteral("gerar");
    if (!eu || eu->_ocupados.contains(chave)) co_return;
    eu->_ocupados.insert(chave);
    eu->_erro->definirTexto(QString());
    eu->reconstruir();
    const ResultadoLink r = co_await dados::gerarConviteLink(eu->_cid, inteiroDe(eu->_validade), inteiroDe(eu->_usos));
    if (!aindaAberto(eu)) co_return;
    eu->_ocupados.remove(chave);
    // Success is judged by the presence of the link itself, which is also what gets added to the
    // list.
    if (!r.link) {
      eu->_erro->definirTexto(r.erro.value_or(QString()));
      eu->reconstruir();
      co_return;
    }
    // While the list still loads, the new link shows alone until the load replaces it.
    if (!eu->_links) eu->_links = QList<QJsonObject>{};
    eu->_links->prepend(*r.link);
    eu->reconstruir();
  }

  // The link leaves the local list only after the server confirms, so on failure its card stays
  // and the error line explains why. No reload is needed.
  static QCoro::Task<void> revogar(QPointer<CorpoConvidar> eu, QString id) {
    if (!eu || eu->_ocupados.contains(id)) co_return;
    eu->_ocupados.insert(id);
    eu->reconstruir();
    const Resultado r = co_await dados::revogarConviteLink(id);
    if (!aindaAberto(eu)) co_return;
    eu->_ocupados.remove(id);
    if (!r.ok) {
      eu->_erro->definirTexto(r.erro.value_or(QString()));
    } else if (eu->_links) {
      eu->_links->erase(std::remove_if(eu->_links->begin(), eu->_links->end(), [&](const QJsonObject& l) { return texto(l, "id") == id; }),
                        eu->_links->end());
    }
    eu->reconstruir();
  }

  // Becomes null by itself if the lobby is destroyed first, hence the checks before each use.
  QPointer<Lobby> _lobby;
  QString _cid;
  bool _podeLink = false;
  QSet<QString> _jaMembros;
  // These have no initial value: the constructor assigns them before its first call to
  // reconstruir. _linksCaixa and _gerar start as null because they may never be created.
  Campo* _apelido;
  QWidget* _achado;
  Erro* _erro;
  QWidget* _amigos;
  QWidget* _pendentesCaixa;
  QWidget* _linksCaixa = nullptr;
  Botao* _gerar = nullptr;
  std::optional<QJsonObject> _encontrado;
  // Both this and _links are empty until the first load, which the drawing code shows as
  // "Carregando…".
  std::optional<QJsonArray> _pendentes;
  std::optional<QList<QJsonObject>> _links;
  // _ocupados mixes person ids, invitation ids, link ids and the fixed key "gerar", one for each
  // request in progress. Every insertion needs a matching removal once the reply arrives, or that
  // action stays blocked.
  QSet<QString> _ocupados, _convidados, _confirmando, _copiados;
  // The initial selection, "1 dia". It must be one of the selector's values; the empty _usos below
  // likewise matches "Usos ilimitados".
  QString _validade = QStringLiteral("24");
  QString _usos;
};

}  // namespace

// Does nothing without a lobby or an active community. The community is copied, so the dialog
// keeps working on the one it was opened for even if the active one changes.
QCoro::Task<void> abrirConvidar(QPointer<Lobby> lobby) {
  if (!lobby || !lobby->comunidadeAtiva()) co_return;
  const QJsonObject comunidade = *lobby->comunidadeAtiva();
  OpcoesModal op;
  op.titulo = QStringLiteral("Convidar para ") + texto(comunidade, "nome");
  // The body ignores the callback that would close the modal with a result: its actions take
  // effect as they are made, and there is no final answer to return.
  std::function<QWidget*(QWidget*, std::function<void(std::optional<bool>)>)> construtor =
      [lobby, comunidade](QWidget* pai, std::function<void(std::optional<bool>)>) { return new CorpoConvidar(lobby, comunidade, pai); };
  auto tarefa = abrirModal<bool>(std::move(construtor), std::move(op));
  co_await std::move(tarefa);
}

}  // namespace modais_comunidade
