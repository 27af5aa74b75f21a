/*
 * Keeps one channel's messages and reactions in memory, in step with the backend and the realtime
 * channel. Construction shows a kept snapshot if there is one, then `abrir` loads a page, replaces
 * the snapshot with it and subscribes. From there realtime rows, older pages, reconnect gaps and
 * the user's own messages merge into one ordered list, matched by id. Deleting, pinning and
 * reacting change the list first and undo the change when the backend refuses. The chat may be
 * closed or deleted during a `co_await`, so coroutines check a guarded pointer and `_descartado`
 * before they touch members again.
 */
#include "app/state/chat_estado.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <iterator>

#include "app/foundation/config_site.h"
#include "app/foundation/dados.h"
#include "app/foundation/falha_dados.h"
#include "app/foundation/mensagens.h"
#include "app/foundation/nao_lidos.h"
#include "app/foundation/registro_eventos.h"
#include "app/foundation/relogio.h"
#include "app/foundation/sessao_backend.h"
#include "app/state/chat_retratos.h"

namespace {

constexpr int kErroMs = 4000;
// `marcarLido` restarts this wait on each accepted call, so calls at 0, 100 and 200 ms end in a
// single write at 500 ms.
constexpr int kLeituraMs = 300;
// A reconnect gap is walked a page at a time, up to this many pages.
constexpr int kPaginasDoBuraco = 40;

const QLatin1String kId("id");

QStringList idsDe(const QList<MensagemChat>& linhas) {
  QStringList r;
  for (const MensagemChat& l : linhas) r << l.id;
  return r;
}

// The people whose profiles must be known before the row is shown: its author and those it
// mentions. Values that are not strings are skipped, and a person named twice is listed twice.
QStringList pessoasDe(const QJsonObject& linha) {
  QStringList r;
  if (linha.value(QLatin1String("autor")).isString()) r << linha.value(QLatin1String("autor")).toString();
  for (const QJsonValue& m : linha.value(QLatin1String("mencoes")).toArray())
    if (m.isString()) r << m.toString();
  return r;
}

// The realtime listeners only hold a guarded pointer: the chat may be gone when they fire.
std::function<void(const QJsonObject&)> ouvinteBroadcastMensagem(QPointer<ChatEstado> chat) {
  return [chat](const QJsonObject& msg) {
    if (!chat || chat->descartado()) return;
    const QJsonObject p = msg.value(QLatin1String("payload")).toObject();
    (void)chat->receberMensagem(p.value(QLatin1String("operation")).toString(), p.value(QLatin1String("record")).toObject(),
                                p.value(QLatin1String("old_record")).toObject());
  };
}

std::function<void(const QJsonObject&)> ouvinteBroadcastReacao(QPointer<ChatEstado> chat) {
  return [chat](const QJsonObject& msg) {
    if (!chat || chat->descartado()) return;
    const QJsonObject p = msg.value(QLatin1String("payload")).toObject();
    chat->receberReacao(p.value(QLatin1String("operation")).toString(), p.value(QLatin1String("record")).toObject());
  };
}

// Inserts and updates both go on as "UPSERT", because `receberMensagem` only tells a deletion
// apart and decides by id whether a row is new.
std::function<void(const supabase::MudancaLinha&)> ouvinteMudancaMensagem(QPointer<ChatEstado> chat) {
  return [chat](const supabase::MudancaLinha& m) {
    if (!chat || chat->descartado()) return;
    (void)chat->receberMensagem(m.tipo == QLatin1String("DELETE") ? m.tipo : QStringLiteral("UPSERT"), m.novo, m.velho);
  };
}

std::function<void(const supabase::MudancaLinha&)> ouvinteMudancaReacao(QPointer<ChatEstado> chat) {
  return [chat](const supabase::MudancaLinha& m) {
    if (!chat || chat->descartado()) return;
    // A deletion carries its row in `velho`; other changes carry it in `novo`.
    chat->receberReacao(m.tipo, m.tipo == QLatin1String("DELETE") ? m.velho : m.novo);
  };
}

// `f` may capture a bare `this`, as `assinar` does: it runs only while the guarded pointer still
// holds and the chat is not disposed of.
supabase::CanalRealtime::OuvinteStatus ouvinteStatus(QPointer<ChatEstado> chat, std::function<void(int, const QString&)> f) {
  return [chat, f](supabase::StatusCanal s, const QString& erro) {
    if (chat && !chat->descartado()) f(int(s), erro);
  };
}

}  // namespace

