// The site schema's rules at the SQL level: each statement runs as one user the way the REST
// layer runs it (role "authenticated", the token's claims set for the transaction), on a private
// PostgreSQL cluster with every migration of site/sql applied.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <map>
#include <memory>

namespace {

// Profiles of the fixture; the community "fechada" holds one of each role.
constexpr const char* kDono = "00000000-0000-4000-8000-0000000000d0";
// The tails keep to hexadecimal digits, because executar casts the bound text to uuid: a tail with
// a letter beyond f would make PostgreSQL refuse the statement instead of testing a rule.
constexpr const char* kAdmin = "00000000-0000-4000-8000-0000000000a0";
constexpr const char* kModerador = "00000000-0000-4000-8000-0000000000e0";
constexpr const char* kMembro = "00000000-0000-4000-8000-0000000000b0";
constexpr const char* kMembro2 = "00000000-0000-4000-8000-0000000000b2";
// Belongs to neither community of the fixture. The case that joins the open one is rolled back, so
// the cases that follow still find a stranger.
constexpr const char* kFora = "00000000-0000-4000-8000-0000000000f0";
// Entered by invitation, while kAberta has the same owner and lets people join by themselves; the
// pair separates a refusal caused by the entry mode from one caused by the person.
constexpr const char* kFechada = "00000000-0000-4000-8000-00000000c001";
constexpr const char* kAberta = "00000000-0000-4000-8000-00000000c002";
constexpr const char* kCanal = "00000000-0000-4000-8000-00000000ca01";
// One message by the owner and one by a plain member, so that cases can set deleting or editing
// one's own message against doing it to somebody else's.
constexpr const char* kMsgDono = "00000000-0000-4000-8000-00000000e5d0";
constexpr const char* kMsgMembro = "00000000-0000-4000-8000-00000000e5b0";
// People of the flow tests, apart from the matrix's world.
constexpr const char* kP[] = {
    "00000000-0000-4000-8000-000000000001", "00000000-0000-4000-8000-000000000002",
    "00000000-0000-4000-8000-000000000003", "00000000-0000-4000-8000-000000000004",
    "00000000-0000-4000-8000-000000000005", "00000000-0000-4000-8000-000000000006",
    "00000000-0000-4000-8000-000000000007", "00000000-0000-4000-8000-000000000008",
    "00000000-0000-4000-8000-000000000009"};

// Named ids usable as ":nome" in the statements of the cases, bound as parameters.
const std::map<QString, QByteArray> kNomes = {
    {"dono", kDono},       {"admin", kAdmin},     {"moderador", kModerador}, {"membro", kMembro},
    {"membro2", kMembro2}, {"fora", kFora},       {"fechada", kFechada},     {"aberta", kAberta},
    {"canal", kCanal},     {"msg_dono", kMsgDono}, {"msg_membro", kMsgMembro}, {"p1", kP[0]},
    {"p2", kP[1]},         {"p3", kP[2]},         {"p4", kP[3]},             {"p5", kP[4]},
    {"p6", kP[5]},         {"p7", kP[6]},         {"p8", kP[7]},             {"p9", kP[8]},
};

// What one statement gave back, copied out of the libpq result so that it outlives it. A success
// fills valor, nulo and linhas; a refusal fills codigo and the three texts and leaves linhas at
// -1.
struct Resposta {
  QByteArray codigo;  // SQLSTATE, empty on success
  QString mensagem;
  QString detalhe;
  QString dica;
  // For a query that returns rows this is the first value read as a number: a count of 2 gives 2,
  // but an id or other text gives 0. Without rows it is the number the server reports, so an
  // insert of two rows gives 2.
  long long linhas = -1;  // rows touched, or the first value of a query
  QString valor;          // first value of a query as text
  // Needed because libpq returns an empty string for null, which valor alone cannot tell from an
  // empty text.
  bool nulo = false;      // that value is SQL null
};

// The server programs are called by full path, so this directory must exist on the machine that
// runs the tests; initdb and pg_ctl have to come from the same major version.
const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin");

// PostgreSQL refuses to run as root: then its programs run as "nobody".
QStringList comoDonoDoCluster(const QString& programa, const QStringList& args) {
  // The effective user decides, since that is what PostgreSQL itself checks at startup. An
  // ordinary user owns the cluster and runs the program directly.
  if (geteuid() != 0) return QStringList{programa} + args;
  // The "--" ends runuser's own options; what follows, such as the -D of initdb, then reaches the
  // program untouched.
  return QStringList{"runuser", "-u", "nobody", "--", programa} + args;
}

// A throwaway PostgreSQL server with one connection to it. Call iniciar once and check its result
// before anything else; afterwards doSite runs statements as superuser and como runs them as a
// user. Both share the connection and its transaction state, so statements run one after another
// and como cannot be nested. The destructor stops the server and the folder goes with it.
class Banco {
 public:
  // Builds the cluster in steps that depend on each other: folder, initdb, server start,
  // connection, migrations. The first step that fails puts its reason in erro and ends the
  // sequence with false.
  bool iniciar(QString* erro) {
    if (!_dir.isValid()) return falhar(erro, "sem pasta temporária");
    const QString dados = _dir.path() + "/pg";
    QDir().mkpath(dados);
    // QTemporaryDir creates its folder for the owner alone, so "nobody" could not even pass
    // through it to the data folder. The flags add up to 0715: all for root, passage for the
    // group, reading and passage for others.
    if (geteuid() == 0) {
      QFile::setPermissions(_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup |
                                             QFile::ReadOther | QFile::ExeOther);
      // initdb accepts an existing folder if it is empty and belongs to the user running it, hence
      // the change of owner before the call and not after.
      if (QProcess::execute("chown", {"nobody", dados}) != 0) return falhar(erro, "chown");
    }
    // The superuser is named postgres whoever runs the tests, and "trust" asks for no password,
    // which is why the connection string below carries none. The C locale and UTF8 keep ordering
    // and encoding independent of the machine's settings.
    if (!rodar(comoDonoDoCluster(kBin + "/initdb", {"-D", dados, "-U", "postgres", "-A", "trust", "-E", "UTF8",
                                                    "--locale=C", "--no-sync"}),
               erro))
      return false;
    // The socket lives in the data folder and TCP is off, so no port is taken and several runs can
    // go side by side. The three settings turned off give up durability after a crash, which a
    // cluster that is thrown away does not need.
    const QString opcoes = "-k " + dados +
                           " -c listen_addresses='' -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
    // With -w pg_ctl returns once the server accepts connections; without that wait the connection
    // attempt that follows could come too early.
    if (!rodar(comoDonoDoCluster(kBin + "/pg_ctl", {"-D", dados, "-o", opcoes, "-l", dados + "/log", "-w", "start"}),
               erro))
      return false;
    // Set only after the server has started: the destructor reads an empty _dados as "nothing to
    // stop", so a failed initdb does not lead to a pg_ctl stop.
    _dados = dados;
    // A host that begins with a slash is taken by libpq as the folder of the Unix socket, which
    // has to be the one given to -k.
    const QByteArray conninfo = "host=" + dados.toUtf8() + " dbname=postgres user=postgres";
    _c.reset(PQconnectdb(conninfo.constData()));
    // PQconnectdb returns an object even when the connection fails, so the status is what tells,
    // and the message must be read while that object still exists.
    if (PQstatus(_c.get()) != CONNECTION_OK) return falhar(erro, PQerrorMessage(_c.get()));
    // By default libpq prints notices to the error output; the migrations' notices would bury the
    // test results there.
    PQsetNoticeProcessor(_c.get(), [](void*, const char*) {}, nullptr);
    return aplicarMigracoes(erro);
  }

