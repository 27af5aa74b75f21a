/*
 * Uploads image attachments as a full and thumbnail pair, downloads them, and keeps thumbnails in
 * a memory cache limited by total bytes. baixarMiniatura looks in the cache first, then joins a
 * download already running for the same path or starts one. The cache belongs to one signed-in
 * user: each lookup compares the session's user with the owner and empties the cache when they
 * differ. The last functions decide from a message row whether the full image is still available
 * and what text stands for the message.
 */
#include "app/foundation/anexos.h"

#include <QHash>
#include <QObject>
#include <QRegularExpression>
#include <QUuid>
#include <list>
#include <memory>

#include <qcoro/qcorosignal.h>

#include "app/foundation/baldes.h"
#include "app/foundation/falha_dados.h"
#include "app/foundation/relogio.h"
#include "app/foundation/sessao_backend.h"

namespace anexos {

namespace {

const QString kBalde = QStringLiteral("anexos");

// One download in flight; every caller for its path waits on `terminou`.
class Pendente : public QObject {
  Q_OBJECT
 public:
  bool feito = false;
  std::optional<QByteArray> bytes;
 Q_SIGNALS:
  void terminou();
};

// Each path in uso has exactly one entry in miniaturas, and bytes is the sum of their sizes. An
// entry stores its list position so a hit can be moved without a search; std::list iterators
// survive changes to other elements.
struct Cache {
  std::optional<QString> dono;
  std::list<QString> uso;  // least recently used first
  struct Entrada {
    QByteArray bytes;
    std::list<QString>::iterator posicao;
  };
  QHash<QString, Entrada> miniaturas;
  QHash<QString, std::shared_ptr<Pendente>> pendentes;
  qint64 bytes = 0;