// One hook for the whole process, returned by reference so that it can be replaced; until then the
// window counts as visible. `marcarLido` calls it unchecked, so it must not be set to an empty
// function.
std::function<bool()>& ChatEstado::janelaVisivel() {
  static std::function<bool()> f = [] { return true; };
  return f;
}

void ChatEstado::limparRetratos() { chat_retratos::limpar(); }

ChatEstado::ChatEstado(QJsonObject canal, ContextoChat contexto, QObject* pai)
    : QObject(pai), _canal(std::move(canal)), _contexto(std::move(contexto)) {
  (void)_compartilhados(canalId());
  _temporizadorErro = Relogio::i().criarTemporizador(this);
  _temporizadorErro->definirUnico(true);
  connect(_temporizadorErro, &Temporizador::disparou, this, [this] {
    _erro.reset();
    notificar();
  });
  _temporizadorLeitura = Relogio::i().criarTemporizador(this);
  _temporizadorLeitura->definirUnico(true);
  connect(_temporizadorLeitura, &Temporizador::disparou, this, [this] { (void)gravarLeitura(); });

  chat_retratos::conferirDono(dados::meuIdDaSessao());
  // With a snapshot the chat starts out of the loading state, so the old rows can be drawn at once
  // and `mesmaPagina` has something to compare with the page `abrir` fetches.
  if (std::optional<Retrato> r = chat_retratos::ler(canalId())) {
    _mensagens = r->mensagens;
    _reacoes = r->reacoes;
    _fim = r->fim;
    _carregando = false;
  }
  (void)abrir();
}

// The owner may have called `dispose` already; otherwise the snapshot is saved and the topic left
// here.
ChatEstado::~ChatEstado() {
  if (!_descartado) dispose();
}

void ChatEstado::notificar() {
  if (!_descartado) Q_EMIT mudou();
}

void ChatEstado::ordenar() { std::stable_sort(_mensagens.begin(), _mensagens.end(), antesNaOrdem); }

// Replaces the whole list of each message in `linhas` and leaves the other messages alone. That
// lets `carregarMais` add a page's reactions to those already held, while `abrir` clears them
// first.
void ChatEstado::juntarReacoes(const QHash<QString, QJsonArray>& linhas) {
  for (auto it = linhas.cbegin(); it != linhas.cend(); ++it) {
    QList<ReacaoChat> lista;
    lista.reserve(it.value().size());
    for (const QJsonValue& v : it.value()) {
      const QJsonObject r = v.toObject();
      lista.append({_compartilhados(r.value(QLatin1String("emoji")).toString()), _compartilhados(r.value(QLatin1String("perfil_id")).toString())});
    }
    _reacoes.insert(it.key(), lista);
  }
}

qsizetype ChatEstado::indiceDe(const QString& id) const {
  for (qsizetype i = 0; i < _mensagens.size(); ++i)
    if (_mensagens.at(i).id == id) return i;
  return -1;
}

// Compares id, edit time and pin, position by position. During the first load the answer is false,
// so `abrir` still announces an empty page and the end of loading. Null needs its own test because
// a null QString equals an empty one.
bool ChatEstado::mesmaPagina(const QList<MensagemChat>& pagina) const {
  if (_carregando || pagina.size() != _mensagens.size()) return false;
  for (qsizetype i = 0; i < pagina.size(); ++i) {
    const MensagemChat &a = pagina.at(i), &b = _mensagens.at(i);
    if (a.id != b.id || a.editadaEm() != b.editadaEm() || a.editadaEm().isNull() != b.editadaEm().isNull() || a.fixada != b.fixada) return false;
  }
  return true;
}

QList<MensagemChat> ChatEstado::linhasDe(const QJsonArray& a) {
  QList<MensagemChat> r;
  r.reserve(a.size());
  for (const QJsonValue& v : a) r.append(MensagemChat::de(v.toObject(), _compartilhados));
  return r;
}