  ~Banco() {
    // The connection closes before its server stops. The folder is removed later still, when the
    // member _dir is destroyed after this body, so the server is no longer writing there.
    _c.reset();
    QString erro;
    // The "immediate" mode skips the final checkpoint, since nothing of the data is kept. The
    // error text is ignored because a destructor has nobody to hand it to.
    if (!_dados.isEmpty()) rodar(comoDonoDoCluster(kBin + "/pg_ctl", {"-D", _dados, "-m", "immediate", "stop"}), &erro);
  }

  // Gives an id a name usable as ":nome" from now on.
  void nomear(const QString& nome, const QString& id) { _nomes[nome] = id.toUtf8(); }

  // A statement of the site itself (superuser, no rules).
  Resposta doSite(const QString& sql) { return executar(sql); }

  // One statement as the given user (nullptr: without a session) inside its own transaction,
  // rolled back unless asked.
  Resposta como(const char* usuario, const QString& sql, bool confirmar = false) {
    // Role and claims are both set for this transaction alone, so they vanish at its end and the
    // connection is the superuser's again for doSite. Without the explicit transaction "set local"
    // would have no effect.
    exec("begin");
    exec(usuario ? "set local role authenticated" : "set local role anon");
    // The user's id goes in as "sub" and the role is repeated, matching the role set on the line
    // before. Without a session there is no "sub" at all, so rules that look for a user find none.
    const QByteArray claims =
        QJsonDocument(usuario ? QJsonObject{{"sub", usuario}, {"role", "authenticated"}} : QJsonObject{{"role", "anon"}})
            .toJson(QJsonDocument::Compact);
    const char* valores[] = {claims.constData()};
    // The claims are bound as a parameter, so the quotes of the JSON need no escaping. The third
    // argument of set_config, true, limits the setting to the transaction.
    PQclear(PQexecParams(_c.get(), "select set_config('request.jwt.claims', $1, true)", 1, nullptr, valores,
                         nullptr, nullptr, 0));
    // Runs after the role change, so from here on the server applies the user's permissions and
    // not the superuser's.
    Resposta r = executar(sql);
    // An error leaves the transaction aborted, and it has to be closed before the next "begin", so
    // a refusal rolls back even when the caller asked for a commit. The condition reads as (no
    // error and confirmar).
    exec(r.codigo.isEmpty() && confirmar ? "commit" : "rollback");
    return r;
  }

 private:
  // Returns false so that a caller can store the reason and leave in one statement.
  static bool falhar(QString* erro, const QString& texto) {
    *erro = texto;
    return false;
  }

  // Runs a program to its end, with a limit of two minutes. The first element of linha is the
  // program and the rest are its arguments, passed without a shell, so spaces in a path need no
  // quoting. On failure the program's merged output becomes the error text.
  static bool rodar(const QStringList& linha, QString* erro) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(linha.first(), linha.mid(1));
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
      return falhar(erro, linha.first() + ": " + QString::fromUtf8(p.readAll()));
    return true;
  }

  // Applies the files in the order of their names, as plain text: "10_x.sql" would run before
  // "9_x.sql", so numbers need the same width. A new migration must sort after those it builds on.
  bool aplicarMigracoes(QString* erro) {
    QDir pasta(qEnvironmentVariable("ONDREL_RAIZ_FONTES") + "/site/sql");
    const QStringList arquivos = pasta.entryList({"*.sql"}, QDir::Files, QDir::Name);
    // With the environment variable unset the path becomes "/site/sql"; the empty list is caught
    // here, before the tests can run against a database without a schema.
    if (arquivos.isEmpty()) return falhar(erro, "nenhuma migração em " + pasta.path());
    for (const QString& nome : arquivos) {
      QFile f(pasta.filePath(nome));
      if (!f.open(QIODevice::ReadOnly)) return falhar(erro, nome);
      // PQexec takes several statements in one string, which PQexecParams does not. Processing
      // stops at the first error and the returned result is that error; otherwise it is the result
      // of the last statement.
      PGresult* r = PQexec(_c.get(), f.readAll().constData());
      // A file may end in a command or in a query, so both states count as success. A file without
      // any statement gives a third state and is reported as a failure.
      const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
      // The message belongs to the result, so it is copied before PQclear releases it.
      if (!ok) *erro = nome + ": " + QString::fromUtf8(PQresultErrorMessage(r));
      PQclear(r);
      if (!ok) return false;
    }
    return true;
  }

  // For the transaction commands around a statement, whose results are not looked at. PQclear is
  // still needed, as PQexec hands over ownership of the result.
  void exec(const char* sql) { PQclear(PQexec(_c.get(), sql)); }

  // ":nome" of the fixture's ids become bound uuid parameters.
  Resposta executar(const QString& sql) {
    // Also matches the second colon of a cast such as "::uuid" and the port in a URL. Those are
    // not known names, so the loop leaves them as they stand; for that reason a name given through
    // nomear must not be that of a type used in a cast.
    static const QRegularExpression nome(QStringLiteral(":([a-z_0-9]+)"));
    QString texto;
    QList<QByteArray> valores;
    // Remembers the parameter number of each name already met. In "(:canal, :membro, '', :canal ||
    // '/x')" the text becomes "($1::uuid, $2::uuid, '', $1::uuid || '/x')" with two values, not
    // three.
    std::map<QString, int> posicao;
    qsizetype antes = 0;
    for (auto m = nome.globalMatch(sql); m.hasNext();) {
      const auto achado = m.next();
      const QString chave = achado.captured(1);
      const auto proprio = _nomes.find(chave);
      const auto fixo = kNomes.find(chave);
      // antes is not moved here, so the skipped match is copied along with the text before the
      // next known name or at the end.
      if (proprio == _nomes.end() && fixo == kNomes.end()) continue;
      // Parameters count from 1 in PostgreSQL, so the first value, added to an empty list, gets
      // number 1. For a repeated name try_emplace changes nothing and returns the earlier number.
      auto [it, novo] = posicao.try_emplace(chave, int(valores.size()) + 1);
      // A name given through nomear wins over a fixed one of the same spelling.
      if (novo) valores << (proprio != _nomes.end() ? proprio->second : fixo->second);
      // The cast is part of the replacement because the parameter types are left to the server: in
      // a place like ":canal || '/x'" the bare parameter would not say that it is a uuid.
      texto += sql.mid(antes, achado.capturedStart() - antes) + "$" + QString::number(it->second) + "::uuid";
      antes = achado.capturedEnd();
    }
    texto += sql.mid(antes);
    std::vector<const char*> ponteiros;
    // The pointers are taken only once the list is complete, as they refer into its byte arrays;
    // valores and consulta must stay alive and unchanged until PQexecParams returns.
    for (const auto& v : valores) ponteiros.push_back(v.constData());
    const QByteArray consulta = texto.toUtf8();
    // Passing null for lengths and formats means text values ended by a zero byte, and the final 0
    // asks for results as text too, which is what the conversions below rely on. Only a single
    // statement is accepted per call.
    PGresult* r = PQexecParams(_c.get(), consulta.constData(), int(ponteiros.size()), nullptr, ponteiros.data(),
                               nullptr, nullptr, 0);
    Resposta resp;
    // A field the server did not send comes back as a null pointer, which fromUtf8 turns into an
    // empty QString; a refusal without a hint thus has an empty dica.
    const auto campo = [r](int c) { return QString::fromUtf8(PQresultErrorField(r, c)); };
    if (PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK) {
      // An insert with "returning" counts as a query here and goes through valor. A query that
      // finds no row takes the other branch, where linhas becomes 0 and valor stays empty.
      if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 && PQnfields(r) > 0) {
        resp.valor = QString::fromUtf8(PQgetvalue(r, 0, 0));
        resp.nulo = PQgetisnull(r, 0, 0);
        resp.linhas = resp.valor.toLongLong();
      } else {
        resp.linhas = QByteArray(PQcmdTuples(r)).toLongLong();
      }
    } else {
      resp.codigo = PQresultErrorField(r, PG_DIAG_SQLSTATE);
      resp.mensagem = campo(PG_DIAG_MESSAGE_PRIMARY);
      resp.detalhe = campo(PG_DIAG_MESSAGE_DETAIL);
      resp.dica = campo(PG_DIAG_MESSAGE_HINT);
    }
    PQclear(r);
    return resp;
  }

  // Lets unique_ptr close the connection with PQfinish, which libpq requires also for a connection
  // that failed to open.
  struct Fechar {
    void operator()(PGconn* c) const { PQfinish(c); }
  };
  // Declared first and therefore destroyed last, after the members that depend on the folder.
  QTemporaryDir _dir;
  QString _dados;
  std::map<QString, QByteArray> _nomes;
  std::unique_ptr<PGconn, Fechar> _c;
};

