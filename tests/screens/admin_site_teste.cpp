// The administrators' settings sections on a real site, each person with their own token: the
// site refuses every administration call of a plain user (REST, storage and the change feed);
// the waiting list's rows and their running set, the nickname search by prefix with its cap,
// the removal of a picture, and the plug-in rights with their tick menu, rollback and stale loads.
#include <QBuffer>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QScrollArea>
#include <gtest/gtest.h>

#include "app/foundation/denuncias.h"
#include "app/foundation/plugins_dados.h"
#include "app/foundation/relogio.h"
#include "app/foundation/sessao_backend.h"
#include "app/screens/community/admin_lista_espera.h"
#include "app/screens/community/admin_plugins.h"
#include "app/ui/botao.h"
#include "app/ui/campo.h"
#include "app/ui/controles.h"
#include "app/ui/menu_contexto.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"
#include "app/ui/toast.h"
#include "supabase/realtime/canal_realtime.h"
#include "site/banco/conexao.h"
#include "tests/foundation/dados_site.h"
#include "tests/support/fotos_guardadas.h"
#include "tests/screens/por_nome.h"
#include "tests/ui/suporte.h"

namespace {

using teste::Pessoa;
using teste::SbNoSite;

// An answer held until the test lets it through.
struct Portao {
  // Set by a test to hold answers; once cleared, a waiting call goes on at its next look, at most
  // about 5 ms later.
  bool fechado = false;
  // True while an answer stands at the gate. With the gate open it turns true and false again
  // without a suspension between, so a test does not see it set.
  bool esperando = false;
  QCoro::Task<void> passar() {
    esperando = true;
    while (fechado) co_await esperarUmPouco();
    esperando = false;
  }
  // The timer's owner lives in this coroutine's frame and therefore lasts until the wait has
  // ended.
  static QCoro::Task<void> esperarUmPouco() {
    QObject dono;
    auto t = esperar(&dono, 5);
    co_await std::move(t);
  }
};

// Holds what the tests share: one link to the site and two people, an administrator and a plain
// user, for the whole suite, and a fresh root widget for each test. The lookup helpers search
// below that root, so a section left alive would still be found by later lookups; tests delete one
// section before opening the next.
class AdminNoSite : public ::testing::Test {
 protected:
  // Runs once per suite, so it runs again for the derived PluginsNoSite, which gets its own people
  // and its own admins row.
  static void SetUpTestSuite() {
    fx = new SbNoSite;
    admin = new Pessoa(SbNoSite::pessoa(QStringLiteral("adm")));
    comum = new Pessoa(SbNoSite::pessoa(QStringLiteral("comum")));
    SbNoSite::sql("insert into ondrel_site.admins (perfil_id) values ($1)", {admin->id});
  }
  static void TearDownTestSuite() {
    // The row lives in the database and would outlast the suite, leaving an extra administrator
    // for the next one.
    SbNoSite::sql("delete from ondrel_site.admins where perfil_id = $1", {admin->id});
    delete fx;
    fx = nullptr;
  }
  void TearDown() override {
    // A test that failed halfway may leave dialogs open. Each round presses "Cancelar" and waits
    // up to 2 seconds; ten rounds put an end to it when a dialog will not close.
    for (int i = 0; i < 10 && !modal::abertos().isEmpty(); ++i) {
      if (Botao* c = botao("Cancelar")) teste::clicar(c);
      teste::ate([&] { return modal::abertos().isEmpty(); }, 2000);
    }
    // Widgets given to deleteLater are destroyed now, while the root they belong to still exists,
    // and not during the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  template <typename T = QWidget>
  T* achar(const QString& nome) {
    // Pending events run first, so rows that an answer has just rebuilt can be found.
    QCoreApplication::processEvents();
    return teste::achar<T>(&raiz, nome);
  }
  Botao* botao(const QString& nome) {
    QCoreApplication::processEvents();
    for (Botao* b : raiz.findChildren<Botao*>())
      if ((b->accessibleName() == nome || b->opcoes().texto == nome) && b->isVisibleTo(&raiz)) return b;
    return nullptr;
  }
  // A failed assertion leaves this helper but not the calling test, which goes on with the failure
  // recorded.
  void tocar(const QString& nome) {
    Botao* b = botao(nome);
    ASSERT_NE(b, nullptr) << nome.toStdString();
    teste::clicar(b);
  }
  // A missing button counts as inactive too, so a false answer does not tell "disabled" from
  // "gone".
  bool ativo(const QString& nome) {
    Botao* b = botao(nome);
    return b && b->ativo();
  }
  QString erro() {
    // All shown error lines are joined, so comparing the result with a single text also proves
    // that no second error is visible.
    QStringList r;
    for (Erro* e : raiz.findChildren<Erro*>())
      if (e->isVisibleTo(&raiz) && !e->texto().isEmpty()) r << e->texto();
    return r.join('|');
  }
  QString toast() {
    QString r;  // the newest
    // Each match overwrites the one before, so the last in child order wins. Toasts that are
    // hidden or on their way out do not count, and with none left the result equals "".
    for (Toast* t : raiz.overlay->findChildren<Toast*>())
      if (!t->saindo() && !t->isHidden()) r = t->texto();
    return r;
  }
  static QString valor(const QString& sql, const QStringList& p = {}) { return SbNoSite::valor(sql, p); }
  // A text shown in the topmost dialog.
  static bool noDialogo(const QString& t) {
    // last() must not be called on an empty list, and with no dialog open there is no text to
    // find.
    if (modal::abertos().isEmpty()) return false;
    for (Rotulo* r : modal::abertos().last()->findChildren<Rotulo*>())
      if (r->texto() == t && r->isVisible()) return true;
    return false;
  }
  // A shown text line beginning with `inicio`.
  QString linhaQueComeca(const QString& inicio) {
    // With no match the result is a null string, which compares equal to ""; tests use that to ask
    // whether a line exists.
    QCoreApplication::processEvents();
    for (Rotulo* r : raiz.findChildren<Rotulo*>())
      if (r->texto().startsWith(inicio) && r->isVisibleTo(&raiz)) return r->texto();
    return {};
  }

  static inline SbNoSite* fx = nullptr;
  static inline Pessoa* admin = nullptr;
  static inline Pessoa* comum = nullptr;
  // Declared before the root, so it is in force before any widget is made and until the last one
  // is destroyed.
  SemMovimento semMovimento;
  RaizDeTeste raiz;
};

// ---- The site's own guard

TEST_F(AdminNoSite, OSiteRecusaAAdministracaoAQuemNaoEAdmin) {
  teste::SiteDeTeste& site = SbNoSite::site();
  // The address is the marker: if it turns up in any refused answer, waiting-list data has leaked.
  const QString pedido = valor("insert into waitlist.waitlist (email) values ('segredo.recusa@exemplo.com') returning id::text");
  const QString token = comum->conta.accessToken;
  const QByteArray id = "\"" + pedido.toUtf8() + "\"", perfil = "\"" + admin->id.toUtf8() + "\"";
  // The bodies name rows that exist (the new request and the two profiles), so a call that got
  // through could leave a trace in the checks after the loop. The 13 calls run with two tokens
  // each, which makes 26 requests.
  const QList<QPair<QString, QByteArray>> chamadas = {
      {"waitlist_admin_listar_pendentes", "{}"},
      {"waitlist_admin_listar_rejeitados", "{}"},
      {"waitlist_admin_aceitar", "{\"p_id\":" + id + "}"},
      {"waitlist_admin_rejeitar", "{\"p_id\":" + id + "}"},
      {"waitlist_admin_liberar_rejeitado", "{\"p_id\":" + id + "}"},
      {"admin_remover_imagem_perfil", "{\"p_perfil_id\":" + perfil + ",\"p_tipo\":\"avatar\"}"},
      {"admin_buscar_perfis", "{\"p_prefixo\":\"a\"}"},
      {"plugins_gestores_listar", "{\"p_busca\":null,\"p_ocultos\":true}"},
      {"plugins_gestor_de", "{\"p_perfil\":" + perfil + "}"},
      {"plugins_definir_acesso", "{\"p_perfil\":\"" + comum->id.toUtf8() + "\",\"p_usar\":true,\"p_gerenciar\":true}"},
      {"plugins_conceder", "{\"p_perfil\":\"" + comum->id.toUtf8() + "\"}"},
      {"plugins_revogar", "{\"p_perfil\":" + perfil + "}"},
      {"plugins_ocultar", "{\"p_perfil\":" + perfil + ",\"p_oculto\":true}"},
  };
  // Gives the picture removal something to remove; the "x" must still be there afterwards.
  SbNoSite::sql("update people.profiles set avatar_url = 'x' where id = $1", {admin->id});
  for (const auto& [nome, corpo] : chamadas) {
    for (const QString& t : {token, QString()}) {  // a plain user, and no session at all
      const teste::RespostaSite r = site.http("POST", "/rest/v1/rpc/" + nome, corpo, t);
      EXPECT_GE(r.status, 400) << nome.toStdString() << (t.isEmpty() ? " (anon): " : ": ") << r.corpo.constData();
      // An error body can carry data as well, so the refusal's text is searched too.
      EXPECT_FALSE(r.corpo.contains("@exemplo.com")) << nome.toStdString();
    }
  }
  // A refusing status does not prove that nothing was written, so the tables are read directly.
  EXPECT_EQ(valor("select status from waitlist.waitlist where id = $1", {pedido}), "pendente_revisao");
  EXPECT_EQ(valor("select avatar_url from people.profiles where id = $1", {admin->id}), "x");
  EXPECT_EQ(valor("select count(*)::text from ondrel_site.plugin_acessos where perfil_id = $1", {comum->id}), "0");
  // The table itself, read over REST: no rows for others.
  for (const QString& t : {token, QString()}) {
    // The status is not judged here: a read whose rows are all filtered out may well answer with
    // success and an empty list. What counts is that the body holds no address.
    const teste::RespostaSite r = site.http("GET", "/rest/v1/waitlist?select=email", {}, t, {{"Accept-Profile", "waitlist"}});
    EXPECT_FALSE(r.corpo.contains("@exemplo.com")) << r.status << " " << r.corpo.constData();
  }
  // The same request with the administrator's token does return the row, so the empty answers
  // above come from who asked and not from a wrong path or header.
  const teste::RespostaSite lido =
      site.http("GET", "/rest/v1/waitlist?select=email", {}, admin->conta.accessToken, {{"Accept-Profile", "waitlist"}});
  EXPECT_TRUE(lido.corpo.contains("segredo.recusa@exemplo.com")) << "an administrator reads it: " << lido.corpo.constData();

  // A community's plug-ins: a plain member neither enables nor removes one by a direct request.
  const QString comunidade = valor("insert into public.comunidades (slug, nome, dono) values (md5(random()::text), 'Plug', $1) returning id::text",
                                   {admin->id});
  // The plain user belongs to the community, so the refusals below are about rank and not about
  // being a stranger.
  SbNoSite::sql("insert into public.membros (comunidade_id, perfil_id, cargo) values ($1, $2, 'membro')", {comunidade, comum->id});
  SbNoSite::sql("insert into public.plugins (id, nome, pagina) values ('adm_demo', 'Demo', '/x') on conflict do nothing");
  const QByteArray linha = "{\"comunidade_id\":\"" + comunidade.toUtf8() + "\",\"plugin_id\":\"adm_demo\"}";
  EXPECT_GE(site.http("POST", "/rest/v1/comunidade_plugins", linha, token).status, 400);
  EXPECT_EQ(valor("select count(*)::text from public.comunidade_plugins where comunidade_id = $1", {comunidade}), "0");
  SbNoSite::sql("insert into public.comunidade_plugins (comunidade_id, plugin_id) values ($1, 'adm_demo')", {comunidade});
  // A delete that matches no permitted row can still report success, so the count that follows
  // decides.
  site.http("DELETE", "/rest/v1/comunidade_plugins?comunidade_id=eq." + comunidade, {}, token);
  EXPECT_EQ(valor("select count(*)::text from public.comunidade_plugins where comunidade_id = $1", {comunidade}), "1");
  // Nor removes someone else's avatar file from storage.
  const QString nome = admin->id + "/foto.png";
  const QString base = site.origem() + "/storage/v1/object/avatares/" + nome;
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(Qt::blue);
  QByteArray png;
  QBuffer b(&png);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "PNG");
  // The upload has to succeed first, or the later count of 1 would say nothing about the refused
  // delete.
  ASSERT_EQ(site.http("POST", "/storage/v1/object/avatares/" + nome, png, admin->conta.accessToken, {{"Content-Type", "image/png"}}).status, 200);
  site.http("DELETE", "/storage/v1/object/avatares", "{\"prefixes\":[\"" + nome.toUtf8() + "\"]}", token);
  EXPECT_EQ(valor("select count(*)::text from storage.objects where bucket_id = 'avatares' and name = $1", {nome}), "1");
  // The administrator is shared by the suite, so the made-up picture is taken off again.
  SbNoSite::sql("update people.profiles set avatar_url = null where id = $1", {admin->id});
}

TEST_F(AdminNoSite, OFeedDeMudancasDaListaSoChegaAAdmins) {
  // A change of a table the person sees goes out after the waiting list's: once it arrived, a
  // visible waiting-list change would have arrived before it.
  for (const Pessoa* p : {comum, admin}) {
    fx->entrar(*p);
    // The handlers below hold these by reference, so the channel has to be removed before this
    // round of the loop ends.
    int daLista = 0, sentinela = 0;
    bool assinado = false;
    QPointer<supabase::CanalRealtime> canal = sb().realtime().canal(QStringLiteral("waitlist-admin-badge"));
    supabase::FiltroMudancas fl;
    fl.esquema = QStringLiteral("waitlist");
    fl.tabela = QStringLiteral("waitlist");
    canal->aoMudar(fl, [&](const supabase::MudancaLinha& m) {
      ++daLista;
      // For the plain user this fails on arrival and prints the row that got through.
      EXPECT_EQ(p, admin) << "a plain user got " << QJsonDocument(m.novo).toJson().constData();
    });
    supabase::FiltroMudancas fa;
    fa.esquema = QStringLiteral("people");
    fa.tabela = QStringLiteral("amizades");
    canal->aoMudar(fa, [&](const supabase::MudancaLinha&) { ++sentinela; });
    // Once set, the flag stays set through later status changes. The wait matters because changes
    // written before the subscription stands would not be delivered.
    canal->assinar([&](supabase::StatusCanal s, const QString&) { assinado = assinado || s == supabase::StatusCanal::subscribed; });
    ASSERT_TRUE(teste::ate([&] { return assinado; }, 15000));
    const QString email = QStringLiteral("feed.%1@exemplo.com").arg(p == admin ? "a" : "c");
    // An insert, an update and a delete make three changes, which is the exact count expected for
    // the administrator.
    SbNoSite::sql("insert into waitlist.waitlist (email) values ($1)", {email});
    SbNoSite::sql("update waitlist.waitlist set status = 'rejeitado', libera_em = now() where email = $1", {email});
    SbNoSite::sql("delete from waitlist.waitlist where email = $1", {email});
    const Pessoa outro = SbNoSite::pessoa(QStringLiteral("amigo"));
    // Written after the three waiting-list changes and for a table both people can follow, so its
    // arrival closes the round.
    SbNoSite::sql("insert into people.amizades (solicitante, destinatario) values ($1, $2)", {p->id, outro.id});
    // For the plain user the marker alone ends the wait; for the administrator all three changes
    // must be in as well.
    ASSERT_TRUE(teste::ate([&] { return sentinela > 0 && (p == comum || daLista >= 3); }, 15000));
    // An exact count, so a change delivered twice fails as well as one that is lost.
    EXPECT_EQ(daLista, p == admin ? 3 : 0);
    sb().realtime().removerCanal(canal);
  }
}

// ---- Waiting list and pictures

TEST_F(AdminNoSite, RelativoAteNoRelogioInjetado) {
  // relativoAte receives just the target time and takes "now" from the clock, which is held here
  // at 10:00 UTC on 1 March 2026.
  RelogioFalso relogio(QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
  const QDateTime agora = relogio.agoraUtc();
  // Minutes and hours round down and days round up: 3599 seconds give 59 min, 90 minutes give 1 h,
  // 23 h 59 min still give 23 h, but 25 hours give 2 d and 6 days 23 hours give 7 d. Below one
  // minute, and for times already past, the text is "a qualquer momento".
  const struct {
    qint64 segundos;
    const char* texto;
  } casos[] = {{-3600, "a qualquer momento"}, {0, "a qualquer momento"},  {59, "a qualquer momento"},
               {59 * 60 + 59, "em 59 min"},   {90 * 60, "em 1 h"},         {23 * 3600 + 59 * 60, "em 23 h"},
               {24 * 3600, "em 1 d"},         {25 * 3600, "em 2 d"},       {6 * 86400 + 23 * 3600, "em 7 d"}};
  for (const auto& c : casos)
    EXPECT_EQ(configuracoes::relativoAte(Relogio::iso(agora.addSecs(c.segundos))), QString::fromUtf8(c.texto)) << c.segundos;
  // The database's own forms: microseconds and a zone.
  EXPECT_EQ(configuracoes::relativoAte(QStringLiteral("2026-03-01T12:30:00.123456+02:00")), QStringLiteral("em 30 min"));
  // A missing, an unreadable and an empty time all give an empty text rather than an error.
  for (const std::optional<QString>& ruim : {std::optional<QString>(), std::optional<QString>("ontem"), std::optional<QString>("")})
    EXPECT_EQ(configuracoes::relativoAte(ruim), QString());
}

TEST_F(AdminNoSite, ListaDeEsperaAceitarRejeitarLiberar) {
  // The test relies on the empty-list texts, so rows left by other tests have to go.
  SbNoSite::sql("delete from waitlist.waitlist");
  // The confirmation times put "um" ahead of the others, and the check of the running set later
  // takes it with first().
  SbNoSite::sql("insert into waitlist.waitlist (email, confirmado_em) values ('um@exemplo.com', now() - interval '2 hours'), "
                "('dois@exemplo.com', now() - interval '1 minute'), ('tres@exemplo.com', now())");
  SbNoSite::sql("insert into waitlist.waitlist (email, status, libera_em) values ('fora@exemplo.com', 'rejeitado', now() + interval '3 days')");
  // Someone who is not an administrator gets nothing: no rows, no e-mails.
  fx->entrar(*comum);
  {
    configuracoes::SecaoAdmin secao(&raiz);
    secao.show();
    // Waits for both empty texts before looking for the address; during loading its absence would
    // prove nothing.
    ASSERT_TRUE(teste::ate([&] { return achar("Ninguém esperando por enquanto.") && achar("Ninguém bloqueado no momento."); }, 10000));
    EXPECT_EQ(achar("um@exemplo.com"), nullptr);
  }
  fx->entrar(*admin);
  auto* secao = new configuracoes::SecaoAdmin(&raiz);
  secao->resize(700, 1200);
  secao->show();
  ASSERT_TRUE(teste::ate([&] { return achar("um@exemplo.com") && achar("fora@exemplo.com"); }, 10000));
  EXPECT_TRUE(achar("confirmou há 2 h"));
  // By now slightly less than 3 days remain, and days round up, so the text still says 3.
  EXPECT_TRUE(achar("libera em 3 d"));
  const QString decididoAntes = valor("select coalesce(decidido_por::text, 'ninguem') from waitlist.waitlist where email = 'dois@exemplo.com'");

  // "Aceitar" holds both buttons of its row only; another row may go meanwhile. The row is
  // locked in the database so that the site's answer waits.
  banco::Conexao trava(SbNoSite::site().conninfoAdmin());
  ASSERT_TRUE(trava.aberta());
  // The transaction stays open on this second connection, so the approval of "um" waits in the
  // database until the commit below.
  ASSERT_TRUE(trava.script("begin; select 1 from waitlist.waitlist where email = 'um@exemplo.com' for update").ok());
  tocar("Aceitar um@exemplo.com");
  // Checked straight after the click: the row is marked busy before any answer can have come.
  EXPECT_FALSE(ativo("Aceitar um@exemplo.com"));
  EXPECT_FALSE(ativo("Rejeitar um@exemplo.com"));
  EXPECT_TRUE(ativo("Aceitar dois@exemplo.com"));
  tocar("Rejeitar dois@exemplo.com");
  ASSERT_TRUE(teste::ate([&] { return !achar("dois@exemplo.com"); }, 10000));
  // The other row's answer has arrived, yet "um" is still in the running set: the set goes by id,
  // and finishing one call does not release another.
  EXPECT_TRUE(secao->emAndamento().contains(secao->pendentes()->first().toObject().value("id").toString()));
  EXPECT_FALSE(ativo("Rejeitar um@exemplo.com"));
  // Ends the lock, and the approval that was waiting on the row goes through.
  ASSERT_TRUE(trava.script("commit").ok());
  ASSERT_TRUE(teste::ate([&] { return !achar("um@exemplo.com") && !achar("dois@exemplo.com"); }, 10000));
  EXPECT_EQ(valor("select status from waitlist.waitlist where email = 'um@exemplo.com'"), "aprovado");
  EXPECT_EQ(valor("select status from waitlist.waitlist where email = 'dois@exemplo.com'"), "rejeitado");
  EXPECT_EQ(decididoAntes, "ninguem");
  // A rejection shows under the rejected card only when the section opens again.
  EXPECT_EQ(achar("Liberar agora dois@exemplo.com"), nullptr);

  // Approved behind the section's back: the site's text, the first decision kept, the row stays usable.
  SbNoSite::sql("update waitlist.waitlist set status = 'aprovado', decidido_por = $1 where email = 'tres@exemplo.com'", {comum->id});
  // The section still lists this row as pending, because the change was made directly in the
  // database.
  tocar("Aceitar tres@exemplo.com");
  ASSERT_TRUE(teste::ate([&] { return erro() == "Esse pedido já foi aprovado."; }, 10000)) << erro().toStdString();
  EXPECT_TRUE(ativo("Aceitar tres@exemplo.com"));
  // The refused second approval has not overwritten who decided first.
  EXPECT_EQ(valor("select decidido_por::text from waitlist.waitlist where email = 'tres@exemplo.com'"), comum->id);

  tocar("Liberar agora fora@exemplo.com");
  ASSERT_TRUE(teste::ate([&] { return !achar("fora@exemplo.com"); }, 10000));
  EXPECT_TRUE(achar("Ninguém bloqueado no momento."));
  // Releasing brings the date forward to now or earlier; the row itself stays in the table.
  EXPECT_EQ(valor("select (libera_em <= now())::text from waitlist.waitlist where email = 'fora@exemplo.com'"), "true");
  // The error line stays past that success.
  EXPECT_EQ(erro(), "Esse pedido já foi aprovado.");
  // The old section goes first, otherwise its rows and its error line would be found together with
  // the new one's.
  delete secao;

  // Opened again: the rejected request is listed, with its release in 7 days.
  auto* denovo = new configuracoes::SecaoAdmin(&raiz);
  denovo->resize(700, 1200);
  denovo->show();
  ASSERT_TRUE(teste::ate([&] { return achar("Liberar agora dois@exemplo.com"); }, 10000));
  // The rejection set the release one week ahead; a few seconds later the remainder still rounds
  // up to 7 days.
  EXPECT_TRUE(achar("libera em 7 d"));
  // The error belonged to the deleted section and does not carry over.
  EXPECT_EQ(erro(), "");
  delete denovo;
}

TEST_F(AdminNoSite, BuscaPorPrefixoComLimiteERemocaoDeImagem) {
  // A random prefix from q10000 to q99998 makes it unlikely that rows of another run match the
  // searches.
  const QString px = QStringLiteral("q%1").arg(QRandomGenerator::global()->bounded(10000, 99999));
  // Nicknames only need rows (each with its account row).
  auto perfis = [](const QString& valores, const QString& px) {
    SbNoSite::sql("with v(a, n) as (" + valores + "), u as (insert into auth.users (email) select lower(a) || '@busca.teste' from v returning id, email) "
                  "insert into people.profiles (id, apelido, nome_exibido) select u.id, v.a, v.n from v join u on u.email = lower(v.a) || '@busca.teste'",
                  {px});
  };
  // Two nicknames begin with the prefix plus "an" in different case, one has the prefix after a
  // leading "j", and one has a real underscore.
  perfis("values ($1 || 'ana', 'Ana'), (upper($1) || 'Anderson', 'Anderson'), ('j' || $1 || 'ana', null), ($1 || '_x', null)", px);
  // Inserted from 45 down to 1, so insertion order cannot pass for sorted order. The padding to
  // two digits makes text order the same as number order, with 02 before 10.
  perfis("select $1 || 'm' || lpad(g::text, 2, '0'), null from generate_series(45, 1, -1) g", px);
  fx->entrar(*admin);
  auto* secao = new configuracoes::SecaoAdmin(&raiz);
  secao->resize(700, 1400);
  secao->show();
  auto digitar = [&](const QString& t) {
    secao->campoBusca()->definirTexto(t);
    QCoreApplication::processEvents();
  };
  auto apelidos = [&] {
    QStringList r;
    for (const QJsonValue& v : secao->resultados()) r << v.toObject().value("apelido").toString();
    return r;
  };
  fx->limpar();
  // The spaces around the text and its case must not matter: two nicknames match, while the one
  // starting with "j" has the prefix in the wrong place.
  digitar("  " + px.toUpper() + "AN ");
  ASSERT_TRUE(teste::ate([&] { return apelidos().size() == 2; }, 10000)) << apelidos().join(',').toStdString();
  EXPECT_EQ(apelidos(), (QStringList{px + "ana", px.toUpper() + "Anderson"}));
  EXPECT_TRUE(achar("@" + px + "ana"));
  // A pattern character is a character.
  digitar(px + "_");
  // As an SQL pattern the underscore would stand for any character and bring in "ana", "Anderson"
  // and the numbered rows too.
  ASSERT_TRUE(teste::ate([&] { return apelidos() == QStringList{px + "_x"}; }, 10000)) << apelidos().join(',').toStdString();
  digitar(px + "%");
  // This is the third search since the counter was cleared. Waiting for its request makes sure the
  // empty text belongs to it.
  ASSERT_TRUE(teste::ate([&] { return achar("Ninguém encontrado.") && fx->pedidos("/rpc/admin_buscar_perfis") >= 3; }, 10000));
  // 45 matches: the first 30 in lower-cased order, and the site sent no more than that.
  fx->limpar();
  digitar(px + "m");
  ASSERT_TRUE(teste::ate([&] { return apelidos().size() == 30 && apelidos().first() == px + "m01"; }, 10000)) << apelidos().join(',').toStdString();
  EXPECT_EQ(apelidos().last(), px + "m30");
  ASSERT_FALSE(fx->rede->respostas.isEmpty());
  // Counts the raw answer, so the cap is shown to be the site's and not a cut made by the section.
  EXPECT_EQ(QJsonDocument::fromJson(fx->rede->respostas.last().corpo).array().size(), 30);
  // Thirty rows scroll inside a list of limited height instead of stretching the section.
  EXPECT_LE(secao->findChild<QScrollArea*>()->height(), 260);
  // Back to the answered text while a longer one's search runs: that answer is dropped.
  digitar(px + "m0");
  digitar(px + "m");
  // Every request has to be answered first, so that the late answer had its chance to be shown.
  ASSERT_TRUE(teste::ate([&] { return fx->rede->respostas.size() == fx->rede->pedidos.size(); }, 10000));
  QCoreApplication::processEvents();
  // An answer for "m0" would have left the nine rows from m01 to m09.
  EXPECT_EQ(apelidos().size(), 30);

  // A real picture of a real account, and a cover that names another person's file.
  const Pessoa alvo = SbNoSite::pessoa(px + "alvo");
  // The upload runs in the session of the picture's owner, into the folder named after their id.
  fx->entrar(alvo);
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(Qt::red);
  QByteArray png;
  QBuffer b(&png);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "PNG");
  const auto subida = teste::esperar(sb().storage().enviar("avatares", alvo.id + "/rosto.png", png, "image/png"));
  ASSERT_TRUE(subida.ok());
  // This file lies in the administrator's folder, and the other person's cover is about to point
  // at it.
  const QString minha = admin->id + "/alheia.png";
  fx->entrar(*admin);
  ASSERT_TRUE(teste::esperar(sb().storage().enviar("avatares", minha, png, "image/png")).ok());
  SbNoSite::sql("update people.profiles set avatar_url = $2, banner_url = $3 where id = $1",
                {alvo.id, sb().storage().urlPublica("avatares", alvo.id + "/rosto.png"), sb().storage().urlPublica("avatares", minha)});
  // Leaves off the last two characters, so the person is found by a prefix and not by the full
  // nickname.
  digitar(alvo.apelido.left(alvo.apelido.size() - 2));
  ASSERT_TRUE(teste::ate([&] { return achar("@" + alvo.apelido); }, 10000));
  teste::clicar(achar("@" + alvo.apelido));
  // Picking a result empties the search field and keeps the person selected.
  EXPECT_EQ(secao->campoBusca()->texto(), "");
  ASSERT_TRUE(secao->selecionado());
  EXPECT_TRUE(ativo("Remover avatar"));
  EXPECT_TRUE(ativo("Remover capa"));
  tocar("Remover avatar");
  ASSERT_TRUE(teste::ate([&] { return !modal::abertos().isEmpty(); }));
  EXPECT_TRUE(noDialogo("Remover o avatar de @" + alvo.apelido + "? Isso apaga o arquivo e não pode ser desfeito."));
  tocar("Cancelar");
  ASSERT_TRUE(teste::ate([&] { return modal::abertos().isEmpty(); }));
  // Cancelling has left the picture's address in the profile.
  EXPECT_NE(valor("select coalesce(avatar_url, '') from people.profiles where id = $1", {alvo.id}), "");
  fx->limpar();
  tocar("Remover avatar");
  ASSERT_TRUE(teste::ate([&] { return !modal::abertos().isEmpty(); }));
  tocar("Remover");
  // The person stays selected after the removal; the button alone goes inactive, as there is no
  // avatar left to remove.
  ASSERT_TRUE(teste::ate([&] { return modal::abertos().isEmpty() && secao->selecionado() && !ativo("Remover avatar"); }, 10000));
  EXPECT_EQ(valor("select coalesce(avatar_url, 'nula') from people.profiles where id = $1", {alvo.id}), "nula");
  // The stored file is gone too, not just the address in the profile.
  EXPECT_EQ(valor("select count(*)::text from storage.objects where bucket_id = 'avatares' and name = $1", {alvo.id + "/rosto.png"}), "0");
  // Removing one picture leaves the other one available.
  EXPECT_TRUE(ativo("Remover capa"));
  // The cover's address names a file outside that account's folder: cleared, the file kept.
  tocar("Remover capa");
  ASSERT_TRUE(teste::ate([&] { return !modal::abertos().isEmpty(); }));
  tocar("Remover");
  ASSERT_TRUE(teste::ate([&] { return modal::abertos().isEmpty() && !ativo("Remover capa"); }, 10000));
  EXPECT_EQ(valor("select coalesce(banner_url, 'nula') from people.profiles where id = $1", {alvo.id}), "nula");
  EXPECT_EQ(valor("select count(*)::text from storage.objects where bucket_id = 'avatares' and name = $1", {minha}), "1");
  // The next search asks the site again, also for a text it answered before.
  const int buscas = fx->pedidos("/rpc/admin_buscar_perfis");
  digitar(alvo.apelido.left(alvo.apelido.size() - 2));
  // Exactly one more request: an answer kept from before would leave the count as it was.
  ASSERT_TRUE(teste::ate([&] { return fx->pedidos("/rpc/admin_buscar_perfis") == buscas + 1 && achar("@" + alvo.apelido); }, 10000));
  delete secao;
}

// The two sections as drawn, with fixed people and requests (ids too: avatars take their colour from them).
TEST_F(AdminNoSite, FotosDasSecoes) {
  // The pictures show the complete lists, so no other rows may be present.
  SbNoSite::sql("delete from waitlist.waitlist");
  SbNoSite::sql("delete from ondrel_site.plugin_acessos");
  SbNoSite::sql("insert into waitlist.waitlist (email, confirmado_em) values ('primeira@exemplo.com', now() - interval '2 hours'), "
                "('um.endereco.bem.comprido.que.nao.cabe.na.linha@exemplo.com', now())");
  // Hours round down, so the line keeps saying 1 h for the next half hour, however slowly the test
  // runs.
  SbNoSite::sql("insert into waitlist.waitlist (email, status, libera_em) values ('bloqueado@exemplo.com', 'rejeitado', now() + interval '90 minutes')");
  const QStringList ids{"00000000-0000-4000-8000-00000000f001", "00000000-0000-4000-8000-00000000f002",
                        "00000000-0000-4000-8000-00000000f003", "00000000-0000-4000-8000-00000000f004"};
  // The two unnest calls advance together and pair each id with its address. Conflicts are
  // ignored, so the test can run again on the same database.
  SbNoSite::sql("insert into auth.users (id, email) select unnest($1::uuid[]), unnest($2::text[]) on conflict do nothing",
                {"{" + ids.join(',') + "}", "{f1@fotos.teste,f2@fotos.teste,f3@fotos.teste,f4@fotos.teste}"});
  SbNoSite::sql("insert into people.profiles (id, apelido, nome_exibido) values ($1, 'fotoana', 'Ana Foto'), ($2, 'fotoanderson', null), "
                "($3, 'bia_fotos', null), ($4, 'dani_fotos', null) on conflict do nothing",
                ids);
  SbNoSite::sql("insert into public.plugins (id, nome, pagina) values ('adm_demo', 'Demo', '/x') on conflict do nothing");
  // Covers both kinds of row: one person with both rights and a grantor, one with use alone and no
  // grantor.
  SbNoSite::sql("insert into ondrel_site.plugin_acessos (perfil_id, pode_usar, pode_gerenciar, concedido_por) values "
                "($1, true, true, $2), ($3, true, false, null)",
                {ids[2], ids[3], ids[0]});
  fx->entrar(*admin);
  raiz.resize(760, 1300);
  // On the panel's card colour, as the settings show it.
  auto fundo = [](QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, T::card());
    w->setPalette(p);
    w->setAutoFillBackground(true);
  };
  auto* secao = new configuracoes::SecaoAdmin(&raiz);
  fundo(secao);
  // A fixed size, since the grabbed picture is compared with a stored one.
  secao->setGeometry(0, 0, 700, 1000);
  secao->show();
  ASSERT_TRUE(teste::ate([&] { return achar("primeira@exemplo.com") && achar("bloqueado@exemplo.com"); }, 10000));
  secao->campoBusca()->definirTexto("FOTOAN");
  ASSERT_TRUE(teste::ate([&] { return secao->resultados().size() == 2; }, 10000));
  // Runs pending layout and paint events, so the grab does not catch the rows half placed.
  QCoreApplication::processEvents();
  EXPECT_TRUE(fotos::igualAGuardadaEm(secao->grab().toImage(), "tests/screens/admin_imagens", "administracao"));
  delete secao;
  auto* plugins = new configuracoes::SecaoAcessoPlugins(&raiz);
  fundo(plugins);
  plugins->setGeometry(0, 0, 700, 800);
  plugins->show();
  ASSERT_TRUE(teste::ate([&] { return achar("@bia_fotos") && achar("@fotoana"); }, 10000));
  QCoreApplication::processEvents();
  EXPECT_TRUE(fotos::igualAGuardadaEm(plugins->grab().toImage(), "tests/screens/admin_imagens", "acesso_plugins"));
  delete plugins;
  SbNoSite::sql("delete from ondrel_site.plugin_acessos");
}

