// A community made and run from the app by two `ondrel` processes under Xvfb, driven through
// AT-SPI: Ana creates it with a PNG icon picked in the file dialog, adds a text and a voice
// channel under a category and makes an invitation link; Bruno opens the link's page, and the
// desktop's URL handler hands its "Abrir no Ondrel" to his running program (a revoked link first
// only says so): he lands in the community and appears in Ana's members tab; Ana makes him an
// administrator and his community menu changes live; he renames the text channel and Ana's
// channel list shows it; Ana transfers the community to him, leaves it, and he deletes it: it
// goes from both rails.
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/raiz/tela_processo.h"
#include "tests/support/no_demo.h"

using namespace leitor;
using namespace processo;

using ComunidadeProcesso = teste::NoDemo;

namespace {
// What the desktop does with an "ondrel://" link for that person: `gio open` finds the handler
// their program registered at start and runs its Exec line, which hands the link to the running
// program and exits.
bool abrirPeloDesktop(Pessoa& p, const QString& url) {
  QFile entrada(p.casa.filePath(QStringLiteral("dados/applications/ondrel.desktop")));
  if (!entrada.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "no URL handler entry";
    return false;
  }
  const QByteArray texto = entrada.readAll();
  EXPECT_TRUE(texto.contains("\nMimeType=x-scheme-handler/ondrel;")) << texto.constData();
  EXPECT_TRUE(texto.contains(" %u\n")) << texto.constData();
  QProcess gio;
  gio.setProcessEnvironment(p.ondrel.processEnvironment());
  gio.setProcessChannelMode(QProcess::ForwardedChannels);
  gio.start(QStringLiteral("gio"), {QStringLiteral("open"), url});
  return gio.waitForFinished(20000) && gio.exitStatus() == QProcess::NormalExit && gio.exitCode() == 0;
}
}  // namespace