// Shared by the tests, and null until Ambiente::SetUp has run. Code that runs during static
// initialization, such as the list of cases, must not touch it.
Banco* banco = nullptr;

// ASSERT_TRUE needs a void function and leaves only this one: the caller goes on with its next
// statement, though the test is already marked as failed. The sql argument is just a label for the
// message and may be a short word.
void semErro(const Resposta& r, const char* sql) {
  ASSERT_TRUE(r.codigo.isEmpty()) << sql << ": " << r.codigo.toStdString() << " " << r.mensagem.toStdString();
}

// One cluster for the whole program: the matrix runs each statement in a transaction that is
// rolled back, the flows commit and use people of their own (p1..p9). The matrix's world:
// two communities of one owner, the closed one with one person of each role, a channel with a
// message of the owner and one of a member, an invitation link, a friendship and an activity
// invitation between the two friends.
class Ambiente : public ::testing::Environment {
 public:
  void SetUp() override {
    // Assigned before the start is attempted, so that TearDown also deletes a cluster that got
    // only halfway.
    banco = new Banco;
    QString erro;
    // A fatal failure in an environment's SetUp makes GoogleTest skip the tests, so they do not
    // run against a database that is not there.
    ASSERT_TRUE(banco->iniciar(&erro)) << erro.toStdString();
    // The order follows the references: accounts, profiles, communities, then what hangs from
    // them. The list of members names no owner, because inserting the community already creates
    // that row; the cases on the owner leaving and on the owner's xp depend on it.
    for (const char* sql : {
             "insert into auth.users (id, email) values (:dono, 'dona@t.org'), (:admin, 'admin@t.org'), "
             "(:moderador, 'mod@t.org'), (:membro, 'membro@t.org'), (:membro2, 'membro2@t.org'), (:fora, 'fora@t.org')",
             "insert into people.profiles (id, apelido) values (:dono, 'dona'), (:admin, 'admin'), "
             "(:moderador, 'mod'), (:membro, 'membro'), (:membro2, 'membro2'), (:fora, 'fora')",
             "insert into public.comunidades (id, slug, nome, dono, entrada) values "
             "(:fechada, 'fechada', 'Fechada', :dono, 'convite'), (:aberta, 'aberta', 'Aberta', :dono, 'aberta')",
             "insert into public.membros (comunidade_id, perfil_id, cargo) values (:fechada, :admin, 'admin'), "
             "(:fechada, :moderador, 'moderador'), (:fechada, :membro, 'membro'), (:fechada, :membro2, 'membro')",
             "insert into public.canais (id, comunidade_id, tipo, nome, criado_por) values "
             "(:canal, :fechada, 'texto', 'geral', :dono)",
             "insert into public.mensagens (id, canal_id, autor, conteudo) values "
             "(:msg_dono, :canal, :dono, 'regras'), (:msg_membro, :canal, :membro, 'oi')",
             "insert into public.convites_link (comunidade_id, codigo, criado_por) values (:fechada, 'c0d1g0', :admin)",
             "insert into people.amizades (solicitante, destinatario, status) values (:dono, :membro, 'aceito')",
             "insert into public.plugins (id, nome, pagina) values ('jogo', 'Jogo', 'jogo.html')",
             "insert into public.atividade_convites (de, para, plugin_id, papel, url) values "
             "(:dono, :membro, 'jogo', 'Espectador', 'http://127.0.0.1:8080/ativ/x')",
             "insert into auth.users (id, email) values (:p1, 'p1@t.org'), (:p2, 'p2@t.org'), (:p3, 'p3@t.org'), "
             "(:p4, 'p4@t.org'), (:p5, 'p5@t.org'), (:p6, 'p6@t.org'), (:p7, 'p7@t.org'), (:p8, 'p8@t.org'), "
             "(:p9, 'p9@t.org')",
             "insert into people.profiles (id, apelido) values (:p1, 'p_um'), (:p2, 'p_dois'), (:p3, 'p_tres'), "
             "(:p4, 'p_quatro'), (:p5, 'p_cinco'), (:p6, 'p_seis'), (:p7, 'p_sete'), (:p8, 'p_oito'), (:p9, 'p_nove')",
         }) {
      // Runs as superuser and commits at once, so the rows are there for the later transactions
      // and survive their rollbacks.
      semErro(banco->doSite(sql), sql);
    }
  }
  // Runs after the last test; deleting the object stops the server and removes its files.
  void TearDown() override {
    delete banco;
    banco = nullptr;
  }
};
// Registers the environment during static initialization, before main runs the tests. GoogleTest
// takes ownership of the object, so it must not be deleted here; the variable exists only to give
// the call a place at namespace level.
const auto* const kAmbiente = ::testing::AddGlobalTestEnvironment(new Ambiente);

// One row of the rights matrix: who runs which statement and what must come of it. The rollback in
// como makes the rows independent, so two cases may delete the same message and their order does
// not matter.
struct Caso {
  // Becomes part of the test's name, so it must be unique in the list and hold only letters,
  // digits and underscores.
  const char* nome;
  const char* quem;
  const char* sql;
  // The standard codes used in the list are 42501 for a missing privilege, 23505 for a duplicate
  // key and 23514 for a violated check constraint. Telling them apart shows which kind of rule
  // refused the statement.
  const char* codigo;    // expected SQLSTATE, "" = accepted
  long long linhas;      // accepted: rows touched, or the value a count gives
  const char* mensagem;  // refused: the text the client gets, nullptr = any
};

// GoogleTest finds this through the argument's namespace when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const Caso& c, std::ostream* os) { *os << c.nome; }

class MatrizDeDireitos : public ::testing::TestWithParam<Caso> {};

// Reading and writing are judged differently. Rows a user may not read are simply left out, so
// those cases expect no error and a count of 0; a forbidden change has to bring its error code.
TEST_P(MatrizDeDireitos, ComoCadaUsuario) {
  const Caso& c = GetParam();
  const Resposta r = banco->como(c.quem, c.sql);
  EXPECT_EQ(r.codigo.toStdString(), c.codigo) << r.mensagem.toStdString();
  // After a refusal linhas is still -1 and the number in the case means nothing, so the two are
  // compared only for accepted statements.
  if (*c.codigo == '\0') {
    EXPECT_EQ(r.linhas, c.linhas);
  }
  // Texts are compared whole, so changing the wording of a message in the SQL means changing it
  // here too.
  if (c.mensagem) {
    EXPECT_EQ(r.mensagem.toStdString(), c.mensagem);
  }
}

