/*
 * Checks a published version record, downloads the matching installer and launches it on request.
 * A check starts from the timer, from a call change or directly, and moves the state that
 * listeners re-read on `mudou`. A download is written under a temporary name and becomes
 * `_arquivo` only once its hash equals the record's; `aplicar` hashes it again before launching.
 * The coroutines can outlive the object, so after each wait they test a `QPointer` before touching
 * members.
 */
#include "app/foundation/atualizador.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

#include "app/foundation/config_site.h"
#include "app/foundation/relogio.h"
#include "supabase/exclusao_adiada.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace atualizacao {

namespace {
const QRegularExpression& semver() {
  static const QRegularExpression r(QStringLiteral(R"(^\d+\.\d+\.\d+$)"));
  return r;
}
const QRegularExpression& sha() {
  static const QRegularExpression r(QStringLiteral("^[0-9a-f]{64}$"));
  return r;
}
}  // namespace

// Compares part by part as numbers, not as text: against the built-in 0.9.11, "0.10.0" gives -1
// because 9 < 10, although "9" sorts after "1". A missing part counts as 0.
int compararVersoes(const QString& texto) {
  const QStringList a = QString::fromLatin1(kVersaoEmbutida).split(QLatin1Char('.'));
  const QStringList b = texto.split(QLatin1Char('.'));
  for (int i = 0; i < 3; ++i) {
    const qlonglong x = a.value(i).toLongLong(), y = b.value(i).toLongLong();
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Reads through the device instead of loading the whole file. The empty result for a failure can
// never equal a valid record's hash, which has 64 digits.
QString sha256DoArquivo(const QString& caminho) {
  QFile f(caminho);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash h(QCryptographicHash::Sha256);
  if (!h.addData(&f)) return {};
  return QString::fromLatin1(h.result().toHex());
}

bool pastaPrivada(const QString& caminho) {
  const QFileInfo info(caminho);
  if (!QDir().mkpath(info.absolutePath())) return false;
#ifdef Q_OS_UNIX
  const QByteArray c = QFile::encodeName(caminho);
  // The mode is given at creation, so a new folder is never open to others, not even briefly.
  if (::mkdir(c.constData(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  // It was there already: accept it only as our own real directory, and close it to others.
  struct stat st {};
  // `lstat` looks at the entry itself, so a symbolic link is refused even when it leads to a
  // directory of ours.
  if (::lstat(c.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // A folder left at 0755, for instance, is narrowed to 0700; if that fails, the folder is
  // refused.
  return (st.st_mode & 0777) == 0700 || ::chmod(c.constData(), 0700) == 0;
#else
  return QDir().mkpath(caminho);
#endif
}

}  // namespace atualizacao

std::optional<VersaoPublicada> VersaoPublicada::ler(const QJsonValue& valor, const QString& sufixo) {
  if (!valor.isObject()) return std::nullopt;
  const QJsonObject o = valor.toObject();
  for (const char* chave : {"versao", "url", "sha256", "minima"})
    if (!o.value(QLatin1String(chave)).isString()) return std::nullopt;
  VersaoPublicada v{o.value(QLatin1String("versao")).toString(), o.value(QLatin1String("url")).toString(),
                    o.value(QLatin1String("sha256")).toString(), o.value(QLatin1String("minima")).toString()};
  // Both versions need three numeric parts, because `compararVersoes` reads exactly three and
  // would take unreadable ones as 0.
  if (!atualizacao::semver().match(v.versao).hasMatch() || !atualizacao::semver().match(v.minima).hasMatch())
    return std::nullopt;
  if (!atualizacao::sha().match(v.sha256).hasMatch()) return std::nullopt;
  const QUrl u(v.url, QUrl::StrictMode);
  // With the suffix ".supabase.co", the host "abc.supabase.co" passes and "abcsupabase.co" does
  // not; the leading point makes that difference. An empty suffix would match every host, so it is
  // refused.
  if (!u.isValid() || u.scheme() != QLatin1String("https") || sufixo.isEmpty() ||
      !u.host().endsWith(sufixo.toLower()))
    return std::nullopt;
  return v;
}

namespace {

QString nomeDoInstalador(const QString& versao) {
#ifdef Q_OS_WIN
  return QStringLiteral("OndrelSetup-%1.exe").arg(versao);
#else
  return QStringLiteral("OndrelSetup-%1").arg(versao);
#endif
}

// Creates `caminho` anew (a leftover is removed first; never follows a link).
std::unique_ptr<QFile> criarExclusivo(const QString& caminho) {
  QFile::remove(caminho);
  auto f = std::make_unique<QFile>(caminho);
#ifdef Q_OS_UNIX
  // `O_EXCL` makes the open fail if something appears under this name between the removal and this
  // call, so the descriptor always belongs to a file created here.
  const int fd = ::open(QFile::encodeName(caminho).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 || !f->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
#else
  if (!f->open(QIODevice::NewOnly | QIODevice::WriteOnly)) return nullptr;
#endif
  return f;
}

}  // namespace

Atualizador& Atualizador::i() {
  // Never deleted, so it is not torn down with the other statics at exit.
  static Atualizador* a = new Atualizador;
  return *a;
}

Atualizador::Atualizador(QObject* pai) : QObject(pai) {
  origem = [] { return origemDoSite(); };
  lancador = [](const QString& programa, const QStringList& argumentos) {
    return QProcess::startDetached(programa, argumentos);
  };
}

Atualizador::~Atualizador() = default;

QString Atualizador::_pasta() const {
  if (!pasta.isEmpty()) return pasta;
  return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/ondrel-atualizacao");
}

void Atualizador::_mudar(EstadoAtualizacao novo) {
  _estado = novo;
  Q_EMIT mudou();
}

void Atualizador::iniciar() {
  // A second call replaces the timer instead of leaving two running.
  if (_temporizador) _temporizador->deleteLater();
  _iniciado = true;
  _consultar();
  _temporizador = Relogio::i().criarTemporizador(this);
  connect(_temporizador, &Temporizador::disparou, this, &Atualizador::_consultar);
  _temporizador->iniciar(900 * 1000);
}

void Atualizador::verificarAgora() {
  // Until `iniciar` has run, a call change causes no request. After that, a check that began less
  // than two minutes ago suppresses this one: at 90 s, 90000 < 120000 and nothing is sent.
  if (!_iniciado) return;
  if (_ultimaConsulta && Relogio::i().monotonicoMs() - *_ultimaConsulta < 120 * 1000) return;
  _consultar();
}

void Atualizador::chamadaMudou() {
  // `_estado` has not changed, but what listeners may offer also depends on `emChamada`, so they
  // are told to look again.
  Q_EMIT mudou();
  verificarAgora();
}

void Atualizador::_consultar() {
  // Stamped at the start, so a check that fails also holds back `verificarAgora` for the two
  // minutes.
  _ultimaConsulta = Relogio::i().monotonicoMs();
  (void)verificar();  // runs on by itself; its end is of no interest here
}

QCoro::Task<> Atualizador::verificar() {
  // A dropped trigger must leave the running check's flag alone.
  if (_verificando || _estado == EstadoAtualizacao::pronta || _aplicado) co_return;
  // The function suspends at its waits, and other triggers can arrive meanwhile; this flag turns
  // them away.
  _verificando = true;
  QPointer<Atualizador> eu(this);
  // Copied before the wait, so the record is judged by the setting in force when the check began.
  const QString sufixo = sufixoDominio;

  supabase::AdiadoPtr<QNetworkAccessManager> cliente(new QNetworkAccessManager);
  QNetworkRequest pedido(QUrl(origem() + QStringLiteral("/app/versao.json")));
  pedido.setTransferTimeout(15000);
  supabase::AdiadoPtr<QNetworkReply> resposta(cliente->get(pedido));
  auto chegada = qCoro(resposta.get()).waitForFinished();
  co_await std::move(chegada);
  // The object may have been destroyed during the wait. The reply belongs to the coroutine, but no
  // member may be touched before this test.
  if (!eu) co_return;

  const int status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  std::optional<VersaoPublicada> registro;
  if (resposta->error() == QNetworkReply::NoError && status == 200) {
    QJsonParseError erro{};
    const QJsonDocument doc = QJsonDocument::fromJson(resposta->readAll(), &erro);
    if (erro.error == QJsonParseError::NoError) registro = VersaoPublicada::ler(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(), sufixo);
  }
  // A failed request or an invalid record changes nothing: the state and the last good record
  // stay.
  if (registro) {
    _versao = registro;
    bool baixar = false;
    // The minimum is tested first. With 0.9.11 built in, a minimum of 0.10.0 makes the update
    // mandatory; a minimum of 0.9.0 with version 0.9.12 only starts an ordinary download.
    if (atualizacao::compararVersoes(registro->minima) < 0) {
      if (_estado != EstadoAtualizacao::obrigatoria) _mudar(EstadoAtualizacao::obrigatoria);
      // An installer already verified against this record needs no second download.
      baixar = _arquivo.isEmpty() || atualizacao::sha256DoArquivo(_arquivo) != registro->sha256;
    } else {
      // A later record with a lower minimum lifts the mandatory state again.
      if (_estado == EstadoAtualizacao::obrigatoria) _mudar(EstadoAtualizacao::nada);
      baixar = atualizacao::compararVersoes(registro->versao) < 0;
    }
    if (baixar) {
      auto download = _baixar(*registro);
      co_await std::move(download);
      if (!eu) co_return;
    }
  }
  _verificando = false;
}

QCoro::Task<bool> Atualizador::_baixar(VersaoPublicada registro) {
  // A mandatory update keeps its state throughout the download, so success and failure must not
  // move it to `pronta` or `nada`.
  const bool obrigatoria = _estado == EstadoAtualizacao::obrigatoria;
  if (!obrigatoria) _mudar(EstadoAtualizacao::baixando);
  QPointer<Atualizador> eu(this);
  const QString pastaDestino = _pasta();
  const QString destino = pastaDestino + QLatin1Char('/') + nomeDoInstalador(registro.versao);
  // The final name is given only after the hash matches, so a download that breaks off never looks
  // like a finished installer.
  const QString parte = destino + QStringLiteral(".parte");
  const qint64 limite = tamanhoMaximo;

  auto falhar = [&]() -> bool {
    QFile::remove(parte);
    if (eu && !obrigatoria) _mudar(EstadoAtualizacao::nada);
    return false;
  };

  std::unique_ptr<QFile> arquivo;
  if (atualizacao::pastaPrivada(pastaDestino)) arquivo = criarExclusivo(parte);
  if (!arquivo) co_return falhar();

  supabase::AdiadoPtr<QNetworkAccessManager> cliente(new QNetworkAccessManager);
  QNetworkRequest pedido{QUrl(registro.url)};
  // Also the limit of a stalled body: no byte for 30 s ends the download.
  pedido.setTransferTimeout(30000);
  supabase::AdiadoPtr<QNetworkReply> resposta(cliente->get(pedido));
  bool escritaFalhou = false;
  QFile* f = arquivo.get();
  QNetworkReply* r = resposta.get();
  // Runs while the coroutine is suspended and writes each piece at once, so the installer is never
  // held whole in memory. The size is checked before writing: a piece that would pass the limit
  // aborts the reply.
  connect(r, &QNetworkReply::readyRead, r, [this, eu, f, r, limite, &escritaFalhou] {
    const QByteArray pedaco = r->readAll();
    if (f->size() + pedaco.size() > limite || f->write(pedaco) != pedaco.size()) {
      escritaFalhou = true;
      r->abort();
      return;
    }
    if (eu) Q_EMIT progresso(f->size(), r->header(QNetworkRequest::ContentLengthHeader).toLongLong());
  });
  auto fim = qCoro(r).waitForFinished();
  co_await std::move(fim);
  // The handler refers to locals of this coroutine, so it is cut off before they go away.
  disconnect(r, nullptr, nullptr, nullptr);
  if (!escritaFalhou && r->bytesAvailable() > 0) escritaFalhou = f->write(r->readAll()) < 0;
  const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // The flush must succeed before the hash is taken, because the hash reads the file back by its
  // path.
  const bool ok = !escritaFalhou && r->error() == QNetworkReply::NoError && status == 200 && f->flush();
  f->close();
  if (!eu) {
    QFile::remove(parte);
    co_return false;
  }
  if (!ok || atualizacao::sha256DoArquivo(parte) != registro.sha256) co_return falhar();

  // `QFile::rename` does not overwrite, so an earlier installer with this name has to go first.
  QFile::remove(destino);
  if (!QFile::rename(parte, destino)) co_return falhar();
  // On Unix the file was created with mode 0600 and could not be started without the owner's
  // execute bit.
  QFile::setPermissions(destino, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  _arquivo = destino;
  // The state stays `obrigatoria`; the signal alone tells listeners that `_arquivo` is now set.
  if (obrigatoria) Q_EMIT mudou();
  else _mudar(EstadoAtualizacao::pronta);
  co_return true;
}

QCoro::Task<bool> Atualizador::aplicar(bool aoSair, bool reabrir) {
  // A running call blocks a restart, but not the installation at quit.
  if (_arquivo.isEmpty() || _aplicado || (!aoSair && emChamada && emChamada())) co_return false;
  const QString arq = _arquivo;
  const QString hash = atualizacao::sha256DoArquivo(arq);
  if (hash.isEmpty() && QFile::exists(arq)) co_return false;  // unreadable: leave things as they are
  // Catches a file changed or deleted since the download, and also an older installer after
  // `_versao` was replaced by a newer record. Forgetting it lets a later check download again.
  if (!_versao || hash != _versao->sha256) {
    _arquivo.clear();
    QFile::remove(arq);
    if (_estado == EstadoAtualizacao::pronta) _mudar(EstadoAtualizacao::nada);
    co_return false;
  }
  QStringList argumentos{QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART"),
                         QStringLiteral("/CLOSEAPPLICATIONS")};
  if (reabrir) argumentos << QStringLiteral("/REABRIR");
  // When the launch fails, `_arquivo` is kept, so a later attempt can use the same installer.
  if (!lancador || !lancador(arq, argumentos)) co_return false;
  // One installer per process: a second restart or the quit that follows finds nothing.
  _arquivo.clear();
  _aplicado = true;
  co_return true;
}
