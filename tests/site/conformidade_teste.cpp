// The backend's official JavaScript client against a fresh site: auth, REST, RPC, storage.
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include "tests/support/site_de_teste.h"

namespace {

// Tables only this test uses, shaped like the product's: owner rules, a check, a composite key
// for the upsert, a foreign key to embed, functions of each result kind, a people-schema table.
const char* kTabelas = R"sql(
create table public.conf_notas (
  id uuid primary key default gen_random_uuid(),
  dono uuid not null default auth.uid(),
  texto text not null check (char_length(texto) <= 200),
  etiqueta text,
  criado_em timestamptz not null default now());
alter table public.conf_notas enable row level security;
create policy ler on public.conf_notas for select to authenticated using (true);
create policy inserir on public.conf_notas for insert to authenticated with check (dono = auth.uid());
create policy mudar on public.conf_notas for update to authenticated using (dono = auth.uid()) with check (dono = auth.uid());
create policy apagar on public.conf_notas for delete to authenticated using (dono = auth.uid());
create table public.conf_leituras (
  nota_id uuid references public.conf_notas (id) on delete cascade,
  perfil_id uuid not null,
  lido_em timestamptz,
  primary key (nota_id, perfil_id));
alter table public.conf_leituras enable row level security;
create policy proprias on public.conf_leituras for all to authenticated
  using (perfil_id = auth.uid()) with check (perfil_id = auth.uid());
create function public.conf_contar(p_dono uuid) returns int language sql stable
  as $$ select count(*)::int from public.conf_notas where dono = p_dono $$;
create function public.conf_minhas(p_prefixo text) returns setof public.conf_notas language sql stable
  as $$ select * from public.conf_notas where dono = auth.uid() and texto like p_prefixo || '%' order by texto $$;
create function public.conf_nada() returns void language sql as $$ select $$;
create function public.conf_conflito() returns void language plpgsql as $$
begin
  raise sqlstate 'PT409' using message = 'grupos duplicados', detail = '[{"grupo_id":"g1","nome":"Amigos"}]';
end $$;
create table people.conf_perfis (id uuid primary key, apelido text);
alter table people.conf_perfis enable row level security;
create policy ler on people.conf_perfis for select using (true);
create policy criar on people.conf_perfis for insert to authenticated with check (id = auth.uid());
grant select, insert, update, delete on public.conf_notas, public.conf_leituras, people.conf_perfis to authenticated;
)sql";

// The C++ side only prepares the database and starts a Node script, which makes the client calls.
// The verdict comes back through the process: its exit code and a marker in its output.
TEST(Conformidade, ClienteOficialJavaScript) {
  teste::SiteDeTeste::configurar({QStringLiteral("--cadastro-aberto")});
  auto& site = teste::SiteDeTeste::i();
  // The tables go in before Node starts, since the script gets only an address and a key and so
  // depends on this schema being there.
  site.sqlAdmin(QString::fromUtf8(kTabelas));

  // An unset variable reads as an empty string. Without this stop the paths below would begin at
  // the filesystem root, as in "/node_modules/...".
  const QString raiz = qEnvironmentVariable("ONDREL_RAIZ_FONTES");
  ASSERT_FALSE(raiz.isEmpty());
  ASSERT_TRUE(QFile::exists(raiz + QStringLiteral("/node_modules/@supabase/supabase-js/package.json")))
      << "npm packages missing: run scripts/setup (npm ci)";
  QProcess node;
  // The root should be an absolute path. With a relative "src" the check above looks from the
  // test's own directory, while Node, started inside "src", would look for
  // "src/src/tests/site/conformidade.mjs".
  node.setWorkingDirectory(raiz);
  // Standard error joins standard output, so a stack trace from the script shows up in the failure
  // messages below.
  node.setProcessChannelMode(QProcess::MergedChannels);
  node.start(QStringLiteral("node"), {raiz + QStringLiteral("/tests/site/conformidade.mjs"), site.origem(),
                                      QString::fromLatin1(site.anonKey())});
  ASSERT_TRUE(node.waitForStarted(10000)) << "node not found";
  // Four minutes cover the whole script. On a timeout the assertion leaves the test, and the
  // QProcess destructor kills the child.
  ASSERT_TRUE(node.waitForFinished(240000));
  const QByteArray saida = node.readAll();
  EXPECT_EQ(node.exitCode(), 0) << saida.toStdString();
  // The exit code alone is not enough: a script that ended early without an error would also exit
  // with 0. The marker must have been printed too.
  EXPECT_TRUE(saida.contains("conformidade: ok")) << saida.toStdString();
}

}  // namespace