  // Dropping the pending entries does not cancel their downloads: the running task and its waiters
  // hold their own shared pointers.
  void esvaziar() {
    uso.clear();
    miniaturas.clear();
    pendentes.clear();
    bytes = 0;
  }
  void guardar(const QString& caminho, const QByteArray& b) {
    // An older copy is taken out first, so its size is not counted twice.
    if (auto it = miniaturas.find(caminho); it != miniaturas.end()) {
      bytes -= it->bytes.size();
      uso.erase(it->posicao);
      miniaturas.erase(it);
    }
    uso.push_back(caminho);
    miniaturas.insert(caminho, {b, std::prev(uso.end())});
    bytes += b.size();
    // Evicts from the least recently used end. A thumbnail larger than the whole limit pushes out
    // everything, itself included.
    while (bytes > kLimiteCache && !uso.empty()) {
      const QString velho = uso.front();
      uso.pop_front();
      bytes -= miniaturas.value(velho).bytes.size();
      miniaturas.remove(velho);
    }
  }
};

Cache& cache() {
  static Cache c;
  return c;
}

void conferirDono() {
  const QString id = dados::meuIdDaSessao();
  const std::optional<QString> agora = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
  if (agora == cache().dono) return;
  cache().dono = agora;
  cache().esvaziar();
}

// The owner is the one at the start of the download. If the cache has changed hands meanwhile, the
// bytes still reach the waiters but are not cached for the new user.
QCoro::Task<void> baixarPara(std::shared_ptr<Pendente> p, QString caminho, std::optional<QString> dono) {
  const std::optional<QByteArray> b = co_await baixarAnexo(caminho);
  p->bytes = b;
  p->feito = true;
  if (cache().dono == dono) {
    // The path may already have a newer download, for instance after the cache was emptied, and
    // that entry must stay.
    if (cache().pendentes.value(caminho) == p) cache().pendentes.remove(caminho);
    if (b) cache().guardar(caminho, *b);
  }
  // Comes last because waiters read the result as soon as they resume.
  Q_EMIT p->terminou();
}

std::optional<QDateTime> dataDe(const QJsonValue& v) {
  if (!v.isString()) return std::nullopt;
  const std::optional<qint64> ms = dados::instanteMs(v.toString());
  if (!ms) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
}

}  // namespace

bool ehUuid(const QString& texto) {
  static const QRegularExpression uuid(QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
  return uuid.match(texto).hasMatch();
}

QCoro::Task<std::optional<CaminhosAnexo>> subirAnexo(QString canal, AnexoPreparado anexo) {
  // The channel is the first path segment: anything but a UUID could name another folder.
  if (!ehUuid(canal) || !sbIniciado()) co_return std::nullopt;
  const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const CaminhosAnexo c{canal + QLatin1Char('/') + id + QStringLiteral("-full.") + anexo.completo.extensao,
                        canal + QLatin1Char('/') + id + QStringLiteral("-mini.") + anexo.miniatura.extensao};
  // Both uploads are created before either is awaited, so the second need not wait for the first
  // to finish.
  auto mini = sb().storage().enviar(kBalde, c.miniatura, anexo.miniatura.bytes, anexo.miniatura.mime, false, 3600);
  auto completo = sb().storage().enviar(kBalde, c.completo, anexo.completo.bytes, anexo.completo.mime, false, 3600);
  const supabase::ResultadoStorage rm = co_await std::move(mini);
  const supabase::ResultadoStorage rc = co_await std::move(completo);
  if (rm.ok() && rc.ok()) co_return c;
  // An attachment is usable only as a pair, so if either upload fails both paths are removed.
  QStringList ambos;
  ambos << c.completo << c.miniatura;
  co_await baldes::removerDoBucket(ambos, kBalde);
  co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> baixarAnexo(QString caminho) {
  if (!sbIniciado() || !sb().auth().sessao()) co_return std::nullopt;
  const supabase::ResultadoStorage r = co_await sb().storage().baixar(kBalde, caminho);
  if (!r.ok()) co_return std::nullopt;
  co_return r.bytes;
}

std::optional<QByteArray> miniaturaEmCache(const QString& caminho) {
  conferirDono();
  auto it = cache().miniaturas.find(caminho);
  if (it == cache().miniaturas.end()) return std::nullopt;
  // Marks the entry as most recently used. splice moves the node itself, so the stored position
  // stays valid.
  cache().uso.splice(cache().uso.end(), cache().uso, it->posicao);
  return it->bytes;
}

QCoro::Task<std::optional<QByteArray>> baixarMiniatura(QString caminho) {
  if (std::optional<QByteArray> b = miniaturaEmCache(caminho)) co_return b;
  std::shared_ptr<Pendente> p = cache().pendentes.value(caminho);
  if (!p) {
    p = std::make_shared<Pendente>();
    // Registered before the download starts, because baixarPara can finish at once, as it does
    // without a session, and must find the entry to remove it.
    cache().pendentes.insert(caminho, p);
    (void)baixarPara(p, caminho, cache().dono);  // runs on by itself; the waiters follow `terminou`
  }
  // A download that has already finished has already emitted its signal, and waiting for it would
  // never end.
  if (!p->feito) {
    auto fim = qCoro(p.get(), &Pendente::terminou);
    co_await std::move(fim);
  }
  const std::optional<QByteArray> bytes = p->bytes;  // every waiter gets its own copy
  co_return bytes;
}

qint64 bytesEmCache() { return cache().bytes; }

bool completaDisponivel(const QJsonObject& linha) {
  const QJsonValue completo = linha.value(QLatin1String("anexo_completo"));
  if (!completo.isString()) return false;
  const std::optional<QDateTime> expira = dataDe(linha.value(QLatin1String("anexo_expira_em")));
  // A missing or unreadable expiry counts as no expiry.
  if (!expira) return true;
  return *expira > Relogio::i().agoraUtc();
}

QString textoDaMensagem(const QJsonObject& linha) {
  const QString texto = linha.value(QLatin1String("conteudo")).toString().trimmed();
  if (!texto.isEmpty()) return texto;
  // An image without a caption is represented by a fixed word; a row with neither text nor
  // thumbnail gives an empty string.
  if (linha.value(QLatin1String("anexo_miniatura")).isString()) return QStringLiteral("Imagem");
  return {};
}

}  // namespace anexos

#include "anexos.moc"
