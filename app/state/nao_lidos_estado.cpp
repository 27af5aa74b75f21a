#include "app/state/nao_lidos_estado.h"

#include <QPointer>
#include <QRegularExpression>

#include "app/foundation/anexos.h"
#include "app/foundation/canais.h"
#include "app/foundation/dados.h"
#include "app/foundation/perfis.h"
#include "app/foundation/relogio.h"
#include "app/foundation/sessao_backend.h"
#include "app/state/chat_estado.h"

namespace {
constexpr int kAtualizarMs = 400;
constexpr int kMaxQtd = 1073741824;
const QString kFalhaMarcar = QStringLiteral("Não foi possível marcar como lido.");
}  // namespace

NaoLidosEstado::NaoLidosEstado(FontesNaoLidos fontes, QObject* pai) : QObject(pai), _f(std::move(fontes)) {
  _temporizador = Relogio::i().criarTemporizador(this);
  _temporizador->definirUnico(true);
  connect(_temporizador, &Temporizador::disparou, this, [this] { (void)atualizarAgora(); });
}

void NaoLidosEstado::definir(QHash<QString, NaoLido> comunidades, QHash<QString, NaoLido> canais) {
  _comunidades = std::move(comunidades);
  _canais = std::move(canais);
}

int NaoLidosEstado::totalInicio() const {
  int n = _f.convitesEPedidos ? _f.convitesEPedidos() : 0;
  for (int q : _conversas) n += q;
  return n;
}

void NaoLidosEstado::atualizarNaoLidos() {
  if (_descartado) return;
  _temporizador->parar();
  _temporizador->iniciar(kAtualizarMs);
}

QCoro::Task<void> NaoLidosEstado::atualizarAgora() {
  QPointer<NaoLidosEstado> eu(this);
  const quint64 geracao = ++_geracao;
  const QHash<QString, NaoLido> comunidades = co_await dados::naoLidosPorComunidade();
  if (!eu || _descartado || geracao != _geracao) co_return;
  _comunidades = comunidades;
  co_await atualizarNaoLidosConversas();
  if (!eu || _descartado || geracao != _geracao) co_return;
  const std::optional<QString> ativa = _f.comunidadeAtiva ? _f.comunidadeAtiva() : std::nullopt;
  if (ativa) {
    const QHash<QString, NaoLido> canais = co_await dados::naoLidosDoCanal(*ativa);
    if (!eu || _descartado || geracao != _geracao) co_return;
    // Another community may have become active meanwhile: its counters are not these.
    if (_f.comunidadeAtiva() == ativa) {
      _canais = canais;
      const std::optional<QString> aberto = _f.canalAberto ? _f.canalAberto() : std::nullopt;
      if (aberto && ChatEstado::janelaVisivel()()) {
        descontarNaoLidoDoTrilho(*aberto);
        _canais.remove(*aberto);
      }
    }
  }
  Q_EMIT mudou();
}

QCoro::Task<void> NaoLidosEstado::atualizarNaoLidosConversas() {
  QPointer<NaoLidosEstado> eu(this);
  const QHash<QString, int> conversas = co_await dados::naoLidosDasConversas();
  if (!eu || _descartado) co_return;
  _conversas = conversas;
  if (_f.conversaAberta)
    if (const std::optional<QString> aberta = _f.conversaAberta()) _conversas.remove(*aberta);
}

void NaoLidosEstado::descontarNaoLidoDoTrilho(const QString& canalId) {
  const std::optional<QString> ativa = _f.comunidadeAtiva ? _f.comunidadeAtiva() : std::nullopt;
  if (!ativa || !_comunidades.contains(*ativa) || !_canais.contains(canalId)) return;
  const NaoLido c = _comunidades.value(*ativa);
  const NaoLido k = _canais.value(canalId);
  if (k.qtd == 0) return;
  const int resto = std::clamp(c.qtd - k.qtd, 0, kMaxQtd);
  if (resto < 1)
    _comunidades.remove(*ativa);
  else
    _comunidades.insert(*ativa, NaoLido{resto, c.mencao && !k.mencao});
}