TEST_F(ComunidadeProcesso, CriadaConvidadaAdministradaTransferidaEExcluida) {
  QTemporaryDir pasta;
  const QString png = pasta.filePath(QStringLiteral("icone.png"));
  {
    QImage icone(64, 64, QImage::Format_ARGB32);
    icone.fill(QColor(0x9b, 0x80, 0xec));
    ASSERT_TRUE(icone.save(png, "PNG"));
  }
  const QString nome = QStringLiteral("Clube do Teste");

  Pessoa a, b;
  ASSERT_TRUE(iniciarAnaEBruno(a, b, site.origem(), senhas, 440, 660));
  LeitorDeTela leitor;
  ASSERT_TRUE(leitor.conectar());
  Tela t(leitor);
  for (Pessoa* p : {&a, &b}) ASSERT_TRUE(entrarPeloCartao(leitor, *p)) << "the sign-in card of " << p->email.toStdString();

  // Ana: the rail's "Criar comunidade", a name and a PNG through the file dialog.
  ASSERT_TRUE(t.apertar(a, QStringLiteral("Criar comunidade"), 30000)) << t.arvore(a);
  ASSERT_TRUE(t.escrever(a, QStringLiteral("Nome"), nome)) << t.arvore(a);
  {
    std::optional<RefAcessivel> enviar;
    ASSERT_TRUE(t.espera([&] { return (enviar = t.botao(a, QStringLiteral("Enviar imagem"))).has_value(); })) << t.arvore(a);
    // The dialog is modal: the press answers only once it closes.
    leitor.apertar(*enviar);
  }
  std::optional<RefAcessivel> arquivo;
  ASSERT_TRUE(t.espera([&] { return (arquivo = t.campo(a, QStringLiteral("Nome do arquivo:"))).has_value(); })) << t.arvore(a);
  ASSERT_TRUE(leitor.escrever(*arquivo, png));
  ASSERT_TRUE(t.apertar(a, QStringLiteral("Abrir")));
  // Uploaded: the field offers to remove it.
  ASSERT_TRUE(t.espera([&] { return t.botao(a, QStringLiteral("Remover")).has_value(); })) << t.arvore(a);
  ASSERT_TRUE(t.apertarUltimo(a, QStringLiteral("Criar comunidade")));
  // Ana lands in it: the channel column's header bears its name, and the site has its picture.
  ASSERT_TRUE(t.espera([&] { return t.mostrado(a, nome).has_value() && !t.botao(a, QStringLiteral("Remover")); }, 20000))
      << t.arvore(a);
  const QJsonArray criada =
      site.sqlAdmin(QStringLiteral("select id::text as id, avatar_url from public.comunidades where nome = $1"), {nome});
  ASSERT_EQ(criada.size(), 1);
  const QString comunidade = criada.first().toObject().value(QStringLiteral("id")).toString();
  EXPECT_TRUE(criada.first().toObject().value(QStringLiteral("avatar_url")).toString().endsWith(QStringLiteral(".png")))
      << criada.first().toObject().value(QStringLiteral("avatar_url")).toString().toStdString();

  // A text and a voice channel under the category "Conversa".
  const struct {
    const char* tipo;
    QString nome;
  } canais[] = {{"Canal de texto", QStringLiteral("Papo Geral")}, {"Canal de voz", QStringLiteral("Sala do Clube")}};
  for (const auto& c : canais) {
    ASSERT_TRUE(t.menuDaComunidade(a, nome)) << t.arvore(a);
    ASSERT_TRUE(t.apertar(a, QStringLiteral("Criar canal"))) << t.arvore(a);
    ASSERT_TRUE(t.apertarUltimo(a, QString::fromUtf8(c.tipo))) << t.arvore(a);
    ASSERT_TRUE(t.escrever(a, QStringLiteral("Nome"), c.nome));
    ASSERT_TRUE(t.escrever(a, QStringLiteral("Categoria"), QStringLiteral("Conversa")));
    ASSERT_TRUE(t.apertarUltimo(a, QStringLiteral("Criar canal")));
    ASSERT_TRUE(t.espera([&] { return !t.campo(a, QStringLiteral("Categoria")); })) << "the channel dialog closes";
  }
  const auto canaisNoSite = [&] {
    QStringList r;
    for (const QJsonValue& v : site.sqlAdmin(QStringLiteral("select tipo || ' ' || nome || ' ' || coalesce(categoria, '') as c from public.canais "
                                                            "where comunidade_id = $1::uuid order by tipo, nome"), {comunidade}))
      r << v.toObject().value(QStringLiteral("c")).toString();
    return r;
  };
  EXPECT_TRUE(canaisNoSite().contains(QStringLiteral("texto papo-geral Conversa"))) << canaisNoSite().join(", ").toStdString();
  EXPECT_TRUE(canaisNoSite().contains(QStringLiteral("voz Sala do Clube Conversa"))) << canaisNoSite().join(", ").toStdString();
  EXPECT_TRUE(t.espera([&] { return t.mostrado(a, QStringLiteral("papo-geral")) && t.mostrado(a, QStringLiteral("Sala do Clube")); }))
      << t.arvore(a);

  // An invitation link from the invite dialog.
  ASSERT_TRUE(t.menuDaComunidade(a, nome));
  ASSERT_TRUE(t.apertar(a, QStringLiteral("Convidar pessoas")));
  ASSERT_TRUE(t.apertar(a, QStringLiteral("Gerar link")));
  QString link;
  ASSERT_TRUE(t.espera([&] {
    leitor.percorrer(*a.app, [&](const RefAcessivel& r) {
      const QString n = leitor.nome(r);
      if (n.startsWith(QStringLiteral("Link ")) && n.contains(QStringLiteral("/entrar.html?c="))) link = n.mid(5);
      return !link.isEmpty();
    });
    return !link.isEmpty();
  })) << t.arvore(a);
  EXPECT_TRUE(link.startsWith(site.origem() + QStringLiteral("/entrar.html?c="))) << link.toStdString();
  ASSERT_TRUE(t.apertarUltimo(a, QStringLiteral("Fechar")));

  // Bruno opens the join page; its "Abrir no Ondrel" leads to the app's own link.
  const QString codigo = QUrl::fromPercentEncoding(link.section(QStringLiteral("?c="), 1).toUtf8());
  const teste::RespostaSite pagina = site.http("GET", link.mid(site.origem().size()));
  ASSERT_EQ(pagina.status, 200);
  const QRegularExpressionMatch abrir =
      QRegularExpression(QStringLiteral("href=\"(ondrel://convite/[^\"]+)\">Abrir no Ondrel<")).match(QString::fromUtf8(pagina.corpo));
  ASSERT_TRUE(abrir.hasMatch()) << pagina.corpo.constData();
  EXPECT_TRUE(QString::fromUtf8(pagina.corpo).contains(nome));
  EXPECT_EQ(abrir.captured(1), QStringLiteral("ondrel://convite/") + codigo);

  // A revoked link of the same community first: his program says why, and he joins nothing.
  site.sqlAdmin(QStringLiteral("insert into public.convites_link (comunidade_id, codigo, revogado) values ($1::uuid, 'Revogado2345', true)"),
                {comunidade});
  ASSERT_TRUE(abrirPeloDesktop(b, QStringLiteral("ondrel://convite/Revogado2345")));
  EXPECT_TRUE(t.aviso(b, QStringLiteral("Esse convite foi revogado."))) << t.arvore(b);
  EXPECT_FALSE(t.botao(b, nome));

  // The live one: he lands in the community at its first channel, with no click of his own.
  ASSERT_TRUE(abrirPeloDesktop(b, abrir.captured(1)));
  ASSERT_TRUE(t.espera([&] { return t.botao(b, nome).has_value() && t.mostrado(b, QStringLiteral("papo-geral")).has_value(); },
                       30000)) << t.arvore(b);
  EXPECT_FALSE(t.botao(b, QStringLiteral("Editar canal papo-geral"))) << "a plain member edits no channel";

  // Ana's members tab lists him; she makes him an administrator.
  ASSERT_TRUE(t.menuDaComunidade(a, nome));
  ASSERT_TRUE(t.apertar(a, QStringLiteral("Editar comunidade")));
  ASSERT_TRUE(t.apertarUltimo(a, QStringLiteral("Membros"))) << t.arvore(a);
  ASSERT_TRUE(t.espera([&] { return t.mostrado(a, QStringLiteral("Membro Bruno")).has_value(); }, 20000)) << t.arvore(a);
  ASSERT_TRUE(t.apertar(a, QStringLiteral("Cargo de Bruno"))) << t.arvore(a);
  ASSERT_TRUE(t.apertarUltimo(a, QStringLiteral("Administrador"))) << t.arvore(a);
  ASSERT_TRUE(t.espera([&] {
    const QJsonArray c = site.sqlAdmin(QStringLiteral("select m.cargo from public.membros m join people.profiles p on p.id = m.perfil_id "
                                                      "where m.comunidade_id = $1::uuid and p.apelido = 'bruno'"), {comunidade});
    return !c.isEmpty() && c.first().toObject().value(QStringLiteral("cargo")).toString() == QLatin1String("admin");
  }));

  // Bruno's controls follow at once: he renames the text channel and Ana's list shows it.
  ASSERT_TRUE(t.apertar(b, QStringLiteral("Editar canal papo-geral"), 20000)) << t.arvore(b);
  ASSERT_TRUE(t.apertar(b, QStringLiteral("Renomear canal"))) << t.arvore(b);
  ASSERT_TRUE(t.escrever(b, QStringLiteral("Nome"), QStringLiteral("Papo Novo"))) << t.arvore(b);
  ASSERT_TRUE(t.apertarUltimo(b, QStringLiteral("Salvar")));
  EXPECT_TRUE(t.espera([&] { return t.mostrado(a, QStringLiteral("papo-novo")).has_value(); }, 20000)) << t.arvore(a);

  // Ana transfers the community to him by typing its exact name, then leaves it.
  ASSERT_TRUE(t.apertar(a, QStringLiteral("Tornar dono Bruno"))) << t.arvore(a);
  ASSERT_TRUE(t.escrever(a, QStringLiteral("Digite ") + nome + QStringLiteral(" para confirmar"), nome)) << t.arvore(a);
  ASSERT_TRUE(t.apertar(a, QStringLiteral("Transferir")));
  ASSERT_TRUE(t.espera([&] {
    const QJsonArray c = site.sqlAdmin(QStringLiteral("select p.apelido from public.comunidades c join people.profiles p on p.id = c.dono "
                                                      "where c.id = $1::uuid"), {comunidade});
    return !c.isEmpty() && c.first().toObject().value(QStringLiteral("apelido")).toString() == QLatin1String("bruno");
  })) << "the site's owner after the transfer";
  ASSERT_TRUE(t.espera([&] { return !t.botao(a, QStringLiteral("Transferir")); })) << "the dialog closes";
  ASSERT_TRUE(t.menuDaComunidade(a, nome));
  ASSERT_TRUE(t.apertar(a, QStringLiteral("Sair da comunidade"))) << t.arvore(a);
  ASSERT_TRUE(t.apertarUltimo(a, QStringLiteral("Sair"))) << t.arvore(a);
  EXPECT_TRUE(t.espera([&] { return !t.botao(a, nome); }, 20000)) << "Ana's rail after leaving";

  // Bruno, the owner now, deletes it: it leaves his rail and the site.
  ASSERT_TRUE(t.menuDaComunidade(b, nome));
  ASSERT_TRUE(t.apertar(b, QStringLiteral("Excluir comunidade"))) << t.arvore(b);
  ASSERT_TRUE(t.apertarUltimo(b, QStringLiteral("Excluir comunidade"))) << t.arvore(b);
  EXPECT_TRUE(t.espera([&] { return !t.botao(b, nome); }, 20000)) << "Bruno's rail after deleting";
  EXPECT_TRUE(site.sqlAdmin(QStringLiteral("select 1 from public.comunidades where id = $1::uuid"), {comunidade}).isEmpty());
  EXPECT_FALSE(t.botao(a, nome));
}
