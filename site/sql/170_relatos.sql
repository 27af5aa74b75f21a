-- The client's event log and problem reports, reports about users and what the platform's
-- administrators do with them.

create table public.eventos_cliente (
  id bigint generated always as identity primary key,
  criado_em timestamptz not null default now(),
  usuario_id uuid references auth.users (id) on delete set null,
  nivel text not null check (nivel in ('info', 'warn', 'error')),
  mensagem text not null check (char_length(mensagem) <= 500),
  contexto jsonb,
  pagina text check (char_length(pagina) <= 200)
);
create index eventos_cliente_relatos on public.eventos_cliente (usuario_id, criado_em)
  where contexto ->> 'tipo' = 'relato';
create index eventos_cliente_relatos_todos on public.eventos_cliente (criado_em) where contexto ->> 'tipo' = 'relato';
create index eventos_cliente_anonimos on public.eventos_cliente (criado_em) where usuario_id is null;

alter table public.eventos_cliente enable row level security;
create policy eventos_cliente_registrar on public.eventos_cliente for insert to anon, authenticated
  with check (usuario_id is null or usuario_id = (select auth.uid()));
grant insert (usuario_id, nivel, mensagem, contexto, pagina) on public.eventos_cliente to anon, authenticated;

create function ondrel_site.recusar_relato(p_codigo text, p_detalhe text, p_espera_s double precision)
returns void language plpgsql as $$
begin
  if p_espera_s is null then
    raise exception using errcode = p_codigo, message = 'Relato recusado.', detail = p_detalhe;
  end if;
  raise exception using errcode = p_codigo, message = 'Relato recusado.', detail = p_detalhe,
    hint = 'tente_em_s=' || greatest(1, ceil(p_espera_s))::bigint;
end $$;

-- Seconds until the window of p_janela holds fewer than p_max of the given times.
create function ondrel_site.espera_na_janela(p_tempos timestamptz[], p_janela interval, p_max integer)
returns double precision language sql stable as $$
  select case when cardinality(p_tempos) >= p_max
    then extract(epoch from (p_tempos[cardinality(p_tempos) - p_max + 1] + p_janela - now())) end
$$;

create function ondrel_site.evento_antes()
returns trigger language plpgsql security definer set search_path = '' as $$
declare
  recentes timestamptz[];
  espera double precision;
begin
  new.criado_em := now();
  if new.contexto ->> 'tipo' is distinct from 'relato' then
    if octet_length(new.contexto::text) > 16384 then
      raise exception using errcode = 'PT413', message = 'Contexto grande demais.';
    end if;
    -- Without a session a record can come from anyone: a common budget keeps that bounded.
    if new.usuario_id is null and (select count(*) from public.eventos_cliente e
        where e.usuario_id is null and e.criado_em > now() - interval '1 minute')
        >= ondrel_site.config_int('eventos_anonimos_por_minuto', 120) then
      raise exception using errcode = 'PT429', message = 'Registros demais.', hint = 'tente_em_s=60';
    end if;
    return new;
  end if;

  if auth.uid() is null or new.usuario_id is distinct from auth.uid() then
    perform ondrel_site.recusar_relato('PT403', 'relato_autor', null);
  end if;
  if char_length(new.mensagem) > 300 then
    perform ondrel_site.recusar_relato('PT413', 'relato_mensagem', null);
  end if;
  -- The client fits its compact JSON into 28 KiB; the stored form spaces it out a little.
  if octet_length(new.contexto::text) > 36864 then
    perform ondrel_site.recusar_relato('PT413', 'relato_contexto', null);
  end if;
  perform pg_advisory_xact_lock(hashtextextended('relatos:' || new.usuario_id::text, 0));
  select coalesce(array_agg(e.criado_em order by e.criado_em), '{}') into recentes
  from public.eventos_cliente e
  where e.usuario_id = new.usuario_id and e.contexto ->> 'tipo' = 'relato' and e.criado_em > now() - interval '1 day';

  espera := ondrel_site.espera_na_janela(recentes, interval '1 minute', 1);
  if espera > 0 then
    perform ondrel_site.recusar_relato('PT429', 'relato_intervalo', espera);
  end if;
  espera := ondrel_site.espera_na_janela(
    array(select t from unnest(recentes) t where t > now() - interval '1 hour' order by t),
    interval '1 hour', ondrel_site.config_int('relatos_por_hora', 5));
  if espera > 0 then
    perform ondrel_site.recusar_relato('PT429', 'relato_hora', espera);
  end if;
  espera := ondrel_site.espera_na_janela(recentes, interval '1 day', ondrel_site.config_int('relatos_por_dia', 20));
  if espera > 0 then
    perform ondrel_site.recusar_relato('PT429', 'relato_dia', espera);
  end if;
  if (select count(*) from public.eventos_cliente e
      where e.contexto ->> 'tipo' = 'relato' and e.criado_em > now() - interval '10 minutes')
      >= ondrel_site.config_int('relatos_globais_10min', 200) then
    perform ondrel_site.recusar_relato('PT429', 'relato_global', 600);
  end if;
  return new;
end $$;
create trigger eventos_cliente_antes before insert on public.eventos_cliente
  for each row execute function ondrel_site.evento_antes();

-- Reports about users.