void NaoLidosEstado::abriuCanal(const QString& canalId) {
  descontarNaoLidoDoTrilho(canalId);
  _canais.remove(canalId);
  Q_EMIT mudou();
}

QCoro::Task<bool> NaoLidosEstado::_gravarLidos(QStringList ids) {
  QPointer<NaoLidosEstado> eu(this);
  const bool ok = co_await dados::marcarCanaisLidos(ids, _f.meuId);
  if (!eu || _descartado) co_return false;
  if (!ok && _f.mostrarAviso) _f.mostrarAviso(kFalhaMarcar);
  co_return ok;
}

QCoro::Task<void> NaoLidosEstado::marcarCanalComoLido(QString canalId) {
  QPointer<NaoLidosEstado> eu(this);
  auto gravar = _gravarLidos(QStringList{canalId});
  const bool ok = co_await std::move(gravar);
  if (!ok || !eu) co_return;
  descontarNaoLidoDoTrilho(canalId);
  _canais.remove(canalId);
  Q_EMIT mudou();
  atualizarNaoLidos();
}

QCoro::Task<void> NaoLidosEstado::marcarConversaComoLida(QString canalId) {
  QPointer<NaoLidosEstado> eu(this);
  auto gravar = _gravarLidos(QStringList{canalId});
  const bool ok = co_await std::move(gravar);
  if (!ok || !eu) co_return;
  _conversas.remove(canalId);
  Q_EMIT mudou();
  atualizarNaoLidos();
}

QCoro::Task<void> NaoLidosEstado::marcarComunidadeComoLida(QString comunidadeId) {
  QPointer<NaoLidosEstado> eu(this);
  const QStringList ids = co_await dados::idsDosCanaisDaComunidade(comunidadeId);
  if (!eu || _descartado) co_return;
  auto gravar = _gravarLidos(ids);
  const bool ok = co_await std::move(gravar);
  if (!ok || !eu) co_return;
  _comunidades.remove(comunidadeId);
  if (_f.comunidadeAtiva && _f.comunidadeAtiva() == comunidadeId)
    for (const QString& id : ids) _canais.remove(id);
  Q_EMIT mudou();
  atualizarNaoLidos();
}

void NaoLidosEstado::trocarComunidade() {
  _canais.clear();
  ++_geracao;
}

void NaoLidosEstado::dispose() {
  _descartado = true;
  _temporizador->parar();
}

QString NaoLidosEstado::resumo(const QString& texto) {
  static const QRegularExpression brancos(QStringLiteral("\\s+"));
  QString t = QString(texto).replace(brancos, QStringLiteral(" ")).trimmed();
  if (t.isEmpty()) return QStringLiteral("Mandou uma mensagem.");
  if (t.size() <= 90) return t;
  const qsizetype corte = t.at(88).isHighSurrogate() ? 88 : 89;
  return t.left(corte) + QStringLiteral("…");
}

bool NaoLidosEstado::olhando(const std::optional<QString>& aberto, const QString& canalId) const {
  return aberto == canalId && _f.tela && _f.tela() == QLatin1String("chat") && ChatEstado::janelaVisivel()();
}

QCoro::Task<DadosDoCanal> NaoLidosEstado::dadosDe(QString canalId) {
  if (_dadosDosCanais.contains(canalId)) co_return _dadosDosCanais.value(canalId);
  if (_f.canais)
    for (const QJsonValue& v : _f.canais()) {
      const QJsonObject c = v.toObject();
      if (c.value(QLatin1String("id")).toString() != canalId) continue;
      const DadosDoCanal d{c.value(QLatin1String("comunidade_id")).isString() ? std::optional(c.value(QLatin1String("comunidade_id")).toString()) : std::nullopt,
                           c.value(QLatin1String("nome")).isString() ? std::optional(c.value(QLatin1String("nome")).toString()) : std::nullopt};
      _dadosDosCanais.insert(canalId, d);
      co_return d;
    }
  QPointer<NaoLidosEstado> eu(this);
  const supabase::Resposta r = co_await sb()
                                   .from(QStringLiteral("canais"))
                                   .select(QStringLiteral("comunidade_id, nome"))
                                   .eq(QStringLiteral("id"), canalId)
                                   .maybeSingle()
                                   .executar();
  if (!r.ok()) co_return DadosDoCanal{};
  const QJsonObject c = r.linha();
  const DadosDoCanal d{c.value(QLatin1String("comunidade_id")).isString() ? std::optional(c.value(QLatin1String("comunidade_id")).toString()) : std::nullopt,
                       c.value(QLatin1String("nome")).isString() ? std::optional(c.value(QLatin1String("nome")).toString()) : std::nullopt};
  if (eu) _dadosDosCanais.insert(canalId, d);
  co_return d;
}