// A refused change is an error, never a silent "0 rows": the client counts 0 rows as success.
INSTANTIATE_TEST_SUITE_P(
    Regras, MatrizDeDireitos,
    ::testing::Values(
        // What an outsider reads of a closed community: nothing.
        Caso{"fora_nao_ve_comunidade_fechada", kFora, "select count(*) from public.comunidades where id = :fechada", "",
             0, nullptr},
        Caso{"fora_ve_comunidade_aberta", kFora, "select count(*) from public.comunidades where id = :aberta", "", 1,
             nullptr},
        Caso{"fora_nao_ve_membros", kFora, "select count(*) from public.membros where comunidade_id = :fechada", "", 0,
             nullptr},
        Caso{"fora_nao_ve_canais", kFora, "select count(*) from public.canais where comunidade_id = :fechada", "", 0,
             nullptr},
        Caso{"fora_nao_ve_mensagens", kFora, "select count(*) from public.mensagens", "", 0, nullptr},
        Caso{"fora_nao_ve_amizades_alheias", kFora, "select count(*) from people.amizades", "", 0, nullptr},
        Caso{"membro_ve_mensagens", kMembro, "select count(*) from public.mensagens where canal_id = :canal", "", 2,
             nullptr},
        Caso{"membro_nao_ve_links", kMembro, "select count(*) from public.convites_link", "", 0, nullptr},
        Caso{"admin_ve_links", kAdmin, "select count(*) from public.convites_link", "", 1, nullptr},
        Caso{"fora_nao_escreve_no_canal", kFora,
             "insert into public.mensagens (canal_id, autor, conteudo) values (:canal, :fora, 'oi')", "42501", 0,
             nullptr},
        Caso{"fora_nao_entra_em_fechada", kFora,
             "insert into public.membros (comunidade_id, perfil_id, cargo) values (:fechada, :fora, 'membro')",
             "42501", 0, "Não foi possível entrar na comunidade."},
        Caso{"fora_entra_em_aberta", kFora,
             "insert into public.membros (comunidade_id, perfil_id, cargo) values (:aberta, :fora, 'membro')", "", 1,
             nullptr},
        Caso{"entrar_de_novo_e_duplicado", kMembro,
             "insert into public.membros (comunidade_id, perfil_id, cargo) values (:fechada, :membro, 'membro')",
             "23505", 0, nullptr},

        // Roles.
        Caso{"membro_nao_muda_cargo", kMembro,
             "update public.membros set cargo = 'moderador' where comunidade_id = :fechada and perfil_id = :membro2",
             "42501", 0, "Você não pode alterar o cargo dessa pessoa."},
        Caso{"membro_nao_se_promove", kMembro,
             "update public.membros set cargo = 'admin' where comunidade_id = :fechada and perfil_id = :membro",
             "42501", 0, "Você não pode alterar o cargo dessa pessoa."},
        Caso{"moderador_nao_muda_cargo", kModerador,
             "update public.membros set cargo = 'moderador' where comunidade_id = :fechada and perfil_id = :membro",
             "42501", 0, nullptr},
        Caso{"admin_promove_membro_a_moderador", kAdmin,
             "update public.membros set cargo = 'moderador' where comunidade_id = :fechada and perfil_id = :membro", "",
             1, nullptr},
        Caso{"admin_nao_da_o_proprio_nivel", kAdmin,
             "update public.membros set cargo = 'admin' where comunidade_id = :fechada and perfil_id = :membro",
             "42501", 0, nullptr},
        Caso{"admin_nao_mexe_em_igual", kAdmin,
             "update public.membros set cargo = 'membro' where comunidade_id = :fechada and perfil_id = :admin",
             "42501", 0, nullptr},
        Caso{"dono_promove_a_admin", kDono,
             "update public.membros set cargo = 'admin' where comunidade_id = :fechada and perfil_id = :membro", "", 1,
             nullptr},
        Caso{"ninguem_da_dono", kDono,
             "update public.membros set cargo = 'dono' where comunidade_id = :fechada and perfil_id = :membro",
             "42501", 0, nullptr},
        Caso{"xp_e_do_servidor", kDono,
             "update public.membros set xp = 999 where comunidade_id = :fechada and perfil_id = :dono", "42501", 0,
             nullptr},

        // Removing members and leaving.
        Caso{"membro_nao_remove", kMembro,
             "delete from public.membros where comunidade_id = :fechada and perfil_id = :membro2", "42501", 0,
             "Você não pode remover essa pessoa."},
        Caso{"moderador_remove_membro", kModerador,
             "delete from public.membros where comunidade_id = :fechada and perfil_id = :membro", "", 1, nullptr},
        Caso{"moderador_nao_remove_admin", kModerador,
             "delete from public.membros where comunidade_id = :fechada and perfil_id = :admin", "42501", 0,
             "Você não pode remover essa pessoa."},
        Caso{"membro_sai", kMembro, "delete from public.membros where comunidade_id = :fechada and perfil_id = :membro",
             "", 1, nullptr},
        Caso{"dono_nao_sai", kDono, "delete from public.membros where comunidade_id = :fechada and perfil_id = :dono",
             "42501", 0, "O dono não pode sair da própria comunidade."},

        // Messages.
        Caso{"membro_nao_apaga_mensagem_alheia", kMembro, "delete from public.mensagens where id = :msg_dono", "42501",
             0, "Não foi possível apagar a mensagem."},
        Caso{"membro_apaga_a_propria", kMembro, "delete from public.mensagens where id = :msg_membro", "", 1, nullptr},
        Caso{"moderador_apaga_alheia", kModerador, "delete from public.mensagens where id = :msg_membro", "", 1,
             nullptr},
        Caso{"membro_nao_fixa", kMembro, "update public.mensagens set fixada = true where id = :msg_membro", "42501",
             0, "Fixar mensagem é privilégio da moderação."},
        Caso{"moderador_fixa", kModerador, "update public.mensagens set fixada = true where id = :msg_membro", "", 1,
             nullptr},
        Caso{"membro_nao_edita_alheia", kMembro,
             "update public.mensagens set conteudo = 'mudei' where id = :msg_dono", "42501", 0,
             "Não foi possível editar a mensagem."},
        Caso{"moderador_nao_edita_alheia", kModerador,
             "update public.mensagens set conteudo = 'mudei' where id = :msg_membro", "42501", 0, nullptr},
        Caso{"membro_edita_a_propria", kMembro,
             "update public.mensagens set conteudo = 'mudei' where id = :msg_membro", "", 1, nullptr},
        Caso{"mensagem_em_nome_de_outro", kMembro,
             "insert into public.mensagens (canal_id, autor, conteudo) values (:canal, :dono, 'oi')", "42501", 0,
             nullptr},
        Caso{"mensagem_longa_demais", kMembro,
             "insert into public.mensagens (canal_id, autor, conteudo) values (:canal, :membro, repeat('a', 2001))",
             "23514", 0, nullptr},

        // The community itself.
        Caso{"membro_nao_exclui_comunidade", kMembro, "delete from public.comunidades where id = :fechada", "42501",
             0, "Só o dono pode excluir a comunidade."},
        Caso{"admin_nao_exclui_comunidade", kAdmin, "delete from public.comunidades where id = :fechada", "42501", 0,
             "Só o dono pode excluir a comunidade."},
        Caso{"dono_exclui_comunidade", kDono, "delete from public.comunidades where id = :fechada", "", 1, nullptr},
        Caso{"membro_nao_edita_comunidade", kMembro, "update public.comunidades set nome = 'X' where id = :fechada",
             "42501", 0, nullptr},
        Caso{"admin_edita_comunidade", kAdmin, "update public.comunidades set nome = 'X' where id = :fechada", "", 1,
             nullptr},
        Caso{"dono_so_muda_por_transferencia", kDono,
             "update public.comunidades set dono = :membro where id = :fechada", "42501", 0, nullptr},
        Caso{"membro_nao_cria_canal", kMembro,
             "insert into public.canais (comunidade_id, tipo, nome, criado_por) values (:fechada, 'texto', 'novo', "
             ":membro)",
             "42501", 0, nullptr},
        Caso{"admin_cria_canal", kAdmin,
             "insert into public.canais (comunidade_id, tipo, nome, criado_por) values (:fechada, 'texto', 'novo', "
             ":admin)",
             "", 1, nullptr},
        Caso{"nome_de_canal_repetido", kAdmin,
             "insert into public.canais (comunidade_id, tipo, nome, criado_por) values (:fechada, 'texto', 'geral', "
             ":admin)",
             "23505", 0, nullptr},
        Caso{"membro_nao_exclui_canal", kMembro, "delete from public.canais where id = :canal", "42501", 0,
             "Você não tem permissão para excluir este canal."},
        Caso{"membro_nao_renomeia_canal", kMembro, "update public.canais set nome = 'x' where id = :canal", "42501",
             0, nullptr},
        Caso{"membro_nao_gera_link", kMembro, "select public.gerar_convite_link(:fechada, null, null)", "42501", 0,
             nullptr},
        Caso{"membro_nao_transfere", kMembro, "select public.transferir_comunidade(:fechada, :membro)", "42501", 0,
             nullptr},

        // Profiles.
        Caso{"perfil_alheio", kMembro, "update people.profiles set sobre = 'x' where id = :dono", "42501", 0, nullptr},
        Caso{"xp_do_perfil_e_do_servidor", kMembro, "update people.profiles set xp = 1 where id = :membro", "42501", 0,
             nullptr},
        Caso{"status_invalido", kMembro, "update people.profiles set status = 'sumido' where id = :membro", "23514", 0,
             nullptr},
        Caso{"cor_invalida", kMembro, "update people.profiles set cor_destaque = 'red' where id = :membro", "23514", 0,
             nullptr},
        Caso{"apelido_igual_sem_caixa", kMembro, "update people.profiles set apelido = 'DONA' where id = :membro",
             "23505", 0, nullptr},
        Caso{"perfil_proprio", kMembro, "update people.profiles set status = 'ocupado' where id = :membro", "", 1,
             nullptr},

        // Friendships: one row per pair, only the addressee accepts.
        Caso{"pedido_inverso_duplicado", kMembro,
             "insert into people.amizades (solicitante, destinatario) values (:membro, :dono)", "23505", 0, nullptr},
        Caso{"pedido_em_nome_de_outro_sai_em_meu_nome", kMembro,
             "with p as (insert into people.amizades (solicitante, destinatario) values (:membro2, :fora) returning solicitante) "
             "select count(*) from p where solicitante = :membro", "", 1, nullptr},
        Caso{"atividade_com_amigo", kMembro,
             "insert into public.atividade_convites (para, plugin_id, papel, url) values "
             "(:dono, 'jogo', 'Time Azul', 'https://jogo.example/ativ/abc')",
             "", 1, nullptr},
        Caso{"atividade_so_com_amigos", kMembro,
             "insert into public.atividade_convites (para, plugin_id, papel, url) values "
             "(:membro2, 'jogo', 'Time Azul', 'https://jogo.example/ativ/abc')",
             "42501", 0, nullptr},
        Caso{"atividade_sem_https", kMembro,
             "insert into public.atividade_convites (para, plugin_id, papel, url) values "
             "(:dono, 'jogo', 'Time Azul', 'http://jogo.example/ativ/abc')",
             "23514", 0, nullptr},
        Caso{"quem_convidou_nao_responde", kDono,
             "update public.atividade_convites set estado = 'aceito' where de = :dono and para = :membro", "42501", 0,
             nullptr},
        Caso{"o_convidado_responde", kMembro,
             "update public.atividade_convites set estado = 'aceito' where de = :dono and para = :membro", "", 1,
             nullptr}),
    [](const auto& info) { return std::string(info.param.nome); });


