-- Who may read which chat channel, once: the channels of a reader (the message rules) and the
-- readers of a channel (the change feed) both come from here.
create view ondrel_site.leitores_canais as
  select m.perfil_id, c.id as canal_id from public.membros m
  join public.canais c on c.comunidade_id = m.comunidade_id
  where ondrel_site.nivel_cargo(m.cargo) > 0
  union all
  select v.a, v.canal_id from public.conversas v
  union all
  select v.b, v.canal_id from public.conversas v
  union all
  select gm.perfil_id, g.canal_id from public.grupos g join public.grupo_membros gm on gm.grupo_id = g.id;
revoke all on ondrel_site.leitores_canais from public;

create or replace function ondrel_site.meus_canais()
returns uuid[] language plpgsql stable security definer set search_path = '' as $$
declare
  eu constant uuid := auth.uid();
  r uuid[];
begin
  select coalesce(array_agg(l.canal_id), '{}') into r from ondrel_site.leitores_canais l where l.perfil_id = eu;
  return r;
end
$$;

-- For each of these people, in order, whether they read the channel (null reads nothing).
create function realtime.leem_canal(p_canal uuid, p_pessoas uuid[])
returns boolean[] language sql stable security definer set search_path = '' as $$
  select coalesce(array_agg(l.perfil_id is not null order by s.i), '{}')
  from unnest(p_pessoas) with ordinality s(p, i)
  left join (select distinct l.perfil_id from ondrel_site.leitores_canais l
             where l.canal_id = p_canal and l.perfil_id = any(p_pessoas)) l on l.perfil_id = s.p
$$;
revoke execute on function realtime.leem_canal(uuid, uuid[]) from public;
grant execute on function realtime.leem_canal(uuid, uuid[]) to authenticator;