QCoro::Task<void> ChatEstado::abrir() {
  QPointer<ChatEstado> eu(this);
  const PaginaMensagens pagina = co_await dados::carregarMensagens(canalId());
  if (!eu || _descartado) co_return;
  const QList<MensagemChat> linhas = linhasDe(pagina.mensagens);
  const QHash<QString, QJsonArray> reacoes = co_await dados::carregarReacoes(idsDe(linhas));
  if (!eu || _descartado) co_return;
  // Must be asked before `_mensagens` is replaced, since it compares the page with the rows now
  // shown.
  const bool mesma = mesmaPagina(linhas);
  _mensagens = linhas;
  ordenar();  // older pages are merged into it, which needs it in order
  _fim = pagina.fim;
  _reacoes.clear();
  juntarReacoes(reacoes);
  _carregando = false;
  if (!mesma) notificar();
  // Subscribed only once the page is in place: a realtime row handled earlier would be overwritten
  // by the assignment above.
  assinar();
  marcarLido(true);
}

QCoro::Task<void> ChatEstado::carregarMais() {
  // `_carregandoMais` stays set until the reactions have arrived too, so scrolling cannot start a
  // second fetch from the same cursor.
  if (_carregandoMais || _fim || _mensagens.isEmpty() || _descartado) co_return;
  QPointer<ChatEstado> eu(this);
  _carregandoMais = true;
  notificar();
  // The oldest stored row: an optimistic one has no place in the backend's order.
  std::optional<CursorMensagem> cursor;
  for (const MensagemChat& l : _mensagens)
    if (!l.pendente) {
      cursor = CursorMensagem{l.criadoEm, l.id};
      break;
    }
  // Only optimistic rows are held, so there is nothing to page back from. The flag has to be
  // cleared, or later calls would be turned away for good.
  if (!cursor) {
    _carregandoMais = false;
    notificar();
    co_return;
  }
  const PaginaMensagens pagina = co_await dados::carregarMensagens(canalId(), cursor);
  if (!eu || _descartado) co_return;
  _fim = pagina.fim;
  const QList<MensagemChat> linhas = linhasDe(pagina.mensagens);
  if (!linhas.isEmpty()) {
    // Collected after the wait, so rows that realtime added meanwhile count as held. Held rows are
    // not added twice, but their reactions are still refreshed below, because the whole page's ids
    // are asked for.
    QSet<QString> vistos;
    for (const MensagemChat& l : _mensagens) vistos.insert(l.id);
    QList<MensagemChat> novas;
    for (const MensagemChat& l : linhas)
      if (!vistos.contains(l.id)) novas.append(l);
    // `std::merge` needs both inputs sorted by the same comparison; `_mensagens` already is.
    std::stable_sort(novas.begin(), novas.end(), antesNaOrdem);
    // Merged into a list of the exact size: a history loaded a page at a time by appends would
    // hold room for up to twice its rows.
    QList<MensagemChat> juntas;
    juntas.reserve(_mensagens.size() + novas.size());
    std::merge(_mensagens.cbegin(), _mensagens.cend(), novas.cbegin(), novas.cend(), std::back_inserter(juntas), antesNaOrdem);
    _mensagens = std::move(juntas);
    const QHash<QString, QJsonArray> reacoes = co_await dados::carregarReacoes(idsDe(linhas));
    if (!eu || _descartado) co_return;
    juntarReacoes(reacoes);
  }
  _carregandoMais = false;
  notificar();
}

// Schedules a reading only while the window and the chat are shown. The key joins the channel and
// the last row, as "c1:m9", or "c1:vazio" for an empty chat; an unchanged key is skipped unless
// `forcar` is set. A call refused for visibility leaves the key alone, so a later one can still
// record that row.
void ChatEstado::marcarLido(bool forcar) {
  if (_descartado || !janelaVisivel()() || (_contexto.mostrado && !_contexto.mostrado())) return;
  const QString chave =
      canalId() + QLatin1Char(':') + (_mensagens.isEmpty() ? QStringLiteral("vazio") : _mensagens.last().id);
  if (!forcar && _ultimaLeitura == chave) return;
  _ultimaLeitura = chave;
  _temporizadorLeitura->parar();
  _temporizadorLeitura->iniciar(kLeituraMs);
}