// A community made by p1 through the client's insert, known as ":c1" afterwards.
QString criarComunidade(const char* slug, const char* entrada) {
  // The slug also serves as the name, since %1 appears twice. The commit is needed for the later
  // steps, which run in transactions of their own.
  const Resposta r = banco->como(kP[0], QString("insert into public.comunidades (slug, nome, dono, entrada) "
                                                "values ('%1', '%1', :p1, '%2') returning id").arg(slug, entrada), true);
  EXPECT_EQ(r.codigo, "") << r.mensagem.toStdString();
  // The flows reuse the name "c1" and the latest assignment wins, so a flow must set it before
  // using it. After a refused insert the id is empty and the statements that use ":c1" fail as
  // well.
  banco->nomear("c1", r.valor);
  return r.valor;
}

// Qt reads a document only if it starts with an object or an array, so the value is wrapped in
// brackets and taken out again; a plain text or number would parse as well. A null result becomes
// "[]", whose first element is undefined.
QJsonValue json(const Resposta& r) { return QJsonDocument::fromJson("[" + r.valor.toUtf8() + "]").array().at(0); }

// A step of a flow that must be accepted; it is committed.
Resposta faz(const char* quem, const QString& sql) {
  // On refusal como has rolled back and the expectation marks the test as failed without ending
  // it, so the caller gets an answer with an empty valor.
  const Resposta r = banco->como(quem, sql, true);
  EXPECT_EQ(r.codigo.toStdString(), "") << sql.toStdString() << ": " << r.mensagem.toStdString();
  return r;
}

// Follows a community from its insert to its deletion, as p1. The steps commit, so each one sees
// what the one before it left.
TEST(Fluxos, ComunidadeNasceComDonoECanaisESomeInteira) {
  const Resposta criada = faz(kP[0], "insert into public.comunidades (slug, nome, dono) values ('nova', 'Nova', :p1) "
                                     "returning id, entrada");
  banco->nomear("c1", criada.valor);
  // The insert named no entry mode, so this is the default of the table.
  EXPECT_EQ(banco->como(kP[0], "select entrada from public.comunidades where id = :c1").valor, "convite");
  // No filter by person is needed: the owner's row is the sole one at this point, and nobody
  // inserted it by hand.
  EXPECT_EQ(banco->como(kP[0], "select cargo from public.membros where comunidade_id = :c1").valor, "dono");
  EXPECT_EQ(faz(kP[0], "insert into public.canais (comunidade_id, tipo, nome, icone, categoria, posicao, criado_por) "
                       "values (:c1, 'texto', 'regras', '📢', 'Informações', 0, :p1), "
                       "(:c1, 'texto', 'geral', '💬', 'Canais de texto', 0, :p1)").linhas, 2);
  // Without a position a channel goes last.
  faz(kP[0], "insert into public.rooms (slug, nome, criado_por) values ('sala-abcd', 'Sala', :p1)");
  // Both text channels stand at position 0, so the next one is 1; a mere count of the channels
  // would have given 2. The new channel differs in type, which shows that the numbering does not
  // start again for each type.
  EXPECT_EQ(faz(kP[0], "insert into public.canais (comunidade_id, tipo, nome, sala_slug, criado_por) "
                       "values (:c1, 'voz', 'Sala', 'sala-abcd', :p1) returning posicao").valor, "1");
  // A room slug already taken by another channel is refused, so the client can pick another.
  EXPECT_EQ(banco->como(kP[0], "insert into public.canais (comunidade_id, tipo, nome, sala_slug, criado_por) "
                               "values (:c1, 'voz', 'Outra', 'sala-abcd', :p1)").codigo, "23505");
  // The prefix "lig-" is the one the calls give to their rooms, as LigacaoDiretaEntreAmigos
  // checks; a person cannot create a room under it.
  EXPECT_EQ(banco->como(kP[0], "insert into public.rooms (slug, nome, criado_por) values ('lig-x', 'x', :p1)").codigo,
            "23514");
  // Puts content in a channel, so that the deletion below also has to deal with messages. The
  // channel's id is looked up by name inside the insert itself.
  faz(kP[0], "insert into public.mensagens (canal_id, autor, conteudo) "
             "select id, :p1, 'oi' from public.canais where comunidade_id = :c1 and nome = 'geral'");

  faz(kP[0], "delete from public.comunidades where id = :c1");
  // Asked as superuser, since a count of 0 as p1 could also mean that the rows are merely hidden.
  // The sum is 0 only if the three counts are; the third shows that the voice channel's room goes
  // too.
  EXPECT_EQ(banco->doSite("select (select count(*) from public.canais where comunidade_id = :c1) + "
                          "(select count(*) from public.membros where comunidade_id = :c1) + "
                          "(select count(*) from public.rooms where slug = 'sala-abcd')").linhas, 0);
}

