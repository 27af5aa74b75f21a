-- Rooms as places people are in, and the community soundboards played into them.

-- The community whose voice channel owns a room slug (null for call rooms and unknown slugs).
create function ondrel_site.comunidade_da_sala(p_sala text)
returns uuid language sql stable security definer set search_path = '' as $$
  select c.comunidade_id from public.canais c where c.sala_slug = p_sala
$$;

-- Community rooms are open to the community's members, call rooms to the people of the call.
create function ondrel_site.acessa_sala(p_sala text)
returns boolean language sql stable security definer set search_path = '' as $$
  select case when p_sala like 'lig-%' then
           exists (select 1 from public.ligacoes l join public.ligacao_participantes p on p.ligacao_id = l.id
                   where l.sala_slug = p_sala and l.encerrada_em is null and p.perfil_id = auth.uid()
                     and p.estado in ('chamando', 'dentro'))
         else ondrel_site.nivel_em(ondrel_site.comunidade_da_sala(p_sala)) > 0 end
$$;

create table public.sons (
  id uuid primary key default gen_random_uuid(),
  comunidade_id uuid not null references public.comunidades (id) on delete cascade,
  nome text not null check (nome = btrim(nome) and char_length(nome) between 1 and 24),
  emoji text check (char_length(emoji) <= 16),
  url text not null check (char_length(url) <= 1000),
  duracao_ms integer not null check (duracao_ms between 1 and 5000),
  criado_por uuid references people.profiles (id) on delete set null,
  criado_em timestamptz not null default now(),
  unique (comunidade_id, nome)
);
create index sons_comunidade on public.sons (comunidade_id, criado_em);

-- Sounds of another community that one of its members let play in a room.
create table ondrel_site.sons_liberados (
  som_id uuid not null references public.sons (id) on delete cascade,
  sala_slug text not null,
  liberado_por uuid references auth.users (id) on delete cascade,
  liberado_em timestamptz not null default now(),
  primary key (som_id, sala_slug)
);

-- Relay assignment keep-alive of rooms in multi-relay SFU mode.
create table ondrel_site.sfu_salas (
  sala_slug text primary key,
  tocada_em timestamptz not null default now()
);

alter table public.sons enable row level security;
create policy sons_ler on public.sons for select to authenticated using (ondrel_site.nivel_em(comunidade_id) > 0);
create policy sons_criar on public.sons for insert to authenticated with check (ondrel_site.nivel_em(comunidade_id) >= 2);
create policy sons_remover on public.sons for delete to authenticated using (ondrel_site.nivel_em(comunidade_id) > 0);
grant select, delete on public.sons to authenticated;
grant insert (comunidade_id, nome, emoji, url, duracao_ms) on public.sons to authenticated;

create function public.limite_sons(p_comunidade uuid)
returns integer language sql stable as $$
  select greatest(ondrel_site.config_int('limite_sons', 8), 0)
$$;

-- The public URL of a file in the community's own folder of the "sons" bucket.
create function ondrel_site.url_de_som_valida(p_url text, p_comunidade uuid)
returns boolean language plpgsql stable set search_path = '' as $$
declare
  origem text := nullif(rtrim(ondrel_site.config_texto('url_publica', ''), '/'), '');
  pasta text := '/storage/v1/object/public/sons/' || p_comunidade::text || '/';
  resto text;
begin
  if origem is null then
    resto := substring(p_url from '^https?://[^/?#]+' || pasta || '(.*)$');
  elsif starts_with(p_url, origem || pasta) then
    resto := substr(p_url, char_length(origem || pasta) + 1);
  end if;
  return coalesce(resto ~ '^[A-Za-z0-9_-][A-Za-z0-9._-]*$' and resto not like '%..%', false);
end $$;