TEST(RemocaoDeImagem, SoArquivoDoProprioBaldeENaPastaDoPerfil) {
  const QString base = QStringLiteral("http://127.0.0.1:5/storage/v1/object/public/avatares/");
  // The accepted address is decoded, so "foto%20nova.png" becomes "foto nova.png". The others
  // yield nothing: another person's folder, a file beside the folder, a climb out of it with ".."
  // in plain or percent-encoded form, a query, another host, another bucket and an empty address.
  const struct {
    const char* url;
    std::optional<QString> caminho;
  } casos[] = {
      {"http://127.0.0.1:5/storage/v1/object/public/avatares/p1/foto%20nova.png", QStringLiteral("p1/foto nova.png")},
      {"http://127.0.0.1:5/storage/v1/object/public/avatares/p2/foto.png", std::nullopt},
      {"http://127.0.0.1:5/storage/v1/object/public/avatares/p1.png", std::nullopt},
      {"http://127.0.0.1:5/storage/v1/object/public/avatares/p1/../p2/a.png", std::nullopt},
      {"http://127.0.0.1:5/storage/v1/object/public/avatares/p1/%2e%2e/p2/a.png", std::nullopt},
      {"http://127.0.0.1:5/storage/v1/object/public/avatares/p1/a.png?x=1", std::nullopt},
      {"http://evil/storage/v1/object/public/avatares/p1/a.png", std::nullopt},
      {"http://127.0.0.1:5/storage/v1/object/public/sons/p1/a.png", std::nullopt},
      {"", std::nullopt},
  };
  // The folder allowed is "p1" in every case, so p1.png fails although it begins with the same
  // letters.
  for (const auto& c : casos) EXPECT_EQ(dados::arquivoRemovivel(QString::fromUtf8(c.url), base, QStringLiteral("p1")), c.caminho) << c.url;
}