QCoro::Task<void> ChatEstado::gravarLeitura() {
  if (_descartado) co_return;
  QPointer<ChatEstado> eu(this);
  // The copy lives in the coroutine, so the callback stays valid even if running it deletes the
  // chat. It runs after the write, for the refresh to find the reading stored.
  const std::function<void()> atualizar = _contexto.atualizarNaoLidos;
  co_await dados::marcarLido(canalId(), _contexto.meuId);
  if (!eu || _descartado) co_return;
  if (atualizar) atualizar();
}

void ChatEstado::mostrarErro(const QString& texto) {
  if (_descartado) return;
  _erro = texto;
  // Restarting gives a second error its full 4 s instead of what was left of the first one's.
  _temporizadorErro->parar();
  _temporizadorErro->iniciar(kErroMs);
  notificar();
}

void ChatEstado::dispose() {
  if (_descartado) return;
  // Set before anything else: from here on late coroutines, listeners and `notificar` do nothing
  // more to the chat's view.
  _descartado = true;
  // A chat still loading, or one without rows, saves no snapshot.
  if (!_carregando && !_mensagens.isEmpty()) chat_retratos::guardar(canalId(), Retrato{_fim, _mensagens, _reacoes});
  _temporizadorErro->parar();
  _temporizadorLeitura->parar();
  if (_topico && sbIniciado()) (void)sb().realtime().removerCanal(_topico);
  _topico = nullptr;
}

// Realtime.

void ChatEstado::assinar() {
  if (!sbIniciado() || _descartado) return;
  _falhas = 0;
  _jaAssinado = false;
  const QString nome = QStringLiteral("chat:") + canalId();
  // The configuration picks one of two sources: broadcasts on a private topic, or row changes of
  // the two tables. Both end in `receberMensagem` and `receberReacao`.
  const bool broadcast = temConfig() && config().chatBroadcast;
  supabase::OpcoesCanal opcoes;
  opcoes.privado = broadcast;
  supabase::CanalRealtime* c = sb().realtime().canal(nome, opcoes);
  const QPointer<ChatEstado> eu(this);
  if (broadcast) {
    c->aoBroadcast(QStringLiteral("mensagem"), ouvinteBroadcastMensagem(eu));
    c->aoBroadcast(QStringLiteral("reacao"), ouvinteBroadcastReacao(eu));
  } else {
    supabase::FiltroMudancas mensagens;
    mensagens.tabela = QStringLiteral("mensagens");
    mensagens.filtro = QStringLiteral("canal_id=eq.") + canalId();
    c->aoMudar(mensagens, ouvinteMudancaMensagem(eu));
    // No channel filter here, unlike the messages above: reactions of other channels arrive too,
    // and `receberReacao` drops those whose message is not in the list.
    supabase::FiltroMudancas reacoes;
    reacoes.tabela = QStringLiteral("reacoes");
    c->aoMudar(reacoes, ouvinteMudancaReacao(eu));
  }
  _topico = c;
  c->assinar(ouvinteStatus(eu, [this](int s, const QString& erro) { aoStatus(s, erro); }));
  sb().realtime().conectar();
}

void ChatEstado::aoStatus(int status, const QString& erro) {
  const auto s = supabase::StatusCanal(status);
  if (s == supabase::StatusCanal::subscribed) {
    _falhas = 0;
    // The first subscription follows the load in `abrir`. A later one means the channel was down
    // for a while, so rows sent in between have to be fetched.
    if (_jaAssinado) (void)buscarBuraco();
    _jaAssinado = true;
    return;
  }
  if (s == supabase::StatusCanal::channelError || s == supabase::StatusCanal::timedOut) {
    // Equality logs a run of failures once: the first two are silent, the third is recorded, and
    // later ones stay silent until a subscription resets the count.
    if (++_falhas == 3)
      registrarEvento(QStringLiteral("error"), QStringLiteral("Canal de chat falhou"),
                      {{QStringLiteral("status"), supabase::nomeDoStatus(s)},
                       {QStringLiteral("erro"), erro},
                       {QStringLiteral("canal"), canalId()},
                       {QStringLiteral("falhas"), 3}});
  }
}

