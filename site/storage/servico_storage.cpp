/*
 * Serves the storage API's object routes: upload, download, info, list and delete. atender reads
 * mode, bucket, token and name from the request once and passes them to the method that does the
 * work. An object is a row in storage.objects plus a file in the bucket's folder, named by the
 * row's random version and not by the object's name. Object queries run in a transaction opened as
 * the caller, so the database decides what that caller may see or change. Files follow the rows: a
 * new file is written before its row, an old one is unlinked only after the commit.
 */
#include "site/storage/servico_storage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "site/storage/caminho_objeto.h"

namespace storage {

namespace {

// Storage errors travel as HTTP 400 (500 stays 500); the meaningful status is `statusCode`.
http::Resposta erro(const char* statusCode, const char* codigo, const char* nome, const QString& mensagem) {
  const int http = QByteArray(statusCode) == "500" ? 500 : 400;
  return http::Resposta::json(http, QJsonDocument(QJsonObject{{QStringLiteral("statusCode"), QLatin1String(statusCode)},
                                                              {QStringLiteral("code"), QLatin1String(codigo)},
                                                              {QStringLiteral("error"), QLatin1String(nome)},
                                                              {QStringLiteral("message"), mensagem}}));
}

// Types a browser shows without running anything; anything else (HTML, SVG, scripts) is sent
// as a download.
bool tipoExibivel(const QString& tipo) {
  static const QStringList tipos{QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/gif"),
                                 QStringLiteral("image/webp"), QStringLiteral("image/bmp")};
  // Parameters and case are dropped first, so "Image/PNG; x=1" compares as "image/png"; an empty
  // type is not displayable.
  const QString base = tipo.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
  return tipos.contains(base) || base.startsWith(QStringLiteral("audio/")) || base.startsWith(QStringLiteral("video/"));
}

http::Resposta naoEncontrado() { return erro("404", "NoSuchKey", "not_found", QStringLiteral("Object not found")); }
http::Resposta semBalde() { return erro("404", "NoSuchBucket", "Bucket not found", QStringLiteral("Bucket not found")); }
http::Resposta nomeInvalido(const QString& n) {
  return erro("400", "InvalidKey", "Invalid Input", QStringLiteral("Invalid key: %1").arg(n));
}

// Turns the Postgres errors a client can cause into API errors: 42501 is a refused privilege or
// row policy, 23505 a name already taken, 23503 a reference to a bucket that does not exist. Other
// errors go to stderr, and the client gets only a general message without database details.
http::Resposta doBanco(const banco::ErroBanco& e) {
  if (e.sqlstate == "42501")
    return erro("403", "AccessDenied", "Unauthorized", QStringLiteral("new row violates row-level security policy"));
  if (e.sqlstate == "23505")
    return erro("409", "ResourceAlreadyExists", "Duplicate", QStringLiteral("The resource already exists"));
  if (e.sqlstate == "23503") return semBalde();
  std::fprintf(stderr, "ondrel-site: storage: %s (%s)\n", qPrintable(e.mensagem), e.sqlstate.constData());
  return erro("500", "InternalError", "internal", QStringLiteral("Internal Server Error"));
}

// HTTP dates need English day and month names, hence the C locale whatever the server uses. "GMT"
// is literal text, so the time must be converted to UTC first: second 0 gives "Thu, 01 Jan 1970
// 00:00:00 GMT".
QByteArray dataHttp(const QDateTime& d) {
  return QLocale::c().toString(d.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

// What enviar stores, from either kind of body. `tipo` may come back empty from lerMultipart;
// enviar then fills in the default.
struct Envio {
  QByteArray dados;
  QString tipo;
  QString cache;
};

// A multipart/form-data body: the file part (empty or any field name with a filename) and the
// cacheControl / contentType fields.
std::optional<Envio> lerMultipart(const QByteArray& tipoConteudo, const QByteArray& corpo) {
  const qsizetype b = tipoConteudo.indexOf("boundary=");
  if (b < 0) return std::nullopt;
  QByteArray fronteira = tipoConteudo.mid(b + 9);
  if (const qsizetype sc = fronteira.indexOf(';'); sc >= 0) fronteira = fronteira.left(sc);
  fronteira = fronteira.trimmed();
  // The boundary may be quoted: "abc" with its quotes loses the first and last character.
  if (fronteira.startsWith('"')) fronteira = fronteira.mid(1, fronteira.size() - 2);
  // With an empty boundary the separator would be just "--", which file data can easily contain.
  if (fronteira.isEmpty()) return std::nullopt;
  const QByteArray sep = "--" + fronteira;
  Envio e;
  bool temArquivo = false;
  qsizetype i = corpo.indexOf(sep);
  // At the top of each round `i` stands on a separator. The round steps over it, reads the headers
  // up to the blank line and takes the content up to the next separator.
  while (i >= 0) {
    i += sep.size();
    // A separator followed by "--" closes the body; whatever comes after it is ignored.
    if (corpo.mid(i, 2) == "--") break;
    if (corpo.mid(i, 2) == "\r\n") i += 2;
    const qsizetype fimCab = corpo.indexOf("\r\n\r\n", i);
    if (fimCab < 0) return std::nullopt;
    const QByteArray cab = corpo.mid(i, fimCab - i);
    // The CRLF before a separator belongs to the separator, so a file keeps its own final newline.
    // With fimCab 100 and prox 150 the content is the 46 bytes from 104. A body cut off before the
    // next separator is refused rather than stored short.
    const qsizetype prox = corpo.indexOf("\r\n" + sep, fimCab + 4);
    if (prox < 0) return std::nullopt;
    const QByteArray conteudo = corpo.mid(fimCab + 4, prox - fimCab - 4);
    QByteArray disp, tipo;
    for (const QByteArray& l : cab.split('\n')) {
      const QByteArray t = l.trimmed();
      if (t.toLower().startsWith("content-disposition:")) disp = t.mid(20).trimmed();
      else if (t.toLower().startsWith("content-type:")) tipo = t.mid(13).trimmed();
    }
    auto atributo = [&](const QByteArray& nome) -> std::optional<QByteArray> {
      const qsizetype a = disp.indexOf(nome + "=\"");
      // Looking for name=" also hits the end of filename=", so the character before the match must
      // be a space or a semicolon.
      if (a < 0 || (a > 0 && disp[a - 1] != ' ' && disp[a - 1] != ';')) return std::nullopt;
      const qsizetype f = disp.indexOf('"', a + nome.size() + 2);
      return disp.mid(a + nome.size() + 2, f - a - nome.size() - 2);
    };
    const QByteArray campo = atributo("name").value_or(QByteArray());
    if (atributo("filename") || campo.isEmpty()) {
      e.dados = conteudo;
      // A contentType field beats the part's own header in either order: if it came earlier,
      // `tipo` is already set; if it comes later, it overwrites this.
      if (!tipo.isEmpty() && e.tipo.isEmpty()) e.tipo = QString::fromUtf8(tipo);
      temArquivo = true;
    } else if (campo == "cacheControl") {
      // The field carries only the seconds: "3600" becomes "max-age=3600".
      e.cache = QStringLiteral("max-age=") + QString::fromUtf8(conteudo).trimmed();
    } else if (campo == "contentType") {
      e.tipo = QString::fromUtf8(conteudo).trimmed();
    }
    // Skips the CRLF, which puts `i` back on the separator's first dash.
    i = prox + 2;
  }
  if (!temArquivo) return std::nullopt;
  if (e.cache.isEmpty()) e.cache = QStringLiteral("no-cache");
  return e;
}

QString tipoBase(const QString& t) { return t.section(QLatin1Char(';'), 0, 0).trimmed().toLower(); }

bool escreverArquivo(const QString& caminho, const QByteArray& dados) {
  // O_EXCL refuses a name that already exists, so a stored file is never overwritten; O_NOFOLLOW
  // refuses a symbolic link in its place.
  const int fd = ::open(QFile::encodeName(caminho).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  qsizetype feito = 0;
  while (feito < dados.size()) {
    // write may take fewer bytes than it was given, so the loop goes on from what was done. An
    // error removes the partial file.
    const ssize_t n = ::write(fd, dados.constData() + feito, size_t(dados.size() - feito));
    if (n <= 0) {
      ::close(fd);
      ::unlink(QFile::encodeName(caminho).constData());
      return false;
    }
    feito += n;
  }
  return ::close(fd) == 0;
}

std::optional<QByteArray> lerArquivo(const QString& caminho) {
  const int fd = ::open(QFile::encodeName(caminho).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  QFile f;
  // With AutoCloseHandle the QFile owns the descriptor once open succeeds; only a failed open
  // leaves it to be closed by hand.
  if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return std::nullopt;
  }
  return f.readAll();
}

// The identity for downloads by the public route, which carry no token. baixar uses it only after
// it has found the bucket marked public.
Identidade servico() {
  Identidade i;
  i.papel = QStringLiteral("service_role");
  i.claims = {{QStringLiteral("role"), QStringLiteral("service_role")}};
  return i;
}

}  // namespace

QString ServicoStorage::pastaBalde(const QString& balde) const {
  // The bucket id is one the buckets table holds, whose check allows only [a-z0-9_-].
  return _ctx.cfg.dados + QStringLiteral("/storage/") + balde;
}

http::Resposta ServicoStorage::atender(const http::Pedido& p, const QByteArray& rota, banco::Conexao& c) {
  if (!rota.startsWith("/object/")) return erro("404", "NotFound", "not_found", QStringLiteral("Route not found"));
  // "/object/" is 8 characters: "/object/public/avatares/a.png" leaves "public/avatares/a.png",
  // and the mode prefix is cut next, leaving bucket and name.
  QByteArray resto = rota.mid(8);
  enum Modo { Normal, Publico, Autenticado, Info, Lista } modo = Normal;
  if (resto.startsWith("public/")) modo = Publico, resto = resto.mid(7);
  else if (resto.startsWith("authenticated/")) modo = Autenticado, resto = resto.mid(14);
  else if (resto.startsWith("info/")) {
    // Both longer forms of the info route are accepted, but the mode stays Info, so even
    // info/public/ needs a token.
    modo = Info;
    resto = resto.mid(5);
    if (resto.startsWith("public/")) resto = resto.mid(7);
    else if (resto.startsWith("authenticated/")) resto = resto.mid(14);
  } else if (resto.startsWith("list/")) modo = Lista, resto = resto.mid(5);

  // Split at the raw slash, before percent-decoding: "a%2Fb/c" gives the bucket "a/b", which the
  // pattern below refuses. In the name an encoded slash decodes to an ordinary separator.
  const qsizetype barra = resto.indexOf('/');
  // Checked here, on the decoded bytes: the database would cut "avatares%00x" at the NUL and
  // match "avatares" while the file path kept the whole name.
  const QByteArray baldeBruto = QByteArray::fromPercentEncoding(barra < 0 ? resto : resto.left(barra));
  static const QRegularExpression formaBalde(QStringLiteral("^[a-z0-9_-]{1,63}$"));
  if (!formaBalde.match(QString::fromLatin1(baldeBruto)).hasMatch())
    return erro("400", "InvalidBucketName", "Invalid Input", QStringLiteral("The bucket name is invalid"));
  const QString balde = QString::fromLatin1(baldeBruto);
  const QByteArray nomeBruto = barra < 0 ? QByteArray() : QByteArray::fromPercentEncoding(resto.mid(barra + 1));
  const bool get = p.metodo == "GET" || p.metodo == "HEAD";

  std::optional<Identidade> id;
  // After this block `id` is set in all modes but Publico; the dereferences below rely on that.
  if (modo != Publico) {
    const LeituraToken t = lerPortador(p, _ctx.chaves.segredo);
    if (t.falha == LeituraToken::Ausente)
      return erro("403", "AccessDenied", "Unauthorized", QStringLiteral("headers must have required property 'authorization'"));
    if (t.falha != LeituraToken::Nenhuma) return erro("403", "AccessDenied", "Unauthorized", QStringLiteral("jwt %1").arg(t.mensagem));
    id = t.id;
  }

  // Handled before the name is checked, as listing takes its prefix from the body and ignores a
  // path after the bucket.
  if (modo == Lista) {
    if (p.metodo != "POST") return erro("405", "MethodNotAllowed", "method_not_allowed", QStringLiteral("Method not allowed"));
    return listar(p, *id, balde, c);
  }
  if (barra < 0 || nomeBruto.isEmpty()) {
    // DELETE is served only on the bucket itself, with the names in the body; a DELETE that names
    // an object in the path ends in the 405 at the bottom.
    if (modo == Normal && p.metodo == "DELETE") return remover(p, *id, balde, c);
    return erro("400", "InvalidRequest", "Invalid Input", QStringLiteral("The object name is missing"));
  }
  const auto nome = normalizarNome(nomeBruto);
  if (!nome) return nomeInvalido(QString::fromUtf8(nomeBruto));

  if (modo == Publico) {
    if (!get) return erro("405", "MethodNotAllowed", "method_not_allowed", QStringLiteral("Method not allowed"));
    return baixar(p, nullptr, balde, *nome, false, c);
  }
  if (modo == Info) return baixar(p, &*id, balde, *nome, true, c);
  if (get) return baixar(p, &*id, balde, *nome, false, c);
  if (modo == Normal && (p.metodo == "POST" || p.metodo == "PUT")) {
    // PUT always replaces; POST does so only with "x-upsert: true" and otherwise gets a 409 for a
    // name in use.
    const bool sobrescrever = p.metodo == "PUT" || p.cabecalho("x-upsert").toLower() == "true";
    return enviar(p, *id, balde, *nome, sobrescrever, c);
  }
  return erro("405", "MethodNotAllowed", "method_not_allowed", QStringLiteral("Method not allowed"));
}

// Checks the bucket's limits, writes the file under a new version, then the row, and commits. Up
// to the commit, readers still find the old row and the old file.
http::Resposta ServicoStorage::enviar(const http::Pedido& p, const Identidade& id, const QString& balde, const QString& nome,
                                      bool sobrescrever, banco::Conexao& c) {
  Envio e;
  const QByteArray tipoConteudo = p.cabecalho("content-type");
  if (tipoConteudo.toLower().startsWith("multipart/form-data")) {
    auto m = lerMultipart(tipoConteudo, p.corpo);
    if (!m) return erro("400", "InvalidRequest", "Invalid Input", QStringLiteral("The multipart body is malformed"));
    e = *m;
  } else {
    e.dados = p.corpo;
    e.tipo = tipoConteudo.isEmpty() ? QStringLiteral("application/octet-stream") : QString::fromUtf8(tipoConteudo);
    e.cache = p.cabecalho("cache-control").isEmpty() ? QStringLiteral("no-cache") : QString::fromUtf8(p.cabecalho("cache-control"));
  }
  if (e.tipo.isEmpty()) e.tipo = QStringLiteral("application/octet-stream");

  // A bucket without a type list yields the JSON text null, which parses to an empty array below
  // and so allows any type.
  auto b = c.executar("select file_size_limit, coalesce(array_to_json(allowed_mime_types), 'null') from storage.buckets where id = $1",
                      {balde.toUtf8()});
  if (!b.ok() || b.linhas() == 0) return semBalde();
  // A null limit means no limit, and an object of exactly the limit's size passes.
  if (!b.nulo(0, 0) && e.dados.size() > b.valor(0, 0).toLongLong())
    return erro("413", "EntityTooLarge", "Payload too large", QStringLiteral("The object exceeded the maximum allowed size"));
  const QJsonArray permitidos = QJsonDocument::fromJson(b.valor(0, 1)).array();
  if (!permitidos.isEmpty() && !permitidos.contains(tipoBase(e.tipo)))
    return erro("415", "InvalidMimeType", "invalid_mime_type", QStringLiteral("mime type %1 is not supported").arg(tipoBase(e.tipo)));

  const QString pasta = pastaBalde(balde);
  struct stat st{};
  // lstat does not follow links, so a symbolic link standing where the bucket's folder should be
  // is refused, though mkpath would accept one that leads to a folder.
  if (!QDir().mkpath(pasta) || ::lstat(QFile::encodeName(pasta).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    return erro("500", "InternalError", "internal", QStringLiteral("Storage folder unavailable"));
  // A fresh UUID for each upload: two uploads of the same name never write to the same file, and
  // nothing from the client's object name enters the path.
  const QString versao = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QString arquivo = pasta + QLatin1Char('/') + versao;
  if (!escreverArquivo(arquivo, e.dados)) return erro("500", "InternalError", "internal", QStringLiteral("Cannot store the object"));
  // Each failure from here up to the commit must call this, or the new file stays behind without a
  // row.
  auto descartar = [&] { ::unlink(QFile::encodeName(arquivo).constData()); };

  const QString agora = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
  // The quotes are stored as part of the eTag, because baixar sends the value as the header
  // unchanged.
  const QJsonObject meta{{QStringLiteral("eTag"), QStringLiteral("\"%1\"").arg(QString::fromLatin1(
                                                      QCryptographicHash::hash(e.dados, QCryptographicHash::Md5).toHex()))},
                         {QStringLiteral("size"), double(e.dados.size())},
                         {QStringLiteral("mimetype"), e.tipo},
                         {QStringLiteral("cacheControl"), e.cache},
                         {QStringLiteral("lastModified"), agora},
                         {QStringLiteral("contentLength"), double(e.dados.size())},
                         {QStringLiteral("httpStatusCode"), 200}};
  // The last argument is false in the methods that write and true in those that only read.
  if (auto falha = transacao::abrirComo(c, id, p, QStringLiteral("storage"), false)) {
    descartar();
    return doBanco(*falha);
  }
  // All parts of one statement see the same snapshot, so `antigo` yields the version from before
  // the upsert although the same row is being replaced. It is null for a new object.
  QByteArray sql =
      "with antigo as (select version from storage.objects where bucket_id = $1 and name = $2)"
      " insert into storage.objects as o (bucket_id, name, owner, owner_id, metadata, version)"
      " values ($1, $2, $3::uuid, $3, $4::jsonb, $5)";
  if (sobrescrever)
    sql += " on conflict (bucket_id, name) do update set owner = excluded.owner, owner_id = excluded.owner_id,"
           " metadata = excluded.metadata, version = excluded.version, updated_at = now(), last_accessed_at = now()";
  sql += " returning o.id, (select version from antigo)";
  // A token without a subject stores null as the owner, since an empty string is not a valid uuid.
  auto r = c.executar(sql, {balde.toUtf8(), nome.toUtf8(), id.sub.isEmpty() ? banco::Parametro() : id.sub.toUtf8(),
                            QJsonDocument(meta).toJson(QJsonDocument::Compact), versao.toUtf8()});
  if (!r.ok()) {
    transacao::concluir(c, false);
    descartar();
    return doBanco(r.erro());
  }
  if (!c.script("commit").ok()) {
    descartar();
    return erro("500", "InternalError", "internal", QStringLiteral("Cannot store the object"));
  }
  // Only now does no committed row name the old file. Unlinked earlier, a failed commit would
  // leave the old row pointing at nothing.
  if (!r.nulo(0, 1)) ::unlink(QFile::encodeName(pasta + QLatin1Char('/') + r.texto(0, 1)).constData());
  return http::Resposta::json(200, QJsonDocument(QJsonObject{{QStringLiteral("Id"), r.texto(0, 0)},
                                                             {QStringLiteral("Key"), balde + QLatin1Char('/') + nome}}));
}

// A null `id` means the public route. With soInfo the answer comes from the row alone and the file
// is not opened.
http::Resposta ServicoStorage::baixar(const http::Pedido& p, const Identidade* id, const QString& balde, const QString& nome,
                                      bool soInfo, banco::Conexao& c) {
  Identidade quem;
  if (id) {
    quem = *id;
  } else {
    auto b = c.executar("select public from storage.buckets where id = $1", {balde.toUtf8()});
    if (!b.ok() || b.linhas() == 0) return semBalde();
    // A private bucket gets the same answer as a missing one, so the public route does not reveal
    // that it exists.
    if (b.valor(0, 0) != "t") return semBalde();
    quem = servico();
  }
  if (auto falha = transacao::abrirComo(c, quem, p, QStringLiteral("storage"), true)) return doBanco(*falha);
  auto r = c.executar(
      "select id, version, metadata::text, extract(epoch from updated_at)::bigint, created_at, updated_at"
      " from storage.objects where bucket_id = $1 and name = $2",
      {balde.toUtf8(), nome.toUtf8()});
  // Nothing was written, so the transaction is simply dropped, and before the file is read, so
  // that it does not stay open during disk work.
  transacao::concluir(c, false);
  if (!r.ok()) return doBanco(r.erro());
  // A row that the caller's policies hide looks just like a missing one and gets the same 404.
  if (r.linhas() == 0) return naoEncontrado();
  const QJsonObject meta = QJsonDocument::fromJson(r.valor(0, 2)).object();
  if (soInfo) {
    return http::Resposta::json(
        200, QJsonDocument(QJsonObject{{QStringLiteral("id"), r.texto(0, 0)},
                                       {QStringLiteral("name"), nome},
                                       {QStringLiteral("version"), r.texto(0, 1)},
                                       {QStringLiteral("bucket_id"), balde},
                                       {QStringLiteral("size"), meta.value(QStringLiteral("size"))},
                                       {QStringLiteral("content_type"), meta.value(QStringLiteral("mimetype"))},
                                       {QStringLiteral("cache_control"), meta.value(QStringLiteral("cacheControl"))},
                                       {QStringLiteral("etag"), meta.value(QStringLiteral("eTag"))},
                                       {QStringLiteral("metadata"), meta},
                                       {QStringLiteral("created_at"), r.texto(0, 4)},
                                       {QStringLiteral("last_modified"), r.texto(0, 5)}}));
  }
  auto dados = lerArquivo(pastaBalde(balde) + QLatin1Char('/') + r.texto(0, 1));
  // An overwrite or delete that commits after the query above may already have unlinked this
  // version; the client then gets a 404.
  if (!dados) return naoEncontrado();
  http::Resposta resp{200,
                      {{"Content-Type", meta.value(QStringLiteral("mimetype")).toString(QStringLiteral("application/octet-stream")).toUtf8()},
                       {"Cache-Control", meta.value(QStringLiteral("cacheControl")).toString(QStringLiteral("no-cache")).toUtf8()},
                       {"ETag", meta.value(QStringLiteral("eTag")).toString().toUtf8()},
                       {"Last-Modified", dataHttp(QDateTime::fromSecsSinceEpoch(r.valor(0, 3).toLongLong()))},
                       {"Accept-Ranges", "bytes"},
                       // Served as the type it was stored with, never sniffed into HTML, and
                       // never run as a page of the site's own origin.
                       {"X-Content-Type-Options", "nosniff"},
                       {"Content-Security-Policy", "sandbox"}},
                      {}};
  const bool exibivel = tipoExibivel(meta.value(QStringLiteral("mimetype")).toString());
  const QByteArray faixa = p.cabecalho("range");
  const qint64 total = dados->size();
  // A list of ranges or another unit falls through to the whole object with status 200, which HTTP
  // allows.
  if (faixa.startsWith("bytes=") && !faixa.contains(',')) {
    const QByteArray f = faixa.mid(6).trimmed();
    const qsizetype h = f.indexOf('-');
    bool ok1 = true, ok2 = true;
    qint64 ini = 0, fim = total - 1;
    // A suffix range asks for the last bytes: "-500" of 2000 gives 1500 to 1999. A suffix longer
    // than the object starts at 0.
    if (h == 0) {
      const qint64 n = f.mid(1).toLongLong(&ok2);
      ini = qMax<qint64>(0, total - n);
    } else if (h > 0) {
      ini = f.left(h).toLongLong(&ok1);
      // "500-" keeps the last byte as its end, and "500-9999" of 2000 is cut to 1999.
      if (h + 1 < f.size()) fim = qMin(total - 1, f.mid(h + 1).toLongLong(&ok2));
    } else {
      ok1 = false;
    }
    // With an empty object `fim` is -1, so any range gets 416; so does "-0", whose start equals
    // the total.
    if (!ok1 || !ok2 || ini > fim || ini >= total) {
      http::Resposta nao{416, {{"Content-Range", "bytes */" + QByteArray::number(total)}}, {}};
      return nao;
    }
    resp.status = 206;
    resp.com("Content-Range", "bytes " + QByteArray::number(ini) + '-' + QByteArray::number(fim) + '/' + QByteArray::number(total));
    // Both ends are included, hence the + 1: 0-99 is 100 bytes.
    resp.corpo = dados->mid(ini, fim - ini + 1);
    return resp;
  }
  if (const QString baixe = QUrlQuery(QString::fromUtf8(p.consulta)).queryItemValue(QStringLiteral("download"), QUrl::FullyDecoded);
      !exibivel || QUrlQuery(QString::fromUtf8(p.consulta)).hasQueryItem(QStringLiteral("download"))) {
    // A bare "download" parameter takes the last segment of the name, "b.png" for "a/b.png"; a
    // value replaces it.
    QString arquivo = baixe.isEmpty() ? nome.section(QLatin1Char('/'), -1) : baixe;
    // A quote would end the quoted file name early, and a line break would end the header.
    arquivo.remove(QLatin1Char('"')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    resp.com("Content-Disposition", "attachment; filename=\"" + arquivo.toUtf8() + "\"");
  }
  resp.corpo = std::move(*dados);
  return resp;
}

// Despite the key "prefixes", the entries are compared as whole names: "fotos" does not delete
// "fotos/a.png".
http::Resposta ServicoStorage::remover(const http::Pedido& p, const Identidade& id, const QString& balde, banco::Conexao& c) {
  const QJsonObject corpo = QJsonDocument::fromJson(p.corpo).object();
  const QJsonArray pedidos = corpo.value(QStringLiteral("prefixes")).toArray();
  if (pedidos.isEmpty() || pedidos.size() > 1000)
    return erro("400", "InvalidRequest", "Invalid Input", QStringLiteral("body/prefixes must contain 1 to 1000 names"));
  QJsonArray nomes;
  for (const auto& v : pedidos)
    if (auto n = normalizarNome(v.toString().toUtf8())) nomes << *n;  // an invalid name names no object
  if (auto falha = transacao::abrirComo(c, id, p, QStringLiteral("storage"), false)) return doBanco(*falha);
  // Returns just the rows this caller was able to delete, so the reply and the unlinking below
  // cover those and not the names requested. If no name was valid the array is empty and the reply
  // is "[]".
  auto r = c.executar(
      "delete from storage.objects where bucket_id = $1 and name in (select json_array_elements_text($2::json))"
      " returning json_build_object('bucket_id', bucket_id, 'name', name, 'owner', owner, 'id', id,"
      " 'updated_at', updated_at, 'created_at', created_at, 'last_accessed_at', last_accessed_at,"
      " 'metadata', metadata)::text, version",
      {balde.toUtf8(), QJsonDocument(nomes).toJson(QJsonDocument::Compact)});
  if (!r.ok()) {
    transacao::concluir(c, false);
    return doBanco(r.erro());
  }
  // The files go after the commit: if it fails, the rows remain and still need them.
  if (!c.script("commit").ok()) return erro("500", "InternalError", "internal", QStringLiteral("Cannot remove the objects"));
  QByteArray saida = "[";
  for (int i = 0; i < r.linhas(); ++i) {
    if (i) saida += ',';
    // Each value is already JSON text from the database, so the rows are joined with commas and
    // not parsed again.
    saida += r.valor(i, 0);
    ::unlink(QFile::encodeName(pastaBalde(balde) + QLatin1Char('/') + r.texto(i, 1)).constData());
  }
  saida += ']';
  return http::Resposta::json(200, saida);
}

http::Resposta ServicoStorage::listar(const http::Pedido& p, const Identidade& id, const QString& balde, banco::Conexao& c) {
  const QJsonObject corpo = QJsonDocument::fromJson(p.corpo).object();
  QString prefixo = corpo.value(QStringLiteral("prefix")).toString();
  while (prefixo.startsWith(QLatin1Char('/'))) prefixo.remove(0, 1);
  // The closing slash keeps neighbours out: "fotos" becomes "fotos/", which does not match
  // "fotos2/a.png".
  if (!prefixo.isEmpty() && !prefixo.endsWith(QLatin1Char('/'))) prefixo += QLatin1Char('/');
  // A missing or non-numeric limit counts as 100; 0 is raised to 1 and 5000 lowered to 1000.
  const int limite = qBound(1, corpo.value(QStringLiteral("limit")).toInt(100), 1000);
  const int deslocamento = qMax(0, corpo.value(QStringLiteral("offset")).toInt(0));
  const QJsonObject ordem = corpo.value(QStringLiteral("sortBy")).toObject();
  const QString coluna = ordem.value(QStringLiteral("column")).toString(QStringLiteral("name"));
  const bool desc = ordem.value(QStringLiteral("order")).toString().toLower() == QStringLiteral("desc");
  const QString busca = corpo.value(QStringLiteral("search")).toString().toLower();

  if (auto falha = transacao::abrirComo(c, id, p, QStringLiteral("storage"), true)) return doBanco(*falha);
  // Compares with left() and not LIKE, so "%" and "_" in a prefix are ordinary characters. Limit
  // and offset are not applied here, because several rows can collapse into one folder entry.
  auto r = c.executar(
      "select name, json_build_object('id', id, 'updated_at', updated_at, 'created_at', created_at,"
      " 'last_accessed_at', last_accessed_at, 'metadata', metadata)::text"
      " from storage.objects where bucket_id = $1 and left(name, length($2)) = $2 limit 10000",
      {balde.toUtf8(), prefixo.toUtf8()});
  transacao::concluir(c, false);
  if (!r.ok()) return doBanco(r.erro());
  // Direct children of the prefix: objects, and sub-folders as entries without id.
  QMap<QString, QJsonObject> entradas;
  for (int i = 0; i < r.linhas(); ++i) {
    const QString resto = r.texto(i, 0).mid(prefixo.size());
    const qsizetype b = resto.indexOf(QLatin1Char('/'));
    // Under "fotos/", the row "fotos/a.png" is the object "a.png", while "fotos/2024/b.png" adds
    // only the folder "2024". The search looks at this one segment, not at the deeper path.
    const QString nome = b < 0 ? resto : resto.left(b);
    if (!busca.isEmpty() && !nome.toLower().contains(busca)) continue;
    if (b < 0) {
      QJsonObject o = QJsonDocument::fromJson(r.valor(i, 1)).object();
      o.insert(QStringLiteral("name"), nome);
      // Replaces a folder entry of the same name, and a folder never replaces an existing entry,
      // so the object wins in whatever order the rows come.
      entradas.insert(nome, o);
    } else if (!entradas.contains(nome)) {
      entradas.insert(nome, QJsonObject{{QStringLiteral("name"), nome}, {QStringLiteral("id"), QJsonValue::Null},
                                        {QStringLiteral("updated_at"), QJsonValue::Null}, {QStringLiteral("created_at"), QJsonValue::Null},
                                        {QStringLiteral("last_accessed_at"), QJsonValue::Null}, {QStringLiteral("metadata"), QJsonValue::Null}});
    }
  }
  QList<QJsonObject> lista = entradas.values();
  // Only these four columns can be sorted by; another one falls back to the name.
  const QString chave = QStringList{QStringLiteral("name"), QStringLiteral("updated_at"), QStringLiteral("created_at"),
                                    QStringLiteral("last_accessed_at")}
                                .contains(coluna)
                            ? coluna
                            : QStringLiteral("name");
  // The map delivers the entries in name order and the stable sort keeps that order among equal
  // values. Folders have null dates, which read as empty strings, so they come first ascending and
  // last descending.
  std::stable_sort(lista.begin(), lista.end(), [&](const QJsonObject& a, const QJsonObject& b) {
    const QString x = a.value(chave).toString(), y = b.value(chave).toString();
    // Descending swaps the operands instead of negating the result, since a comparison must be
    // false for equal values.
    return desc ? y < x : x < y;
  });
  QJsonArray saida;
  // An offset past the end gives an empty array, not an error.
  for (int i = deslocamento; i < lista.size() && saida.size() < limite; ++i) saida << lista[i];
  return http::Resposta::json(200, QJsonDocument(saida));
}

}  // namespace storage
