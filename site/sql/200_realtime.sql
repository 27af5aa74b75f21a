-- Realtime: row changes of the published tables for the site's realtime service, the read
-- check that decides which subscriber may see a changed row, and the rules of private channels.
--
-- Changes are queued by an after-row trigger and announced with NOTIFY at commit; the service
-- (logged in as `authenticator`) takes the queue and asks `visiveis` who may read each row.

create schema realtime;
grant usage on schema realtime to anon, authenticated, service_role, authenticator;

create table realtime.mudancas (
  id bigserial primary key,
  esquema text not null,
  tabela text not null,
  tipo text not null check (tipo in ('INSERT', 'UPDATE', 'DELETE')),
  novo jsonb,
  velho jsonb,
  -- The chat channel a message or reaction belongs to (the chat's broadcast form).
  canal uuid,
  em timestamptz not null default clock_timestamp()
);

create function realtime.registrar()
returns trigger language plpgsql security definer set search_path = '' as $$
declare
  v_novo jsonb := case when tg_op <> 'DELETE' then to_jsonb(new) end;
  v_velho jsonb := case when tg_op <> 'INSERT' then to_jsonb(old) end;
  v_canal uuid;
begin
  if tg_table_schema = 'public' and tg_table_name = 'mensagens' then
    v_canal := (coalesce(v_novo, v_velho) ->> 'canal_id')::uuid;
  elsif tg_table_schema = 'public' and tg_table_name = 'reacoes' then
    select m.canal_id into v_canal from public.mensagens m
    where m.id = (coalesce(v_novo, v_velho) ->> 'mensagem_id')::uuid;
  end if;
  insert into realtime.mudancas (esquema, tabela, tipo, novo, velho, canal)
  values (tg_table_schema, tg_table_name, tg_op, v_novo, v_velho, v_canal);
  -- Equal notifications of one transaction fold into one, delivered at commit.
  perform pg_notify('realtime_mudancas', '');
  return null;
end $$;

-- Adds a table to the change feed.
create function realtime.publicar(p_tabela regclass)
returns void language plpgsql as $$
begin
  execute format('create trigger realtime_mudancas after insert or update or delete on %s'
                 ' for each row execute function realtime.registrar()', p_tabela);
end $$;
revoke execute on function realtime.publicar(regclass) from public;

select realtime.publicar(t) from unnest(array[
  'people.amizades', 'public.membros', 'public.atividade_convites', 'public.convites',
  'public.mensagens', 'public.conversas', 'public.canais', 'public.comunidades', 'public.ligacoes',
  'public.ligacao_participantes', 'public.reacoes', 'waitlist.waitlist']::regclass[]) t;

-- Takes the queued changes in commit-safe order: a row of a transaction still open stays
-- queued for a later call.
create function realtime.retirar()
returns setof realtime.mudancas language sql security definer set search_path = '' as $$
  with d as (delete from realtime.mudancas returning *) select * from d order by id
$$;
revoke execute on function realtime.retirar() from public;
grant execute on function realtime.retirar() to authenticator;

-- The read rule of a table for a role, as one condition over the row: permissive policies
-- or-ed, restrictive ones and-ed, 'true' without row security. Names come fully qualified.
create function realtime.regra_leitura(p_tabela regclass, p_papel text)
returns text language plpgsql stable set search_path = '' as $$
declare
  v_rls boolean;
  v_permissivas text;
  v_restritivas text;
begin
  select c.relrowsecurity into v_rls from pg_catalog.pg_class c where c.oid = p_tabela;
  if not coalesce(v_rls, false) then
    return 'true';
  end if;
  select string_agg('(' || pg_catalog.pg_get_expr(coalesce(p.polqual, p.polwithcheck), p.polrelid) || ')', ' or ')
           filter (where p.polpermissive),
         string_agg('(' || pg_catalog.pg_get_expr(coalesce(p.polqual, p.polwithcheck), p.polrelid) || ')', ' and ')
           filter (where not p.polpermissive)
    into v_permissivas, v_restritivas
  from pg_catalog.pg_policy p
  where p.polrelid = p_tabela and p.polcmd in ('r', '*')
    and coalesce(p.polqual, p.polwithcheck) is not null
    and exists (select 1 from unnest(p.polroles) r
                where r = 0 or pg_catalog.pg_has_role(p_papel, r, 'MEMBER'));
  return '(' || coalesce(v_permissivas, 'false') || ')' || coalesce(' and ' || v_restritivas, '');
end $$;
revoke execute on function realtime.regra_leitura(regclass, text) from public;
grant execute on function realtime.regra_leitura(regclass, text) to authenticator;

-- For each subscriber (a JSON array of verified claims, in order) the new and the old row as it may read
-- them (only the columns its role may select), null where its rules hide the row. Each check runs under that subscriber's role and
-- claims, exactly as its own query would, so this cannot be security definer.
create function realtime.visiveis(p_tabela regclass, p_novo jsonb, p_velho jsonb, p_claims jsonb)
returns table (i integer, novo jsonb, velho jsonb) language plpgsql volatile set search_path = '' as $$
declare
  c jsonb;
  k integer := 0;
  v_papel text;
  v_ultimo text;
  v_regra text;
  v_consulta text;
  v_ve boolean;
begin
  for c in select e.value from pg_catalog.jsonb_array_elements(p_claims) with ordinality as e(value, ordinality) order by e.ordinality loop
    k := k + 1;
    v_papel := coalesce(c ->> 'role', 'anon');
    if v_papel not in ('anon', 'authenticated', 'service_role') then
      i := k; novo := null; velho := null;
      return next;
      continue;
    end if;
    if v_ultimo is distinct from v_papel then
      v_regra := realtime.regra_leitura(p_tabela, v_papel);
      v_consulta := format('select %s from pg_catalog.jsonb_populate_record(null::%s, $1) t', v_regra, p_tabela);
      v_ultimo := v_papel;
    end if;
    i := k; novo := null; velho := null;
    perform pg_catalog.set_config('request.jwt.claims', c::text, true),
            pg_catalog.set_config('request.jwt.claim.sub', coalesce(c ->> 'sub', ''), true),
            pg_catalog.set_config('request.jwt.claim.role', v_papel, true),
            pg_catalog.set_config('role', v_papel, true);
    begin
      if p_novo is not null then
        execute v_consulta into v_ve using p_novo;
        if v_ve then
          select pg_catalog.jsonb_object_agg(e.key, e.value) into novo from pg_catalog.jsonb_each(p_novo) e
          where pg_catalog.has_column_privilege(v_papel, p_tabela, e.key, 'SELECT');
        end if;
      end if;
      if p_velho is not null then
        execute v_consulta into v_ve using p_velho;
        if v_ve then
          select pg_catalog.jsonb_object_agg(e.key, e.value) into velho from pg_catalog.jsonb_each(p_velho) e
          where pg_catalog.has_column_privilege(v_papel, p_tabela, e.key, 'SELECT');
        end if;
      end if;
    exception when others then
      novo := null; velho := null;
    end;
    perform pg_catalog.set_config('role', 'none', true);
    return next;
  end loop;
end $$;
revoke execute on function realtime.visiveis(regclass, jsonb, jsonb, jsonb) from public;
grant execute on function realtime.visiveis(regclass, jsonb, jsonb, jsonb) to authenticator;

-- Private channels, judged with the caller's claims (set by the service, as for REST):
--   sala:<slug>            members of the community owning the room; for "lig-" rooms the
--                          people of the running call (read and write);
--   presenca:com:<id>      members of the community (read and write);
--   presenca:user:<id>     the user and accepted friends read, only the user writes;
--   chat:<canal>           whoever may read the channel's messages reads; only the site writes.
-- Any other private topic is closed.
create function realtime.acesso(p_topico text, out ler boolean, out escrever boolean)
language plpgsql stable set search_path = '' as $$
declare
  v_eu uuid := auth.uid();
  v_id uuid;
begin
  ler := false;
  escrever := false;
  if v_eu is null then
    return;
  end if;
  if p_topico like 'sala:%' then
    ler := ondrel_site.acessa_sala(substr(p_topico, 6));
    escrever := ler;
  elsif p_topico like 'presenca:com:%' then
    v_id := ondrel_site.uuid_ou_nulo(substr(p_topico, 14));
    ler := v_id is not null and ondrel_site.nivel_em(v_id) > 0;
    escrever := ler;
  elsif p_topico like 'presenca:user:%' then
    v_id := ondrel_site.uuid_ou_nulo(substr(p_topico, 15));
    escrever := v_id is not null and v_id = v_eu;
    ler := escrever or (v_id is not null and ondrel_site.amigo_de(v_id));
  elsif p_topico like 'chat:%' then
    v_id := ondrel_site.uuid_ou_nulo(substr(p_topico, 6));
    ler := v_id is not null and ondrel_site.le_canal(v_id);
  end if;
end $$;
revoke execute on function realtime.acesso(text) from public;
grant execute on function realtime.acesso(text) to anon, authenticated;