// ---- Plug-in access

class PluginsNoSite : public AdminNoSite {
 protected:
  // Prepares one person with use alone, one who also manages and owns a community, and one hidden
  // without a grantor. The real service calls are then wrapped, so that tests can hold, alter or
  // refuse single answers while the rest still reaches the site.
  void SetUp() override {
    px = QStringLiteral("g%1").arg(QRandomGenerator::global()->bounded(10000, 99999));
    SbNoSite::sql("delete from ondrel_site.plugin_acessos");
    so = SbNoSite::pessoa(px + "so_usa");
    gere = SbNoSite::pessoa(px + "gere");
    oculta = SbNoSite::pessoa(px + "oculta");
    SbNoSite::sql("insert into ondrel_site.plugin_acessos (perfil_id, pode_usar, pode_gerenciar, oculto, concedido_por) values "
                  "($1, true, false, false, $4), ($2, true, true, false, $4), ($3, true, false, true, null)",
                  {so.id, gere.id, oculta.id, admin->id});
    comunidade = valor("insert into public.comunidades (slug, nome, dono) values (md5(random()::text), 'Zeta', $1) returning id::text", {gere.id});
    // The process's calls, with a gate on the list for the stale-answer cases.
    servicos = configuracoes::ServicosAcessoPlugins::padrao();
    // The real call is copied before the member is replaced; the wrapper would otherwise end up
    // calling itself.
    auto listar = servicos.listar;
    // The coroutine reads its captures after it has been suspended, so the lambda has to stay
    // stored in servicos while calls are running.
    servicos.listar = [this, listar](bool ocultos) -> QCoro::Task<std::optional<QList<QJsonObject>>> {
      ++listagens;
      auto pedido = listar(ocultos);
      // The site's answer is taken before the gate, so a held list keeps the rights as they were
      // when it was read.
      std::optional<QList<QJsonObject>> r = co_await std::move(pedido);
      auto espera = portao.passar();
      co_await std::move(espera);
      if (r && semData)
        for (QJsonObject& l : *r) l.remove("concedido_em");
      co_return r;
    };
    // A refusal of the save alone (the reload after it still works), as the data layer words it.
    auto definir = servicos.definir;
    servicos.definir = [this, definir](QString perfil, bool usar, bool gerenciar) -> QCoro::Task<Resultado> {
      // Fails before the site is asked, which leaves the stored rights as they were.
      if (falharSalvar) co_return Resultado::falha(QStringLiteral("Não foi possível atualizar as permissões de plugins."));
      auto pedido = definir(perfil, usar, gerenciar);
      co_return co_await std::move(pedido);
    };
    fx->entrar(*admin);
  }
  void abrir() {
    secao = new configuracoes::SecaoAcessoPlugins(&raiz, &servicos);
    secao->resize(760, 1400);
    secao->show();
    // The rows alone are not enough: no answer may still be standing at the gate when the test
    // starts to act.
    ASSERT_TRUE(teste::ate([&] { return secao->linhas().has_value() && !portao.esperando; }, 10000));
  }
  void TearDown() override {
    // The gate opens first, so a list still held can finish while the base class runs the event
    // loop. The dialogs close next, and the section is deleted last, before the root that is its
    // parent.
    portao.fechado = false;
    AdminNoSite::TearDown();
    delete secao;
  }
  // Splits a text such as "true,false" into use and manage. An answer with neither "true" counts
  // as no right at all.
  std::pair<bool, bool> direitos(const Pessoa& p) {
    const QString r = valor("select pode_usar::text || ',' || pode_gerenciar::text from ondrel_site.plugin_acessos where perfil_id = $1", {p.id});
    return {r.startsWith("true"), r.endsWith(",true")};
  }
  // Reads the section's own copy of the rows, not the database, so changes shown before the save
  // is answered are visible here.
  std::pair<bool, bool> ticks(const Pessoa& p) {
    for (const QJsonObject& l : *secao->linhas())
      if (l.value("perfil_id").toString() == p.id) return configuracoes::marcasDoMenu(l);
    ADD_FAILURE() << "no row";
    return {};
  }
  // Picks an item of the row's "Permissões ▾" menu as a person would.
  void escolher(const Pessoa& p, const QString& item) {
    tocar("Permissões @" + p.apelido);
    // The item is searched inside the open menu's box, since the rows carry texts about the same
    // rights.
    QWidget* caixa = MenuContexto::caixaAberta();
    ASSERT_NE(caixa, nullptr);
    QWidget* w = teste::achar<QWidget>(caixa, item);
    ASSERT_NE(w, nullptr) << item.toStdString();
    teste::clicar(w);
  }
  // A row is free when no call for it is running and no list answer is held at the gate.
  bool livre(const Pessoa& p) { return secao && !secao->emAndamento().contains(p.id) && !portao.esperando; }