// Here one function call creates the community with its channels and first message, in contrast to
// the step by step flow above. Run by p3, then repeated by p4 to see a failure leave nothing
// behind.
TEST(Fluxos, CriarComunidadeDeUmaVezNaoDeixaSobras) {
  // The blanks around the name and the empty description are deliberate: the checks below expect
  // the name trimmed and the description stored as null.
  const char* criar = "select public.criar_comunidade('unica', ' Única ', '', null, null, null, '  ')";
  const QJsonObject c = json(faz(kP[2], criar)).toObject();
  EXPECT_EQ(c["cargo"].toString(), "dono");
  EXPECT_EQ(c["nome"].toString(), "Única");
  // isNull holds only for a key that is present with the value null; a key missing from the answer
  // would be undefined and fail here.
  EXPECT_TRUE(c["descricao"].isNull());
  EXPECT_EQ(c["canais"].toArray().size(), 2);
  banco->nomear("c1", c["id"].toString());
  const Resposta regras = banco->como(kP[2], "select conteudo from public.mensagens m join public.canais k on "
                                             "k.id = m.canal_id where k.comunidade_id = :c1 and k.nome = 'regras' and m.fixada");
  EXPECT_TRUE(regras.valor.startsWith("📜 Regras da comunidade\n\n1. Respeite")) << regras.valor.toStdString();
  // Six line breaks make seven lines: the title, an empty line and five more that begin with rule
  // 1.
  EXPECT_EQ(regras.valor.count('\n'), 6);

  // A taken slug is refused as a whole: no second community, no channels of it.
  EXPECT_EQ(banco->como(kP[3], criar, true).codigo, "23505");
  // The refused call had asked for a commit, so whatever it had managed to write would show up
  // here. The superuser counts, which rules out rows hidden from p4.
  EXPECT_EQ(banco->doSite("select count(*) from public.comunidades where dono = :p4").linhas, 0);
  EXPECT_EQ(banco->doSite("select count(*) from public.canais where criado_por = :p4").linhas, 0);
  faz(kP[2], "delete from public.comunidades where id = :c1");
}

// Follows the unread counters of p2 while p1 writes, first in a community and then in a direct
// conversation.
TEST(Fluxos, NaoLidosContamDesdeAMarcaDoServidor) {
  // The open entry mode lets p2 join by inserting the membership directly.
  criarComunidade("lidos", "aberta");
  banco->nomear("k1", faz(kP[0], "insert into public.canais (comunidade_id, tipo, nome, criado_por) "
                                 "values (:c1, 'texto', 'geral', :p1) returning id").valor);
  // p2 asks for the role of owner on purpose: the insert is accepted, but the next check finds
  // "membro", so the role sent by the client does not count.
  faz(kP[1], "insert into public.membros (comunidade_id, perfil_id, cargo) values (:c1, :p2, 'dono')");
  EXPECT_EQ(banco->como(kP[1], "select cargo from public.membros where perfil_id = :p2 and comunidade_id = :c1").valor,
            "membro");
  faz(kP[0], "insert into public.mensagens (canal_id, autor, conteudo) values (:k1, :p1, 'um')");
  // Mentions are sent as a list of ids; the text with the at sign is only content. This makes the
  // channel's mention flag true below.
  faz(kP[0], "insert into public.mensagens (canal_id, autor, conteudo, mencoes) values (:k1, :p1, '@p_dois', array[:p2])");
  const QJsonArray antes = json(banco->como(kP[1], "select public.nao_lidos_do_canal(:c1)")).toArray();
  // Fatal, because the lines that follow index the first element.
  ASSERT_EQ(antes.size(), 1);
  EXPECT_EQ(antes[0]["qtd"].toInt(), 2);
  EXPECT_TRUE(antes[0]["mencao"].toBool());

  // The client's clock is not trusted: the mark is the server's time.
  faz(kP[1], "insert into public.leituras (canal_id, perfil_id, lido_em) values (:k1, :p2, '2000-01-01') "
             "on conflict (canal_id, perfil_id) do update set lido_em = excluded.lido_em");
  // Had the date of 2000 been kept, both messages would still be unread. The list is empty, so a
  // channel with nothing unread has no entry at all, not one with 0.
  EXPECT_EQ(json(banco->como(kP[1], "select public.nao_lidos_do_canal(:c1)")).toArray().size(), 0);
  faz(kP[0], "insert into public.mensagens (canal_id, autor, conteudo) values (:k1, :p1, 'tres')");
  const QJsonArray porComunidade = json(banco->como(kP[1], "select public.nao_lidos_por_comunidade()")).toArray();
  ASSERT_EQ(porComunidade.size(), 1);
  // Only the message sent after the mark counts, and the earlier mention no longer does.
  EXPECT_EQ(porComunidade[0]["qtd"].toInt(), 1);
  EXPECT_FALSE(porComunidade[0]["mencao"].toBool());
  // Three messages by p1 in this community give 30, that is 10 for each. linhas carries the value
  // here, as the statement is a query.
  EXPECT_EQ(banco->como(kP[0], "select xp from public.membros where perfil_id = :p1 and comunidade_id = :c1").linhas, 30);

  // Direct conversations: one channel per pair, readable only by the two.
  const QString canal = faz(kP[1], "select public.abrir_conversa(:p1)").valor;
  // Opened from the other side the conversation has the same id, so the order of the two people
  // makes no difference.
  EXPECT_EQ(faz(kP[0], "select public.abrir_conversa(:p2)").valor, canal);
  faz(kP[0], QString("insert into public.mensagens (canal_id, autor, conteudo) values ('%1', :p1, 'psiu')").arg(canal));
  const QJsonArray conversas = json(banco->como(kP[1], "select public.nao_lidos_das_conversas()")).toArray();
  ASSERT_EQ(conversas.size(), 1);
  EXPECT_EQ(conversas[0]["canal_id"].toString(), canal);
  // p3 belongs neither to the community nor to the conversation, so the filter by author alone is
  // enough to cover the messages of both.
  EXPECT_EQ(banco->como(kP[2], "select count(*) from public.mensagens where autor = :p1").linhas, 0);
  faz(kP[0], "delete from public.comunidades where id = :c1");
}

// p3 asks and p4 answers. The same update is tried by both, so the difference in outcome comes
// from the person and not from the statement.
TEST(Fluxos, SoQuemRecebeAceitaAAmizade) {
  const QString id = faz(kP[2], "insert into people.amizades (solicitante, destinatario) values (:p3, :p4) returning id").valor;
  // Sends an old answer date along with the status, to check further down that the server replaces
  // it.
  const QString aceitar = QString("update people.amizades set status = 'aceito', respondido_em = '2000-01-01' where id = '%1'").arg(id);
  const Resposta propria = banco->como(kP[2], aceitar);
  EXPECT_EQ(propria.codigo, "42501");
  EXPECT_EQ(propria.mensagem, "Não foi possível aceitar o pedido.");
  faz(kP[3], aceitar);
  // PostgreSQL writes true as "t". Had the date from the client been kept, the comparison would
  // give "f".
  EXPECT_EQ(banco->como(kP[3], QString("select respondido_em > now() - interval '1 minute' from people.amizades "
                                       "where id = '%1'").arg(id)).valor, "t");
  // Even the person who accepted cannot turn the friendship back into a pending request.
  EXPECT_EQ(banco->como(kP[3], QString("update people.amizades set status = 'pendente' where id = '%1'").arg(id)).codigo,
            "42501");
  faz(kP[3], QString("delete from people.amizades where id = '%1'").arg(id));
}

