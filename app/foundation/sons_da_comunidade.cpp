/*
 * Reads and changes the sound rows of communities together with their files in storage, and asks
 * the backend what may play in a room. Adding checks the input, uploads the file and then inserts
 * the row; removing goes the other way, row before file. Rows returned for playing, and files
 * about to be deleted, first pass `urlDeSomConfiavel`, measured against the address of the same
 * client that made the request.
 */
#include "app/foundation/sons_da_comunidade.h"

#include <QUrl>
#include <algorithm>

#include "app/foundation/baldes.h"
#include "app/foundation/config_site.h"
#include "app/foundation/dados.h"
#include "app/foundation/falha_dados.h"
#include "app/foundation/relogio.h"
#include "app/foundation/sessao_backend.h"

namespace dados {

namespace {

const QString kSons = QStringLiteral("sons");
const QString kColunas = QStringLiteral("id,comunidade_id,nome,emoji,url,duracao_ms,criado_por,criado_em");

// A `QPointer` also turns null when its client is destroyed, so the choice is made anew at each
// call.
supabase::Cliente& cli(const QPointer<supabase::Cliente>& c) { return c ? *c : sb(); }

// A missing or non-string `url` or `comunidade_id` counts as not trusted.
bool urlConfiavelNoCliente(const QJsonObject& linha, supabase::Cliente& c) {
  const QJsonValue url = linha.value(QLatin1String("url"));
  const QJsonValue comunidade = linha.value(QLatin1String("comunidade_id"));
  return url.isString() && comunidade.isString() &&
         urlDeSomConfiavel(url.toString(), comunidade.toString(), c.contexto().urlBase);
}

// Takes its arguments by value: the caller holds the task across its own request, and the
// coroutine's frame keeps the copies alive.
QCoro::Task<int> limiteOu(std::optional<int> teto, QString comunidadeId, QPointer<supabase::Cliente> cliente) {
  if (teto) co_return *teto;
  co_return co_await limiteDeSons(comunidadeId, cliente);
}

QJsonObject parametrosDaSala(const QString& somId, const QString& salaSlug) {
  return {{QStringLiteral("p_som"), somId}, {QStringLiteral("p_sala"), salaSlug}};
}

// Fills in the scheme's default port, so an https address without a port equals the same one with
// 443.
int portaDe(const QUrl& u) { return u.port(u.scheme() == QLatin1String("https") ? 443 : 80); }

}  // namespace

QString tipoDoSom(const QString& extensao) {
  if (extensao == QLatin1String("mp3")) return QStringLiteral("audio/mpeg");
  if (extensao == QLatin1String("ogg")) return QStringLiteral("audio/ogg");
  if (extensao == QLatin1String("wav")) return QStringLiteral("audio/wav");
  if (extensao == QLatin1String("webm")) return QStringLiteral("audio/webm");
  return {};
}

// The bytes are read as `quint8` because a signed char would never equal 0xFF. An MP3 starts with
// an ID3 tag or with a frame header, whose first eleven bits are set: FF FB passes, since FB & E0
// is E0. The size checks come before the indexed reads, so short or empty input gives false.
bool conteudoPareceSom(const QByteArray& b, const QString& extensao) {
  const auto u = [&b](int i) { return quint8(b.at(i)); };
  if (extensao == QLatin1String("mp3"))
    return b.startsWith("ID3") || (b.size() >= 2 && u(0) == 0xFF && (u(1) & 0xE0) == 0xE0);
  if (extensao == QLatin1String("ogg")) return b.startsWith("OggS");
  if (extensao == QLatin1String("wav")) return b.size() >= 12 && b.startsWith("RIFF") && b.mid(8, 4) == "WAVE";
  if (extensao == QLatin1String("webm")) return b.startsWith(QByteArray::fromHex("1A45DFA3"));
  return false;
}

// The first failed check decides the message. Extensions match in lower case only, so "MP3" is
// refused, and a duration below 1 ms stands for audio that could not be read.
std::optional<QString> conferirNovoSom(qint64 tamanho, int duracaoMs, const QString& extensao, const QString& nome) {
  if (nome.trimmed().isEmpty()) return QStringLiteral("Dê um nome ao som.");
  if (tamanho > kMaxBytesSom) return QStringLiteral("O arquivo precisa ter no máximo 500 KB.");
  if (tipoDoSom(extensao).isEmpty()) return QStringLiteral("Use um arquivo MP3, OGG, WAV ou WEBM.");
  if (duracaoMs < 1) return QStringLiteral("Não foi possível ler esse arquivo de áudio.");
  if (duracaoMs > kMaxMsSom) return QStringLiteral("O som precisa ter no máximo 5 segundos.");
  return std::nullopt;
}

QCoro::Task<int> limiteDeSons(QString comunidadeId, QPointer<supabase::Cliente> cliente) {
  QJsonObject parametros;
  parametros.insert(QStringLiteral("p_comunidade"), comunidadeId);
  const supabase::Resposta r = co_await cli(cliente).rpc(QStringLiteral("limite_sons"), parametros).executar();
  if (!r.ok() || !r.dados.isDouble()) co_return kLimitePadraoSons;
  const double v = r.dados.toDouble();
  // A fraction does not survive the round trip through an integer: 2.5 becomes 2, differs, and
  // gives the default limit.
  if (v != double(qint64(v))) co_return kLimitePadraoSons;
  // Brings the value within int's range before the cast. A negative limit is kept, and in
  // `listarSons` it blocks every row.
  co_return int(std::clamp<double>(v, -1e9, 1e9));
}

QCoro::Task<QJsonArray> listarSons(QString comunidadeId, std::optional<int> teto, QPointer<supabase::Cliente> cliente) {
  // The limit travels beside the read.
  QCoro::Task<int> pedidoDoLimite = limiteOu(teto, comunidadeId, cliente);
  const supabase::Resposta r = co_await cli(cliente)
                                   .from(kSons)
                                   .select(kColunas)
                                   .eq(QStringLiteral("comunidade_id"), comunidadeId)
                                   .order(QStringLiteral("criado_em"), true)
                                   .executar();
  // Awaited before the read's result is looked at, so the limit request has ended on the failure
  // path too.
  const int limite = co_await std::move(pedidoDoLimite);
  if (!r.ok() || !r.dados.isArray()) co_return QJsonArray{};
  QJsonArray saida;
  int i = 0;
  for (const QJsonValue& v : r.linhas()) {
    QJsonObject linha = v.toObject();
    // Depends on the order by `criado_em`: with a limit of 3, positions 0 to 2 stay open and 3
    // onwards are blocked. Removing an older sound therefore opens a later one.
    linha.insert(QLatin1String("bloqueado"), i++ >= limite);
    saida.append(linha);
  }
  co_return saida;
}

QCoro::Task<ResultadoSom> adicionarSom(QByteArray bytes, QString comunidadeId, int duracaoMs, QString emoji,
                                       QString extensao, QString nome, QPointer<supabase::Cliente> cliente) {
  // Trimmed again because the cut at 24 can leave a space at the end. The checks below see the
  // name exactly as it will be stored.
  nome = nome.trimmed().left(kMaxNomeSom).trimmed();
  if (auto erro = conferirNovoSom(bytes.size(), duracaoMs, extensao, nome)) co_return ResultadoSom{std::nullopt, erro};
  if (!conteudoPareceSom(bytes, extensao)) co_return ResultadoSom{std::nullopt, QStringLiteral("Use um arquivo MP3, OGG, WAV ou WEBM.")};
  supabase::Cliente& c = cli(cliente);
  // The community id must be the first folder: `urlDeSomConfiavel` accepts the stored URL only
  // there. The random part keeps apart two uploads made in the same millisecond.
  const QString caminho = comunidadeId + QLatin1Char('/') + QString::number(Relogio::i().agoraMs()) + QLatin1Char('-') +
                          _aleatorio4() + QLatin1Char('.') + extensao;
  const QString tipo = tipoDoSom(extensao);
  const supabase::ResultadoStorage envio = co_await c.storage().enviar(kBaldeSons, caminho, bytes, tipo, false, 3600);
  if (!envio.ok()) co_return ResultadoSom{std::nullopt, QStringLiteral("Não foi possível enviar o arquivo. Tente de novo.")};
  const QString url = c.storage().urlPublica(kBaldeSons, caminho);
  const QJsonObject linha{{QStringLiteral("comunidade_id"), comunidadeId},
                          {QStringLiteral("nome"), nome},
                          {QStringLiteral("emoji"), emoji},
                          {QStringLiteral("url"), url},
                          {QStringLiteral("duracao_ms"), duracaoMs}};
  // Selecting the columns back gives the caller the stored row, including fields not sent here
  // such as `id`.
  const supabase::Resposta r = co_await c.from(kSons).insert(linha).select(kColunas).single().executar();
  if (r.ok()) co_return ResultadoSom{r.linha(), std::nullopt};
  // Throws when no answer came. The insert may then have taken effect, so the file has to stay for
  // the row that could point to it. Past this line the row was refused, and the upload is undone.
  exigirRecusa(r);
  const QStringList soltar{caminho};
  co_await c.storage().remover(kBaldeSons, soltar);
  const QString codigo = r.erro->codigo;
  // PostgreSQL codes: 23505 is a unique violation, 23514 a check violation, which here means the
  // list is full. Any other refusal is reported as missing permission.
  if (codigo == QLatin1String("23505")) co_return ResultadoSom{std::nullopt, QStringLiteral("Já existe um som com esse nome.")};
  if (codigo == QLatin1String("23514")) co_return ResultadoSom{std::nullopt, QStringLiteral("A lista de sons está cheia.")};
  co_return ResultadoSom{std::nullopt, QStringLiteral("Você não tem permissão para adicionar sons aqui.")};
}

QCoro::Task<Resultado> removerSom(QJsonObject som, QPointer<supabase::Cliente> cliente) {
  const QString falha = QStringLiteral("Não foi possível remover o som.");
  const QJsonValue id = som.value(QLatin1String("id"));
  if (!id.isString() || id.toString().isEmpty()) co_return Resultado::falha(falha);
  supabase::Cliente& c = cli(cliente);
  const supabase::Resposta r = co_await c.from(kSons).delete_().eq(QStringLiteral("id"), id.toString()).contar().executar();
  const Resultado res = resultadoDaMudanca(r, falha);
  if (!res.ok) co_return res;
  // Only a file in the sound's own folder: the row's URL is not proof of where it points.
  if (urlConfiavelNoCliente(som, c)) {
    if (auto caminho = baldes::caminhoNoBucket(som.value(QLatin1String("url")).toString(), kBaldeSons)) {
      const QStringList soltar{*caminho};
      // The outcome is not read: once the row is gone the removal counts as a success, even if the
      // file stays behind.
      co_await c.storage().remover(kBaldeSons, soltar);
    }
  }
  co_return Resultado::sucesso();
}

QCoro::Task<std::optional<QJsonArray>> listarSonsDasMinhasComunidades(QPointer<supabase::Cliente> cliente) {
  supabase::Cliente& c = cli(cliente);
  const supabase::Resposta r = co_await c.rpc(QStringLiteral("sons_das_minhas_comunidades")).executar();
  if (!r.ok() || !r.dados.isArray()) co_return std::nullopt;
  // The shared client can be torn down during the wait, and `c` is used again below.
  if (!cliente && !sbIniciado()) co_return std::nullopt;
  // An empty array means that no row qualified; a failed request gave none above.
  QJsonArray saida;
  for (const QJsonValue& v : r.linhas())
    if (v.isObject() && urlConfiavelNoCliente(v.toObject(), c)) saida.append(v);
  co_return saida;
}

QCoro::Task<std::optional<QJsonObject>> somParaTocar(QString somId, QString salaSlug, QPointer<supabase::Cliente> cliente) {
  supabase::Cliente& c = cli(cliente);
  const QJsonObject parametros = parametrosDaSala(somId, salaSlug);
  const supabase::Resposta r = co_await c.rpc(QStringLiteral("som_para_tocar"), parametros).executar();
  // An empty list reads the same as a failed request. Only the first row is used.
  if (!r.ok() || !r.dados.isArray() || r.linhas().isEmpty() || !r.linhas().first().isObject()) co_return std::nullopt;
  const QJsonObject linha = r.linhas().first().toObject();
  if (!urlConfiavelNoCliente(linha, c)) co_return std::nullopt;
  co_return linha;
}

QCoro::Task<LiberacaoSom> liberarSomNaSala(QString somId, QString salaSlug, QPointer<supabase::Cliente> cliente) {
  const QJsonObject parametros = parametrosDaSala(somId, salaSlug);
  const supabase::Resposta r = co_await cli(cliente).rpc(QStringLiteral("liberar_som_na_sala"), parametros).executar();
  if (!r.ok() || !r.dados.isObject()) co_return LiberacaoSom{false, QStringLiteral("erro")};
  const QJsonObject o = r.linha();
  const QJsonValue motivo = o.value(QLatin1String("motivo"));
  // Only a JSON true counts as permission; 1 or "true" does not.
  co_return LiberacaoSom{o.value(QLatin1String("ok")) == QJsonValue(true),
                         motivo.isString() ? std::optional<QString>(motivo.toString()) : std::nullopt};
}

// Accepts a URL only when it has the backend's scheme, host and port and its path lies below the
// community's own folder. For community "c1", ".../sons/c1/a.mp3" passes; ".../sons/c10/a.mp3",
// ".../sons/c1/" and ".../sons/c1/x%2Fa.mp3" do not.
bool urlDeSomConfiavel(const std::optional<QString>& url, const std::optional<QString>& comunidadeId, const QString& supabaseUrl) {
  if (!url || url->isEmpty() || !comunidadeId || comunidadeId->isEmpty()) return false;
  // The storage server decodes what it is sent: "\", an encoded "/" or "\" and dot segments are
  // all ways out of the community's folder.
  if (url->contains(QLatin1Char('\\'))) return false;
  const QUrl u(*url, QUrl::StrictMode);
  const QUrl base(supabaseUrl, QUrl::StrictMode);
  if (!u.isValid() || !base.isValid() || u.host().isEmpty()) return false;
  if (u.scheme() != QLatin1String("http") && u.scheme() != QLatin1String("https")) return false;
  if (u.scheme() != base.scheme() || u.host().compare(base.host(), Qt::CaseInsensitive) != 0 || portaDe(u) != portaDe(base))
    return false;
  if (!u.userInfo().isEmpty()) return false;
  const QString decodificado = u.path(QUrl::FullyDecoded);
  // Checked on the decoded path so that "%2e%2e" is caught like "..".
  for (const QString& segmento : decodificado.split(QLatin1Char('/')))
    if (segmento == QLatin1String("..") || segmento == QLatin1String(".")) return false;
  if (decodificado.contains(QLatin1Char('\\'))) return false;
  const QString cru = u.path(QUrl::FullyEncoded);
  // Compared in encoded form, where a "/" inside the id becomes "%2F" and cannot add a folder
  // level. The closing slash stops an id from matching a longer one that begins with it.
  const QString pasta = QStringLiteral("/storage/v1/object/public/sons/") +
                        QString::fromLatin1(QUrl::toPercentEncoding(*comunidadeId, "!'()*")) + QLatin1Char('/');
  if (!cru.startsWith(pasta)) return false;
  const QString resto = cru.mid(pasta.size());
  if (resto.isEmpty() || resto.contains(QLatin1String("%2f"), Qt::CaseInsensitive) ||
      resto.contains(QLatin1String("%5c"), Qt::CaseInsensitive))
    return false;
  return true;
}

}  // namespace dados