create function ondrel_site.som_antes()
returns trigger language plpgsql set search_path = '' as $$
begin
  if not ondrel_site.pelo_cliente() then
    return coalesce(new, old);
  end if;
  if tg_op = 'DELETE' then
    if ondrel_site.nivel_em(old.comunidade_id) < 2 then
      perform ondrel_site.recusar('Não foi possível remover o som.');
    end if;
    return old;
  end if;
  new.criado_por := auth.uid();
  new.criado_em := now();
  if not ondrel_site.url_de_som_valida(new.url, new.comunidade_id) then
    perform ondrel_site.recusar('O som precisa estar na pasta da comunidade.');
  end if;
  perform pg_advisory_xact_lock(hashtextextended('sons:' || new.comunidade_id::text, 0));
  if ondrel_site.quantos_sons(new.comunidade_id) >= public.limite_sons(new.comunidade_id) then
    raise exception using errcode = '23514', message = 'A lista de sons está cheia.';
  end if;
  return new;
end $$;
create trigger sons_antes before insert or delete on public.sons
  for each row execute function ondrel_site.som_antes();

create function ondrel_site.quantos_sons(p_comunidade uuid)
returns bigint language sql stable security definer set search_path = '' as $$
  select count(*) from public.sons s where s.comunidade_id = p_comunidade
$$;

-- The usable sounds (the oldest up to the limit) of every community of the user.
create function public.sons_das_minhas_comunidades()
returns jsonb language sql stable security definer set search_path = '' as $$
  select coalesce(jsonb_agg(to_jsonb(x) - 'ordem' order by x.comunidade_id, x.ordem), '[]')
  from (select s.id, s.comunidade_id, s.nome, s.emoji, s.url, s.duracao_ms, s.criado_por, s.criado_em,
               c.nome as comunidade_nome, c.icone as comunidade_icone, c.avatar_url as comunidade_avatar,
               c.cor as comunidade_cor,
               row_number() over (partition by s.comunidade_id order by s.criado_em, s.id) as ordem
        from public.membros m
        join public.comunidades c on c.id = m.comunidade_id
        join public.sons s on s.comunidade_id = m.comunidade_id
        where m.perfil_id = auth.uid()) x
  where x.ordem <= public.limite_sons(x.comunidade_id)
$$;

-- A sound someone played in a room: the room's own community's, or one let in for that room.
create function public.som_para_tocar(p_som uuid, p_sala text)
returns jsonb language sql stable security definer set search_path = '' as $$
  select coalesce(jsonb_agg(jsonb_build_object('id', s.id, 'comunidade_id', s.comunidade_id, 'nome', s.nome,
           'emoji', s.emoji, 'url', s.url, 'duracao_ms', s.duracao_ms, 'criado_por', s.criado_por,
           'criado_em', s.criado_em)), '[]')
  from public.sons s
  where s.id = p_som and ondrel_site.acessa_sala(p_sala)
    and (s.comunidade_id = ondrel_site.comunidade_da_sala(p_sala)
         or exists (select 1 from ondrel_site.sons_liberados l
                    where l.som_id = s.id and l.sala_slug = p_sala and l.liberado_em > now() - interval '1 day'))
$$;

create function public.liberar_som_na_sala(p_som uuid, p_sala text)
returns jsonb language plpgsql security definer set search_path = '' as $$
declare
  eu uuid := ondrel_site.eu();
  comunidade uuid;
begin
  select s.comunidade_id into comunidade from public.sons s where s.id = p_som;
  if comunidade is null then
    return jsonb_build_object('ok', false, 'motivo', 'som_inexistente');
  end if;
  if ondrel_site.nivel_em(comunidade) = 0 then
    return jsonb_build_object('ok', false, 'motivo', 'sem_permissao');
  end if;
  if p_sala is null or not ondrel_site.acessa_sala(p_sala) then
    return jsonb_build_object('ok', false, 'motivo', 'fora_da_sala');
  end if;
  insert into ondrel_site.sons_liberados (som_id, sala_slug, liberado_por) values (p_som, p_sala, eu)
  on conflict (som_id, sala_slug) do update set liberado_por = excluded.liberado_por, liberado_em = now();
  return jsonb_build_object('ok', true, 'motivo', null);
end $$;

create function public.sfu_tocar_sala(p_sala text)
returns void language plpgsql security definer set search_path = '' as $$
begin
  perform ondrel_site.eu();
  if p_sala is null or not ondrel_site.acessa_sala(p_sala) then
    perform ondrel_site.recusar('Sem acesso a esta sala');
  end if;
  insert into ondrel_site.sfu_salas (sala_slug) values (p_sala)
  on conflict (sala_slug) do update set tocada_em = now();
end $$;