// p5 makes the calls in this flow. A call still open would leave p5 busy and spoil the next one,
// so each call has to end before another starts.
TEST(Fluxos, LigacaoDiretaEntreAmigos) {
  // The site inserts the friendships as accepted, skipping the requests. p5 is the friend of p6 to
  // p9, and p1 is left out for the refusal that follows.
  semErro(banco->doSite("insert into people.amizades (solicitante, destinatario, status) values "
                        "(:p5, :p6, 'aceito'), (:p5, :p7, 'aceito'), (:p5, :p8, 'aceito'), (:p5, :p9, 'aceito')"), "amigos");
  const Resposta estranho = banco->como(kP[4], "select public.iniciar_ligacao(:p1, 'voz')");
  EXPECT_EQ(estranho.mensagem, "So da para ligar para quem e seu amigo");

  // para is a name without its colon: "p6" turns the text into ":p6", which executar then binds.
  // Returns the call's id, for use with em.
  const auto ligar = [](const char* quem, const char* para) {
    const QJsonObject l = json(faz(quem, QString("select public.iniciar_ligacao(:%1, 'video')").arg(para))).toObject();
    EXPECT_TRUE(l["sala_slug"].toString().startsWith("lig-"));
    return l["id"].toString();
  };
  const auto em = [](const QString& ligacao, const char* sql) { return QString(sql).arg(ligacao); };

  // Two groups at most with the same people: the third is refused with both listed.
  for (int i = 0; i < 3; ++i) {
    const QString l = ligar(kP[4], "p6");
    // p7 has not been invited yet at this point, so the answer is refused although the call
    // exists.
    EXPECT_EQ(banco->como(kP[6], em(l, "select public.responder_ligacao('%1', true, 'recusado')")).mensagem,
              "Voce nao foi chamado para esta ligacao");
    // The second argument, true, accepts the call; the reason after it is the one that goes with a
    // refusal elsewhere in this flow.
    faz(kP[5], em(l, "select public.responder_ligacao('%1', true, 'recusado')"));
    EXPECT_EQ(banco->como(kP[4], em(l, "select conectada_em is not null from public.ligacoes where id = '%1'")).valor, "t");
    // Committed when accepted, because the groups it creates have to be there for the count in the
    // third round. faz cannot be used, as that round expects a refusal.
    const Resposta convite = banco->como(kP[4], em(l, "select public.convidar_para_ligacao('%1', :p7)"), true);
    if (i < 2) {
      EXPECT_EQ(convite.codigo, "") << convite.mensagem.toStdString();
      EXPECT_EQ(banco->como(kP[6], "select public.esta_em_ligacao(:p7, null)").valor, "f");  // ringing is not busy
    } else {
      EXPECT_EQ(convite.codigo, "PT409");
      // The refusal carries the existing groups as a JSON array in its detail, so a client can
      // offer them instead of creating another.
      const QJsonArray grupos = QJsonDocument::fromJson(convite.detalhe.toUtf8()).array();
      ASSERT_EQ(grupos.size(), 2);
      EXPECT_FALSE(grupos[0]["grupo_id"].toString().isEmpty());
      // p8 and p5 are friends, so what stops this call is that p5 is still in one.
      EXPECT_EQ(banco->como(kP[7], "select public.iniciar_ligacao(:p5, 'voz')").mensagem, "Usuario ocupado");
    }
    // p6 leaves and then p5. The call ends with "desligou" even in the rounds where p7 was invited
    // and had not answered.
    faz(kP[5], em(l, "select public.sair_da_ligacao('%1')"));
    faz(kP[4], em(l, "select public.sair_da_ligacao('%1')"));
    EXPECT_EQ(banco->como(kP[4], em(l, "select motivo_fim from public.ligacoes where id = '%1'")).valor, "desligou");
  }
  // p7 was invited successfully in two rounds out of three and sees two groups, so the refused
  // round added none.
  EXPECT_EQ(banco->como(kP[6], "select count(*) from public.grupos").linhas, 2);

  // Without the SFU a call holds four people, with it eight.
  const QString l = ligar(kP[4], "p8");
  // With p5 and p8 connected, the invitations to p9 and p6 fill the four places; people who are
  // still being called already count, which is why p7 is refused next.
  faz(kP[7], em(l, "select public.responder_ligacao('%1', true, 'recusado')"));
  faz(kP[4], em(l, "select public.convidar_para_ligacao('%1', :p9)"));
  faz(kP[4], em(l, "select public.convidar_para_ligacao('%1', :p6)"));
  const Resposta lotada = banco->como(kP[4], em(l, "select public.convidar_para_ligacao('%1', :p7)"));
  EXPECT_EQ(lotada.mensagem, "A ligacao ja esta com quatro pessoas");
  // The limit is read from the configuration at the time of the invitation, so the same call takes
  // a fifth person without being restarted.
  semErro(banco->doSite("insert into ondrel_site.configuracao values ('sfu_ativo', 'true')"), "sfu");
  faz(kP[4], em(l, "select public.convidar_para_ligacao('%1', :p7)"));
  // The setting is committed and shared by the whole cluster, so it is removed again for the other
  // tests.
  semErro(banco->doSite("delete from ondrel_site.configuracao where chave = 'sfu_ativo'"), "sfu");
  EXPECT_EQ(banco->como(kP[1], em(l, "select public.convidar_para_ligacao('%1', :p2)")).mensagem,
            "So quem esta na ligacao pode chamar alguem");

  // Everyone else declines or leaves: the call ends and the heartbeat says so.
  EXPECT_TRUE(QDateTime::fromString(faz(kP[4], em(l, "select public.pulsar_ligacao('%1')")).valor, Qt::ISODateWithMs)
                  .isValid());
  // p9, p6 and p7 decline and then p8 leaves, so p5 is left alone and the call is over.
  for (const char* quem : {kP[8], kP[5], kP[6]}) faz(quem, em(l, "select public.responder_ligacao('%1', false, 'recusado')"));
  faz(kP[7], em(l, "select public.sair_da_ligacao('%1')"));
  // Before, the heartbeat returned a date; null is how it tells the caller to stop. The check uses
  // nulo, as valor would be empty in any case of missing text.
  EXPECT_TRUE(faz(kP[4], em(l, "select public.pulsar_ligacao('%1')")).nulo);

  // A call nobody answers ends as missed.
  const QString perdida = ligar(kP[4], "p9");
  faz(kP[8], em(perdida, "select public.responder_ligacao('%1', false, 'perdido')"));
  // The reason sent was "perdido", while the call itself records "perdida".
  EXPECT_EQ(banco->como(kP[4], em(perdida, "select motivo_fim from public.ligacoes where id = '%1'")).valor, "perdida");
}