// Returns false, with the list untouched, for an empty row or one of another channel.
bool ChatEstado::absorver(const QJsonObject& linha) {
  if (linha.isEmpty() || linha.value(QLatin1String("canal_id")).toString() != canalId()) return false;
  inserir(MensagemChat::de(linha, _compartilhados));
  return true;
}

void ChatEstado::inserir(MensagemChat linha) {
  // A known id is overwritten where it stands, so an edit, or the realtime copy of a message just
  // sent, does not make a second row.
  const qsizetype i = indiceDe(linha.id);
  if (i >= 0) {
    _mensagens[i] = std::move(linha);
  } else {
    // The rows are kept in order: a new one goes straight to its place (usually the end).
    const auto onde = std::upper_bound(_mensagens.cbegin(), _mensagens.cend(), linha, antesNaOrdem);
    _mensagens.insert(onde - _mensagens.cbegin(), std::move(linha));
  }
}

QCoro::Task<void> ChatEstado::receberMensagem(QString operacao, QJsonObject linha, QJsonObject antiga) {
  if (_descartado) co_return;
  if (operacao == QLatin1String("DELETE")) {
    // A deletion is matched by the old row's id alone; an id that is not held removes nothing.
    const QString id = antiga.value(kId).toString();
    _mensagens.removeIf([&id](const MensagemChat& l) { return l.id == id; });
    notificar();
    co_return;
  }
  if (linha.isEmpty()) co_return;
  QPointer<ChatEstado> eu(this);
  // The profiles are asked for before the row enters the list, so that its author and mentions can
  // be shown by name from the first drawing.
  co_await dados::garantirPerfis(pessoasDe(linha));
  if (!eu || _descartado) co_return;
  if (!absorver(linha)) co_return;
  notificar();
  Q_EMIT novaMensagem(linha);
  marcarLido(false);
}

void ChatEstado::receberReacao(const QString& operacao, const QJsonObject& linha) {
  const QString mensagemId = linha.value(QLatin1String("mensagem_id")).toString();
  // Reactions to messages not loaded are ignored; `carregarMais` fetches them together with their
  // page.
  if (mensagemId.isEmpty() || indiceDe(mensagemId) < 0) return;
  aplicarReacaoLocal(mensagemId, linha.value(QLatin1String("emoji")).toString(), linha.value(QLatin1String("perfil_id")).toString(),
                     operacao != QLatin1String("DELETE"));
  notificar();
}

QCoro::Task<void> ChatEstado::buscarBuraco() {
  std::optional<QString> desde;
  // Walks back from the end to the newest stored row. Optimistic rows are passed over because
  // their time comes from this computer's clock and could hide rows the backend stored earlier.
  for (qsizetype i = _mensagens.size() - 1; i >= 0; --i)
    if (!_mensagens.at(i).pendente) {
      desde = _mensagens.at(i).criadoEm;
      break;
    }
  if (!desde) co_return;
  QPointer<ChatEstado> eu(this);
  bool novas = false;
  QJsonArray linhas = co_await dados::carregarMensagensDesde(canalId(), *desde);
  // A full page means more may follow: walk on from its last row.
  for (int pagina = 1;; ++pagina) {
    if (!eu || _descartado) co_return;
    for (const QJsonValue& v : linhas) {
      const QJsonObject l = v.toObject();
      // Asked before `absorver`, after which the id would be found in every case.
      if (indiceDe(l.value(kId).toString()) < 0) novas = true;
      absorver(l);
    }
    if (linhas.size() < dados::kPaginaMensagens || pagina >= kPaginasDoBuraco) break;
    const CursorMensagem ultimo = CursorMensagem::de(linhas.last().toObject());
    linhas = co_await dados::carregarMensagensDesde(canalId(), ultimo.criadoEm, ultimo);
  }
  if (novas) {
    notificar();
    marcarLido(false);
  }
}

// Sending and editing.