create table ondrel_site.denuncias (
  id uuid primary key default gen_random_uuid(),
  autor uuid not null references people.profiles (id) on delete cascade,
  alvo uuid not null references people.profiles (id) on delete cascade,
  categoria text not null check (categoria in ('assedio', 'ameaca', 'spam', 'golpe', 'conteudo_improprio',
                                               'personificacao', 'outro')),
  descricao text not null check (char_length(descricao) between 5 and 1000),
  comunidade uuid references public.comunidades (id) on delete set null,
  contexto jsonb,
  status text not null default 'aberta' check (status in ('aberta', 'em_analise', 'resolvida', 'descartada')),
  nota_admin text check (char_length(nota_admin) <= 500),
  criado_em timestamptz not null default now(),
  tratado_em timestamptz,
  tratado_por uuid references people.profiles (id) on delete set null
);
create index denuncias_autor on ondrel_site.denuncias (autor, criado_em);
create index denuncias_alvo on ondrel_site.denuncias (alvo) where status in ('aberta', 'em_analise');

create function public.denunciar_usuario(p_alvo uuid, p_categoria text, p_descricao text, p_comunidade uuid,
                                         p_contexto jsonb)
returns jsonb language plpgsql security definer set search_path = '' as $$
declare
  eu uuid := ondrel_site.eu();
  texto text := btrim(coalesce(p_descricao, ''));
  existente uuid;
  nova uuid;
begin
  if p_alvo is null or p_alvo = eu or not exists (select 1 from people.profiles p where p.id = p_alvo)
     or p_categoria is null
     or p_categoria not in ('assedio', 'ameaca', 'spam', 'golpe', 'conteudo_improprio', 'personificacao', 'outro') then
    raise exception using errcode = '22023', message = 'Denuncia invalida';
  end if;
  if char_length(texto) not between 5 and 1000 then
    raise exception using errcode = '23514', message = 'Descreva o que aconteceu.';
  end if;
  if octet_length(coalesce(p_contexto, '{}')::text) > 4096 then
    raise exception using errcode = 'PT413', message = 'Contexto grande demais.';
  end if;
  perform pg_advisory_xact_lock(hashtextextended('denuncias:' || eu::text, 0));
  -- The same complaint still waiting for the administrators is not filed twice.
  select d.id into existente from ondrel_site.denuncias d
  where d.autor = eu and d.alvo = p_alvo and d.categoria = p_categoria and d.status in ('aberta', 'em_analise');
  if existente is not null then
    return jsonb_build_object('id', existente, 'duplicado', true);
  end if;
  if (select count(*) from ondrel_site.denuncias d where d.autor = eu and d.criado_em > now() - interval '1 hour')
     >= ondrel_site.config_int('denuncias_por_hora', 10) then
    raise exception using errcode = 'PT429', message = 'Denuncias demais.', hint = 'tente_em_s=3600';
  end if;
  insert into ondrel_site.denuncias (autor, alvo, categoria, descricao, comunidade, contexto)
  values (eu, p_alvo, p_categoria, texto,
          (select c.id from public.comunidades c where c.id = p_comunidade), p_contexto)
  returning id into nova;
  return jsonb_build_object('id', nova, 'duplicado', false);
end $$;

create function public.admin_denuncias_listar(p_status text, p_limite integer)
returns jsonb language plpgsql stable security definer set search_path = '' as $$
begin
  perform ondrel_site.exigir_admin();
  return (
    select coalesce(jsonb_agg(x.linha order by x.criado_em desc), '[]')
    from (select d.criado_em, jsonb_build_object(
                   'id', d.id, 'status', d.status, 'categoria', d.categoria, 'descricao', d.descricao,
                   'criado_em', d.criado_em, 'nota_admin', d.nota_admin, 'comunidade', d.comunidade,
                   'autor_id', d.autor, 'autor_apelido', a.apelido,
                   'alvo_id', d.alvo, 'alvo_apelido', t.apelido, 'alvo_avatar', t.avatar_url,
                   'alvo_abertas', (select count(*) from ondrel_site.denuncias o
                                    where o.alvo = d.alvo and o.status in ('aberta', 'em_analise'))) as linha
          from ondrel_site.denuncias d
          join people.profiles a on a.id = d.autor
          join people.profiles t on t.id = d.alvo
          where coalesce(p_status, 'todas') = 'todas' or d.status = p_status
          order by d.criado_em desc
          limit least(greatest(coalesce(p_limite, 200), 1), 1000)) x);
end $$;

create function public.admin_denuncia_tratar(p_id uuid, p_status text, p_nota text)
returns void language plpgsql security definer set search_path = '' as $$
begin
  perform ondrel_site.exigir_admin();
  if p_status is null or p_status not in ('aberta', 'em_analise', 'resolvida', 'descartada') then
    raise exception using errcode = '22023', message = 'Status invalido';
  end if;
  update ondrel_site.denuncias
  set status = p_status, nota_admin = coalesce(p_nota, nota_admin), tratado_em = now(), tratado_por = auth.uid()
  where id = p_id;
  if not found then
    raise exception using errcode = 'P0002', message = 'Denuncia inexistente';
  end if;
end $$;

-- Clears the image column and names the file, which the administrator's client then removes.
create function public.admin_remover_imagem_perfil(p_perfil_id uuid, p_tipo text)
returns jsonb language plpgsql security definer set search_path = '' as $$
declare
  antiga text;
begin
  perform ondrel_site.exigir_admin();
  if p_tipo = 'avatar' then
    select p.avatar_url into antiga from people.profiles p where p.id = p_perfil_id for update;
    update people.profiles set avatar_url = null where id = p_perfil_id;
  elsif p_tipo = 'banner' then
    select p.banner_url into antiga from people.profiles p where p.id = p_perfil_id for update;
    update people.profiles set banner_url = null where id = p_perfil_id;
  else
    raise exception using errcode = '22023', message = 'Tipo de imagem invalido';
  end if;
  if not found then
    raise exception using errcode = 'P0002', message = 'Perfil inexistente';
  end if;
  return jsonb_build_object('url_removida', antiga);
end $$;