TEST(Fluxos, SonsDaComunidade) {
  criarComunidade("sons", "aberta");
  faz(kP[1], "insert into public.membros (comunidade_id, perfil_id, cargo) values (:c1, :p2, 'membro')");
  // A limit of two lets the third sound reach it. It is taken out again at the end, since the
  // configuration is common to the cluster.
  semErro(banco->doSite("insert into ondrel_site.configuracao values ('limite_sons', '2')"), "limite");
  // pasta is a piece of SQL, not text: ":c1" lands outside the quotes and is bound as an id, then
  // joined into the address. Accepted sounds are committed, so that the duplicate and the limit
  // have something to run into.
  const auto som = [](const char* quem, const char* nome, const char* pasta) {
    return banco->como(quem, QString("insert into public.sons (comunidade_id, nome, emoji, url, duracao_ms) values "
                                     "(:c1, '%1', '🔔', 'http://127.0.0.1:5/storage/v1/object/public/sons/' || %2 "
                                     "|| '/1-abcd.mp3', 900)").arg(nome, pasta), true);
  };
  EXPECT_EQ(som(kP[1], "membro", ":c1").codigo, "42501");
  // p1 owns the community the sound is meant for, but the file lies in another community's folder,
  // and that alone gets it refused.
  EXPECT_EQ(som(kP[0], "alheio", ":fechada").codigo, "42501");
  EXPECT_EQ(som(kP[0], "um", ":c1").codigo, "");
  EXPECT_EQ(som(kP[0], "um", ":c1").codigo, "23505");
  EXPECT_EQ(som(kP[0], "dois", ":c1").codigo, "");
  const Resposta cheia = som(kP[0], "tres", ":c1");
  EXPECT_EQ(cheia.codigo, "23514");
  EXPECT_EQ(cheia.mensagem, "A lista de sons está cheia.");
  // p2 may not add sounds but does see them. The two match the accepted inserts, so the refused
  // ones left no row.
  EXPECT_EQ(json(banco->como(kP[1], "select public.sons_das_minhas_comunidades()")).toArray().size(), 2);
  const Resposta remover = banco->como(kP[1], "delete from public.sons where comunidade_id = :c1");
  EXPECT_EQ(remover.mensagem, "Não foi possível remover o som.");
  semErro(banco->doSite("delete from ondrel_site.configuracao where chave = 'limite_sons'"), "limite");
  faz(kP[0], "delete from public.comunidades where id = :c1");
}

// Uses the channel and the member of the matrix's world. The messages are rolled back and the
// stored objects deleted at the end, so the matrix still counts two messages whichever runs first.
TEST(Fluxos, AnexoPrecisaDoArquivoEDoLimite) {
  const char* inserir = "insert into public.mensagens (canal_id, autor, conteudo, anexo_miniatura, anexo_completo, "
                        "anexo_largura, anexo_altura) values (:canal, :membro, '', :canal || '/x-mini.png', "
                        ":canal || '/x-full.png', 10, 10) returning anexo_bytes";
  // The paths follow the expected form, but no stored object has them yet, so the hint names the
  // missing file.
  const Resposta ausente = banco->como(kMembro, inserir);
  EXPECT_EQ(ausente.dica, "anexo_ausente");
  semErro(banco->doSite("insert into storage.objects (bucket_id, name, metadata, version) values "
                        "('anexos', :canal || '/x-mini.png', '{\"size\": 10}', 'v1'), "
                        "('anexos', :canal || '/x-full.png', '{\"size\": 4321}', 'v2')"), "objetos");
  // The size comes from the stored object of the full image: 4321, neither the 10 of the miniature
  // nor the sum of 4331. The client did not send any size.
  EXPECT_EQ(banco->como(kMembro, inserir).valor, "4321");
  semErro(banco->doSite("insert into ondrel_site.configuracao values ('limite_anexos_dia', '0')"), "limite");
  // A limit of 0 refuses even the first attachment, so no earlier one is needed to reach it. The
  // files exist by now, which leaves the limit as the reason.
  EXPECT_EQ(banco->como(kMembro, inserir).dica, "limite_anexos");
  semErro(banco->doSite("delete from ondrel_site.configuracao where chave = 'limite_anexos_dia'"), "limite");
  semErro(banco->doSite("delete from storage.objects where bucket_id = 'anexos'"), "objetos");
}

// A report is an event whose context has the type "relato"; the plain log records at the end lack
// it and show that the interval does not apply to them.
TEST(Fluxos, RelatosTemIntervaloEAutor) {
  const char* relato = "insert into public.eventos_cliente (usuario_id, nivel, mensagem, contexto) values "
                       "(%1, 'info', 'Relato do beta [chat]: caiu', '{\"tipo\": \"relato\"}')";
  const Resposta outro = banco->como(kP[2], QString(relato).arg(":p4"));
  EXPECT_EQ(outro.codigo, "PT403");
  EXPECT_EQ(outro.detalhe, "relato_autor");
  // Committed, because the next report is measured against this one; rolled back, it would leave
  // no trace and the interval could not be seen.
  faz(kP[2], QString(relato).arg(":p3"));
  const Resposta cedo = banco->como(kP[2], QString(relato).arg(":p3"));
  EXPECT_EQ(cedo.codigo, "PT429");
  EXPECT_EQ(cedo.detalhe, "relato_intervalo");
  EXPECT_TRUE(cedo.dica.startsWith("tente_em_s=")) << cedo.dica.toStdString();
  // Plain log records, with or without a session.
  faz(nullptr, "insert into public.eventos_cliente (nivel, mensagem) values ('warn', 'sem sessao')");
  // Without a session no user may be named, even one that exists.
  EXPECT_EQ(banco->como(nullptr, "insert into public.eventos_cliente (usuario_id, nivel, mensagem) "
                                 "values (:p3, 'warn', 'x')").codigo, "42501");
}

// Follows an address from sign-up to approval. Without a session only the sign-up is used; the
// decisions need a person listed in the site's table of administrators.
TEST(Fluxos, ListaDeEsperaDecididaPorAdmins) {
  EXPECT_EQ(json(faz(nullptr, "select public.waitlist_inscrever(' Nova@Teste.org ', null, null)"))["status"].toString(),
            "pendente_revisao");
  // This address belongs to an account created in Ambiente, so it does not enter the list; the
  // single pending entry counted further down confirms it.
  EXPECT_EQ(json(faz(nullptr, "select public.waitlist_inscrever('p1@t.org', null, null)"))["status"].toString(),
            "ja_tem_conta");
  EXPECT_EQ(banco->como(kP[2], "select public.waitlist_admin_listar_pendentes()").codigo, "42501");
  // Reading the table directly is not an error for p3 but shows no rows, whereas the
  // administrators' function refuses outright.
  EXPECT_EQ(banco->como(kP[2], "select count(*) from waitlist.waitlist").linhas, 0);
  semErro(banco->doSite("insert into ondrel_site.admins (perfil_id) values (:p4)"), "admin");
  const QJsonArray pendentes = json(faz(kP[3], "select public.waitlist_admin_listar_pendentes()")).toArray();
  ASSERT_EQ(pendentes.size(), 1);
  // Entered with blanks and capitals, stored trimmed and in lower case.
  EXPECT_EQ(pendentes[0]["email"].toString(), "nova@teste.org");
  const QString aceitar = QString("select public.waitlist_admin_aceitar('%1')").arg(pendentes[0]["id"].toString());
  // An undefined value means the answer has no "erro" key; these functions report a failed
  // decision inside their JSON and not as an SQL error, which is why faz also suits the rejection
  // below.
  EXPECT_TRUE(json(faz(kP[3], aceitar))["erro"].isUndefined());
  EXPECT_EQ(banco->doSite("select ondrel_site.email_aprovado('NOVA@teste.org')").valor, "t");
  EXPECT_EQ(json(faz(nullptr, "select public.waitlist_inscrever('nova@teste.org', null, null)"))["status"].toString(),
            "aprovado");
  // Already decided: nothing left to reject.
  EXPECT_FALSE(json(faz(kP[3], QString(aceitar).replace("aceitar", "rejeitar")))["erro"].toString().isEmpty());
  // Takes the rights of p4 away again, so that this flow leaves no administrator behind for the
  // others.
  semErro(banco->doSite("delete from ondrel_site.admins"), "admin");
}

}  // namespace