  QString px, comunidade;
  Pessoa so, gere, oculta;
  // The section gets a pointer to this, so it has to outlive the section; TearDown deletes that
  // one first.
  configuracoes::ServicosAcessoPlugins servicos;
  configuracoes::SecaoAcessoPlugins* secao = nullptr;
  Portao portao;
  // Counts list loads, which shows whether an action asked the site or worked on the rows at hand.
  int listagens = 0;
  // Strips the grant date from each row of later lists.
  bool semData = false;
  // Refuses saves while set; lists and the other calls go on working.
  bool falharSalvar = false;
};

TEST(MenuDePermissoes, DecisoesEMarcas) {
  // Managing includes using. Unticking "usar" drops both rights, and ticking it keeps the manage
  // right already stored: false and true become true and true. Ticking "gerenciar" sets both, and
  // unticking it leaves use alone. An empty row counts as having use, so choosing "usar" there
  // takes it away.
  const struct {
    QJsonObject linha;
    const char* opcao;
    std::pair<bool, bool> novas;
  } casos[] = {
      {{{"pode_usar", true}, {"pode_gerenciar", false}}, "usar", {false, false}},
      {{{"pode_usar", true}, {"pode_gerenciar", true}}, "usar", {false, false}},
      {{{"pode_usar", false}, {"pode_gerenciar", true}}, "usar", {true, true}},
      {{{"pode_usar", false}}, "usar", {true, false}},
      {{{"pode_usar", true}, {"pode_gerenciar", false}}, "gerenciar", {true, true}},
      {{{"pode_usar", true}, {"pode_gerenciar", true}}, "gerenciar", {true, false}},
      {{{"pode_usar", false}, {"pode_gerenciar", false}}, "gerenciar", {true, true}},
      {{}, "gerenciar", {true, true}},
      {{}, "usar", {false, false}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(configuracoes::novasPermissoes(c.linha, c.opcao), c.novas) << QJsonDocument(c.linha).toJson().constData() << c.opcao;
  // Only an explicit false unticks "Utilizar"; only true ticks "Gerenciar".
  EXPECT_EQ(configuracoes::marcasDoMenu({}), std::make_pair(true, false));
  // A null leaves "Utilizar" ticked, and a text in place of a boolean does not tick "Gerenciar".
  EXPECT_EQ(configuracoes::marcasDoMenu({{"pode_usar", QJsonValue::Null}, {"pode_gerenciar", "sim"}}), std::make_pair(true, false));
  EXPECT_EQ(configuracoes::marcasDoMenu({{"pode_usar", false}, {"pode_gerenciar", true}}), std::make_pair(false, true));
}

TEST_F(PluginsNoSite, MenuDePermissoesNoSite) {
  abrir();
  ASSERT_TRUE(achar("@" + so.apelido));
  EXPECT_EQ(achar("@" + oculta.apelido), nullptr) << "hidden until asked";
  EXPECT_TRUE(achar("Utilizar + Gerenciar"));
  EXPECT_TRUE(achar("Dono/admin em: Zeta (dono)"));
  EXPECT_TRUE(achar("Ainda não é dono/admin de nenhuma comunidade"));
  // The number of plug-ins depends on what the database holds, so the start and the end of the
  // line are checked, not the figure.
  EXPECT_TRUE(linhaQueComeca("Autorizado agora mesmo por @" + admin->apelido + " · ").endsWith(" plugin(s) liberado(s)"));

  // "Gerenciar" on a use-only row: both, with its toast.
  escolher(so, "Gerenciar");
  // The ticks change with the click, before the site has answered; the database is compared after
  // the row is free.
  EXPECT_EQ(ticks(so), std::make_pair(true, true)) << "written at once";
  EXPECT_FALSE(ativo("Retirar acesso @" + so.apelido));
  ASSERT_TRUE(teste::ate([&] { return livre(so); }, 10000));
  EXPECT_EQ(direitos(so), std::make_pair(true, true));
  EXPECT_EQ(toast(), "Permissões de plugins atualizadas.");
  // Unticking "Gerenciar" keeps "Utilizar".
  escolher(so, "Gerenciar");
  ASSERT_TRUE(teste::ate([&] { return livre(so); }, 10000));
  EXPECT_EQ(direitos(so), std::make_pair(true, false));
  EXPECT_EQ(ticks(so), std::make_pair(true, false));

  // Unticking "Utilizar" asks first; "Cancelar" changes nothing and frees the row.
  escolher(gere, "Utilizar");
  ASSERT_TRUE(teste::ate([&] { return !modal::abertos().isEmpty(); }));
  // The row counts as busy from the moment the question opens, not from the confirmation on.
  EXPECT_FALSE(ativo("Ocultar @" + gere.apelido));
  tocar("Cancelar");
  ASSERT_TRUE(teste::ate([&] { return modal::abertos().isEmpty() && livre(gere); }, 10000));
  EXPECT_TRUE(ativo("Ocultar @" + gere.apelido));
  EXPECT_EQ(direitos(gere), std::make_pair(true, true));
  escolher(gere, "Utilizar");
  ASSERT_TRUE(teste::ate([&] { return !modal::abertos().isEmpty(); }));
  tocar("Retirar");
  ASSERT_TRUE(teste::ate([&] { return modal::abertos().isEmpty() && livre(gere); }, 10000));
  EXPECT_EQ(direitos(gere), std::make_pair(false, false));
  EXPECT_EQ(toast(), "Acesso a plugins retirado.");
  // No right left: the site lists the person no more, and the community chips went with them.
  EXPECT_EQ(achar("@" + gere.apelido), nullptr);
  // The only community came from this person's row, so the filter has nothing left to offer.
  EXPECT_EQ(achar("Todas as comunidades"), nullptr);
}

TEST_F(PluginsNoSite, FalhaVoltaAsMarcasECargaVelhaECaida) {
  abrir();
  // The save refused: the ticks come back, the error stays past the reload that follows.
  falharSalvar = true;
  escolher(so, "Gerenciar");
  ASSERT_TRUE(teste::ate([&] { return livre(so); }, 10000));
  // The click had ticked "Gerenciar"; the refusal puts the former state back.
  EXPECT_EQ(ticks(so), std::make_pair(true, false));
  EXPECT_EQ(erro(), "Não foi possível atualizar as permissões de plugins.");
  EXPECT_EQ(direitos(so), std::make_pair(true, false));
  // In a confirmation the error stays in the dialog.
  escolher(so, "Utilizar");
  ASSERT_TRUE(teste::ate([&] { return !modal::abertos().isEmpty(); }));
  tocar("Retirar");
  // The dialog has to stay open here, as its text is what tells the person that the withdrawal
  // failed.
  ASSERT_TRUE(teste::ate([&] {
    return noDialogo("Não foi possível atualizar as permissões de plugins.");
  }, 10000));
  // Saves work again from here on; the stale-load case below needs one that succeeds.
  falharSalvar = false;
  EXPECT_FALSE(ativo("Ocultar @" + so.apelido)) << "busy under the dialog";
  tocar("Cancelar");
  ASSERT_TRUE(teste::ate([&] { return modal::abertos().isEmpty() && livre(so); }, 10000));
  EXPECT_EQ(direitos(so), std::make_pair(true, false));
  EXPECT_EQ(ticks(so), std::make_pair(true, false));

  // A load answered after a save began is dropped: "Mostrar ocultos" asks, its answer waits,
  // a save starts; the old answer must not bring back the old rights.
  portao.fechado = true;
  teste::clicar(achar("Mostrar ocultos"));
  // At this point the list has already been read from the site with the old rights and is held
  // just short of the section.
  ASSERT_TRUE(teste::ate([&] { return portao.esperando; }, 10000));
  const int geracao = secao->geracao();
  // This save starts while the old list is still held, which is the order the case depends on.
  escolher(so, "Gerenciar");
  // The number goes up as soon as the save begins, so an answer asked for under the lower number
  // can be recognised as old.
  EXPECT_GT(secao->geracao(), geracao);
  portao.fechado = false;
  ASSERT_TRUE(teste::ate([&] { return livre(so); }, 10000));
  // The held list said true and false; had it been taken over, "Gerenciar" would have lost its
  // tick.
  EXPECT_EQ(ticks(so), std::make_pair(true, true));
  EXPECT_EQ(direitos(so), std::make_pair(true, true));
}

TEST_F(PluginsNoSite, OcultosFiltrosEChips) {
  // Set before the section opens, so that the first list already comes without dates.
  semData = true;
  abrir();
  // Without a grant date: the grantor or the separator follows at once.
  EXPECT_NE(linhaQueComeca("Autorizado  por @" + admin->apelido + " · "), "");
  // Filter field: inside the nickname, any case, no request.
  const int antes = listagens;
  // The spaces and the case are ignored, and the text matches in the middle of the nickname,
  // behind the random prefix.
  secao->findChild<Campo*>()->definirTexto("  SO_U ");
  QCoreApplication::processEvents();
  EXPECT_EQ(secao->visiveis().size(), 1);
  EXPECT_TRUE(achar("@" + so.apelido));
  // The count of loads has not moved: the filter works on the rows already there.
  EXPECT_EQ(listagens, antes);
  secao->findChild<Campo*>()->definirTexto("");

  // Chips: one community; filtering by it, then it leaves the list and the filter falls back.
  ASSERT_TRUE(achar("Zeta"));
  teste::clicar(achar("Zeta"));
  // The chip shows the name, but the filter keeps the community's id.
  ASSERT_EQ(secao->filtroComunidade(), comunidade);
  EXPECT_EQ(secao->visiveis().size(), 1);
  // Deleted directly in the database, so the section learns of it at its next load.
  SbNoSite::sql("delete from public.comunidades where id = $1", {comunidade});

  // "Mostrar ocultos": the hidden row dimmed, offering "Mostrar".
  teste::clicar(achar("Mostrar ocultos"));
  // The flag, the hidden row and the gate are checked together, so the new list has arrived and
  // been shown.
  ASSERT_TRUE(teste::ate([&] { return secao->mostrarOcultos() && achar("@" + oculta.apelido) && !portao.esperando; }, 10000));
  EXPECT_EQ(secao->filtroComunidade(), std::nullopt) << "its community is gone";
  EXPECT_EQ(achar("Todas as comunidades"), nullptr);
  auto* efeito = qobject_cast<QGraphicsOpacityEffect*>(achar("@" + oculta.apelido)->graphicsEffect());
  ASSERT_NE(efeito, nullptr);
  EXPECT_NEAR(efeito->opacity(), 0.55, 1e-6);
  EXPECT_NE(linhaQueComeca("Autorizado  · "), "") << "no date, no grantor";
  const int cargas = listagens;
  tocar("Mostrar @" + oculta.apelido);
  // Waits for the reload as well, because the button's new wording is checked right after.
  ASSERT_TRUE(teste::ate([&] { return livre(oculta) && listagens > cargas; }, 10000));
  EXPECT_EQ(valor("select oculto::text from ondrel_site.plugin_acessos where perfil_id = $1", {oculta.id}), "false");
  EXPECT_TRUE(ativo("Ocultar @" + oculta.apelido));

  // "Retirar acesso": confirmed, withdrawn, no toast.
  tocar("Retirar acesso @" + oculta.apelido);
  ASSERT_TRUE(teste::ate([&] { return !modal::abertos().isEmpty(); }));
  tocar("Retirar");
  // The row leaves although hidden people are still being shown: it went for lack of rights, not
  // because of the filter.
  ASSERT_TRUE(teste::ate([&] { return modal::abertos().isEmpty() && livre(oculta) && !achar("@" + oculta.apelido); }, 10000));
  EXPECT_EQ(direitos(oculta), std::make_pair(false, false));
  // The same withdrawal through the menu's "Utilizar" does announce itself with a toast.
  EXPECT_EQ(toast(), "");
}

}  // namespace
