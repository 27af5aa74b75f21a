// The site schema's rules at the SQL level: each statement runs as one user the way the REST
// layer runs it (role "authenticated", the token's claims set for the transaction), on a private
// PostgreSQL cluster with every migration of site/sql applied.
#include <QDir>
#include <QFile>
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
constexpr const char* kAdmin = "00000000-0000-4000-8000-0000000000a0";
constexpr const char* kModerador = "00000000-0000-4000-8000-0000000000e0";
constexpr const char* kMembro = "00000000-0000-4000-8000-0000000000b0";
constexpr const char* kMembro2 = "00000000-0000-4000-8000-0000000000b2";
constexpr const char* kFora = "00000000-0000-4000-8000-0000000000f0";
constexpr const char* kFechada = "00000000-0000-4000-8000-00000000c001";
constexpr const char* kAberta = "00000000-0000-4000-8000-00000000c002";
constexpr const char* kCanal = "00000000-0000-4000-8000-00000000ca01";
constexpr const char* kMsgDono = "00000000-0000-4000-8000-00000000e5d0";
constexpr const char* kMsgMembro = "00000000-0000-4000-8000-00000000e5b0";

// Named ids usable as ":nome" in the statements of the cases, bound as parameters.
const std::map<QString, const char*> kNomes = {
    {"dono", kDono},       {"admin", kAdmin},     {"moderador", kModerador}, {"membro", kMembro},
    {"membro2", kMembro2}, {"fora", kFora},       {"fechada", kFechada},     {"aberta", kAberta},
    {"canal", kCanal},     {"msg_dono", kMsgDono}, {"msg_membro", kMsgMembro},
};

struct Resposta {
  QByteArray codigo;  // SQLSTATE, empty on success
  QString mensagem;
  QString detalhe;
  QString dica;
  long long linhas = -1;  // rows touched, or the first value of a query
  QString valor;          // first value of a query as text
};

const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin");

// PostgreSQL refuses to run as root: then its programs run as "nobody".
QStringList comoDonoDoCluster(const QString& programa, const QStringList& args) {
  if (geteuid() != 0) return QStringList{programa} + args;
  return QStringList{"runuser", "-u", "nobody", "--", programa} + args;
}

class Banco {
 public:
  bool iniciar(QString* erro) {
    if (!_dir.isValid()) return falhar(erro, "sem pasta temporária");
    const QString dados = _dir.path() + "/pg";
    QDir().mkpath(dados);
    if (geteuid() == 0) {
      QFile::setPermissions(_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup |
                                             QFile::ReadOther | QFile::ExeOther);
      if (QProcess::execute("chown", {"nobody", dados}) != 0) return falhar(erro, "chown");
    }
    if (!rodar(comoDonoDoCluster(kBin + "/initdb", {"-D", dados, "-U", "postgres", "-A", "trust", "-E", "UTF8",
                                                    "--locale=C", "--no-sync"}),
               erro))
      return false;
    const QString opcoes = "-k " + dados +
                           " -c listen_addresses='' -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
    if (!rodar(comoDonoDoCluster(kBin + "/pg_ctl", {"-D", dados, "-o", opcoes, "-l", dados + "/log", "-w", "start"}),
               erro))
      return false;
    _dados = dados;
    const QByteArray conninfo = "host=" + dados.toUtf8() + " dbname=postgres user=postgres";
    _c.reset(PQconnectdb(conninfo.constData()));
    if (PQstatus(_c.get()) != CONNECTION_OK) return falhar(erro, PQerrorMessage(_c.get()));
    PQsetNoticeProcessor(_c.get(), [](void*, const char*) {}, nullptr);
    return aplicarMigracoes(erro);
  }

  ~Banco() {
    _c.reset();
    QString erro;
    if (!_dados.isEmpty()) rodar(comoDonoDoCluster(kBin + "/pg_ctl", {"-D", _dados, "-m", "immediate", "stop"}), &erro);
  }

  // A statement of the site itself (superuser, no rules).
  Resposta doSite(const QString& sql) { return executar(sql); }

  // One statement as the given user inside its own transaction, rolled back unless asked.
  Resposta como(const char* usuario, const QString& sql, bool confirmar = false) {
    exec("begin");
    exec("set local role authenticated");
    const QByteArray claims =
        QJsonDocument(QJsonObject{{"sub", usuario}, {"role", "authenticated"}}).toJson(QJsonDocument::Compact);
    const char* valores[] = {claims.constData()};
    PQclear(PQexecParams(_c.get(), "select set_config('request.jwt.claims', $1, true)", 1, nullptr, valores,
                         nullptr, nullptr, 0));
    Resposta r = executar(sql);
    exec(r.codigo.isEmpty() && confirmar ? "commit" : "rollback");
    return r;
  }