QCoro::Task<bool> ChatEstado::enviar(QString texto, std::optional<AnexoImagem> anexo) {
  // Blank text is refused unless an image goes with it.
  if (_descartado || (texto.trimmed().isEmpty() && !anexo)) co_return false;
  QPointer<ChatEstado> eu(this);
  std::optional<AnexoPreparado> preparado;
  if (anexo) {
    _enviando = true;
    notificar();
    // The failure is kept as text and shown after the `try`, once `eu` confirms that the chat
    // still exists.
    std::optional<QString> falha;
    try {
      preparado = co_await imagem_anexo::prepararAnexo(*anexo);
    } catch (const FalhaPreparo& f) {
      falha = f.mensagem;
    } catch (...) {
      falha = QStringLiteral("Não foi possível processar a imagem.");
    }
    if (!eu) co_return false;
    if (falha) mostrarErro(*falha);
    if (!preparado || _descartado) {
      _enviando = false;
      notificar();
      co_return false;
    }
  }
  // Read now, because a text message clears `_respondendoA` before it is sent.
  std::optional<QString> respondeA;
  if (_respondendoA) respondeA = _respondendoA->value(kId).toString();
  std::optional<QString> otimista;
  // Only a text message gets an optimistic row; one with an image shows `_enviando` instead. The
  // temporary id comes from the clock: 1700000000000 ms gives "envio-1700000000000000". `pendente`
  // keeps the row from being used as a paging or gap cursor.
  if (!anexo) {
    const QString id = QStringLiteral("envio-") + QString::number(Relogio::i().agoraUtc().toMSecsSinceEpoch() * 1000);
    otimista = id;
    absorver({{QStringLiteral("id"), id},
              {QStringLiteral("canal_id"), canalId()},
              {QStringLiteral("autor"), _contexto.meuId},
              {QStringLiteral("conteudo"), texto},
              {QStringLiteral("responde_a"), respondeA ? QJsonValue(*respondeA) : QJsonValue()},
              {QStringLiteral("mencoes"), QJsonArray()},
              {QStringLiteral("criado_em"), Relogio::i().agoraIso()},
              {QStringLiteral("pendente"), true}});
    _respondendoA.reset();
    notificar();
  }
  const QString canal = canalId();
  const QString autor = _contexto.meuId;
  const ResultadoMensagem r = co_await dados::enviarMensagem(canal, texto, autor, respondeA, preparado);
  // The chat is gone, but the caller still learns whether the message was stored.
  if (!eu) co_return r.mensagem.has_value();
  if (otimista) {
    const QString id = *otimista;
    // The temporary row goes whatever the result: on success the stored row, with its own id,
    // takes its place below, and on failure nothing remains of it.
    _mensagens.removeIf([&id](const MensagemChat& l) { return l.id == id; });
  }
  if (_descartado) co_return r.mensagem.has_value();
  _enviando = false;
  if (r.mensagem) {
    // With an image the reply is cleared only here, so a failed sending keeps it for another try.
    _respondendoA.reset();
    absorver(*r.mensagem);
    notificar();
    Q_EMIT novaMensagem(*r.mensagem);
    marcarLido(true);
    co_return true;
  }
  notificar();
  mostrarErro(r.erro.value_or(QStringLiteral("Não foi possível enviar a mensagem.")));
  co_return false;
}

void ChatEstado::responder(const MensagemChat& linha) { responder(linha.json()); }

void ChatEstado::responder(const QJsonObject& linha) {
  _respondendoA = linha;
  notificar();
}

void ChatEstado::cancelarResposta() {
  _respondendoA.reset();
  notificar();
}

void ChatEstado::editar(std::optional<QString> id) {
  _editandoId = std::move(id);
  notificar();
}