-- The change feed decides a row's visibility for all the subscribers of one role in one
-- statement. Each subscriber's check still runs under its own claims and that role, exactly as
-- its own query would (the rules read auth.uid() and the claims, and take initplans such as
-- `(select auth.uid())` once per execution); what the batch saves is the round trip, the parse
-- and the plan per subscriber.
--
-- realtime.preparar_visibilidade writes, in the caller's session, a function holding the
-- table's read rule for the role as static SQL, so PL/pgSQL keeps its plan for the session.
-- It returns that function's name; the function lives as long as the session:
--   <nome>(novo jsonb, velho jsonb, claims text[], subs text[], out novo_ve boolean[], out velho_ve boolean[])
-- answers, for the k-th subscriber, whether its rules let it read the new and the old row
-- (false for a null row, and for a subscriber whose check fails).
--
-- A rule that is exactly "the row's channel is one of mine" (the messages' rule) needs no
-- per-subscriber check at all: the channel's readers among the subscribers, in one query.
create function realtime.preparar_visibilidade(p_tabela regclass, p_papel text)
returns text language plpgsql volatile set search_path = '' as $$
declare
  v_nome text := format('visiveis_%s_%s', p_tabela::oid, p_papel);
  v_regra text;
  v_novo text;
  v_velho text;
  v_coluna text;
begin
  if p_papel not in ('anon', 'authenticated', 'service_role') then
    raise exception 'role % is not a subscriber role', p_papel;
  end if;
  -- A role that bypasses row security reads every row, as its own query would.
  v_regra := case when (select r.rolbypassrls from pg_catalog.pg_roles r where r.rolname = p_papel) then 'true'
                  else realtime.regra_leitura(p_tabela, p_papel) end;
  v_coluna := substring(v_regra from
    '^\(\(\(([a-z_][a-z0-9_]*) = ANY \(\( SELECT ondrel_site\.meus_canais\(\) AS meus_canais\)::uuid\[\]\)\)\)\)$');
  if v_coluna is not null and exists (select 1 from pg_catalog.pg_attribute a
                                      where a.attrelid = p_tabela and a.attname = v_coluna and a.atttypid = 'uuid'::regtype
                                        and a.attnum > 0 and not a.attisdropped) then
    v_nome := format('leitores_%s_%s', p_tabela::oid, p_papel);
    execute format($f$
create or replace function pg_temp.%1$I(p_novo jsonb, p_velho jsonb, p_claims text[], p_subs text[],
                                          out novo_ve boolean[], out velho_ve boolean[])
language plpgsql volatile set search_path = '' as $corpo$
declare
  v_pessoas uuid[];
  v_s text;
  v_nenhum boolean[] := pg_catalog.array_fill(false, array[coalesce(pg_catalog.array_length(p_subs, 1), 0)]);
begin
  -- Whom auth.uid() would name: a sub that is not a uuid names nobody (its rule would fail).
  begin
    v_pessoas := array(select nullif(s.s, '')::uuid from unnest(p_subs) with ordinality s(s, i) order by s.i);
  exception when others then
    v_pessoas := '{}';
    foreach v_s in array p_subs loop
      begin
        v_pessoas := v_pessoas || nullif(v_s, '')::uuid;
      exception when others then
        v_pessoas := v_pessoas || null::uuid;
      end;
    end loop;
  end;
  novo_ve := case when p_novo is null then v_nenhum
                  else realtime.leem_canal((pg_catalog.jsonb_populate_record(null::%2$s, p_novo)).%3$I, v_pessoas) end;
  velho_ve := case when p_velho is null then v_nenhum
                   else realtime.leem_canal((pg_catalog.jsonb_populate_record(null::%2$s, p_velho)).%3$I, v_pessoas) end;
end
$corpo$
$f$, v_nome, p_tabela, v_coluna);
    return 'pg_temp.' || pg_catalog.quote_ident(v_nome);
  end if;
  -- format() inserts its arguments as they stand: a '%' in a rule stays a '%'.
  v_novo := format('case when p_novo is null then false else (select coalesce(%s, false)'
                   ' from pg_catalog.jsonb_populate_record(null::%s, p_novo) t) end', v_regra, p_tabela);
  v_velho := format('case when p_velho is null then false else (select coalesce(%s, false)'
                    ' from pg_catalog.jsonb_populate_record(null::%s, p_velho) t) end', v_regra, p_tabela);
  execute format($f$
create or replace function pg_temp.%1$I(p_novo jsonb, p_velho jsonb, p_claims text[], p_subs text[],
                                          out novo_ve boolean[], out velho_ve boolean[])
language plpgsql volatile set search_path = '' as $corpo$
#variable_conflict use_column
declare
  p_k integer;
  p_x text;
  p_n integer := coalesce(pg_catalog.array_length(p_claims, 1), 0);
begin
  novo_ve := pg_catalog.array_fill(false, array[p_n]);
  velho_ve := novo_ve;
  -- All at once; a rule that fails for someone sends everybody through the careful path below.
  begin
    perform pg_catalog.set_config('role', %2$L, true), pg_catalog.set_config('request.jwt.claim.role', %2$L, true);
    for p_k in 1 .. p_n loop
      -- Assignments, not PERFORM: a plain expression skips the executor.
      p_x := pg_catalog.set_config('request.jwt.claims', p_claims[p_k], true);
      p_x := pg_catalog.set_config('request.jwt.claim.sub', p_subs[p_k], true);
      novo_ve[p_k] := %3$s;
      velho_ve[p_k] := %4$s;
    end loop;
    return;
  exception when others then
    novo_ve := pg_catalog.array_fill(false, array[p_n]);
    velho_ve := novo_ve;
  end;
  for p_k in 1 .. p_n loop
    begin
      perform pg_catalog.set_config('role', %2$L, true), pg_catalog.set_config('request.jwt.claim.role', %2$L, true),
              pg_catalog.set_config('request.jwt.claims', p_claims[p_k], true),
              pg_catalog.set_config('request.jwt.claim.sub', p_subs[p_k], true);
      novo_ve[p_k] := %3$s;
      velho_ve[p_k] := %4$s;
    exception when others then
      -- A rule that fails hides the row, as the subscriber's own query would have failed.
      novo_ve[p_k] := false;
      velho_ve[p_k] := false;
    end;
  end loop;
end
$corpo$
$f$, v_nome, p_papel, v_novo, v_velho);
  return 'pg_temp.' || pg_catalog.quote_ident(v_nome);
end $$;
revoke execute on function realtime.preparar_visibilidade(regclass, text) from public;
grant execute on function realtime.preparar_visibilidade(regclass, text) to authenticator;