 private:
  static bool falhar(QString* erro, const QString& texto) {
    *erro = texto;
    return false;
  }

  static bool rodar(const QStringList& linha, QString* erro) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(linha.first(), linha.mid(1));
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
      return falhar(erro, linha.first() + ": " + QString::fromUtf8(p.readAll()));
    return true;
  }

  bool aplicarMigracoes(QString* erro) {
    QDir pasta(qEnvironmentVariable("ONDREL_RAIZ_FONTES") + "/site/sql");
    const QStringList arquivos = pasta.entryList({"*.sql"}, QDir::Files, QDir::Name);
    if (arquivos.isEmpty()) return falhar(erro, "nenhuma migração em " + pasta.path());
    for (const QString& nome : arquivos) {
      QFile f(pasta.filePath(nome));
      if (!f.open(QIODevice::ReadOnly)) return falhar(erro, nome);
      PGresult* r = PQexec(_c.get(), f.readAll().constData());
      const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
      if (!ok) *erro = nome + ": " + QString::fromUtf8(PQresultErrorMessage(r));
      PQclear(r);
      if (!ok) return false;
    }
    return true;
  }

  void exec(const char* sql) { PQclear(PQexec(_c.get(), sql)); }

  // ":nome" of the fixture's ids become bound uuid parameters.
  Resposta executar(const QString& sql) {
    static const QRegularExpression nome(QStringLiteral(":([a-z_0-9]+)"));
    QString texto;
    QList<QByteArray> valores;
    std::map<QString, int> posicao;
    qsizetype antes = 0;
    for (auto m = nome.globalMatch(sql); m.hasNext();) {
      const auto achado = m.next();
      const auto id = kNomes.find(achado.captured(1));
      if (id == kNomes.end()) continue;
      auto [it, novo] = posicao.try_emplace(id->first, int(valores.size()) + 1);
      if (novo) valores << id->second;
      texto += sql.mid(antes, achado.capturedStart() - antes) + "$" + QString::number(it->second) + "::uuid";
      antes = achado.capturedEnd();
    }
    texto += sql.mid(antes);
    std::vector<const char*> ponteiros;
    for (const auto& v : valores) ponteiros.push_back(v.constData());
    const QByteArray consulta = texto.toUtf8();
    PGresult* r = PQexecParams(_c.get(), consulta.constData(), int(ponteiros.size()), nullptr, ponteiros.data(),
                               nullptr, nullptr, 0);
    Resposta resp;
    const auto campo = [r](int c) { return QString::fromUtf8(PQresultErrorField(r, c)); };
    if (PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK) {
      if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 && PQnfields(r) > 0) {
        resp.valor = QString::fromUtf8(PQgetvalue(r, 0, 0));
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

  struct Fechar {
    void operator()(PGconn* c) const { PQfinish(c); }
  };
  QTemporaryDir _dir;
  QString _dados;
  std::unique_ptr<PGconn, Fechar> _c;
};

// Accounts, two communities (closed and open) by the same owner, one channel with a message of
// the owner and one of a member, an invitation link and a friendship.
class RegrasSql : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    banco = new Banco;
    QString erro;
    ASSERT_TRUE(banco->iniciar(&erro)) << erro.toStdString();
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
         }) {
      const Resposta r = banco->doSite(sql);
      ASSERT_TRUE(r.codigo.isEmpty()) << sql << ": " << r.mensagem.toStdString();
    }
  }
  static void TearDownTestSuite() {
    delete banco;
    banco = nullptr;
  }
  static Banco* banco;
};
Banco* RegrasSql::banco = nullptr;

struct Caso {
  const char* nome;
  const char* quem;
  const char* sql;
  const char* codigo;    // expected SQLSTATE, "" = accepted
  long long linhas;      // accepted: rows touched, or the value a count gives
  const char* mensagem;  // refused: the text the client gets, nullptr = any
};

void PrintTo(const Caso& c, std::ostream* os) { *os << c.nome; }

class MatrizDeDireitos : public RegrasSql, public ::testing::WithParamInterface<Caso> {};

TEST_P(MatrizDeDireitos, ComoCadaUsuario) {
  const Caso& c = GetParam();
  const Resposta r = banco->como(c.quem, c.sql);
  EXPECT_EQ(r.codigo.toStdString(), c.codigo) << r.mensagem.toStdString();
  if (*c.codigo == '\0') {
    EXPECT_EQ(r.linhas, c.linhas);
  }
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
        Caso{"pedido_em_nome_de_outro", kMembro,
             "insert into people.amizades (solicitante, destinatario) values (:membro2, :fora)", "42501", 0, nullptr}),
    [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