// Unlike deleting or pinning, an edit shows only after the backend accepts it. On failure
// `_editandoId` is kept, so the editor stays open on the message.
QCoro::Task<void> ChatEstado::salvarEdicao(MensagemChat linha, QString texto) {
  if (_descartado) co_return;
  QPointer<ChatEstado> eu(this);
  const QString id = linha.id;
  const Resultado r = co_await dados::editarMensagem(id, texto, !linha.anexoMiniatura().isNull());
  if (!eu || _descartado) co_return;
  if (!r.ok) {
    mostrarErro(r.erro.value_or(QString()));
    co_return;
  }
  // Looked up after the wait, as rows may have moved or gone meanwhile; a row that is gone is
  // simply not updated.
  const qsizetype i = indiceDe(id);
  if (i >= 0) {
    _mensagens[i].conteudo = dados::textoDeMensagem(texto);
    // A local time, which stands until a backend row with this id overwrites the message.
    _mensagens[i].definirEditadaEm(Relogio::i().agoraIso());
  }
  _editandoId.reset();
  notificar();
}

QCoro::Task<void> ChatEstado::apagar(MensagemChat linha) {
  if (_descartado) co_return;
  QPointer<ChatEstado> eu(this);
  const QString id = linha.id;
  const qsizetype i = indiceDe(id);
  if (i < 0) co_return;
  // Copied from the list and not from `linha`, which may be older than the row held now.
  const MensagemChat removida = _mensagens.at(i);
  _mensagens.removeAt(i);
  notificar();
  const Resultado r = co_await dados::apagarMensagem(id);
  if (!eu || _descartado || r.ok) co_return;
  // Only the removed row comes back: rows that arrived or left meanwhile stay as they are.
  if (indiceDe(id) < 0) inserir(removida);
  notificar();
  mostrarErro(r.erro.value_or(QString()));
}

QCoro::Task<void> ChatEstado::fixar(MensagemChat linha) {
  if (_descartado) co_return;
  QPointer<ChatEstado> eu(this);
  const QString id = linha.id;
  qsizetype i = indiceDe(id);
  if (i < 0) co_return;
  // The new state is the opposite of the held row's, since the caller's copy may be out of date.
  const bool novo = !_mensagens.at(i).fixada;
  _mensagens[i].fixada = novo;
  notificar();
  const Resultado r = co_await dados::fixarMensagem(id, novo);
  if (!eu || _descartado || r.ok) co_return;
  i = indiceDe(id);
  // Undone only while the row still has the value set here. If pinning set true and a realtime row
  // has since brought false, that newer value stays.
  if (i >= 0 && _mensagens.at(i).fixada == novo) _mensagens[i].fixada = !novo;
  notificar();
  mostrarErro(r.erro.value_or(QString()));
}

// Toggles the user's own reaction: `tinha` records whether it was there, the list changes at once,
// and the backend is told the earlier state so that it makes the same change.
QCoro::Task<void> ChatEstado::reagir(QString mensagemId, QString emoji) {
  if (_descartado) co_return;
  QPointer<ChatEstado> eu(this);
  const QString eu_id = _contexto.meuId;
  bool tinha = false;
  for (const ReacaoChat& r : _reacoes.value(mensagemId))
    if (r.emoji == emoji && r.perfilId == eu_id) tinha = true;
  aplicarReacaoLocal(mensagemId, emoji, eu_id, !tinha);
  notificar();
  const bool ok = co_await dados::alternarReacao(mensagemId, emoji, eu_id, tinha);
  if (!eu || _descartado || ok) co_return;
  // Passing `tinha` restores the earlier state: a reaction that was removed is added again, now at
  // the end of the list, and one that was added is taken away. No error is shown.
  aplicarReacaoLocal(mensagemId, emoji, eu_id, tinha);
  notificar();
}

// Drops the person's matching reaction before adding it, so applying the same change twice has no
// further effect: the realtime copy of the user's own reaction does not count double. A message
// left without reactions loses its entry in the table.
void ChatEstado::aplicarReacaoLocal(const QString& mensagemId, const QString& emoji, const QString& perfilId, bool adicionar) {
  QList<ReacaoChat> lista;
  for (const ReacaoChat& r : _reacoes.value(mensagemId))
    if (r.emoji != emoji || r.perfilId != perfilId) lista.append(r);
  if (adicionar) lista.append({_compartilhados(emoji), _compartilhados(perfilId)});
  if (lista.isEmpty())
    _reacoes.remove(mensagemId);
  else
    _reacoes.insert(mensagemId, lista);
}