QCoro::Task<std::optional<QJsonObject>> NaoLidosEstado::perfilDe(QString id) {
  if (std::optional<QJsonObject> p = dados::perfilCache(id)) co_return p;
  const ResultadoPerfil r = co_await dados::buscarPerfil(id);
  if (r.perfil) dados::guardarPerfil(*r.perfil);
  co_return r.perfil;
}

QCoro::Task<void> NaoLidosEstado::avisarMensagemNova(QJsonObject linha) {
  const QString canalId = linha.value(QLatin1String("canal_id")).toString();
  if (canalId.isEmpty() || _descartado) co_return;
  QPointer<NaoLidosEstado> eu(this);
  auto conversa = [this](const QString& id) {
    return (_f.outroDaConversa && _f.outroDaConversa(id)) || (_f.grupoDoCanal && _f.grupoDoCanal(id));
  };
  bool direta = conversa(canalId);
  if (!direta && !_canaisSemConversa.contains(canalId)) {
    // A conversation created a moment ago is found by reloading.
    if (_f.recarregarConversas) co_await _f.recarregarConversas();
    if (!eu || _descartado) co_return;
    direta = conversa(canalId);
    if (!direta && _f.recarregarGrupos) {
      co_await _f.recarregarGrupos();
      if (!eu || _descartado) co_return;
      direta = conversa(canalId);
    }
    if (!direta) _canaisSemConversa.insert(canalId);
  }
  const QString texto = resumo(anexos::textoDaMensagem(linha));
  if (direta) {
    if (_f.somDm) _f.somDm();
    if (olhando(_f.conversaAberta ? _f.conversaAberta() : std::nullopt, canalId)) co_return;
    const std::optional<QJsonObject> grupo = _f.grupoDoCanal ? _f.grupoDoCanal(canalId) : std::nullopt;
    const std::optional<QString> quem =
        grupo ? std::optional(linha.value(QLatin1String("autor")).toString()) : (_f.outroDaConversa ? _f.outroDaConversa(canalId) : std::nullopt);
    if (!quem) co_return;
    const std::optional<QJsonObject> perfil = co_await perfilDe(*quem);
    if (!eu || _descartado || !perfil) co_return;
    if (_f.onDM) _f.onDM(*perfil, texto, canalId, grupo);
    co_return;
  }
  const DadosDoCanal d = co_await dadosDe(canalId);
  if (!eu || _descartado) co_return;
  bool mencionado = false;
  for (const QJsonValue& m : linha.value(QLatin1String("mencoes")).toArray())
    if (m.toString() == _f.meuId) mencionado = true;
  if (d.comunidadeId && !mencionado && _f.comunidadeSilenciada && _f.comunidadeSilenciada(*d.comunidadeId)) co_return;
  if (_f.somMensagem) _f.somMensagem();
  if (!mencionado) co_return;
  if (olhando(_f.canalAberto ? _f.canalAberto() : std::nullopt, canalId)) co_return;
  const std::optional<QJsonObject> perfil = co_await perfilDe(linha.value(QLatin1String("autor")).toString());
  if (!eu || _descartado || !perfil) co_return;
  const QString titulo = dados::nomeDe(perfil) + QStringLiteral(" te marcou") + (d.nome ? QStringLiteral(" em #") + *d.nome : QString());
  if (_f.onMencao) _f.onMencao(*perfil, titulo, texto, canalId, d.comunidadeId.value_or(QString()));
}
